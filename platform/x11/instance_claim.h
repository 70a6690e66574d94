#pragma once
// One copy per display, whoever runs it: an X selection owned by the window
// of the copy that runs. Two users' copies on one display would raise their
// windows over each other every frame, so the claim is not per user. The
// server drops it when the owner's connection closes, however the process
// ends, and only a client of the display, which could cover the screen
// anyway, can hold it first.

#include <X11/Xlib.h>

#include <optional>

namespace wireglobe::x11 {

// The server held for one scope: no other client's request is handled until
// it ends, on every way out of it. Everything asked of the server before it
// goes out first, so that nothing but the claim's own requests is handled
// under it.
class ServerGrab {
public:
    explicit ServerGrab(Display* display);
    ~ServerGrab();
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

private:
    Display* display_;
};

class InstanceClaim {
public:
    // While the server is held every other client of the display waits: an
    // answer that takes longer than this (a stalled link, a stopped server)
    // lets the server go, and the claim asks again once the server answers.
    static constexpr double answer_seconds = 1.0;

    // Nothing is asked of the server yet.
    InstanceClaim(Display* display, Window owner);

    // Looks for an owner and takes the selection when there is none, both
    // under one server grab; true when this copy holds it.
    bool claim();

    // The claim's two steps, each only while the server is held, so that a
    // test can come between them: whether another copy owns the selection
    // (nothing when no answer came within answer_seconds), and taking it.
    std::optional<bool> owner_found(const ServerGrab& held) const;
    void take(const ServerGrab& held) const;
    // After the grab: whether this copy holds the selection (another client
    // may have taken it the moment the server was free).
    bool held() const;

    // Refuses a request for the selection's contents at once: it holds none,
    // and nobody should wait on us.
    void answer(const XSelectionRequestEvent& request) const;

private:
    Display* display_;
    Window owner_;
    Atom selection_;
};

}  // namespace wireglobe::x11
