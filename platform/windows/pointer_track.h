#pragma once
// The pointer's place as the full-screen saver reports it: pixels from the
// primary monitor's corner. A new monitor layout can move the pointer with
// no hand on the mouse (its monitor gone; under wine, the X server's
// monitors moved under a pointer that keeps its X position, and the X
// server putting it, for a moment, where an intermediate layout leaves
// room), and it may do so more than once, so for a short while after a new
// layout every place the system reports, and the first one after that,
// continues from the last one before it; only what the pointer does from
// there counts as movement.

#include <cstdint>

#include "platform/windows/monitor_layout.h"

namespace wireglobe::windows {

class PointerTrack {
public:
    // How long after a new layout the places it brings are no movement.
    static constexpr std::uint64_t settle_ms = 1000;

    // A new layout at `now_ms` (any steady clock in milliseconds).
    void follow_new_layout(std::uint64_t now_ms) {
        settling_ = true;
        settled_at_ms_ = now_ms + settle_ms;
    }
    // The place to report for the pointer at x, y from the primary's corner, at `now_ms`.
    PixelPoint place(int x, int y, std::uint64_t now_ms);

private:
    PixelPoint shift_;
    PixelPoint last_;
    bool seen_ = false;
    bool settling_ = false;
    std::uint64_t settled_at_ms_ = 0;
};

}  // namespace wireglobe::windows
