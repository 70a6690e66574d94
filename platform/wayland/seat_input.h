#pragma once
// The first seat's keyboard and pointer: a key press, a button press or the
// wheel, and the pointer's position, handed on as they come. No keymap is
// decoded: any key counts the same. The pointer's cursor is hidden over the
// saver's windows while asked. A keyboard or pointer that goes (its last
// device unplugged) is released, and one that comes back is taken anew.

#include <wayland-client.h>

#include <cstdint>
#include <functional>

#include "platform/wayland/display_connection.h"

namespace wireglobe::wayland {

class SeatInput {
public:
    // Binds the seat (if the compositor has one) with its listener at once.
    explicit SeatInput(DisplayConnection& connection);
    ~SeatInput();
    SeatInput(const SeatInput&) = delete;
    SeatInput& operator=(const SeatInput&) = delete;

    std::function<void()> on_key_press;
    std::function<void()> on_button_or_wheel;
    // The pointer over one of the surfaces, in its surface-local coordinates;
    // an enter reports where the pointer came in. `returned` marks an enter
    // on the surface the pointer last left: the compositor tells where the
    // pointer is now (it does so after it re-arranges its outputs, when it
    // likes), or the pointer comes back from a surface above ours.
    std::function<void(wl_surface*, double x, double y, bool returned)> on_pointer_at;

    // Whether the pointer shows no cursor over the surfaces; takes effect at
    // once when the pointer is over one, else when it enters one.
    void hide_cursor(bool hidden);

    // --- for the listeners ---
    void capabilities(std::uint32_t capabilities);
    void pointer_entered(std::uint32_t serial, wl_surface* surface, double x, double y);
    void pointer_moved(double x, double y);
    void pointer_left() {
        left_surface_ = pointer_surface_;
        pointer_surface_ = nullptr;
    }

private:
    void apply_cursor();

    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    bool cursor_hidden_ = false;
    wl_surface* pointer_surface_ = nullptr;  // the one the pointer is over, if any
    wl_surface* left_surface_ = nullptr;     // the one it last left
    std::uint32_t enter_serial_ = 0;
};

}  // namespace wireglobe::wayland
