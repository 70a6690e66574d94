#pragma once
// Wayland back end (libwayland-client, xdg-shell, xdg-output, viewporter and
// fractional-scale; no toolkit).
//
// Implements: every Platform and DrawingSurface call. One xdg toplevel per
// output, titled "Form1", each asked to be full screen on its output; the
// picture belongs to the window whose first configure comes first (the
// compositor's choice, normally the focused output) and the others stay
// black; the picture is drawn from the first configure that gives its window
// a size (waited for up to 5 s when shown: sway and cage give one only once
// the window shows, cage maximised and never full screen), in the output's
// own device pixels by one rule (window_density.h): wp_fractional_scale_v1's
// preferred scale, else the mode over a full-screen window's size, else
// wl_output's whole scale, a near-whole density snapped to the whole; the
// density read then sets the twips a pixel (1440 / (96 x density): 10 at
// 1.5) for as long as the picture lasts, and its buffers follow every later
// change of the window's size, the output's scale or mode, or the preferred
// scale (the buffer scale, or a viewport, anew; new buffers only where the
// device pixels change), so the same frame shows pixel for pixel and the
// globe keeps its size and centre, as on X11; a fractional density is shown
// pixel for pixel through wp_viewporter;
// every window black until the first repaint; the picture drawn by raster::Picture
// straight into wl_shm buffers (up to three, never one the compositor still
// holds; see picture_buffers.h; the unused byte of every pixel 0xff), each
// repaint one commit that damages only the box that differs from what was
// shown and asks for a frame callback; the next commit waits for that
// callback, so at most one picture a refresh reaches the compositor, and the
// drawing calls of a frame that begins meanwhile return at once; no callback for 0.1 s means nothing of the picture can
// be seen (output off, window hidden, compositor stopped), and
// process_events() then rests on the connection until one comes, handing on
// input as it arrives; a key press, a
// button, the wheel and pointer motion (in the layout's logical pixels from
// the picture output's corner, xdg-output's places, 15 twips each, so a
// pointer passing between outputs moves only as far as it went; where a
// change of layout puts it counts as no move), and the
// close request of any window; the cursor hidden over the
// windows while the display count is below 0; outputs that come (a black
// window) and go (the saver goes on: the windows left are made anew and the
// picture goes to the first of them configured, or, with none left, to the
// window of the next output to come); one
// copy per compositor and user through an flock in XDG_RUNTIME_DIR
// (display_lock.h); the compositor gone ends it at once with one line and
// status 1. Input is queued by the listeners and handed to the saver only
// inside process_events(); waits sleep on the connection's socket.
// Lacks: showing the cursor again once hidden (core Wayland has no request
// for the compositor's own cursor; the compositor restores it when the
// surfaces go, as the process ends), a fractional scale without
// wp_viewporter (drawn at wl_output's whole scale, which the compositor
// shrinks), the globe following a change of resolution (its size and
// centre stay as read at the start; a picture moved to another output keeps
// them in twips, at that output's density), keymaps (any key is
// a key), a key pressed before a keyboard (a new device) reaches the saver,
// an idle inhibitor, a frame drawn while the compositor holds all three
// buffers or begun with a clear while a frame callback is awaited (it is not
// shown; the next frame's clear starts afresh, which the frame loop draws
// within its 10 ms wait).

#include <wayland-client.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/wayland/display_connection.h"
#include "platform/wayland/display_lock.h"
#include "platform/wayland/frame_callbacks.h"
#include "platform/wayland/output_windows.h"
#include "platform/wayland/picture_buffers.h"
#include "platform/wayland/seat_input.h"
#include "platform/wayland/shm_buffers.h"

namespace wireglobe {

class WaylandPlatform final : public Platform, public DrawingSurface {
public:
    // Connects to $WAYLAND_DISPLAY. Null, with the reason in `why_not`, when
    // no compositor answers there; then the caller may try another desktop.
    static std::unique_ptr<WaylandPlatform> connect(std::string& why_not);

    // Binds what the saver needs, takes the one-copy lock and, if it is ours,
    // opens a window on each output and waits for the first configure, which
    // gives the picture its output and size. Nothing shows before show_window().
    WaylandPlatform(wl_display* display, const std::string& display_name);
    ~WaylandPlatform() override;
    WaylandPlatform(const WaylandPlatform&) = delete;
    WaylandPlatform& operator=(const WaylandPlatform&) = delete;

    // --- Platform ---
    DrawingSurface& surface() override { return *this; }
    void set_event_handlers(WindowEvents* handlers) override { handlers_ = handlers; }
    void set_window_state_maximised() override {}
    void set_border_style_none() override {}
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

    // --- DrawingSurface: each call is raster::Picture's ---
    void set_background_colour(Rgb colour) override;
    void clear() override;
    void set_foreground_colour(Rgb colour) override;
    void set_line_width(int pixels) override;
    void draw_line(float x1, float y1, float x2, float y2) override;
    void write_text(std::string_view line) override;

private:
    enum class InputKind { key, click, motion, close };
    struct Input {
        InputKind kind;
        float x_twips = 0;
        float y_twips = 0;
    };
    void window_configured(wayland::OutputWindow& window);
    void window_rescaled(wayland::OutputWindow& window);
    void follow_window(wayland::OutputWindow& window);
    void make_picture(wayland::OutputWindow& window);
    void make_buffers();
    void show_black(wayland::OutputWindow& window);
    void redraw_black(wayland::OutputWindow& window);
    void output_ready(wayland::Output& output);
    void output_removed(wayland::Output& output);
    void pointer_at(wl_surface* surface, double x, double y);
    void hand_on_input();
    void rest_while_unseen();
    void repaint();

    std::unique_ptr<wayland::DisplayConnection> connection_;
    wayland::DisplayLock lock_;
    wayland::SeatInput input_;
    wayland::OutputWindows windows_;

    // The picture: its window and output, its pixels in the buffers it shows.
    wayland::OutputWindow* picture_window_ = nullptr;
    wayland::Output* picture_output_ = nullptr;
    double picture_density_ = 1.0;  // device pixels a logical pixel, when the picture was made
    bool picture_sized_ = false;    // made at a size its window's configure gave
    double twips_per_pixel_ = 15.0;
    int picture_width_ = 1;   // device pixels
    int picture_height_ = 1;
    std::unique_ptr<wayland::PictureBuffers> picture_;
    wayland::FrameCallbacks frames_;  // the picture's
    // The drawing state, for a picture made again.
    std::uint32_t background_pixel_ = wayland::black_pixel;
    std::uint32_t foreground_pixel_ = wayland::unused_byte_bits | 0xffffff;
    int line_width_ = 1;

    // The pointer's last position and what a change of layout added to it.
    unsigned pointer_layout_ = 0;  // the connection's layout_changes() at the last position
    bool pointer_reported_ = false;
    double last_pointer_x_ = 0;  // twips
    double last_pointer_y_ = 0;
    double pointer_offset_x_ = 0;
    double pointer_offset_y_ = 0;

    std::deque<Input> inputs_;  // reported by the listeners, handed on in process_events()
    bool shown_ = false;
    int cursor_count_ = 0;
    WindowEvents* handlers_ = nullptr;
};

}  // namespace wireglobe
