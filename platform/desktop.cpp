#include "platform/desktop.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host_request.h"
#include "platform/wayland/wayland_platform.h"
#include "platform/x11/x11_platform.h"

namespace wireglobe {

namespace {

bool is_set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

[[noreturn]] void no_desktop(const std::string& message) {
    std::fputs(("wireglobe: " + message + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

std::unique_ptr<Platform> open_desktop(const std::vector<std::string>& arguments) {
    HostRequest host;
    std::string host_problem;
    if (!read_host_request(arguments, std::getenv("XSCREENSAVER_WINDOW"), host, host_problem))
        no_desktop(host_problem);
    if (host.hosted()) {
        if (!is_set("DISPLAY"))
            no_desktop("a screen saver host gave the saver an X window (" + host.named_by +
                       "), but DISPLAY is not set to name its X display");
        return std::make_unique<X11Platform>(host);
    }
    std::string wayland_problem;
    if (is_set("WAYLAND_DISPLAY")) {
        if (std::unique_ptr<Platform> wayland = WaylandPlatform::connect(wayland_problem)) return wayland;
    }
    // X11Platform reports its own failure to open the display.
    if (is_set("DISPLAY")) return std::make_unique<X11Platform>();
    if (!wayland_problem.empty()) no_desktop(wayland_problem + ", and DISPLAY is not set for X11 either");
    no_desktop("no desktop to show the saver on: neither WAYLAND_DISPLAY nor DISPLAY is set; run wireglobe from a "
               "desktop session");
}

}  // namespace wireglobe
