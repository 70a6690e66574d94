#pragma once
// Deadlines and waits on the monotonic clock, as every desktop back end's
// polls need them: std::chrono does the sums, and a wait leaves here as the
// timespec that ppoll takes.

#include <algorithm>
#include <chrono>
#include <ctime>

namespace wireglobe {

using SteadyClock = std::chrono::steady_clock;
using SteadyTime = SteadyClock::time_point;

inline SteadyTime steady_now() { return SteadyClock::now(); }

inline SteadyTime later_by(SteadyTime start, double seconds) {
    return start + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

inline double seconds_since(SteadyTime then) { return std::chrono::duration<double>(steady_now() - then).count(); }

// A wait of this many seconds (0 or more) as ppoll takes it.
inline timespec as_timespec(SteadyClock::duration wait) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(wait);
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(wait - whole);
    return timespec{static_cast<time_t>(whole.count()), static_cast<long>(rest.count())};
}
inline timespec as_timespec(double seconds) {
    return as_timespec(std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds)));
}

// What is left until the deadline; false once it has passed.
inline bool time_left(SteadyTime deadline, timespec& left) {
    const SteadyClock::duration wait = deadline - steady_now();
    if (wait <= SteadyClock::duration::zero()) return false;
    left = as_timespec(wait);
    return true;
}

}  // namespace wireglobe
