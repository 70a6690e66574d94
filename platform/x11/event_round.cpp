#include "platform/x11/event_round.h"

#include <X11/Xutil.h>

#include <cstring>
#include <string>

#include "platform/socket_wait.h"
#include "platform/x11/ending.h"
#include "platform/x11/errors.h"
#include "platform/x11/forged_events.h"

namespace wireglobe::x11 {

bool take_server_event(ScreenBlanking& blanking, XEvent& event) {
    if (blanking.take(event)) return true;
    if (event.type != MappingNotify) return false;
    if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
        XRefreshKeyboardMapping(&event.xmapping);
    return true;
}

EventRound::EventRound(Connection& connection, PixmapSurface& surface, WindowRole& role)
    : connection_(connection), surface_(surface), role_(role) {}

void EventRound::process() {
    handle_pending_events();
    if (role_.picture_unseen()) sleep_while_screen_dark();
    role_.keep_the_screen();
    surface_.repaint_if_needed();
}

void EventRound::handle_pending_events() {
    Display* display = connection_.display();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (forged_by_another_client(event)) continue;
        role_.handle_event(event);
    }
}

// Nothing drawn can be seen: draw nothing and wait, handling events as they
// come (input still ends the saver), until the screen (or the host's window)
// comes back. DPMS sends no events, so the wait wakes once a second to read
// its power level.
void EventRound::sleep_while_screen_dark() {
    Display* display = connection_.display();
    surface_.send_lines();
    XFlush(display);
    while (role_.picture_unseen()) {
        if (XPending(display) == 0) {
            XFlush(display);
            sleep_on_connection(later_by(steady_now(), ScreenBlanking::power_check_seconds));
        }
        handle_pending_events();
        role_.keep_the_screen();
    }
    surface_.repaint_whole_window();
}

void EventRound::wait(double seconds) {
    Display* display = connection_.display();
    surface_.send_lines();
    if (XPending(display) > 0) return;
    XFlush(display);
    if (!(seconds > 0.0)) return;  // zero, negative or NaN: nothing to wait for
    sleep_on_connection(later_by(steady_now(), seconds));
}

bool EventRound::sleep_on_connection(SteadyTime deadline) {
    const SocketWait woke = connection_.wait_readable(deadline);
    if (woke.outcome == SocketWait::failed)
        fail_and_close(connection_, surface_,
                       "cannot wait on the connection to the X server " + remembered_display_name() + " (" +
                           std::strerror(woke.error) + ")");
    return woke.outcome == SocketWait::readable;
}

}  // namespace wireglobe::x11
