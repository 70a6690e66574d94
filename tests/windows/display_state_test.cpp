// The display's state as WM_POWERBROADCAST brings it, which wine never sends:
// off stops the drawing, on and dimmed (still seen) let it go on, and another
// setting or one too short to read changes nothing. Run under wine.

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "platform/windows/display_state.h"

namespace wireglobe::windows {
namespace {

// A setting as the system lays it out: the GUID, the length, the data after them.
std::vector<unsigned char> setting(const GUID& which, DWORD length, DWORD state) {
    std::vector<unsigned char> bytes(sizeof(POWERBROADCAST_SETTING) + sizeof(DWORD), 0);
    auto* header = reinterpret_cast<POWERBROADCAST_SETTING*>(bytes.data());
    header->PowerSetting = which;
    header->DataLength = length;
    std::memcpy(header->Data, &state, sizeof state);
    return bytes;
}

std::optional<bool> read(const std::vector<unsigned char>& bytes) {
    return display_on_in(*reinterpret_cast<const POWERBROADCAST_SETTING*>(bytes.data()));
}

TEST(DisplayState, OffIsNotSeenOnAndDimmedAre) {
    EXPECT_EQ(read(setting(GUID_CONSOLE_DISPLAY_STATE, sizeof(DWORD), 0)), false);
    EXPECT_EQ(read(setting(GUID_CONSOLE_DISPLAY_STATE, sizeof(DWORD), 1)), true);
    EXPECT_EQ(read(setting(GUID_CONSOLE_DISPLAY_STATE, sizeof(DWORD), 2)), true);
}

TEST(DisplayState, AnotherSettingOrAShortOneTellsNothing) {
    EXPECT_EQ(read(setting(GUID_ACDC_POWER_SOURCE, sizeof(DWORD), 0)), std::nullopt);
    EXPECT_EQ(read(setting(GUID_CONSOLE_DISPLAY_STATE, 2, 0)), std::nullopt);
}

}  // namespace
}  // namespace wireglobe::windows
