#pragma once
// A screen saver host's X11 window (platform/host_request.h reads which): the host owns it, the saver
// draws into it and watches it.
//
// Implements:
// - the picture fitted into the window (platform/picture_fit.h), again whenever the host resizes it
// - a pixmap of what of the window can be on the screen, found again when the host moves or resizes it
// - on the root window (-root alone), the picture on the primary monitor as at start
// - a visual with alpha drawn opaque
// - no drawing while the window is unmapped or fully covered, or DPMS has the monitor off
// - the window's destruction: a quiet end with status 0; SIGTERM and SIGINT end it by the signal
// Lacks, as the host's business:
// - a window, cursor, grab, raise or one-copy claim of our own
// - any reset of the server's screen saver, or heed of it
// - input: only exposures, structure and visibility, as any client may select on another's window
// Lacks otherwise:
// - a move of the window's parent followed (the pixmap's part of the window stays as it was)

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host_request.h"
#include "platform/picture_fit.h"
#include "platform/x11/x11_platform.h"

namespace wireglobe {

class X11HostWindow final : public X11Platform {
public:
    // Opens $DISPLAY and makes the surface for the host's window. Null, with
    // the reason in `why_not`, when no X server answers there. A window that
    // cannot be drawn in is one "wireglobe: ..." line on stderr and status 1.
    static std::unique_ptr<X11HostWindow> connect(std::string& why_not, const HostRequest& host);
    // The same, but a display that cannot be opened prints one
    // "wireglobe: ..." line on stderr and exits with 1.
    explicit X11HostWindow(const HostRequest& host);

    // The host maps, raises and hides its window; only a monitor that is off
    // stops the drawing.
    void show_window() override;
    // The cursor over a host's window is the host's: only the count changes.
    int show_cursor(bool show) override;
    // Hosts run one copy a monitor, and one more for a preview.
    bool another_instance_running() override { return false; }

private:
    X11HostWindow(Display* display, const HostRequest& host);

    void handle_event(XEvent& event) override;
    bool picture_unseen() override;
    void keep_the_screen() override {}

    std::vector<PixelSize> monitor_sizes();
    void fit_picture_to_window();
    void handle_host_window_event(const XEvent& event);
    void follow_host_window(int width, int height);
    PixelRect seen_part_of_window();

    bool host_window_seen_ = true;  // mapped and not wholly covered
    // The window's own size; the pixmap may hold less of it.
    int window_width_ = 0;
    int window_height_ = 0;
};

}  // namespace wireglobe
