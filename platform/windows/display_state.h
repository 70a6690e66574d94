#pragma once
// What a WM_POWERBROADCAST / PBT_POWERSETTINGCHANGE says of the display
// (GUID_CONSOLE_DISPLAY_STATE: 0 off, 1 on, 2 dimmed, which is still seen).

#include <windows.h>

#include <optional>

namespace wireglobe::windows {

// Whether the display is on, or nothing when the setting is another one or too short to tell.
std::optional<bool> display_on_in(const POWERBROADCAST_SETTING& setting);

}  // namespace wireglobe::windows
