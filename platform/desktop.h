#pragma once
// The desktop the saver runs on, chosen when it starts: the Wayland
// compositor named by WAYLAND_DISPLAY when one answers there, else the X
// server named by DISPLAY. When neither can be had, one "wireglobe: ..." line
// on stderr gives the reason of each desktop tried and the process ends with
// status 1.

#include <memory>

#include "platform/platform.h"

namespace wireglobe {

std::unique_ptr<Platform> open_desktop();

}  // namespace wireglobe
