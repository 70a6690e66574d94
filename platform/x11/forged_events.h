#pragma once
// Any client of the display may send any event to the saver's window, or to a host's, with XSendEvent; the server
// marks those send_event. Another client may ask the window to close (a client message) or stand in for the user
// (keys, buttons, motion), but what only the server knows (a window's structure and visibility, its exposures, the
// screen's size, the selections, the keyboard's layout, the server's blanking) is taken from the server alone: a
// forged size would make the surface as large as the server can hold, a forged destruction would end the saver.

#include <X11/Xlib.h>

namespace wireglobe::x11 {

inline bool forged_by_another_client(const XEvent& event) {
    if (!event.xany.send_event) return false;
    switch (event.type) {
    case ClientMessage:
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify: return false;
    default: return true;
    }
}

}  // namespace wireglobe::x11
