/*
 * Turns a start description into a command line and environment, then launches sway or weston in
 * the caller's ChildProcess, as the folder's user. sway is steered mostly by wlroots' environment
 * variables added here to the folder's own, weston by flags, with its environment taken from the
 * caller as it is.
 */
#include "tests/e2e/wayland/compositor_start.h"

#include <sstream>

namespace wireglobe::e2e {

// Default stream formatting drops trailing zeros, where std::to_string would give "1.250000" for
// 1.25; it keeps six significant digits.
std::string option_number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

void start_sway(ChildProcess& sway, DesktopFolder& folder, const SwayStart& start, const std::string& log_name) {
    // No GPU and no input devices here: pixman, and the seat's devices are the tests' virtual ones.
    std::vector<std::string> environment =
        with_environment(folder.environment(), {"WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"});
    const std::string outputs = std::to_string(start.outputs);
    // Each wlroots back end reads its output count from its own variable. libwayland takes an
    // absolute WAYLAND_DISPLAY as it stands, without looking in XDG_RUNTIME_DIR.
    if (start.host_socket.empty())
        environment.insert(environment.end(), {"WLR_BACKENDS=headless", "WLR_HEADLESS_OUTPUTS=" + outputs});
    else
        environment.insert(environment.end(), {"WLR_BACKENDS=wayland", "WLR_WL_OUTPUTS=" + outputs,
                                               "WAYLAND_DISPLAY=" + start.host_socket});
    sway.start(folder.user(), {"sway", "-c", start.config.string()}, environment, folder.path(), log_name);
}

void start_weston(ChildProcess& weston, DesktopFolder& folder, const WestonStart& start,
                  const std::vector<std::string>& environment, const std::string& log_name) {
    std::vector<std::string> argv{"weston",
                                  "--backend=headless-backend.so",
                                  "--socket=" + start.socket,
                                  "--width=" + std::to_string(start.width),
                                  "--height=" + std::to_string(start.height),
                                  "--scale=" + option_number(start.scale)};
    if (start.drawn) argv.insert(argv.end(), {"--use-pixman", "--debug"});
    // An idle time of 0 keeps weston from blanking the screen during a long test, and --no-config
    // keeps a weston.ini from changing the setup.
    argv.insert(argv.end(), {"--idle-time=0", "--no-config"});
    if (start.xwayland) argv.push_back("--xwayland");
    weston.start(folder.user(), argv, environment, folder.path(), log_name);
}

}  // namespace wireglobe::e2e
