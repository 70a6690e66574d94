#pragma once
// The services the saver takes from its desktop: one window with a persistent
// drawing surface, its input events, the screen size, the clock, the cursor,
// the one-copy check and the ways the process ends. app/ is the only caller;
// nothing below app/ sees more than the DrawingSurface (drawing_surface.h).
//
// Back ends: x11/ and wayland/ (the Linux desktops; desktop.h picks one when
// the saver starts), windows/ (the .scr) and memory/ (tests).
//
// A back end's shape: its drawing surface is an object of its own, which
// surface() hands out, and the calls every desktop answers alike are
// answered here, so a back end declares only what it adds.

#include <string>

#include "platform/drawing_surface.h"
#include "platform/local_time.h"

namespace wireglobe {

// A twip is 1/1440 inch. A desktop that tells no density of its own has the
// customary 96 dots an inch (15 twips a pixel).
constexpr double twips_per_inch = 1440.0;
constexpr double default_dots_per_inch = 96.0;

// What the window reports. The platform calls these only from inside
// Platform::process_events(), one at a time, on the one thread.
class WindowEvents {
public:
    virtual ~WindowEvents() = default;
    virtual void on_activate() = 0;
    virtual void on_click() = 0;
    virtual void on_key_down() = 0;
    // Pointer position in the drawing surface's coordinates, twips.
    virtual void on_mouse_move(float x_twips, float y_twips) = 0;
    virtual void on_close_request() = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    virtual DrawingSurface& surface() = 0;
    virtual void set_event_handlers(WindowEvents* handlers) = 0;

    // The window is always borderless and covers the screen; these say so
    // again, as the start-up sequence asks, and change nothing on screen.
    virtual void set_window_state_maximised() {}
    virtual void set_border_style_none() {}

    // Puts the window on screen and returns once it is viewable, without
    // handling any queued input.
    virtual void show_window() = 0;

    // Size of the screen the picture belongs to, in twips.
    virtual float screen_width_twips() = 0;
    virtual float screen_height_twips() = 0;

    // Handles every pending event, repaints included, then returns. While
    // nothing on the screen can be seen (the display blanked or powered
    // down), a back end may stay here, handling events as they come, until
    // it can be seen again.
    virtual void process_events() = 0;
    // Sleeps until an event is pending or the given number of seconds has
    // passed, whichever comes first. Handles nothing.
    virtual void wait_for_events(double seconds) = 0;

    // Local time of day in seconds since midnight.
    virtual float clock_seconds() { return local_seconds_since_midnight(); }

    // false lowers and true raises the cursor display count by one; the
    // cursor is visible while the count is 0 or more. Returns the new count.
    virtual int show_cursor(bool show) = 0;

    // True when another copy of the saver already runs on this display for
    // this user. The first call claims the display for this copy.
    virtual bool another_instance_running() = 0;

    // Ends the process at once with status 0; no further event is handled.
    [[noreturn]] virtual void end_process() = 0;
    // Tells the user what failed and ends the process with status 1.
    [[noreturn]] virtual void fatal_error(const std::string& message) = 0;
};

}  // namespace wireglobe
