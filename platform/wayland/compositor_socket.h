#pragma once
// The socket to the Wayland compositor, opened by the saver itself so that
// no step can block for good: the socket a launching compositor handed over
// in WAYLAND_SOCKET, else a connection to WAYLAND_DISPLAY's socket (a path,
// or a name in XDG_RUNTIME_DIR) that waits at most `answer_seconds` for a
// compositor whose queue of waiting connections is full (a hung one).
// libwayland takes it from there (wl_display_connect_to_fd).

#include <string>

namespace wireglobe::wayland {

struct CompositorSocket {
    int fd = -1;             // -1 when there is none, and then why_not says why
    std::string shown_name;  // the compositor as messages name it: WAYLAND_DISPLAY quoted where it needs it
    std::string lock_name;   // what names the one-copy lock when the compositor's process cannot be seen
    std::string why_not;
};

CompositorSocket open_compositor_socket(int answer_seconds);

}  // namespace wireglobe::wayland
