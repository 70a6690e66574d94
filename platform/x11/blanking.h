#pragma once
// Whether anything on the screen can be seen: the X server's own screen
// saver (MIT-SCREEN-SAVER) may have blanked it, or DPMS may have put the
// monitor to sleep. The saver draws nothing while either holds.

#include <X11/Xlib.h>

#include "platform/steady_time.h"

namespace wireglobe::x11 {

// What the server last said about its blanking.
struct BlankingReport {
    int saver_state = 0;        // MIT-SCREEN-SAVER: ScreenSaverOff (0), On, Cycle or Disabled
    bool dpms_capable = false;  // the server has DPMS and the monitor takes it
    bool dpms_enabled = false;
    unsigned power_level = 0;  // DPMSModeOn (0), Standby, Suspend or Off
};

// True while nothing on the monitor can be seen: the server's saver has
// blanked it, or DPMS, enabled, has it in any level but on.
bool monitor_dark(const BlankingReport& report);

class ScreenBlanking {
public:
    // Starts following the monitor's power and, when server_saver_counts,
    // the server's screen saver on this screen (a host's window is shown over
    // the server's blanking by its host); without the extensions the screen
    // counts as always seen.
    void watch(Display* display, Window root, bool server_saver_counts);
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
    BlankingReport report_;
    SteadyTime power_read_at_{};
};

}  // namespace wireglobe::x11
