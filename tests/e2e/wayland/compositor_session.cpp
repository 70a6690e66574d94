#include "tests/e2e/wayland/compositor_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/compositor_start.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {

namespace {

using namespace std::chrono_literals;

void write_user_file(const DesktopUser& user, const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    give_to(user, path);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool nested(CompositorKind kind) {
    return kind == CompositorKind::kwin || kind == CompositorKind::mutter || kind == CompositorKind::mir;
}

// Where the pointer waits while clients start: the bottom right corner.
bool parks_pointer(CompositorKind kind) { return kind == CompositorKind::sway || kind == CompositorKind::phoc; }

bool wlroots(CompositorKind kind) { return kind == CompositorKind::sway || kind == CompositorKind::phoc; }

std::string log_end(const std::string& log) { return log.substr(log.size() > 1500 ? log.size() - 1500 : 0); }

// Whether a near-white pixel (the cursor's fill; mutter's background is dark
// blue) lies in the square of `side` device pixels from (left, top).
bool lit_square(const Screenshot& shot, int left, int top, int side) {
    for (int y = std::max(0, top); y < std::min(shot.height, top + side); ++y)
        for (int x = std::max(0, left); x < std::min(shot.width, left + side); ++x) {
            const Rgb8 pixel = shot.at(x, y);
            if (pixel.red > 200 && pixel.green > 200 && pixel.blue > 200) return true;
        }
    return false;
}

}  // namespace

std::string compositor_name(CompositorKind kind) {
    switch (kind) {
    case CompositorKind::sway: return "Sway";
    case CompositorKind::weston: return "Weston";
    case CompositorKind::cage: return "Cage";
    case CompositorKind::phoc: return "Phoc";
    case CompositorKind::kwin: return "Kwin";
    case CompositorKind::mutter: return "Mutter";
    case CompositorKind::mir: return "Mir";
    }
    return "?";
}

CompositorSession::CompositorSession(const CompositorSetup& setup)
    : setup_(setup), folder_(desktop_user(), "wireglobe-compositor") {
    if (setup_.kind == CompositorKind::cage) {
        setup_.width = 1280;
        setup_.height = 720;
        setup_.scale = 1;
    }
    if (nested(setup_.kind)) {
        ScreenSetup screen;
        screen.name = compositor_name(setup_.kind);
        screen.width = device_width();
        screen.height = device_height();
        x_server_ = std::make_unique<XSession>(screen);
    }
    start_compositor();
    wait_until_ready();
    add_input_devices();
}

// The members end the devices, the compositor (with its session bus) and
// the X server, then remove the folder.
CompositorSession::~CompositorSession() = default;

int CompositorSession::device_width() const { return setup_.width; }
int CompositorSession::device_height() const { return setup_.height; }

// dbus-run-session runs the compositor with a session bus of its own, whose
// address it writes first where the session's tools can read it.
std::vector<std::string> CompositorSession::on_own_session_bus(const std::vector<std::string>& compositor) {
    bus_address_file_ = folder_.path() / "session-bus";
    std::vector<std::string> argv{
        "dbus-run-session",        "--", "sh", "-c", "printf %s \"$DBUS_SESSION_BUS_ADDRESS\" > \"$0\" && exec \"$@\"",
        bus_address_file_.string()};
    argv.insert(argv.end(), compositor.begin(), compositor.end());
    return argv;
}

void CompositorSession::start_compositor() {
    const int logical_width = static_cast<int>(std::lround(setup_.width / setup_.scale));
    const int logical_height = static_cast<int>(std::lround(setup_.height / setup_.scale));
    std::vector<std::string> environment = folder_.environment();
    const std::filesystem::path& folder = folder_.path();
    const std::vector<std::string> wlroots_headless{"WLR_BACKENDS=headless", "WLR_RENDERER=pixman",
                                                    "WLR_LIBINPUT_NO_DEVICES=1"};
    std::vector<std::string> argv;
    switch (setup_.kind) {
    case CompositorKind::sway: {
        std::ostringstream config;
        config << "output HEADLESS-1 resolution " << setup_.width << 'x' << setup_.height << " position 0 0 scale "
               << option_number(setup_.scale) << "\nxwayland disable\ndefault_border none\n";
        write_user_file(user(), folder / "sway.config", config.str());
        start_sway(compositor_, folder_, {folder / "sway.config", 1, ""}, "compositor");
        return;
    }
    case CompositorKind::phoc: {
        std::ostringstream config;
        config << "[output:HEADLESS-1]\nmode = " << setup_.width << 'x' << setup_.height
               << "\nscale = " << option_number(setup_.scale) << '\n';
        write_user_file(user(), folder / "phoc.ini", config.str());
        environment.insert(environment.end(), wlroots_headless.begin(), wlroots_headless.end());
        // Without a session bus of its own, phoc's GLib starts one through
        // dbus-launch that outlives it.
        argv = on_own_session_bus({"phoc", "-C", (folder / "phoc.ini").string()});
        break;
    }
    case CompositorKind::cage:
        // cage ends with its one application; the saver comes as another client.
        environment.insert(environment.end(), wlroots_headless.begin(), wlroots_headless.end());
        argv = {"cage", "-d", "--", "sleep", "infinity"};
        break;
    case CompositorKind::weston:
        // --width and --height are logical; drawn, it offers the screenshooter.
        display_name_ = "wireglobe-weston";
        start_weston(compositor_, folder_, {display_name_, logical_width, logical_height, setup_.scale, true, false},
                     environment, "compositor");
        return;
    case CompositorKind::kwin: {
        // Its window on the X display is the output: --width and --height
        // logical, times --scale.
        display_name_ = "wireglobe-kwin";
        const std::filesystem::path copy =
            folder_.copy_program("/usr/bin/kwin_wayland", folder, "kwin_wayland");  // without the file capability
        environment.push_back("DISPLAY=" + x_server_->display_name());
        argv = on_own_session_bus({copy.string(), "--x11-display", x_server_->display_name(), "--socket", display_name_,
                                   "--width", std::to_string(logical_width), "--height", std::to_string(logical_height),
                                   "--scale", option_number(setup_.scale)});
        break;
    }
    case CompositorKind::mutter:
        // The dummy monitor's mode is the output's device pixels.
        display_name_ = "wireglobe-mutter";
        environment.insert(environment.end(), {"DISPLAY=" + x_server_->display_name(),
                                               "MUTTER_DEBUG_DUMMY_MODE_SPECS=" + std::to_string(setup_.width) + "x" +
                                                   std::to_string(setup_.height),
                                               "MUTTER_DEBUG_DUMMY_MONITOR_SCALES=" + option_number(setup_.scale)});
        argv = on_own_session_bus({"mutter", "--nested", "--wayland", "--no-x11", "--wayland-display", display_name_});
        break;
    case CompositorKind::mir:
        // Its window on the X display is the output, of the mode's device
        // pixels; ^SCALE gives the output a scale.
        display_name_ = "wireglobe-mir";
        environment.insert(environment.end(),
                           {"DISPLAY=" + x_server_->display_name(), "MIR_SERVER_PLATFORM_DISPLAY_LIBS=mir:x11",
                            "MIR_SERVER_X11_OUTPUT=" + std::to_string(setup_.width) + "x" +
                                std::to_string(setup_.height) + "^" + option_number(setup_.scale),
                            "WAYLAND_DISPLAY=" + display_name_});
        // Without a cursor of its own: it would show over the saver until the
        // pointer first moves (see the header), where no check can leave it out.
        argv = {"miral-kiosk", "--cursor", "null"};
        break;
    }
    compositor_.start(user(), argv, environment, folder, "compositor");
}

void CompositorSession::wait_until_ready() {
    const std::string name = compositor_name(setup_.kind);
    const bool socket = wait_until(
        [&] {
            if (!compositor_.running()) return true;
            if (!display_name_.empty()) return std::filesystem::exists(folder_.runtime_dir() / display_name_);
            display_name_ = wayland_socket_in(folder_.runtime_dir());
            return !display_name_.empty();
        },
        30s);
    if (!compositor_.running() || !socket) {
        const std::string state = compositor_.running() ? "still running" : compositor_.wait_for_exit(0ms)->describe();
        throw std::runtime_error(name + " made no Wayland socket within 30 s (" + state + "); its log ends:\n" +
                                 log_end(compositor_log()));
    }
    // It is ready once a client sees its output.
    std::string globals;
    if (!wait_until(
            [&] {
                if (!compositor_.running()) return true;
                const ToolResult info = run({"weston-info"});
                globals = info.output;
                return info.status == exited_with(0) && contains(globals, "interface: 'wl_output'") &&
                       contains(globals, "width: ");
            },
            30s) ||
        !compositor_.running())
        throw std::runtime_error(name + " shows no output to its clients within 30 s; its log ends:\n" +
                                 log_end(compositor_log()) + "\nweston-info says:\n" + log_end(globals));
}

std::vector<std::string> CompositorSession::client_environment() const {
    return with_sanitizer_options(with_environment(folder_.environment(), {"WAYLAND_DISPLAY=" + display_name_}));
}

std::filesystem::path CompositorSession::make_user_folder(const std::string& prefix) {
    return folder_.make_user_folder(prefix);
}

void CompositorSession::start_client(ChildProcess& process, const std::vector<std::string>& argv,
                                     const std::filesystem::path& folder,
                                     const std::vector<std::string>& extra_environment) {
    process.start(user(), argv, with_environment(client_environment(), extra_environment), folder,
                  std::filesystem::path(argv.front()).filename().string());
}

std::filesystem::path CompositorSession::saver_folder() {
    const std::filesystem::path folder = make_user_folder("saver");
    folder_.copy_program(WIREGLOBE_BINARY, folder, "wireglobe");
    std::filesystem::copy_file(WIREGLOBE_DATA_FILE, folder / "data.dat");
    chmod((folder / "data.dat").c_str(), 0644);
    return folder;
}

ToolResult CompositorSession::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    return folder_.run(argv, client_environment(), timeout);
}

