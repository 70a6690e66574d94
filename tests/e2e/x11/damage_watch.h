#pragma once
// Frames reaching a window, as another client sees them.

#include <X11/Xlib.h>

#include <chrono>

#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {

// Counts the DAMAGE reports of one window: one for each copy a client makes
// to it, so a frame on screen is a report.
class DamageWatch {
public:
    DamageWatch(XSession& session, Window window);
    ~DamageWatch();
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;
    // Reports so far.
    int reports();
    // Whether a stretch of `quiet` without a report comes within `timeout`.
    bool quiet_for(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);

private:
    Display* display_;
    int event_base_ = 0;
    unsigned long damage_ = 0;
    int reports_ = 0;
};

}  // namespace wireglobe::e2e
