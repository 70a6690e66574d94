#include "platform/x11/blanking.h"

#include <X11/extensions/dpms.h>
#include <X11/extensions/scrnsaver.h>

namespace wireglobe::x11 {

namespace {

bool saver_state_on(int state) { return state == ScreenSaverOn || state == ScreenSaverCycle; }

}  // namespace

void ScreenBlanking::watch(Display* display, Window root) {
    display_ = display;
    int error_base = 0;
    if (XScreenSaverQueryExtension(display_, &saver_event_base_, &error_base)) {
        XScreenSaverSelectInput(display_, root, ScreenSaverNotifyMask);
        if (XScreenSaverInfo* info = XScreenSaverAllocInfo()) {
            if (XScreenSaverQueryInfo(display_, root, info)) saver_on_ = saver_state_on(info->state);
            XFree(info);
        }
    } else {
        saver_event_base_ = -1;
    }
    int dpms_event_base = 0;
    has_dpms_ = DPMSQueryExtension(display_, &dpms_event_base, &error_base) && DPMSCapable(display_);
    read_power_level();
}

bool ScreenBlanking::take(const XEvent& event) {
    if (saver_event_base_ < 0 || event.type != saver_event_base_ + ScreenSaverNotify) return false;
    saver_on_ = saver_state_on(reinterpret_cast<const XScreenSaverNotifyEvent&>(event).state);
    return true;
}

bool ScreenBlanking::screen_dark() {
    if (has_dpms_ && seconds_since(power_read_at_) >= power_check_seconds) read_power_level();
    return saver_on_ || monitor_off_;
}

void ScreenBlanking::read_power_level() {
    power_read_at_ = steady_now();
    monitor_off_ = false;
    if (!has_dpms_) return;
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (DPMSInfo(display_, &level, &enabled)) monitor_off_ = enabled && level != DPMSModeOn;
}

}  // namespace wireglobe::x11
