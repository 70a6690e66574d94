#pragma once
// The frame loop's clock as every desktop back end reads it: local time of
// day in seconds since midnight, to the nanosecond the system gives (on
// Windows, mingw's clock_gettime reads the precise system time, not the
// 15.6 ms tick).

#include <ctime>

namespace wireglobe {

inline float local_seconds_since_midnight() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
#ifdef _WIN32
    localtime_s(&local, &now.tv_sec);  // the C runtime's, arguments the other way round
#else
    localtime_r(&now.tv_sec, &local);
#endif
    const double seconds =
        local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + static_cast<double>(now.tv_nsec) * 1e-9;
    return static_cast<float>(seconds);
}

}  // namespace wireglobe
