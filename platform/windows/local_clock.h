#pragma once
// The frame loop's clock as on the other desktops: local time of day in
// seconds since midnight. GetSystemTimePreciseAsFileTime, as GetLocalTime
// moves only at the system's tick (15.6 ms by default), longer than a frame's wait.

namespace wireglobe::windows {

float local_seconds_since_midnight();

}  // namespace wireglobe::windows
