#pragma once
// The frame loop's clock as every desktop back end reads it: local time of
// day in seconds since midnight, to the nanosecond the system gives.

#include <ctime>

namespace wireglobe {

inline float local_seconds_since_midnight() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                           static_cast<double>(now.tv_nsec) * 1e-9;
    return static_cast<float>(seconds);
}

}  // namespace wireglobe
