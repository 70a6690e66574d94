#pragma once
// Whether anything on the screen can be seen: the X server's own screen
// saver (MIT-SCREEN-SAVER) may have blanked it, or DPMS may have put the
// monitor to sleep. The saver draws nothing while either holds.

#include <X11/Xlib.h>

#include "platform/steady_time.h"

namespace wireglobe::x11 {

class ScreenBlanking {
public:
    // Starts following the server's screen saver on this screen; without the
    // extensions the screen counts as always seen.
    void watch(Display* display, Window root);
    // Takes a screen saver notification; false for any other event.
    bool take(const XEvent& event);
    // True while the server's saver is on or the monitor is not powered on.
    // DPMS sends no events: its level is read again once a second at most.
    bool screen_dark();
    // How long a sleep on a dark screen may last before the monitor's power
    // level is read again, in seconds.
    static constexpr double power_check_seconds = 1.0;

private:
    void read_power_level();

    Display* display_ = nullptr;
    int saver_event_base_ = -1;
    bool saver_on_ = false;
    bool has_dpms_ = false;
    bool monitor_off_ = false;
    SteadyTime power_read_at_{};
};

}  // namespace wireglobe::x11
