// Events and waiting: what each event means to the saver, the sleep between
// frames, and the longer sleep while nothing on the screen can be seen.

#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <cerrno>
#include <ctime>

#include "platform/x11/errors.h"
#include "platform/local_time.h"
#include "platform/x11/x11_platform.h"

namespace wireglobe {

void X11Platform::process_events() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle_event(event);
    }
    if (picture_unseen()) sleep_while_screen_dark();
    keep_on_top();
    take_input();
    repaint_if_needed();
}

void X11Platform::handle_event(XEvent& event) {
    if (event.xany.window != window_ || event.type == SelectionRequest) {
        handle_desktop_event(event);
        return;
    }
    if (hosted_) {
        handle_host_window_event(event);
        return;
    }
    switch (event.type) {
    case KeyPress:
        if (handlers_ != nullptr) handlers_->on_key_down();
        break;
    case ButtonPress:
        if (handlers_ != nullptr) handlers_->on_click();
        break;
    case MotionNotify:
        if (handlers_ != nullptr)
            handlers_->on_mouse_move(static_cast<float>((event.xmotion.x - origin_x_) * twips_per_pixel_),
                                     static_cast<float>((event.xmotion.y - origin_y_) * twips_per_pixel_));
        break;
    case ClientMessage:
        // Nobody manages the window, but any client may still ask it to close.
        if (event.xclient.message_type == wm_protocols_ && event.xclient.format == 32) {
            const Atom protocol = static_cast<Atom>(event.xclient.data.l[0]);
            if (protocol == wm_delete_window_) {
                if (handlers_ != nullptr) handlers_->on_close_request();
            } else if (protocol == net_wm_ping_) {
                event.xclient.window = root_;
                XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
            }
        }
        break;
    case MapNotify:
        if (handlers_ != nullptr) handlers_->on_activate();
        break;
    case UnmapNotify:
        map_again();
        break;
    case DestroyNotify:
        window_ = 0;
        fatal_error("the window was destroyed by another program on " + x11::remembered_display_name());
    case VisibilityNotify:
        if (event.xvisibility.state != VisibilityUnobscured) raise_wanted_ = true;
        break;
    case Expose:
        repaint_whole_window_ = true;
        break;
    case ConfigureNotify:
        cover_the_screen_again(event.xconfigure);
        break;
    default:
        break;
    }
}

// What other clients and the server do around the window: reported on the
// root (what happens to the window itself comes to the window too), plus the
// selection requests and keymap changes, which name no window of ours.
void X11Platform::handle_desktop_event(XEvent& event) {
    if (blanking_.take(event)) return;
    if (randr_event_base_ >= 0 && event.type == randr_event_base_ + RRScreenChangeNotify) {
        follow_screen_size(event);
        return;
    }
    switch (event.type) {
    case SelectionRequest:
        if (claim_) claim_->answer(event.xselectionrequest);
        break;
    case MapNotify:
        // A new window goes on top of the others.
        if (event.xmap.window != window_) raise_wanted_ = true;
        break;
    case ConfigureNotify:
        // Restacked directly above the window.
        if (event.xconfigure.window != window_ && event.xconfigure.above == window_) raise_wanted_ = true;
        break;
    case MappingNotify:
        if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
            XRefreshKeyboardMapping(&event.xmapping);
        break;
    default:
        break;
    }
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
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            handle_event(event);
        }
        keep_on_top();
        take_input();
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
