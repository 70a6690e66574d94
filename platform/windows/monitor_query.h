#pragma once
// The monitors as the system reports them now (EnumDisplayMonitors), in
// desktop pixels of a DPI-aware process.

#include "platform/windows/monitor_layout.h"

namespace wireglobe::windows {

Monitors query_monitors();
// The virtual screen as GetSystemMetrics tells it, for a system that lists no monitor.
DesktopRect virtual_screen_metrics();

}  // namespace wireglobe::windows
