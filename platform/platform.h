#pragma once
// The services the saver takes from its desktop: one window with a persistent
// drawing surface, its input events, the screen size, the clock, the cursor,
// the one-copy check and the ways the process ends. app/ is the only caller;
// nothing below app/ sees more than the DrawingSurface.
//
// Back ends: x11/ and wayland/ (the desktops; desktop.h picks one when the
// saver starts) and memory/ (tests).

#include <string>
#include <string_view>

namespace wireglobe {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A twip is 1/1440 inch. A desktop that tells no density of its own has the
// customary 96 dots an inch (15 twips a pixel).
constexpr double twips_per_inch = 1440.0;
constexpr double default_dots_per_inch = 96.0;

// The window's persistent picture. Coordinates are twips from the top-left
// corner, Y downwards. Drawing only changes the surface; the window shows it
// when it next processes events.
class DrawingSurface {
public:
    virtual ~DrawingSurface() = default;
    // Also clears the whole surface to the new colour.
    virtual void set_background_colour(Rgb colour) = 0;
    // Fills the surface with the background colour and puts the text position
    // back at the top-left corner.
    virtual void clear() = 0;
    virtual void set_foreground_colour(Rgb colour) = 0;
    // Whole pixels, 1 or more; stays until set again.
    virtual void set_line_width(int pixels) = 0;
    // In the foreground colour and line width; lines past the edges are clipped.
    virtual void draw_line(float x1, float y1, float x2, float y2) = 0;
    // One line of text at the text position, in the foreground colour.
    virtual void write_text(std::string_view line) = 0;
};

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
    virtual void set_window_state_maximised() = 0;
    virtual void set_border_style_none() = 0;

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
    virtual float clock_seconds() = 0;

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
