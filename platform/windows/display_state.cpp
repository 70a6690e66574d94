/*
 * Tells from a power message whether the display is on, checking first that the pointer it carries
 * can be read. display_on_in_message has readable walk the memory regions behind the address, and
 * only then lets display_on_in check the setting's kind and length and read its value.
 */
#include "platform/windows/display_state.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace wireglobe::windows {

namespace {

// Whether [start, start + size) is committed memory of this process that may be read.
bool readable(std::uintptr_t start, std::size_t size) {
    constexpr DWORD readable_protections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    const std::uintptr_t end = start + size;
    // A start near the top of the address space wraps round, and the loop below would then check
    // nothing and answer true.
    if (end < start) return false;
    for (std::uintptr_t at = start; at < end;) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) return false;
        if (region.State != MEM_COMMIT || (region.Protect & PAGE_GUARD) != 0 ||
            (region.Protect & readable_protections) == 0)
            return false;
        // On to the next region, as the bytes may straddle two with different protections.
        at = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    }
    return true;
}

}  // namespace

std::optional<bool> display_on_in(const POWERBROADCAST_SETTING& setting) {
    if (setting.PowerSetting != GUID_CONSOLE_DISPLAY_STATE || setting.DataLength < sizeof(DWORD)) return std::nullopt;
    DWORD state = 0;
    std::memcpy(&state, setting.Data, sizeof state);
    return state != 0;
}

std::optional<bool> display_on_in_message(LPARAM setting) {
    // display_on_in reads the GUID, the length and a DWORD of the data.
    const auto start = static_cast<std::uintptr_t>(setting);
    // 16 bytes of GUID, 4 of length and 4 of data: 24 in all.
    if (!readable(start, offsetof(POWERBROADCAST_SETTING, Data) + sizeof(DWORD))) return std::nullopt;
    return display_on_in(*reinterpret_cast<const POWERBROADCAST_SETTING*>(start));
}

}  // namespace wireglobe::windows
