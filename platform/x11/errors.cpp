#include "platform/x11/errors.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/failure.h"
#include "scene/quoted_text.h"

// Last: the connection's own resource range (resource_base, resource_mask),
// which Xlib.h keeps private; its min and max macros would hide std's.
#include <X11/Xlibint.h>
#undef min
#undef max

namespace wireglobe::x11 {

namespace {

std::string g_display_name;  // for the messages
bool g_exiting = false;      // set while the connection is closed on the way out
int g_exit_status = 0;       // the status that exit was going to have
Window g_window = 0;         // our window, so its destruction is told as such

int on_io_error(Display*) {
    if (g_exiting) std::_Exit(g_exit_status);
    exit_with_failure("lost the connection to the X server " + g_display_name);
}

// The errors whose resource id names a resource (the others carry a value,
// an atom or nothing there).
bool names_a_resource(int error_code) {
    switch (error_code) {
    case BadWindow:
    case BadPixmap:
    case BadCursor:
    case BadFont:
    case BadDrawable:
    case BadColor:
    case BadGC:
    case BadIDChoice: return true;
    default: return false;
    }
}

// Errors about a resource another client made (a selection requestor that is
// already gone) are that client's business; errors about our resources, or
// that name none, are the saver's failure.
bool error_is_ours(const XErrorEvent& error, XID own_resource_base, XID own_resource_mask) {
    if (!names_a_resource(error.error_code)) return true;
    return (error.resourceid & ~own_resource_mask) == own_resource_base;
}

int on_protocol_error(Display* display, XErrorEvent* error) {
    if (g_exiting) std::_Exit(g_exit_status);
    if (!error_is_ours(*error, display->resource_base, display->resource_mask)) return 0;
    // A request already on its way when another client destroyed the window.
    if (g_window != 0 && error->resourceid == g_window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable))
        exit_with_failure("the window was destroyed by another program on " + g_display_name);
    char error_text[256] = "";
    XGetErrorText(display, error->error_code, error_text, sizeof error_text);
    const std::string major = std::to_string(error->request_code);
    char request_name[256] = "";
    XGetErrorDatabaseText(display, "XRequest", major.c_str(), "", request_name, sizeof request_name);
    std::string request = request_name[0] != '\0' ? std::string(request_name)
                                                  : "request " + major + "." + std::to_string(error->minor_code);
    exit_with_failure("the X server " + g_display_name + " refused " + request + " (" + error_text + ")");
}

}  // namespace

void install_error_handlers() {
    XSetIOErrorHandler(on_io_error);
    XSetErrorHandler(on_protocol_error);
}

void end_by_termination_signals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigset_t termination;
    sigemptyset(&termination);
    for (const int signal_number : {SIGTERM, SIGINT}) {
        sigaction(signal_number, &action, nullptr);
        sigaddset(&termination, signal_number);
    }
    sigprocmask(SIG_UNBLOCK, &termination, nullptr);
}

void remember_display_name(const std::string& name) { g_display_name = plain_or_quoted_text(name); }
const std::string& remembered_display_name() { return g_display_name; }
void remember_own_window(Window window) { g_window = window; }

void exit_quietly_with(int status) {
    g_exiting = true;
    g_exit_status = status;
}

}  // namespace wireglobe::x11