Screenshot CompositorSession::screenshot() {
    switch (setup_.kind) {
    case CompositorKind::sway:
    case CompositorKind::phoc:
    case CompositorKind::cage: {
        const ToolResult result = run({"grim", "-t", "ppm", "-"});
        if (result.status != exited_with(0))
            throw std::runtime_error("grim failed (" + result.status.describe() + "): " + result.error);
        return parse_ppm(result.output);
    }
    case CompositorKind::weston: {
        // It writes a PNG into the folder it runs in.
        const std::filesystem::path where = make_user_folder("shot");
        ChildProcess tool;
        start_client(tool, {"weston-screenshooter"}, where);
        if (tool.wait_for_exit(20s) != exited_with(0))
            throw std::runtime_error("weston-screenshooter failed: " + tool.standard_error());
        for (const auto& entry : std::filesystem::directory_iterator(where))
            if (entry.path().extension() == ".png") {
                Screenshot shot = read_png(entry.path());
                std::error_code ignored;
                std::filesystem::remove_all(where, ignored);
                return shot;
            }
        throw std::runtime_error("weston-screenshooter wrote no PNG: " + tool.standard_error());
    }
    case CompositorKind::kwin:
    case CompositorKind::mutter:
    case CompositorKind::mir: return x_server_->screenshot();
    }
    throw std::logic_error("CompositorSession::screenshot: no such compositor");
}

