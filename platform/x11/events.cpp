// Events and waiting: what each event means to the saver, the sleep between
// frames, and the longer sleep while nothing on the screen can be seen.

#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

#include "platform/x11/errors.h"
#include "platform/local_time.h"
#include "platform/socket_wait.h"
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
    while (picture_unseen()) {
        if (XPending(display_) == 0) {
            XFlush(display_);
            sleep_on_connection(later_by(steady_now(), x11::ScreenBlanking::power_check_seconds));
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
