#include "platform/windows/display_state.h"

#include <cstring>

namespace wireglobe::windows {

std::optional<bool> display_on_in(const POWERBROADCAST_SETTING& setting) {
    if (setting.PowerSetting != GUID_CONSOLE_DISPLAY_STATE || setting.DataLength < sizeof(DWORD)) return std::nullopt;
    DWORD state = 0;
    std::memcpy(&state, setting.Data, sizeof state);
    return state != 0;
}

}  // namespace wireglobe::windows
