#pragma once
// What a WM_POWERBROADCAST / PBT_POWERSETTINGCHANGE says of the display
// (GUID_CONSOLE_DISPLAY_STATE: 0 off, 1 on, 2 dimmed, which is still seen).

#include <windows.h>

#include <optional>

namespace wireglobe::windows {

// Whether the display is on, or nothing when the setting is another one or too short to tell.
std::optional<bool> display_on_in(const POWERBROADCAST_SETTING& setting);

// The same for the message's lParam, which any program can post with any
// number in it: nothing unless all that is read of the setting lies in
// readable memory of this process.
std::optional<bool> display_on_in_message(LPARAM setting);

}  // namespace wireglobe::windows
