#pragma once
// One copy per display and user: an X selection named after the user, owned
// by the window of the copy that runs. The server drops it when the owner's
// connection closes, however the process ends.

#include <X11/Xlib.h>

namespace wireglobe::x11 {

class InstanceClaim {
public:
    // Nothing is asked of the server yet.
    InstanceClaim(Display* display, Window owner);

    // The claim in two steps, so that a test can come between them. look()
    // grabs the server and asks who owns the selection; until take() lets
    // the server go, no other client can look or take in between.
    void look();
    // Takes the selection when look() found it free, lets the server go and
    // confirms; true when this copy holds it.
    bool take();

    // Refuses a request for the selection's contents at once: it holds none,
    // and nobody should wait on us.
    void answer(const XSelectionRequestEvent& request) const;

private:
    Display* display_;
    Window owner_;
    Atom selection_;
    bool found_owner_ = false;
};

}  // namespace wireglobe::x11
