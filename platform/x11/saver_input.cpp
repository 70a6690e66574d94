// Input: the keyboard and pointer grabs that make any key, click or move end
// the saver whichever window has the focus or stands above it, and the
// invisible cursor.

#include "platform/x11/saver_window.h"

#include <X11/Xlib.h>

namespace wireglobe {

namespace {

// Once held, a grab is asked for again this often: it ends unseen when the
// window stops being viewable, and asking again costs a round trip.
constexpr double grab_check_seconds = 1.0;

}  // namespace

// Called every frame. Another client (an open menu, a game, a screenshot
// tool) may hold the keyboard or the pointer for a while: the saver asks
// again each frame until it holds both. The pointer grab keeps the window's
// own cursor, so the display count still decides whether it shows.
void X11SaverWindow::take_input() {
    if (!shown_) return;
    const bool both_held = keyboard_held_ && pointer_held_;
    if (both_held && seconds_since(grabs_asked_at_) < grab_check_seconds) return;
    grabs_asked_at_ = steady_now();
    keyboard_held_ = XGrabKeyboard(display(), window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    constexpr unsigned pointer_events = ButtonPressMask | PointerMotionMask;
    pointer_held_ = XGrabPointer(display(), window_, False, pointer_events, GrabModeAsync, GrabModeAsync, None, None,
                                 CurrentTime) == GrabSuccess;
}

void X11SaverWindow::define_invisible_cursor() {
    if (invisible_cursor_ == 0) {
        const char zero = 0;
        const Pixmap blank = XCreateBitmapFromData(display(), window_, &zero, 1, 1);
        XColor black{};
        invisible_cursor_ = XCreatePixmapCursor(display(), blank, blank, &black, &black, 0, 0);
        XFreePixmap(display(), blank);
    }
    XDefineCursor(display(), window_, invisible_cursor_);
}

int X11SaverWindow::show_cursor(bool show) {
    cursor_count_ += show ? 1 : -1;
    if (cursor_count_ < 0)
        define_invisible_cursor();
    else
        XUndefineCursor(display(), window_);
    XFlush(display());
    return cursor_count_;
}

}  // namespace wireglobe
