#include "platform/wayland/seat_input.h"

#include <unistd.h>

namespace wireglobe::wayland {

namespace {

SeatInput& input_of(void* data) { return *static_cast<SeatInput*>(data); }

void on_capabilities(void* data, wl_seat*, std::uint32_t capabilities) { input_of(data).capabilities(capabilities); }
void on_seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener seat_listener{on_capabilities, on_seat_name};

// The keymap comes as a file descriptor that is ours to close; it is not read.
void on_keymap(void*, wl_keyboard*, std::uint32_t, std::int32_t fd, std::uint32_t) { close(fd); }
// Keys already down when the keyboard comes to the window are not presses.
void on_keyboard_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void on_keyboard_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void on_key(void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
    if (state == WL_KEYBOARD_KEY_STATE_PRESSED && input_of(data).on_key_press) input_of(data).on_key_press();
}
void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener keyboard_listener{on_keymap, on_keyboard_enter, on_keyboard_leave,
                                             on_key,    on_modifiers,      on_repeat_info};

void on_pointer_enter(void* data, wl_pointer*, std::uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    input_of(data).pointer_entered(serial, surface, wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void on_pointer_leave(void* data, wl_pointer*, std::uint32_t, wl_surface*) { input_of(data).pointer_left(); }
void on_motion(void* data, wl_pointer*, std::uint32_t, wl_fixed_t x, wl_fixed_t y) {
    input_of(data).pointer_moved(wl_fixed_to_double(x), wl_fixed_to_double(y));
}
void on_button(void* data, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t state) {
    if (state == WL_POINTER_BUTTON_STATE_PRESSED && input_of(data).on_button_or_wheel)
        input_of(data).on_button_or_wheel();
}
void on_axis(void* data, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {
    if (input_of(data).on_button_or_wheel) input_of(data).on_button_or_wheel();
}
void on_frame(void*, wl_pointer*) {}
void on_axis_source(void*, wl_pointer*, std::uint32_t) {}
void on_axis_stop(void*, wl_pointer*, std::uint32_t, std::uint32_t) {}
void on_axis_discrete(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
void on_axis_value120(void*, wl_pointer*, std::uint32_t, std::int32_t) {}
const wl_pointer_listener pointer_listener{on_pointer_enter, on_pointer_leave, on_motion,      on_button,
                                           on_axis,          on_frame,         on_axis_source, on_axis_stop,
                                           on_axis_discrete, on_axis_value120};

// From version 3 on, destroy only forgets the object on our side and the
// compositor keeps its own for as long as the connection lasts; release
// frees both. A device that comes and goes would leave one behind each time.
void release_keyboard(wl_keyboard* keyboard) {
    if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
        wl_keyboard_release(keyboard);
    else
        wl_keyboard_destroy(keyboard);
}
void release_pointer(wl_pointer* pointer) {
    if (wl_pointer_get_version(pointer) >= WL_POINTER_RELEASE_SINCE_VERSION)
        wl_pointer_release(pointer);
    else
        wl_pointer_destroy(pointer);
}

}  // namespace

SeatInput::SeatInput(DisplayConnection& connection) {
    if (connection.seat_global() == 0) return;  // no input at all: only a close request ends it
    seat_ = static_cast<wl_seat*>(wl_registry_bind(connection.registry(), connection.seat_global(), &wl_seat_interface,
                                                   connection.seat_version()));
    wl_seat_add_listener(seat_, &seat_listener, this);
}

SeatInput::~SeatInput() {
    if (keyboard_ != nullptr) release_keyboard(keyboard_);
    if (pointer_ != nullptr) release_pointer(pointer_);
    if (seat_ == nullptr) return;
    if (wl_seat_get_version(seat_) >= WL_SEAT_RELEASE_SINCE_VERSION)
        wl_seat_release(seat_);
    else
        wl_seat_destroy(seat_);
}

void SeatInput::capabilities(std::uint32_t capabilities) {
    const bool has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
    const bool has_pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
    if (has_keyboard && keyboard_ == nullptr) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &keyboard_listener, this);
    } else if (!has_keyboard && keyboard_ != nullptr) {
        release_keyboard(keyboard_);
        keyboard_ = nullptr;
    }
    if (has_pointer && pointer_ == nullptr) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &pointer_listener, this);
    } else if (!has_pointer && pointer_ != nullptr) {
        release_pointer(pointer_);
        pointer_ = nullptr;
        pointer_surface_ = nullptr;
        left_surface_ = nullptr;
    }
}

void SeatInput::pointer_entered(std::uint32_t serial, wl_surface* surface, double x, double y) {
    enter_serial_ = serial;
    pointer_surface_ = surface;
    const bool returned = surface == left_surface_;
    left_surface_ = nullptr;
    apply_cursor();
    if (on_pointer_at) on_pointer_at(surface, x, y, returned);
}

void SeatInput::pointer_moved(double x, double y) {
    if (pointer_surface_ != nullptr && on_pointer_at) on_pointer_at(pointer_surface_, x, y, false);
}

void SeatInput::hide_cursor(bool hidden) {
    cursor_hidden_ = hidden;
    apply_cursor();
}

// Core Wayland has no request for "the compositor's own cursor": a hidden
// cursor stays hidden over our surfaces until they go, which is when the
// saver ends.
void SeatInput::apply_cursor() {
    if (cursor_hidden_ && pointer_ != nullptr && pointer_surface_ != nullptr)
        wl_pointer_set_cursor(pointer_, enter_serial_, nullptr, 0, 0);
}

}  // namespace wireglobe::wayland
