// The display's state as WM_POWERBROADCAST brings it, which wine never sends:
// off stops the drawing, on and dimmed (still seen) let it go on, and another
// setting or one too short to read changes nothing; nor does a message whose
// lParam does not point at readable memory of the saver, as when another
// program posts one. Run under wine.

#include <gtest/gtest.h>

#include <cstddef>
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

// Two pages: the first readable, the second not; a setting placed so that its
// last `in_second` bytes would lie in the second.
class TwoPages {
public:
    TwoPages() {
        SYSTEM_INFO system{};
        GetSystemInfo(&system);
        page_ = system.dwPageSize;
        base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        if (base_ != nullptr) VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
    }
    ~TwoPages() { VirtualFree(base_, 0, MEM_RELEASE); }
    TwoPages(const TwoPages&) = delete;
    TwoPages& operator=(const TwoPages&) = delete;

    bool made() const { return base_ != nullptr; }
    LPARAM setting_reaching(std::size_t in_second, DWORD state) {
        const std::vector<unsigned char> bytes = setting(GUID_CONSOLE_DISPLAY_STATE, sizeof(DWORD), state);
        const std::size_t used = offsetof(POWERBROADCAST_SETTING, Data) + sizeof(DWORD);
        unsigned char* at = base_ + page_ - (used - in_second);
        std::memcpy(at, bytes.data(), used - in_second);
        return reinterpret_cast<LPARAM>(at);
    }

private:
    std::size_t page_ = 0;
    unsigned char* base_ = nullptr;
};

TEST(DisplayState, AMessageIsReadOnlyWhereAllItHoldsIsReadable) {
    TwoPages pages;
    ASSERT_TRUE(pages.made());
    EXPECT_EQ(display_on_in_message(pages.setting_reaching(0, 0)), false);
    EXPECT_EQ(display_on_in_message(pages.setting_reaching(0, 1)), true);
    // The state's last byte, or all of it, on the page that cannot be read.
    EXPECT_EQ(display_on_in_message(pages.setting_reaching(1, 0)), std::nullopt);
    EXPECT_EQ(display_on_in_message(pages.setting_reaching(sizeof(DWORD), 0)), std::nullopt);
    // Numbers another program may post.
    for (const LPARAM forged : {LPARAM{0}, LPARAM{1}, LPARAM{0x10000}, LPARAM{-1}, LPARAM{-64}})
        EXPECT_EQ(display_on_in_message(forged), std::nullopt) << forged;
}

}  // namespace
}  // namespace wireglobe::windows
