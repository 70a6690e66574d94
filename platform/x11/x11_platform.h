#pragma once
// X11 back end (Xlib, plus RandR for the monitor layout, MIT-SCREEN-SAVER and DPMS for the server's blanking):
// two window roles built of the same parts. The saver's own window is saver_window.h, a screen saver host's
// window is host_window.h; platform/desktop.cpp picks one.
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
// The parts, each taking what it needs by value: connection.h (the display, the screen and its facts;
// display_opening.h opens it in time, errors.h holds the error handlers), pixmap_surface.h (the drawing
// surface, given its twips a pixel and origin), event_round.h (a frame's round of events, against the role's
// hooks; blanking.h follows the server's blanking, forged_events.h drops what another client forged),
// ending.h (how either window ends the process). The roles: X11SaverWindow (saver_*.cpp, with
// instance_claim.h for one copy a display) and X11HostWindow (host_*.cpp, with picture_fit.h for the
// picture's place in the host's window).

#include "platform/x11/host_window.h"
#include "platform/x11/saver_window.h"
