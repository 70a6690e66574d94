#pragma once
// The connection to the X server and the facts of the screen the picture is
// drawn on: the display, opened in time with the error handlers in place,
// the screen, its root, the visual and depth drawn in, the primary monitor,
// the resolution in twips a pixel, and whether RandR tells size changes.

#include <X11/Xlib.h>

#include <string>

#include "platform/socket_wait.h"
#include "platform/steady_time.h"

namespace wireglobe::x11 {

// A place and size in the screen's pixels.
struct Monitor {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The screen a window lies on, and the visual and depth it is drawn in.
struct ScreenChoice {
    int number = 0;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;
};

class Connection {
public:
    // Opens $DISPLAY with the error handlers in place; null, with the reason
    // in `why_not`, when no X server answers there.
    static Display* open(std::string& why_not);
    // The same, but a display that cannot be opened prints one
    // "wireglobe: ..." line on stderr and exits with 1.
    static Display* open_or_exit();
    // The display's default screen, in its default visual.
    static ScreenChoice default_screen(Display* display);

    // Takes the display, which it closes when it goes, and reads the
    // screen's facts. A visual other than TrueColor is one "wireglobe: ..."
    // line on stderr and status 1.
    Connection(Display* display, ScreenChoice screen);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return display_; }
    const ScreenChoice& screen_choice() const { return screen_; }
    int screen() const { return screen_.number; }
    Window root() const { return screen_.root; }
    Visual* visual() const { return screen_.visual; }
    int depth() const { return screen_.depth; }
    // The primary monitor as at start (the whole screen without RandR 1.5).
    const Monitor& primary_monitor() const { return primary_; }
    // The screen's resolution: from Xft.dpi, else from the screen's own size.
    double twips_per_pixel() const { return twips_per_pixel_; }
    // -1 without RandR.
    int randr_event_base() const { return randr_event_base_; }
    Atom atom(const char* name) const;

    // Sleeps on the connection's socket until something can be read or the
    // deadline has passed.
    SocketWait wait_readable(SteadyTime deadline) const;
    // Closes the display at once (on the way out); the server gives back
    // everything the connection held.
    void close();

private:
    void check_true_colour_visual() const;
    void find_primary_monitor();
    void read_dots_per_inch();

    Display* display_;
    ScreenChoice screen_;
    Monitor primary_;
    double twips_per_pixel_ = 15.0;
    int randr_event_base_ = -1;
};

}  // namespace wireglobe::x11
