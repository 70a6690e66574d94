#pragma once
// X11 back end (Xlib, plus RandR for the monitor layout, MIT-SCREEN-SAVER and
// DPMS for the server's blanking).
//
// Implements: every Platform and DrawingSurface call. One undecorated window
// that no window manager manages (override-redirect), covering the whole X
// screen (all monitors) at its corner, raised again within a frame whenever
// another window comes above it, mapped again when another client unmaps it,
// put back when another client moves it, and resized with its surface when
// the screen's size changes (RandR); the picture's origin stays the primary
// monitor's corner and its size what it was at start. The keyboard and the
// pointer grabbed while shown, tried again every frame until held and again
// once a second after, so that input ends the saver whichever window has the
// focus; core input events (keys, buttons, wheel, motion), WM_DELETE_WINDOW
// sent by any client, and _NET_WM_PING; the picture kept in an off-screen
// pixmap and copied to the window only inside process_events(), only as much
// of it as changed since the last copy; lines sent in batches, without the
// dots that the line before them already lit; twips from Xft.dpi or the
// screen's own size; an invisible cursor counted like a display count; one
// copy per display and user through an X selection taken under a server
// grab; no drawing while the server's screen saver has blanked the screen or
// DPMS has the monitor off (process_events() sleeps until input or the
// screen comes back); errors about other clients' windows ignored.
// Lacks: visuals other than TrueColor (fails at start), screens other than the
// default one, fonts other than the server's core fonts (text is Latin-1),
// per-monitor DPI, synchronisation of the window copy with the display's
// refresh, XInput2, a window manager's full-screen handling (the skip-taskbar,
// skip-pager and Motif hints are set for pagers and compositors but nobody
// acts on them; no full-screen mark, which weston 10 cannot take on an
// override-redirect window),
// and any give-way to a screen locker that wants to be on top.
//
// Hosted (a screen saver host's window named, see platform/host_request.h):
// the picture goes into the host's window, sized by platform/x11/picture_fit.h
// and fitted again whenever the host resizes it (on the root window, -root
// alone, it stays on the primary monitor as at start); nothing of ours is on
// screen and the host owns the rest: no window, cursor, grab, raise, one-copy
// claim or reset of the server's screen saver, and input is left to the host
// (only what any client may select on another's window: exposures, its
// structure and visibility). Drawing stops while the window is unmapped or
// fully covered, and while DPMS has the monitor off; the server's own saver is
// the host's business. SIGTERM, SIGINT and the window's destruction end the
// saver quietly with status 0.
//
// The class is spread over small files by concern: window.cpp (the window
// and the screen), input.cpp (grabs and the cursor), events.cpp (waiting and
// events), surface.cpp (drawing), instance_claim.cpp (one copy), blanking.cpp
// (the server's blanking), host_window.cpp (a host's window) and errors.cpp
// (failures and endings).

#include <X11/Xlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_request.h"
#include "platform/platform.h"
#include "platform/steady_time.h"
#include "raster/box.h"
#include "platform/x11/blanking.h"
#include "platform/x11/instance_claim.h"
#include "platform/x11/picture_fit.h"

namespace wireglobe {

class X11Platform final : public Platform, public DrawingSurface {
public:
    // Opens $DISPLAY and creates the window (unmapped) and its surface, or,
    // given a host's window, the surface for it. Null, with the reason in
    // `why_not`, when no X server answers there; then the caller may tell it
    // with another desktop's reason. A host's window that cannot be drawn in
    // is one "wireglobe: ..." line on stderr and status 1.
    static std::unique_ptr<X11Platform> connect(std::string& why_not, const HostRequest& host = {});
    // The same, but a display that cannot be opened prints one
    // "wireglobe: ..." line on stderr and exits with 1.
    explicit X11Platform(const HostRequest& host = {});
    ~X11Platform() override;
    X11Platform(const X11Platform&) = delete;
    X11Platform& operator=(const X11Platform&) = delete;

    // --- Platform ---
    DrawingSurface& surface() override { return *this; }
    void set_event_handlers(WindowEvents* handlers) override { handlers_ = handlers; }
    void set_window_state_maximised() override {}
    void set_border_style_none() override {}
    // Claims the display first: a second copy shows nothing and leaves the
    // server as it was (another_instance_running() then says so).
    void show_window() override;
    float screen_width_twips() override;
    float screen_height_twips() override;
    void process_events() override;
    void wait_for_events(double seconds) override;
    float clock_seconds() override;
    int show_cursor(bool show) override;
    bool another_instance_running() override;
    [[noreturn]] void end_process() override;
    [[noreturn]] void fatal_error(const std::string& message) override;

    // --- DrawingSurface ---
    void set_background_colour(Rgb colour) override;
    void clear() override;
    void set_foreground_colour(Rgb colour) override;
    void set_line_width(int pixels) override;
    void draw_line(float x1, float y1, float x2, float y2) override;
    void write_text(std::string_view line) override;

    // Returns once the server has handled everything asked of it so far, the
    // lines and the repaint included (a benchmark's frame ends there).
    void sync();
    // The surface itself, so that a test can hold it against the window.
    Pixmap surface_pixmap() const { return pixmap_; }

private:
    // Takes a display opened with the error handlers in place, as connect() does.
    X11Platform(Display* display, const HostRequest& host);

    struct Monitor {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // Pixels of the pixmap (and of the window, which has the same size and
    // place).
    using Box = raster::Box;

