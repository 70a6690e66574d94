#pragma once
// A frame's round of events, as either window has it: every pending event
// handed to the window's role, the long sleep while nothing drawn can be
// seen, the repaint, and the sleep between frames on the connection.

#include <X11/Xlib.h>

#include "platform/steady_time.h"
#include "platform/x11/blanking.h"
#include "platform/x11/connection.h"
#include "platform/x11/pixmap_surface.h"

namespace wireglobe::x11 {

// What a window's role tells the round, which calls it from there only.
class WindowRole {
public:
    virtual ~WindowRole() = default;
    // What an event means to the window;
    virtual void handle_event(XEvent& event) = 0;
    // whether nothing drawn in it can be seen now;
    virtual bool picture_unseen() = 0;
    // and what it keeps up after every round, asleep or not.
    virtual void keep_the_screen() = 0;
};

// The events the server tells every client, whatever their window: its
// blanking and the keyboard's layout. False for any other event.
bool take_server_event(ScreenBlanking& blanking, XEvent& event);

class EventRound {
public:
    EventRound(Connection& connection, PixmapSurface& surface, WindowRole& role);

    // Handles every pending event, sleeps (handling events as they come)
    // while the picture cannot be seen, then repaints.
    void process();
    // Sleeps until an event is pending or the time has passed; handles nothing.
    void wait(double seconds);
    // Sleeps on the connection until something can be read or the deadline
    // has passed (false then); a failed wait ends the process with one line.
    bool sleep_on_connection(SteadyTime deadline);

private:
    void handle_pending_events();
    void sleep_while_screen_dark();

    Connection& connection_;
    PixmapSurface& surface_;
    WindowRole& role_;
};

}  // namespace wireglobe::x11
