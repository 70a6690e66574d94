#pragma once
// Wayland back end (libwayland-client, xdg-shell, xdg-output, viewporter and fractional-scale; no toolkit).
//
// Implements:
// - every Platform and DrawingSurface call (the surface is picture_surface.h's);
// - one xdg toplevel per output, titled "Form1", each asked to be full screen on its output;
// - the picture in the window configured first (normally the focused output's), the others black;
// - the picture drawn from the first configure that gives a size, full screen or maximised (cage never says full
//   screen; waited for up to 5 s once shown, input meanwhile handled as at any other time);
// - the output's device pixels by one rule (window_density.h): fractional-scale's preferred scale, else the mode over
//   a full-screen window's size, else wl_output's; near-whole densities snapped to the whole;
// - a fractional density shown pixel for pixel through wp_viewporter, a whole one by the buffer scale;
// - 1440 / (96 x density) twips a pixel, the density read at the picture's first size, for as long as it lasts;
// - the buffers following every later change of the window's size, the output's scale or mode, or the preferred
//   scale: the same frame shows pixel for pixel, the globe keeps its size and centre, as on X11;
// - every window black until the first repaint;
// - pictures drawn by raster::Picture into up to three wl_shm buffers, none the compositor holds (picture_buffers.h);
// - each repaint one commit of the box that changed over the last second of commits, with a frame callback: at most
//   one picture a refresh;
// - frames that go on between callbacks; none for 0.1 s (nothing seen) rests on the connection, input still handled;
// - a key press, a button press, the wheel and pointer motion (the layout's logical pixels, as many twips as the
//   density in force makes them: 15 at the start); a change of layout, scale or mode never counts as a move;
// - the close request of any window;
// - the cursor hidden over the windows while the display count is below 0;
// - keyboards and pointers that go released (seat version 3 on), and taken anew when they come back;
// - outputs that come (a black window) and go (the windows left made anew, the picture on the first configured);
// - one copy per compositor and user: an flock in XDG_RUNTIME_DIR named after the compositor process (display_lock.h),
//   its file removed at every ending but SIGKILL;
// - a runtime folder that is not the user's own, or that others can write, refused with one line;
// - every wait before the first picture bounded at 10 s, then one line naming the socket and status 1; the
//   connection made without blocking (a compositor whose queue of connections is full: 10 s, one line, or X11);
// - a socket handed over in WAYLAND_SOCKET, or one line saying what is wrong with it;
// - the compositor gone: one line and status 1, at once;
// - input queued by the listeners and handed on only inside process_events(); waits sleep on the socket.
// Lacks:
// - showing the cursor again once hidden (core Wayland has no request for it; it comes back as the surfaces go);
// - a fractional scale without wp_viewporter (drawn at wl_output's whole scale, which the compositor shrinks);
// - the globe following a change of resolution (its size and centre stay in twips as read at the start, also on a
//   picture moved to another output, there at that output's density);
// - keymaps (any key is a key);
// - a key pressed before a keyboard (a new device) reaches the saver;
// - an idle inhibitor;
// - showing a frame begun while a callback is awaited or the compositor holds all three buffers (the next one shows).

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
#include "platform/wayland/picture_surface.h"
#include "platform/wayland/seat_input.h"
#include "platform/wayland/shm_buffers.h"

namespace wireglobe {

class WaylandPlatform final : public Platform {
public:
    // Connects to WAYLAND_SOCKET's socket, else to $WAYLAND_DISPLAY's, within
    // 10 s. Null, with the reason in `why_not`, when no compositor takes the
    // connection there; then the caller may try another desktop.
    static std::unique_ptr<WaylandPlatform> connect(std::string& why_not);

    // Binds what the saver needs, takes the one-copy lock and, if it is ours,
    // opens a window on each output and waits for the first configure, which
    // gives the picture its output and size. Nothing shows before show_window().
    // Messages name the compositor by `shown_name`.
    WaylandPlatform(wl_display* display, const std::string& shown_name, const std::string& lock_name);
    ~WaylandPlatform() override;
    WaylandPlatform(const WaylandPlatform&) = delete;
    WaylandPlatform& operator=(const WaylandPlatform&) = delete;

    DrawingSurface& surface() override { return surface_; }
    void set_event_handlers(WindowEvents* handlers) override { handlers_ = handlers; }
    void show_window() override;
    float screen_width_twips() override;
    float screen_height_twips() override;
    void process_events() override;
    void wait_for_events(double seconds) override;
    int show_cursor(bool show) override;
    bool another_instance_running() override;
    [[noreturn]] void end_process() override;
    [[noreturn]] void fatal_error(const std::string& message) override;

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
    void pointer_at(wl_surface* surface, double x, double y, bool returned);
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
    int picture_width_ = 1;  // device pixels
    int picture_height_ = 1;
    wayland::PictureSurface surface_;
    wayland::FrameCallbacks frames_;  // the picture's

    // The pointer's last position and what a change of layout added to it.
    unsigned pointer_layout_ = 0;                 // the connection's layout_changes() at the last position
    double pointer_twips_per_logical_pixel_ = 0;  // at the last position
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
