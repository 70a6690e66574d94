// Gives the compositor's first seat a pointer for end-to-end tests: a
// headless compositor without input devices has none, so its clients get no
// wl_pointer and the compositor's own cursor commands reach nobody. It makes
// a virtual pointer (wlroots' zwlr_virtual_pointer_manager_v1, version 1),
// prints "ready" once the compositor has it, and holds it until killed. On
// sway the tests move and press it with the compositor's seat commands; on
// a compositor without them, given the path of a FIFO it reads lines from
// it and sends each as the device's own: "move DX DY" (logical pixels) and
// "button CODE" (a press and a release, CODE as in linux/input-event-codes.h).
//
// The protocol is not packaged in Debian, so its two interfaces are declared
// here from their message signatures.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

std::uint32_t now_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

// Sends one command line as the device's events; false for a line it does not know.
bool send_command(wl_proxy* pointer, const std::string& line) {
    int dx = 0;
    int dy = 0;
    unsigned code = 0;
    if (std::sscanf(line.c_str(), "move %d %d", &dx, &dy) == 2) {
        wl_proxy_marshal_flags(pointer, 0, nullptr, 1, 0, now_ms(), wl_fixed_from_int(dx), wl_fixed_from_int(dy));
    } else if (std::sscanf(line.c_str(), "button %u", &code) == 1) {
        wl_proxy_marshal_flags(pointer, 2, nullptr, 1, 0, now_ms(), code, WL_POINTER_BUTTON_STATE_PRESSED);
        wl_proxy_marshal_flags(pointer, 4, nullptr, 1, 0);
        wl_proxy_marshal_flags(pointer, 2, nullptr, 1, 0, now_ms(), code, WL_POINTER_BUTTON_STATE_RELEASED);
    } else {
        return false;
    }
    wl_proxy_marshal_flags(pointer, 4, nullptr, 1, 0);  // frame
    return true;
}

}  // namespace

int main(int argc, char** argv) {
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
    wl_proxy* pointer =
        wl_proxy_marshal_flags(globals.manager, 0, &virtual_pointer_interface, 1, 0, globals.seat, nullptr);
    if (pointer == nullptr || wl_display_roundtrip(display) < 0) {
        std::fputs("virtual pointer: the compositor refused the pointer\n", stderr);
        return 1;
    }
    // Opened for writing too, so that a writer that goes leaves no end of file.
    const int commands = argc > 1 ? open(argv[1], O_RDWR | O_NONBLOCK | O_CLOEXEC) : -1;
    if (argc > 1 && commands < 0) {
        std::perror("virtual pointer: cannot open the command FIFO");
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    // Holds the device until killed; the compositor's messages are read so it never waits on us.
    std::string pending;
    while (wl_display_flush(display) >= 0) {
        pollfd ready[2] = {{wl_display_get_fd(display), POLLIN, 0}, {commands, POLLIN, 0}};
        if (poll(ready, commands >= 0 ? 2 : 1, -1) < 0) continue;
        if ((ready[0].revents & POLLIN) != 0 && wl_display_dispatch(display) < 0) break;
        if ((ready[0].revents & (POLLERR | POLLHUP)) != 0) break;
        if (commands < 0 || (ready[1].revents & POLLIN) == 0) continue;
        char bytes[256];
        const ssize_t got = read(commands, bytes, sizeof bytes);
        if (got > 0) pending.append(bytes, static_cast<std::size_t>(got));
        for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!send_command(pointer, line))
                std::fprintf(stderr, "virtual pointer: unknown command: %s\n", line.c_str());
        }
        // The compositor has each command before the next is read.
        wl_display_roundtrip(display);
    }
    return 0;
}
