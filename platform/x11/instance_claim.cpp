#include "platform/x11/instance_claim.h"

namespace wireglobe::x11 {

ServerGrab::ServerGrab(Display* display) : display_(display) { XGrabServer(display_); }

ServerGrab::~ServerGrab() {
    XUngrabServer(display_);
    XFlush(display_);
}

InstanceClaim::InstanceClaim(Display* display, Window owner)
    : display_(display), owner_(owner), selection_(XInternAtom(display, "_WIREGLOBE_RUNNING", False)) {}

bool InstanceClaim::claim() {
    {
        const ServerGrab grab(display_);
        if (owner_found(grab)) return false;
        take(grab);
    }
    return held();
}

bool InstanceClaim::owner_found(const ServerGrab&) const { return XGetSelectionOwner(display_, selection_) != None; }

void InstanceClaim::take(const ServerGrab&) const { XSetSelectionOwner(display_, selection_, owner_, CurrentTime); }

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
