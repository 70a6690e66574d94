#pragma once
// How the X11 back end fails and ends: the Xlib error handlers, which print
// their one line through platform/failure.h, and the quiet exit once the
// saver is on its way out.
// Xlib's handlers are plain functions, so what they need to know lives here.

#include <X11/Xlib.h>

#include <string>

namespace wireglobe::x11 {

// Installs the handlers for a lost connection and for refused requests.
void install_error_handlers();
// The display as the messages name it, and the window whose destruction is
// told as such.
void remember_display_name(const std::string& name);
const std::string& remembered_display_name();
void remember_own_window(Window window);
// From here on the connection is being closed: any error ends the process
// with this status and says nothing.
void exit_quietly_with(int status);

// SIGTERM and SIGINT end the process by the signal itself, even where the
// host started it with them ignored or blocked: that is how a screen saver host ends its
// saver and expects it to end (xscreensaver logs an exit of 0 as abnormal).
// Nothing of ours is on screen, and the server frees what the connection held.
void end_by_termination_signals();

}  // namespace wireglobe::x11
