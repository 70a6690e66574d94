// Events and waiting, as either window has them: the round of events, the
// events the server tells every client, the sleep between frames, and the
// longer sleep while nothing on the screen can be seen.

#include <X11/Xutil.h>
#include <poll.h>

#include <cerrno>
#include <ctime>

#include "platform/local_time.h"
#include "platform/x11/x11_platform.h"

namespace wireglobe {

void X11Platform::process_events() {
    handle_pending_events();
    if (picture_unseen()) sleep_while_screen_dark();
    keep_the_screen();
    repaint_if_needed();
}

void X11Platform::handle_pending_events() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle_event(event);
    }
}

// The server's blanking and the keyboard's layout, told to every client.
bool X11Platform::handle_server_event(XEvent& event) {
    if (blanking_.take(event)) return true;
    if (event.type != MappingNotify) return false;
    if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
        XRefreshKeyboardMapping(&event.xmapping);
    return true;
}

// Nothing drawn can be seen: draw nothing and wait, handling events as they
// come (input still ends the saver), until the screen (or the host's window)
// comes back. DPMS sends no events, so the wait wakes once a second to read
// its power level.
void X11Platform::sleep_while_screen_dark() {
    send_lines();
    XFlush(display_);
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    const timespec timeout = as_timespec(x11::ScreenBlanking::power_check_seconds);
    while (picture_unseen()) {
        if (XPending(display_) == 0) {
            XFlush(display_);
            ppoll(&connection, 1, &timeout, nullptr);
        }
        handle_pending_events();
        keep_the_screen();
    }
    repaint_whole_window_ = true;
}

void X11Platform::wait_for_events(double seconds) {
    send_lines();
    if (XPending(display_) > 0) return;
    XFlush(display_);
    if (!(seconds > 0.0)) return;  // zero, negative or NaN: nothing to wait for

    constexpr double longest_wait = 1e9;  // beyond this, wait until an event comes
    const bool forever = seconds >= longest_wait;
    const SteadyTime deadline = forever ? SteadyTime{} : later_by(steady_now(), seconds);
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    for (;;) {
        timespec left{};
        if (!forever && !time_left(deadline, left)) return;
        const int ready = ppoll(&connection, 1, forever ? nullptr : &left, nullptr);
        if (ready >= 0 || errno != EINTR) return;
    }
}

// --- the clock ---

float X11Platform::clock_seconds() { return local_seconds_since_midnight(); }

}  // namespace wireglobe
