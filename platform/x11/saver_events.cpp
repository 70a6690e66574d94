// The saver's own window's events: what input, another client's requests and
// the desktop around the window mean to the saver, and its part in the round
// of events.

#include "platform/x11/saver_window.h"

#include <X11/extensions/Xrandr.h>

#include "platform/x11/errors.h"

namespace wireglobe {

void X11SaverWindow::handle_event(XEvent& event) {
    if (event.xany.window != window_ || event.type == SelectionRequest)
        handle_desktop_event(event);
    else
        handle_window_event(event);
}

void X11SaverWindow::keep_the_screen() {
    keep_on_top();
    take_input();
}

void X11SaverWindow::handle_window_event(XEvent& event) {
    switch (event.type) {
    case KeyPress:
        if (handlers_ != nullptr) handlers_->on_key_down();
        break;
    case ButtonPress:
        if (handlers_ != nullptr) handlers_->on_click();
        break;
    case MotionNotify:
        if (handlers_ != nullptr)
            handlers_->on_mouse_move(
                static_cast<float>((event.xmotion.x - mapping_.origin_x) * mapping_.twips_per_pixel),
                static_cast<float>((event.xmotion.y - mapping_.origin_y) * mapping_.twips_per_pixel));
        break;
    case ClientMessage:
        // Nobody manages the window, but any client may still ask it to close.
        if (event.xclient.message_type == wm_protocols_ && event.xclient.format == 32) {
            const Atom protocol = static_cast<Atom>(event.xclient.data.l[0]);
            if (protocol == wm_delete_window_) {
                if (handlers_ != nullptr) handlers_->on_close_request();
            } else if (protocol == net_wm_ping_) {
                event.xclient.window = connection_.root();
                XSendEvent(display(), connection_.root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                           &event);
            }
        }
        break;
    case MapNotify:
        if (handlers_ != nullptr) handlers_->on_activate();
        break;
    case UnmapNotify: map_again(); break;
    case DestroyNotify:
        window_ = 0;
        fatal_error("the window was destroyed by another program on " + x11::remembered_display_name());
    case VisibilityNotify:
        if (event.xvisibility.state != VisibilityUnobscured) raise_wanted_ = true;
        break;
    case Expose: surface_.repaint_whole_window(); break;
    case ConfigureNotify: cover_the_screen_again(event.xconfigure); break;
    default: break;
    }
}

// What other clients and the server do around the window: reported on the
// root (what happens to the window itself comes to the window too), plus the
// selection requests and keymap changes, which name no window of ours.
void X11SaverWindow::handle_desktop_event(XEvent& event) {
    if (x11::take_server_event(blanking_, event)) return;
    const int randr_event_base = connection_.randr_event_base();
    if (randr_event_base >= 0 && event.type == randr_event_base + RRScreenChangeNotify) {
        follow_screen_size(event);
        return;
    }
    switch (event.type) {
    case SelectionRequest: claim_.answer(event.xselectionrequest); break;
    case MapNotify:
        // A new window goes on top of the others.
        if (event.xmap.window != window_) raise_wanted_ = true;
        break;
    case ConfigureNotify:
        // Restacked directly above the window.
        if (event.xconfigure.window != window_ && event.xconfigure.above == window_) raise_wanted_ = true;
        break;
    case CirculateNotify:
        // Brought to the top by XCirculateSubwindows. Under a compositor no
        // window obscures another, so no VisibilityNotify tells of it.
        if (event.xcirculate.window != window_ && event.xcirculate.place == PlaceOnTop) raise_wanted_ = true;
        break;
    default: break;
    }
}

}  // namespace wireglobe
