#pragma once
// X11 back end (Xlib, plus RandR for the monitor layout, MIT-SCREEN-SAVER and DPMS for the server's blanking):
// what its two windows share. The saver's own window is saver_window.h, a screen saver host's window is
// host_window.h; platform/desktop.cpp picks one.
//
// Implements:
// - every DrawingSurface call, on an off-screen pixmap of the window's size
// - the window repainted only inside process_events(), only as much as changed since the last copy
// - lines sent in batches, without the dots the line before them already lit
// - twips from Xft.dpi, else from the screen's own size
// - no drawing while the server's saver blanks the screen or DPMS has the monitor off
// - waits that sleep on the connection, the local clock, and the endings
// - errors about other clients' windows ignored
// - events only the server may send (structure, exposure, RandR, selections, blanking) taken from it alone
// Lacks:
// - visuals other than TrueColor (fails at start)
// - fonts other than the server's core fonts (text is Latin-1)
// - per-monitor DPI
// - synchronisation of the window copy with the display's refresh
//
// Files: display.cpp (the connection and the screen; display_opening.h opens it in time), events.cpp
// (waiting, and the events either window has; forged_events.h drops what another client forged), surface.cpp
// (drawing), blanking.cpp (the server's blanking), errors.cpp (failures and endings).

#include <X11/Xlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/steady_time.h"
#include "platform/x11/blanking.h"
#include "raster/box.h"
#include "raster/picture_bookkeeping.h"

namespace wireglobe {

// The connection, the surface and a frame's round of events, for either
// window; what the window's role adds is in X11SaverWindow or X11HostWindow.
class X11Platform : public Platform, public DrawingSurface {
public:
    ~X11Platform() override;
    X11Platform(const X11Platform&) = delete;
    X11Platform& operator=(const X11Platform&) = delete;

    // --- Platform: the calls both windows answer alike ---
    DrawingSurface& surface() override { return *this; }
    void set_event_handlers(WindowEvents* handlers) override { handlers_ = handlers; }
    void set_window_state_maximised() override {}
    void set_border_style_none() override {}
    float screen_width_twips() override;
    float screen_height_twips() override;
    void process_events() override;
    void wait_for_events(double seconds) override;
    float clock_seconds() override;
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

protected:
    // Takes a display opened with the error handlers in place.
    explicit X11Platform(Display* display);

    // Opens $DISPLAY with the error handlers in place; null, with the reason
    // in `why_not`, when no X server answers there.
    static Display* open_display(std::string& why_not);
    // The same, but a display that cannot be opened prints one
    // "wireglobe: ..." line on stderr and exits with 1.
    static Display* open_display_or_exit();

    struct Monitor {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    // Pixels of the pixmap (and of the window, from surface_x_, surface_y_).
    using Box = raster::Box;

    // display.cpp: the connection and the screen
    void find_primary_monitor();
    void read_dots_per_inch();
    void check_true_colour_visual();
    Atom atom(const char* name) const;
    // events.cpp
    void handle_pending_events();
    // Events that mean the same to either window; false for the others.
    bool handle_server_event(XEvent& event);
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
    void use_foreground_pixel();
    // Out of line: a line seldom changes the GC, and the common path stays short.
    [[gnu::noinline]] void set_line_gc(int x_line_width);
    unsigned long pixel_of(Rgb colour) const;
    // errors.cpp
    [[noreturn]] void close_and_exit(int status);

    Display* display_ = nullptr;
    int screen_ = 0;
    Window root_ = 0;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    // A host's window may have a visual with alpha: those bits are set in
    // every pixel, or the picture would be see-through.
    unsigned long opaque_bits_ = 0;
    Window window_ = 0;  // the window the picture is shown in
    Pixmap pixmap_ = 0;
    GC draw_gc_ = nullptr;   // lines and text, in the foreground colour
    GC fill_gc_ = nullptr;   // clears, in the background colour
    GC copy_gc_ = nullptr;   // pixmap to window, and old pixmap to new
    XFontStruct* font_ = nullptr;
    x11::ScreenBlanking blanking_;
    int randr_event_base_ = -1;  // -1 without RandR

    // The pixmap's size in pixels: the whole X screen as it is now (the
    // saver's window has that size too), or what of a host's window can be
    // on the screen.
    int screen_width_ = 0;
    int screen_height_ = 0;
    // Where the pixmap's corner lies in the window: 0, 0 but in a host's
    // window that reaches past the screen.
    int surface_x_ = 0;
    int surface_y_ = 0;
    // The picture's place and size in pixels at the screen's resolution, as
    // at start: the primary monitor's, or what picture_fit chose for a host.
    Monitor primary_;
    double screen_twips_per_pixel_ = 15.0;  // the screen's resolution
    // From twips to the window's pixels: the screen's resolution and the
    // primary monitor's corner, or the fit into a host's window.
    int origin_x_ = 0;
    int origin_y_ = 0;
    double twips_per_pixel_ = 15.0;

    Rgb background_{0, 0, 0};
    Rgb foreground_{255, 255, 255};
    unsigned long foreground_pixel_ = 0;
    int x_line_width_ = 0;  // as a segment goes out: 0 for width 1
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
    // a new background colour), a clear fills only what was drawn since the
    // last one.
    raster::PictureBookkeeping book_{0, 0};
    bool repaint_whole_window_ = true;
    int text_line_height_ = 13;
    int text_ascent_ = 10;
    // How far a glyph's ink can reach above and below the baseline; without
    // font metrics, a line of text may have changed any row.
    int text_ink_above_ = INT_MAX / 4;
    int text_ink_below_ = INT_MAX / 4;

    int cursor_count_ = 0;  // the display count show_cursor() keeps
    WindowEvents* handlers_ = nullptr;

private:
    // The window's role in the round of events, called from it only: what an
    // event means,
    virtual void handle_event(XEvent& event) = 0;
    // whether nothing drawn in the window can be seen now,
    virtual bool picture_unseen() = 0;
    // and what it keeps up after every round, asleep or not.
    virtual void keep_the_screen() = 0;
};

}  // namespace wireglobe
