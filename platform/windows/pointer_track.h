#pragma once
// The pointer's place as the full-screen saver reports it: pixels from the
// primary monitor's corner. A new monitor layout can move the pointer with
// no hand on the mouse (its monitor gone; under wine, the X server's
// monitors moved under a pointer that keeps its X position), so the first
// place after one continues from the last place before it, and only what
// the pointer does from there counts as movement.

#include "platform/windows/monitor_layout.h"

namespace wireglobe::windows {

class PointerTrack {
public:
    void follow_new_layout() { rebase_ = true; }
    // The place to report for the pointer at x, y from the primary's corner.
    PixelPoint place(int x, int y);

private:
    PixelPoint shift_;
    PixelPoint last_;
    bool seen_ = false;
    bool rebase_ = false;
};

}  // namespace wireglobe::windows
