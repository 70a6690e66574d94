#include "platform/x11/instance_claim.h"

#include <X11/Xlib-xcb.h>
#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>  // xcb_poll_for_reply

#include <cstdlib>

#include "platform/steady_time.h"

namespace wireglobe::x11 {

namespace {

// The reply to one request if it comes before the deadline; null, and the
// reply left to be thrown away when it comes, if not. Xlib can only wait for
// ever, so the claim asks through the connection's xcb side.
xcb_get_selection_owner_reply_t* owner_reply_by(xcb_connection_t* connection, xcb_get_selection_owner_cookie_t asked,
                                                SteadyTime deadline) {
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(connection, asked.sequence, &reply, &error) != 0) {
            std::free(error);
            return static_cast<xcb_get_selection_owner_reply_t*>(reply);
        }
        timespec left{};
        if (xcb_connection_has_error(connection) || !time_left(deadline, left)) break;
        pollfd connection_fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        ppoll(&connection_fd, 1, &left, nullptr);
    }
    xcb_discard_reply(connection, asked.sequence);
    return nullptr;
}

}  // namespace

ServerGrab::ServerGrab(Display* display) : display_(display) {
    XFlush(display_);
    xcb_grab_server(XGetXCBConnection(display_));
}

ServerGrab::~ServerGrab() {
    xcb_connection_t* connection = XGetXCBConnection(display_);
    xcb_ungrab_server(connection);
    xcb_flush(connection);
}

InstanceClaim::InstanceClaim(Display* display, Window owner)
    : display_(display), owner_(owner), selection_(XInternAtom(display, "_WIREGLOBE_RUNNING", False)) {}

bool InstanceClaim::claim() {
    // Nothing of ours waits to be answered before the server is held.
    XSync(display_, False);
    for (;;) {
        std::optional<bool> found;
        {
            const ServerGrab grab(display_);
            found = owner_found(grab);
            if (found == false) take(grab);
        }
        if (found) return !*found && held();
        // The server is free again; this waits, holding nothing, until it answers.
        XSync(display_, False);
    }
}

std::optional<bool> InstanceClaim::owner_found(const ServerGrab&) const {
    xcb_connection_t* connection = XGetXCBConnection(display_);
    const xcb_get_selection_owner_cookie_t asked =
        xcb_get_selection_owner(connection, static_cast<xcb_atom_t>(selection_));
    xcb_flush(connection);
    const SteadyTime deadline = later_by(steady_now(), answer_seconds);
    xcb_get_selection_owner_reply_t* reply = owner_reply_by(connection, asked, deadline);
    if (reply == nullptr) return std::nullopt;
    const bool found = reply->owner != XCB_NONE;
    std::free(reply);
    return found;
}

void InstanceClaim::take(const ServerGrab&) const {
    xcb_set_selection_owner(XGetXCBConnection(display_), static_cast<xcb_window_t>(owner_),
                            static_cast<xcb_atom_t>(selection_), XCB_CURRENT_TIME);
}

bool InstanceClaim::held() const {
    XSync(display_, False);
    return XGetSelectionOwner(display_, selection_) == owner_;
}

void InstanceClaim::answer(const XSelectionRequestEvent& request) const {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = None;
    reply.xselection.time = request.time;
    // A requestor already gone makes this fail with BadWindow; the error
    // handler leaves errors about other clients' windows alone.
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
}

}  // namespace wireglobe::x11
