// What the host does with its window, and the window's part in the round of
// events. Input is the host's: none is selected.

#include "platform/x11/host_window.h"

namespace wireglobe {

void X11HostWindow::handle_event(XEvent& event) {
    if (event.xany.window != window_)
        x11::take_server_event(blanking_, event);
    else
        handle_host_window_event(event);
}

bool X11HostWindow::picture_unseen() { return !host_window_seen_ || blanking_.screen_dark(); }

void X11HostWindow::handle_host_window_event(const XEvent& event) {
    switch (event.type) {
    case MapNotify:
        host_window_seen_ = true;
        surface_.repaint_whole_window();
        if (handlers_ != nullptr) handlers_->on_activate();
        break;
    case UnmapNotify: host_window_seen_ = false; break;
    case VisibilityNotify: host_window_seen_ = event.xvisibility.state != VisibilityFullyObscured; break;
    case Expose: surface_.repaint_whole_window(); break;
    case ConfigureNotify: follow_host_window(event.xconfigure.width, event.xconfigure.height); break;
    case DestroyNotify:
        // The host is done with the saver.
        end_process();
    default: break;
    }
}

// Resized or moved: the picture stays the same, scaled and centred anew, and
// the pixmap follows what of the window can be seen; the next frame draws
// the picture there.
void X11HostWindow::follow_host_window(int width, int height) {
    const bool same_size = width == window_size_.width && height == window_size_.height;
    window_size_ = {width, height};
    const PixelRect part = seen_part_of_window(display(), connection_.screen_choice(), window_, window_size_);
    if (same_size && part == surface_.part_of_window()) return;
    surface_.follow(part);
    surface_.map(mapping_for(part));
    surface_.repaint_whole_window();
}

}  // namespace wireglobe
