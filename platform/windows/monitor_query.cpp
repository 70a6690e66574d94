/*
 * Lists the monitors by letting the system call back once per monitor and append to a list on the
 * caller's stack, and measures the virtual screen separately; nothing is kept between calls.
 */
#include "platform/windows/monitor_query.h"

#include <windows.h>

namespace wireglobe::windows {

namespace {

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    auto& monitors = *reinterpret_cast<Monitors*>(data);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // A monitor that cannot be read is left out, and TRUE lets the enumeration go on.
    if (!GetMonitorInfoW(monitor, &info)) return TRUE;
    // Taken before push_back, so the count is the index this monitor is about to get.
    if (info.dwFlags & MONITORINFOF_PRIMARY) monitors.primary = static_cast<int>(monitors.rects.size());
    monitors.rects.push_back({info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right, info.rcMonitor.bottom});
    return TRUE;
}

}  // namespace

Monitors query_monitors() {
    Monitors monitors;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors));
    return monitors;
}

DesktopRect virtual_screen_metrics() {
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN);
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    return {left, top, left + GetSystemMetrics(SM_CXVIRTUALSCREEN), top + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

}  // namespace wireglobe::windows