std::string CompositorSession::why_no_key() const {
    switch (setup_.kind) {
    case CompositorKind::weston:
        return "weston offers no virtual keyboard protocol, and its headless back end has no devices";
    case CompositorKind::cage: return "cage 0.1.4 offers no virtual keyboard protocol and has no devices headless";
    case CompositorKind::mir:
        return "Mir 2.12 nested on X now and then takes the keyboard from the window (wl_keyboard.leave) or never "
               "gives it, and XTest keys then reach nobody";
    default: return "";
    }
}

std::string CompositorSession::why_no_pointer_motion() const {
    switch (setup_.kind) {
    case CompositorKind::weston:
        return "weston offers no virtual pointer protocol, and its headless back end has no devices";
    case CompositorKind::cage: return "cage 0.1.4 offers no virtual pointer protocol and has no devices headless";
    case CompositorKind::mir:
        return "Mir 2.12 nested on X takes the keyboard and then the pointer from the window after the first XTest "
               "motion (wl_keyboard.leave, wl_pointer.leave), so motion over the saver cannot be sent";
    default: return "";
    }
}

void CompositorSession::add_input_devices() {
    if (x_server_ != nullptr) {
        // A nested compositor learns where the X pointer is from its first
        // motion; until then it draws its cursor in the corner, over any
        // window, and tells no window of the pointer. A motion that comes
        // before mutter's window takes X input is lost (a busy machine), so it
        // is sent again until mutter draws its cursor at the pointer. kwin
        // has shown no cursor of its own on the screenshots.
        const int x = device_width() / 2;
        const int y = device_height() / 2;
        const int cursor_side = static_cast<int>(std::ceil(48 * setup_.scale));
        int step = 0;
        const bool followed = wait_until(
            [&] {
                x_server_->move_pointer(x + step, y);
                step = 1 - step;
                if (setup_.kind != CompositorKind::mutter) return true;
                std::this_thread::sleep_for(50ms);
                const Screenshot shot = x_server_->screenshot();
                return !lit_square(shot, 0, 0, cursor_side) && lit_square(shot, x - 2, y - 2, cursor_side);
            },
            20s);
        if (!followed)
            throw std::runtime_error(compositor_name(setup_.kind) + " does not draw its cursor at the X pointer");
        x_server_->move_pointer(x, y);
        pointer_x_ = x;
        pointer_y_ = y;
        return;
    }
    if (!wlroots(setup_.kind)) return;
    start_virtual_keyboard(keyboard_, folder_, client_environment());
    const std::filesystem::path tool = copy_virtual_pointer(folder_);
    const std::filesystem::path pointer_folder = tool.parent_path();
    pointer_commands_ = pointer_folder / "commands";
    if (mkfifo(pointer_commands_.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the FIFO " + pointer_commands_.string() + ": " + std::strerror(errno));
    give_to(user(), pointer_commands_);
    pointer_.start(user(), {tool.string(), pointer_commands_.string()}, client_environment(), pointer_folder,
                   "pointer");
    std::string seat;
    const bool ready = wait_until(
        [&] {
            if (!keyboard_.running() || !pointer_.running()) return true;
            seat = run({"weston-info"}).output;
            return contains(seat, "capabilities: pointer keyboard") || contains(seat, "capabilities: keyboard pointer");
        },
        20s);
    if (!keyboard_.running() || !pointer_.running() || !ready)
        throw std::runtime_error("no virtual keyboard and pointer on " + compositor_name(setup_.kind) +
                                 "'s seat: " + keyboard_.standard_error() + pointer_.standard_error() +
                                 "; weston-info says: " + log_end(seat));
    // phoc 0.24 draws its cursor over a window whose client hid it
    // (wl_pointer.set_cursor without a surface): parked in the bottom
    // right corner, it shows only a few pixels.
    if (parks_pointer(setup_.kind)) {
        std::ofstream commands(pointer_commands_);
        commands << "move 100000 100000\n";
    }
}

void CompositorSession::press_key() {
    if (!why_no_key().empty()) throw std::logic_error("CompositorSession::press_key: " + why_no_key());
    if (x_server_ != nullptr) {
        x_server_->key_down(0x61);  // XK_a
        x_server_->key_up(0x61);
        return;
    }
    const ToolResult result = run({"wtype", "-k", "a"});
    if (result.status != exited_with(0)) throw std::runtime_error("wtype failed: " + result.error);
}

void CompositorSession::move_pointer(int dx, int dy) {
    if (!why_no_pointer_motion().empty())
        throw std::logic_error("CompositorSession::move_pointer: " + why_no_pointer_motion());
    if (x_server_ != nullptr) {
        pointer_x_ = x_server_->width() / 2 + dx;
        pointer_y_ = x_server_->height() / 2 + dy;
        x_server_->move_pointer(pointer_x_, pointer_y_);
        return;
    }
    std::ofstream commands(pointer_commands_);
    commands << "move " << dx << ' ' << dy << '\n';
    if (!commands.flush()) throw std::runtime_error("cannot write to the virtual pointer's FIFO");
}

std::string CompositorSession::why_no_still_screenshot() const {
    // At a whole scale phoc repaints what a commit damages into a buffer
    // that may hold an older frame: a saver stopped with SIGSTOP reads back
    // all black, and parts of older frames stay outside a frame's damage.
    // At 1.5 (composited through the viewport) every frame reads back right.
    if (setup_.kind == CompositorKind::phoc && setup_.scale == std::round(setup_.scale))
        return "phoc 0.24 at a whole scale shows parts of older frames outside the last commit's damage, and a still "
               "window as black";
    // The same, seen on a busy machine: 30,000 pixels of an older frame for 3 s.
    if (setup_.kind == CompositorKind::cage)
        return "cage 0.1.4 shows parts of older frames outside the last commit's damage on a busy machine";
    return "";
}

std::string CompositorSession::why_no_idle_hook() const {
    switch (setup_.kind) {
    case CompositorKind::weston: return "weston 10 offers no idle protocol to its clients";
    case CompositorKind::mutter: return "mutter 43 offers no idle protocol to its clients";
    case CompositorKind::mir: return "Mir 2.12 offers no idle protocol to its clients";
    default: return "";
    }
}

int CompositorSession::parked_cursor_size() const {
    return setup_.kind == CompositorKind::phoc ? static_cast<int>(std::ceil(24 * setup_.scale)) : 0;
}

std::string CompositorSession::why_no_live_scale() const {
    switch (setup_.kind) {
    case CompositorKind::weston: return "weston 10 offers no way to change an output's scale while it runs";
    case CompositorKind::cage: return "cage 0.1.4 offers no output management protocol";
    case CompositorKind::mir:
        return "Mir 2.12 offers no output management protocol, and reads its display configuration only at its start";
    default: return "";
    }
}

void CompositorSession::set_scale(double scale) {
    if (!why_no_live_scale().empty()) throw std::logic_error("CompositorSession::set_scale: " + why_no_live_scale());
    std::vector<std::string> argv;
    std::vector<std::string> environment;
    if (setup_.kind == CompositorKind::sway) {
        // sway 1.7 headless refuses wlr-randr's whole new configuration.
        std::string ipc;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.runtime_dir()))
            if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0) ipc = entry.path().string();
        argv = {"swaymsg", "-s", ipc, "output", "HEADLESS-1", "scale", option_number(scale)};
    } else if (setup_.kind == CompositorKind::phoc) {
        argv = {"wlr-randr", "--output", "HEADLESS-1", "--scale", option_number(scale)};
    } else {
        const std::string bus = read_whole_file(bus_address_file_);
        if (bus.empty()) throw std::runtime_error("no session bus address from " + compositor_name(setup_.kind));
        environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
        if (setup_.kind == CompositorKind::kwin) {
            environment.push_back("QT_QPA_PLATFORM=wayland");
            argv = {"kscreen-doctor", "output.1.scale." + option_number(scale)};
        } else {
            // mutter's own display configuration: the current state's serial
            // and the monitor's connector and mode, applied again at the new
            // scale (method 1: for good, no confirmation asked).
            argv = {"python3", "-c", R"(
import sys, dbus
bus = dbus.SessionBus()
config = dbus.Interface(bus.get_object("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig"),
                        "org.gnome.Mutter.DisplayConfig")
serial, monitors, logical_monitors, properties = config.GetCurrentState()
connector = monitors[0][0][0]
mode = [m[0] for m in monitors[0][1] if m[6].get("is-current", False)][0]
config.ApplyMonitorsConfig(serial, 1, [(0, 0, float(sys.argv[1]), 0, True, [(connector, mode, {})])], {})
)",
                    option_number(scale)};
        }
    }
    const ToolResult result = folder_.run(argv, with_environment(client_environment(), environment), 20s);
    if (result.status != exited_with(0))
        throw std::runtime_error(argv.front() + " failed (" + result.status.describe() + "): " + result.output +
                                 result.error);
    setup_.scale = scale;
}

void CompositorSession::nudge_pointer() {
    const int step = ++nudges_ % 2 == 0 ? 1 : -1;
    if (x_server_ != nullptr) {
        pointer_x_ += step;
        x_server_->move_pointer(pointer_x_, pointer_y_);
        return;
    }
    if (!why_no_pointer_motion().empty())
        throw std::logic_error("CompositorSession::nudge_pointer: " + why_no_pointer_motion());
    std::ofstream commands(pointer_commands_);
    commands << "move " << step << " 0\n";
}

void CompositorSession::kill_compositor() { compositor_.kill_now(); }

std::string CompositorSession::compositor_log() const {
    return compositor_.standard_error() + compositor_.standard_output();
}

}  // namespace wireglobe::e2e
