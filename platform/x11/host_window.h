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
//
// Files: host_window.cpp (taking the window over, the picture's place in it, the Platform calls), host_events.cpp
// (what the host does with it, and its part in the round of events).

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/host_request.h"
#include "platform/picture_fit.h"
#include "platform/platform.h"
#include "platform/x11/blanking.h"
#include "platform/x11/connection.h"
#include "platform/x11/event_round.h"
#include "platform/x11/pixmap_surface.h"

namespace wireglobe {

class X11HostWindow final : public Platform, private x11::WindowRole {
public:
    // Opens $DISPLAY and makes the surface for the host's window. Null, with
    // the reason in `why_not`, when no X server answers there. A window that
    // cannot be drawn in is one "wireglobe: ..." line on stderr and status 1.
    static std::unique_ptr<X11HostWindow> connect(std::string& why_not, const HostRequest& host);
    // The same, but a display that cannot be opened prints one
    // "wireglobe: ..." line on stderr and exits with 1.
    explicit X11HostWindow(const HostRequest& host);
    X11HostWindow(const X11HostWindow&) = delete;
    X11HostWindow& operator=(const X11HostWindow&) = delete;

    DrawingSurface& surface() override { return surface_; }
    void set_event_handlers(WindowEvents* handlers) override { handlers_ = handlers; }
    // The host maps, raises and hides its window; only a monitor that is off
    // stops the drawing.
    void show_window() override;
    float screen_width_twips() override;
    float screen_height_twips() override;
    void process_events() override { round_.process(); }
    void wait_for_events(double seconds) override { round_.wait(seconds); }
    // The cursor over a host's window is the host's: only the count changes.
    int show_cursor(bool show) override { return cursor_count_ += show ? 1 : -1; }
    // Hosts run one copy a monitor, and one more for a preview.
    bool another_instance_running() override { return false; }
    [[noreturn]] void end_process() override;
    [[noreturn]] void fatal_error(const std::string& message) override;

private:
    // The host's window as the saver takes it over.
    struct HostTarget {
        Display* display = nullptr;
        Window window = 0;
        x11::ScreenChoice screen;
        PixelSize size;
        PixelRect seen_part;  // what of it can be on the screen
        bool viewable = false;
    };
    static HostTarget take_over(Display* display, const HostRequest& host);
    // What of a window of that size can be on its root's screen now: the
    // root's size is read afresh, since a hosted saver follows no RandR events.
    static PixelRect seen_part_of_window(Display* display, const x11::ScreenChoice& screen, Window window,
                                         PixelSize size);
    explicit X11HostWindow(const HostTarget& target);

    // --- the round of events (host_events.cpp) ---
    void handle_event(XEvent& event) override;
    bool picture_unseen() override;
    void keep_the_screen() override {}

    // host_window.cpp: the picture in the window
    std::vector<PixelSize> monitor_sizes() const;
    x11::Monitor picture_place() const;
    PictureMapping mapping_for(PixelRect seen_part) const;
    // host_events.cpp: what the host does with its window
    void handle_host_window_event(const XEvent& event);
    void follow_host_window(int width, int height);

    Display* display() const { return connection_.display(); }

    x11::Connection connection_;
    Window window_;
    PixelSize window_size_;  // the window's own; the pixmap may hold less of it
    bool host_window_seen_;  // mapped and not wholly covered
    // The picture's place and size in pixels at the screen's resolution, as
    // at start: the primary monitor's on the root, else what picture_fit chose.
    x11::Monitor picture_;
    x11::PixmapSurface surface_;
    x11::EventRound round_;
    x11::ScreenBlanking blanking_;
    int cursor_count_ = 0;  // the display count show_cursor() keeps
    WindowEvents* handlers_ = nullptr;
};

}  // namespace wireglobe
