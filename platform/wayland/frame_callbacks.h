#pragma once
// The compositor's frame callbacks for the picture's surface: one is asked
// for with each commit, and the next picture waits until it has come. The
// compositor sends it when it is a good time to draw the next picture (at
// most once a refresh of the output), and not at all while nothing of the
// surface can be seen: the output off, the window hidden, the compositor
// stopped.

#include <wayland-client.h>

#include <functional>

#include "platform/steady_time.h"

namespace wireglobe::wayland {

class FrameCallbacks {
public:
    FrameCallbacks() = default;
    ~FrameCallbacks() { forget(); }
    FrameCallbacks(const FrameCallbacks&) = delete;
    FrameCallbacks& operator=(const FrameCallbacks&) = delete;

    // Asks for a callback with the surface's next commit; the caller commits at once.
    void ask(wl_surface* surface);
    // From a commit until its callback comes.
    bool awaited() const { return callback_ != nullptr; }
    // Awaited for longer than a compositor that shows the surface takes
    // even at a slow refresh: nothing of it can be seen.
    bool unseen() const;
    // No callback is awaited any more (the surface goes, or its picture moves to another).
    void forget();

    // Called when the awaited callback comes.
    std::function<void()> on_done;

    // --- for the listener ---
    void done();

    // A few refreshes at the slowest common rate (24 Hz is 42 ms).
    static constexpr double unseen_after_seconds = 0.1;

private:
    wl_callback* callback_ = nullptr;
    SteadyTime asked_at_{};
};

}  // namespace wireglobe::wayland
