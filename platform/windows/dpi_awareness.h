#pragma once
// The saver draws in device pixels at the display's own resolution, so the
// system must not scale its window: the manifest declares it per-monitor
// aware (v2); where a system ignores the manifest or refuses v2, the calls
// here ask again at start, down to the system-wide awareness of older ones.
// Twips a pixel come from the primary monitor's DPI: 1440 / 96 = 15 at 100 %.

namespace wireglobe::windows {

// Best effort: what the system refuses leaves the manifest's word.
void declare_dpi_awareness();

// Dots an inch of the primary monitor (96 when it tells none).
int primary_monitor_dpi();

}  // namespace wireglobe::windows
