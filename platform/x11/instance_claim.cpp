#include "platform/x11/instance_claim.h"

#include <unistd.h>

#include <string>

#include "platform/x11/saver_window.h"

namespace wireglobe::x11 {

InstanceClaim::InstanceClaim(Display* display, Window owner)
    : display_(display),
      owner_(owner),
      selection_(XInternAtom(display, ("_WIREGLOBE_RUNNING_" + std::to_string(getuid())).c_str(), False)) {}

void InstanceClaim::look() {
    XGrabServer(display_);
    found_owner_ = XGetSelectionOwner(display_, selection_) != None;
}

bool InstanceClaim::take() {
    if (!found_owner_) XSetSelectionOwner(display_, selection_, owner_, CurrentTime);
    XUngrabServer(display_);
    XSync(display_, False);
    // Another client may have taken it from us the moment the server was free.
    return !found_owner_ && XGetSelectionOwner(display_, selection_) == owner_;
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

namespace wireglobe {

bool X11SaverWindow::another_instance_running() {
    if (instance_checked_) return other_instance_running_;
    instance_checked_ = true;
    claim_->look();
    other_instance_running_ = !claim_->take();
    return other_instance_running_;
}

}  // namespace wireglobe
