/*
 * Decides whether the screen is dark from two sources kept in one report: the server's saver
 * state, pushed by events through take(), and the DPMS level, polled from screen_dark(). watch()
 * must come first, since it stores the display and fills in both.
 */
#include "platform/x11/blanking.h"

#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace wireglobe::x11 {

bool monitor_dark(const BlankingReport& report) {
    const bool saver_on = report.saver_state == ScreenSaverOn || report.saver_state == ScreenSaverCycle;
    const bool monitor_off = report.dpms_capable && report.dpms_enabled && report.power_level != DPMSModeOn;
    return saver_on || monitor_off;
}

void ScreenBlanking::watch(Display* display, Window root, bool server_saver_counts) {
    display_ = display;
    int error_base = 0;
    if (server_saver_counts && XScreenSaverQueryExtension(display_, &saver_event_base_, &error_base)) {
        // Selected before the query, so a change between the two still arrives as an event.
        XScreenSaverSelectInput(display_, root, ScreenSaverNotifyMask);
        if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
            if (XScreenSaverQueryInfo(display_, root, info)) report_.saver_state = info->state;
            XFree(info);
        }
    } else {
        // A negative base makes take() refuse every event.
        saver_event_base_ = -1;
    }
    int dpms_event_base = 0;
    report_.dpms_capable = DPMSQueryExtension(display_, &dpms_event_base, &error_base) && DPMSCapable(display_);
    read_power_level();
}

bool ScreenBlanking::take(const XEvent& event) {
    if (saver_event_base_ < 0 || event.type != saver_event_base_ + ScreenSaverNotify) return false;
    report_.saver_state = reinterpret_cast<const XScreenSaverNotifyEvent&>(event).state;
    return true;
}

bool ScreenBlanking::screen_dark() {
    // With a one-second limit, a call 0.4 s after the last read reuses the stored level.
    if (report_.dpms_capable && seconds_since(power_read_at_) >= power_check_seconds) read_power_level();
    return monitor_dark(report_);
}

void ScreenBlanking::read_power_level() {
    // Stamped even when the read fails, so failures are not retried on every call.
    power_read_at_ = steady_now();
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    // A failed read counts as a monitor that is on.
    if (!report_.dpms_capable || !DPMSInfo(display_, &level, &enabled)) level = DPMSModeOn;
    report_.dpms_enabled = enabled;
    report_.power_level = level;
}

}  // namespace wireglobe::x11
