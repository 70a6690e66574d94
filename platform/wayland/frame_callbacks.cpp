#include "platform/wayland/frame_callbacks.h"

#include <cstdint>

namespace wireglobe::wayland {

namespace {

void on_done(void* data, wl_callback*, std::uint32_t) { static_cast<FrameCallbacks*>(data)->done(); }
const wl_callback_listener callback_listener{on_done};

}  // namespace

void FrameCallbacks::ask(wl_surface* surface) {
    forget();
    callback_ = wl_surface_frame(surface);
    wl_callback_add_listener(callback_, &callback_listener, this);
    asked_at_ = steady_now();
}

bool FrameCallbacks::unseen() const { return callback_ != nullptr && seconds_since(asked_at_) > unseen_after_seconds; }

void FrameCallbacks::forget() {
    if (callback_ != nullptr) wl_callback_destroy(callback_);
    callback_ = nullptr;
}

// The compositor destroys the callback object once it has sent this.
void FrameCallbacks::done() {
    wl_callback_destroy(callback_);
    callback_ = nullptr;
    if (on_done) on_done();
}

}  // namespace wireglobe::wayland
