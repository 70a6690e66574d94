// Gives the compositor's first seat a pointer for end-to-end tests: a
// headless compositor without input devices has none, so its clients get no
// wl_pointer and the compositor's own cursor commands reach nobody. It makes
// a virtual pointer (wlroots' zwlr_virtual_pointer_manager_v1, version 1),
// prints "ready" once the compositor has it, and holds it until killed; the
// tests move and press it with the compositor's seat commands.
//
// The protocol is not packaged in Debian, so its two interfaces are declared
// here from their message signatures.

#include <signal.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>

namespace {

extern const wl_interface virtual_pointer_interface;

const wl_interface* const create_types[] = {&wl_seat_interface, &virtual_pointer_interface};
const wl_interface* const no_types[] = {nullptr, nullptr, nullptr, nullptr, nullptr};

const wl_message manager_requests[] = {
    {"create_virtual_pointer", "?on", const_cast<const wl_interface**>(create_types)},
    {"destroy", "", const_cast<const wl_interface**>(no_types)},
};
const wl_interface manager_interface = {"zwlr_virtual_pointer_manager_v1", 1, 2, manager_requests, 0, nullptr};

const wl_message pointer_requests[] = {
    {"motion", "uff", const_cast<const wl_interface**>(no_types)},
    {"motion_absolute", "uuuuu", const_cast<const wl_interface**>(no_types)},
    {"button", "uuu", const_cast<const wl_interface**>(no_types)},
    {"axis", "uuf", const_cast<const wl_interface**>(no_types)},
    {"frame", "", const_cast<const wl_interface**>(no_types)},
    {"axis_source", "u", const_cast<const wl_interface**>(no_types)},
    {"axis_stop", "uu", const_cast<const wl_interface**>(no_types)},
    {"axis_discrete", "uufi", const_cast<const wl_interface**>(no_types)},
    {"destroy", "", const_cast<const wl_interface**>(no_types)},
};
const wl_interface virtual_pointer_interface = {"zwlr_virtual_pointer_v1", 1, 9, pointer_requests, 0, nullptr};

struct Globals {
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* globals = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && globals->seat == nullptr)
        globals->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    if (std::strcmp(interface, manager_interface.name) == 0 && globals->manager == nullptr)
        globals->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &manager_interface, 1));
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener{on_global, on_global_remove};

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::perror("virtual pointer: cannot connect to the Wayland compositor");
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, &globals);
    wl_display_roundtrip(display);
    if (globals.manager == nullptr) {
        std::fputs("virtual pointer: the compositor offers no zwlr_virtual_pointer_manager_v1\n", stderr);
        return 1;
    }
    wl_proxy* pointer = wl_proxy_marshal_flags(globals.manager, 0, &virtual_pointer_interface, 1, 0,
                                               globals.seat, nullptr);
    if (pointer == nullptr || wl_display_roundtrip(display) < 0) {
        std::fputs("virtual pointer: the compositor refused the pointer\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    // Holds the device until killed; the compositor's messages are read so it never waits on us.
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
