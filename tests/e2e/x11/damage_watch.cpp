#include "tests/e2e/x11/damage_watch.h"

#include <X11/extensions/Xdamage.h>

#include <stdexcept>
#include <thread>

namespace wireglobe::e2e {

DamageWatch::DamageWatch(XSession& session, Window window) : display_(session.display()) {
    int error_base = 0;
    if (!XDamageQueryExtension(display_, &event_base_, &error_base))
        throw std::runtime_error("the test X server lacks the DAMAGE extension");
    damage_ = XDamageCreate(display_, window, XDamageReportRawRectangles);
    XSync(display_, False);
}

DamageWatch::~DamageWatch() {
    XDamageDestroy(display_, damage_);
    XSync(display_, False);
}

int DamageWatch::reports() {
    XSync(display_, False);
    XEvent event;
    while (XCheckTypedEvent(display_, event_base_ + XDamageNotify, &event)) ++reports_;
    return reports_;
}

bool DamageWatch::quiet_for(std::chrono::milliseconds quiet, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int seen = reports();
    auto quiet_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const int now_seen = reports();
        if (now_seen != seen) {
            seen = now_seen;
            quiet_since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - quiet_since >= quiet) {
            return true;
        }
    }
    return false;
}

}  // namespace wireglobe::e2e
