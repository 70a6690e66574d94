#pragma once
// The desktop the saver runs on, chosen when it starts: the Wayland
// compositor named by WAYLAND_DISPLAY when one answers there, else the X
// server named by DISPLAY. A screen saver host's window (XSCREENSAVER_WINDOW,
// or -root / -window-id on the command line) is an X window: the X server
// then, whatever WAYLAND_DISPLAY says. When none can be had, or the command
// line is not one a host gives, one "wireglobe: ..." line on stderr gives the
// reason (of each desktop tried) and the process ends with status 1. --help
// and --version print their text on stdout and end with status 0.

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace wireglobe {

// The command line without the program's name.
std::unique_ptr<Platform> open_desktop(const std::vector<std::string>& arguments);

}  // namespace wireglobe
