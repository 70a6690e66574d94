#pragma once
// The saver's own X11 window: what it shows when no screen saver host gave it one.
//
// Implements:
// - one override-redirect window (no window manager manages it) over the whole X screen, at its corner
// - raised within a frame when another window comes above it (mapped, restacked or circulated, composited or not)
// - mapped again when another client unmaps it, put back when one moves it
// - resized with its surface when the screen's size changes (RandR)
// - the picture at the primary monitor's corner, its size as at start
// - keyboard and pointer grabbed while shown: asked each frame until held, then once a second
// - keys, buttons, the wheel and motion (core events); WM_DELETE_WINDOW from any client; _NET_WM_PING
// - an invisible cursor while the display count is below 0
// - one copy per display, whoever runs it (instance_claim.h)
// - the server's own screen saver reset when shown, and heeded after
// Lacks:
// - screens other than the default one
// - XInput2
// - a window manager's full-screen handling (skip-taskbar, skip-pager and Motif hints only)
// - a full-screen mark (weston 10 cannot take one on an override-redirect window)
// - any give-way to a screen locker that wants to be on top
//
// Files: saver_window.cpp (the window, showing it, the Platform calls), saver_events.cpp (its events and its part
// in the round of events), saver_input.cpp (grabs and the cursor).

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "platform/picture_fit.h"
#include "platform/platform.h"
#include "platform/steady_time.h"
#include "platform/x11/blanking.h"
#include "platform/x11/connection.h"
#include "platform/x11/event_round.h"
#include "platform/x11/instance_claim.h"
#include "platform/x11/pixmap_surface.h"

namespace wireglobe {

class X11SaverWindow final : public Platform, private x11::WindowRole {
public:
    // Opens $DISPLAY and creates the window (unmapped) and its surface. Null,
    // with the reason in `why_not`, when no X server answers there; then the
    // caller may tell it with another desktop's reason.
    static std::unique_ptr<X11SaverWindow> connect(std::string& why_not);
    // The same, but a display that cannot be opened prints one
    // "wireglobe: ..." line on stderr and exits with 1.
    X11SaverWindow();
    ~X11SaverWindow() override;
    X11SaverWindow(const X11SaverWindow&) = delete;
    X11SaverWindow& operator=(const X11SaverWindow&) = delete;

    DrawingSurface& surface() override { return surface_; }
    void set_event_handlers(WindowEvents* handlers) override { handlers_ = handlers; }
    // Claims the display first: a second copy shows nothing and leaves the
    // server as it was (another_instance_running() then says so).
    void show_window() override;
    float screen_width_twips() override;
    float screen_height_twips() override;
    void process_events() override { round_.process(); }
    void wait_for_events(double seconds) override { round_.wait(seconds); }
    int show_cursor(bool show) override;
    bool another_instance_running() override;
    [[noreturn]] void end_process() override;
    [[noreturn]] void fatal_error(const std::string& message) override;

    // Returns once the server has handled everything asked of it so far, the
    // lines and the repaint included (a benchmark's frame ends there).
    void sync() { surface_.sync(); }
    // The surface itself, so that a test can hold it against the window.
    Pixmap surface_pixmap() const { return surface_.pixmap(); }

private:
    explicit X11SaverWindow(Display* display);

    // --- the round of events ---
    void handle_event(XEvent& event) override;
    // Only the screen's darkness hides the window: it stays on top.
    bool picture_unseen() override { return blanking_.screen_dark(); }
    // Raises the window and takes the input again where needed.
    void keep_the_screen() override;

    // saver_window.cpp: the window and the screen
    Window create_window() const;
    void set_window_properties(Window window) const;
    void wait_for_map_notify();
    void watch_the_desktop();
    void keep_on_top();
    void cover_the_screen_again(const XConfigureEvent& event);
    void follow_screen_size(XEvent& event);
    void map_again();
    // saver_events.cpp
    void handle_window_event(XEvent& event);
    void handle_desktop_event(XEvent& event);
    // saver_input.cpp: grabs and the cursor
    void take_input();
    void define_invisible_cursor();

    Display* display() const { return connection_.display(); }

    x11::Connection connection_;
    // The picture at the primary monitor's corner, at the screen's resolution.
    PictureMapping mapping_;
    Atom wm_protocols_;
    Atom wm_delete_window_;
    Atom net_wm_ping_;
    Window window_;
    x11::PixmapSurface surface_;
    x11::InstanceClaim claim_;
    x11::EventRound round_;
    x11::ScreenBlanking blanking_;
    Cursor invisible_cursor_ = 0;
    bool instance_checked_ = false;
    bool other_instance_running_ = false;

    bool shown_ = false;
    // The grabs as last asked for; a grab ends by itself when the window
    // stops being viewable, so they are asked for again now and then.
    bool keyboard_held_ = false;
    bool pointer_held_ = false;
    SteadyTime grabs_asked_at_{};
    bool raise_wanted_ = false;  // something came above the window since the last raise
    int cursor_count_ = 0;       // the display count show_cursor() keeps
    WindowEvents* handlers_ = nullptr;
};

}  // namespace wireglobe
