#include "platform/desktop.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/failure.h"
#include "platform/host_request.h"
#include "platform/wayland/wayland_platform.h"
#include "platform/x11/x11_platform.h"

namespace wireglobe {

namespace {

bool is_set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

// --help and --version: the text on stdout, status 0, or one line and status 1
// when it cannot be written (a closed or full stdout).
[[noreturn]] void print_and_exit(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        const int error = errno;
        exit_with_failure("cannot write to standard output (" + std::string(std::strerror(error)) + ")");
    }
    std::_Exit(0);
}

}  // namespace

std::unique_ptr<Platform> open_desktop(const std::vector<std::string>& arguments) {
    HostRequest host;
    std::string host_problem;
    if (!read_host_request(arguments, std::getenv("XSCREENSAVER_WINDOW"), host, host_problem))
        exit_with_failure(host_problem);
    if (host.asked == HostRequest::Asked::usage) print_and_exit(usage_text());
    if (host.asked == HostRequest::Asked::version) print_and_exit("wireglobe " WIREGLOBE_VERSION "\n");
    // A host's window is an X window, whatever WAYLAND_DISPLAY says.
    if (host.hosted()) {
        if (!is_set("DISPLAY"))
            exit_with_failure("a screen saver host gave the saver an X window (" + host.named_by +
                              "), but DISPLAY is not set to name its X display");
        std::string x11_problem;
        if (std::unique_ptr<Platform> x11 = X11HostWindow::connect(x11_problem, host)) return x11;
        exit_with_failure(x11_problem);
    }
    std::string wayland_problem;
    // A compositor that starts the saver may hand it a socket instead of a name.
    if (is_set("WAYLAND_DISPLAY") || std::getenv("WAYLAND_SOCKET") != nullptr) {
        if (std::unique_ptr<Platform> wayland = WaylandPlatform::connect(wayland_problem)) return wayland;
    }
    if (is_set("DISPLAY")) {
        std::string x11_problem;
        if (std::unique_ptr<Platform> x11 = X11SaverWindow::connect(x11_problem)) return x11;
        if (wayland_problem.empty()) exit_with_failure(x11_problem);
        exit_with_failure(wayland_problem + ", and " + x11_problem);
    }
    if (!wayland_problem.empty()) exit_with_failure(wayland_problem + ", and DISPLAY is not set for X11 either");
    exit_with_failure(
        "no desktop to show the saver on: neither WAYLAND_DISPLAY nor DISPLAY is set; run wireglobe from a "
        "desktop session");
}

}  // namespace wireglobe
