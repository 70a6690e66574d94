// Events and waiting, as either window has them: the round of events, the
// events the server tells every client, the sleep between frames, and the
// longer sleep while nothing on the screen can be seen.

#include <X11/Xutil.h>

#include <cstring>

#include "platform/local_time.h"
#include "platform/socket_wait.h"
#include "platform/x11/errors.h"
#include "platform/x11/forged_events.h"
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
        if (x11::forged_by_another_client(event)) continue;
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
    while (picture_unseen()) {
        if (XPending(display_) == 0) {
            XFlush(display_);
            sleep_on_connection(later_by(steady_now(), x11::ScreenBlanking::power_check_seconds));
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
    sleep_on_connection(later_by(steady_now(), seconds));
}

bool X11Platform::sleep_on_connection(SteadyTime deadline) {
    const SocketWait woke = wait_on_socket(ConnectionNumber(display_), deadline);
    if (woke.outcome == SocketWait::failed)
        fatal_error("cannot wait on the connection to the X server " + x11::remembered_display_name() + " (" +
                    std::strerror(woke.error) + ")");
    return woke.outcome == SocketWait::readable;
}

// --- the clock ---

float X11Platform::clock_seconds() { return local_seconds_since_midnight(); }

}  // namespace wireglobe