    // window.cpp: the window and the screen
    void find_primary_monitor();
    void read_dots_per_inch();
    void check_true_colour_visual();
    void create_window();
    void set_window_properties();
    void wait_for_map_notify();
    void watch_the_desktop();
    void keep_on_top();
    void cover_the_screen_again(const XConfigureEvent& event);
    void follow_screen_size(XEvent& event);
    void map_again();
    // host_window.cpp: a host's window
    void adopt_host_window(const HostRequest& host);
    std::vector<x11::PixelSize> monitor_sizes();
    void fit_picture_to_window();
    void handle_host_window_event(const XEvent& event);
    void follow_host_window_size(int width, int height);
    bool picture_unseen();
    // input.cpp: grabs and the cursor
    void take_input();
    void define_invisible_cursor();
    // events.cpp
    void handle_event(XEvent& event);
    void handle_desktop_event(XEvent& event);
    void sleep_while_screen_dark();
    // Sleeps on the connection until something can be read or the deadline
    // has passed (false then); a failed wait ends the process.
    bool sleep_on_connection(SteadyTime deadline);
    // surface.cpp
    void create_surface();
    void resize_surface(int old_width, int old_height);
    void repaint_if_needed();
    void send_lines();
    void fill_with_background(Box area);
    void mark_drawn(const Box& area);
    void use_foreground_pixel();
    // Out of line: a line seldom changes the GC, and the common path stays short.
    [[gnu::noinline]] void set_line_gc(int x_line_width);
    unsigned long pixel_of(Rgb colour) const;
    // errors.cpp
    [[noreturn]] void close_and_exit(int status);
    Atom atom(const char* name) const;

    Display* display_ = nullptr;
    int screen_ = 0;
    Window root_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    // A host's window may have a visual with alpha: those bits are set in
    // every pixel, or the picture would be see-through.
    unsigned long opaque_bits_ = 0;
    Window window_ = 0;
    Pixmap pixmap_ = 0;
    GC draw_gc_ = nullptr;   // lines and text, in the foreground colour
    GC fill_gc_ = nullptr;   // clears, in the background colour
    GC copy_gc_ = nullptr;   // pixmap to window, and old pixmap to new
    XFontStruct* font_ = nullptr;
    Cursor invisible_cursor_ = 0;
    Atom wm_protocols_ = 0;
    Atom wm_delete_window_ = 0;
    Atom net_wm_ping_ = 0;
    std::optional<x11::InstanceClaim> claim_;
    x11::ScreenBlanking blanking_;
    int randr_event_base_ = -1;  // -1 without RandR

    // The window's and the pixmap's size in pixels: the whole X screen as it
    // is now, or the host's window.
    int screen_width_ = 0;
    int screen_height_ = 0;
    // The picture's place and size in pixels at the screen's resolution, as
    // at start: the primary monitor's, or what picture_fit chose for a host.
    Monitor primary_;
    double screen_twips_per_pixel_ = 15.0;  // the screen's resolution
    // From twips to the window's pixels: the screen's resolution and the
    // primary monitor's corner, or the fit into a host's window.
    int origin_x_ = 0;
    int origin_y_ = 0;
    double twips_per_pixel_ = 15.0;
    bool hosted_ = false;
    bool host_window_seen_ = true;  // hosted: mapped and not wholly covered

    Rgb background_{0, 0, 0};
    Rgb foreground_{255, 255, 255};
    unsigned long foreground_pixel_ = 0;
    int line_width_ = 1;
    // What draw_gc_ holds now, so redundant GC changes never split a batch
    // of lines.
    unsigned long gc_foreground_pixel_ = 0;
    int gc_line_width_ = 0;
    // Lines drawn since the last send, all for draw_gc_ as it is now; they
    // go out as one PolySegment request instead of one Xlib call (and lock)
    // each. Sized once, to as many as one request may carry.
    std::vector<XSegment> segments_;
    std::size_t segment_count_ = 0;
    // Their coordinates' lowest and highest values, lane by lane: the box of
    // their ends, before the line width.
    XSegment segments_low_{};
    XSegment segments_high_{};
    // The end of the last thin line drawn: a thin line lights both its
    // end pixels, so a line of length 0 on that pixel adds nothing and is
    // left out. Nearly half a globe's segments are that short.
    bool dot_covered_ = false;
    std::uint32_t covered_end_ = 0;  // x2 and y2 as they lie in an XSegment
    // The window shows the pixmap as it was at the last repaint; the repaint
    // copies only what changed since (everything after an Expose, a move or
    // a new background colour). Outside picture_ the pixmap is all background,
    // so a clear fills just picture_.
    Box picture_;
    Box changed_;
    bool repaint_whole_window_ = true;
    int text_y_ = 0;         // pixels below the monitor's top edge
    int text_line_height_ = 13;
    int text_ascent_ = 10;
    // How far a glyph's ink can reach above and below the baseline; without
    // font metrics, a line of text may have changed any row.
    int text_ink_above_ = INT_MAX / 4;
    int text_ink_below_ = INT_MAX / 4;

    bool shown_ = false;
    // The grabs as last asked for; a grab ends by itself when the window
    // stops being viewable, so they are asked for again now and then.
    bool keyboard_held_ = false;
    bool pointer_held_ = false;
    SteadyTime grabs_asked_at_{};
    bool raise_wanted_ = false;  // something came above the window since the last raise
    int cursor_count_ = 0;
    bool instance_checked_ = false;
    bool other_instance_running_ = false;
    WindowEvents* handlers_ = nullptr;
};

}  // namespace wireglobe
