/*
 * Takes the system's time in 100 ns ticks, shifts it to local time and keeps the part since
 * midnight; UTC serves if the shift fails.
 */
#include "platform/windows/local_clock.h"

#include <windows.h>

#include <cstdint>

namespace wireglobe::windows {

float local_seconds_since_midnight() {
    FILETIME utc{};
    GetSystemTimePreciseAsFileTime(&utc);
    FILETIME local{};
    if (!FileTimeToLocalFileTime(&utc, &local)) local = utc;
    // FILETIME counts from a midnight, so the remainder of a day is the time of day.
    const std::uint64_t ticks = (static_cast<std::uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
    constexpr std::uint64_t ticks_a_second = 10'000'000;  // 100 ns each
    constexpr std::uint64_t ticks_a_day = 86'400 * ticks_a_second;
    return static_cast<float>(static_cast<double>(ticks % ticks_a_day) / static_cast<double>(ticks_a_second));
}

}  // namespace wireglobe::windows
