/*
 * Gets a stream socket connected to the Wayland compositor, or the reason there is none. A socket
 * named by WAYLAND_SOCKET is checked and taken over; otherwise a path is built from
 * WAYLAND_DISPLAY and XDG_RUNTIME_DIR and connected to before a deadline. Either way the names for
 * messages and for the lock are filled in before the first check that can fail. A failure sets
 * why_not and returns without setting fd.
 */
#include "platform/wayland/compositor_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/steady_time.h"
#include "scene/quoted_text.h"

namespace wireglobe::wayland {

namespace {

// Unset and empty read alike, so an empty WAYLAND_DISPLAY also leads to the default name.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string reason(int error) { return std::string(" (") + std::strerror(error) + ")"; }

// The socket a compositor that started us handed over: a number naming an
// open stream socket, as libwayland reads it. It is ours alone from now on.
CompositorSocket handed_over(const std::string& text) {
    CompositorSocket socket;
    socket.shown_name = "that started the saver (WAYLAND_SOCKET " + plain_or_quoted_text(text, whole_path) + ")";
    socket.lock_name = "socket-" + text;
    char* end = nullptr;
    // strtol reports a number out of range only through errno and does not clear it on success, so
    // an old error would look like a bad number.
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The empty text needs its own test, because strtol gives 0 for it with nothing left over. The
    // upper bound keeps the cast to int below from losing anything.
    if (text.empty() || *end != '\0' || errno != 0 || number < 0 || number > 1 << 30) {
        socket.why_not = "WAYLAND_SOCKET is " + quoted_text(text) +
                         ", which is not the number of a socket handed over by a Wayland compositor; unset it to "
                         "reach the compositor through WAYLAND_DISPLAY";
        return socket;
    }
    const int fd = static_cast<int>(number);
    struct stat status {};
    // A number alone proves nothing: the descriptor may be closed or be a plain file, and the
    // message tells the two apart.
    const bool open = fstat(fd, &status) == 0;
    if (!open || !S_ISSOCK(status.st_mode)) {
        socket.why_not = "WAYLAND_SOCKET is " + text + ", but file descriptor " + text +
                         (open ? " is not a socket" : " is not open") +
                         ": the program that started the saver did not hand it a Wayland connection";
        return socket;
    }
    // Programs the saver starts should inherit neither the descriptor nor a variable that names
    // it. Both steps wait until the checks have passed, so a refused value stays in the
    // environment.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    unsetenv("WAYLAND_SOCKET");
    socket.fd = fd;
    return socket;
}

// A connection that waits while the compositor's queue is full (Unix
// sockets say EAGAIN then, never EINPROGRESS) and gives up at the deadline.
int connect_in_time(int fd, const sockaddr_un& address, SteadyTime deadline) {
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EINPROGRESS) {
            pollfd writable{fd, POLLOUT, 0};
            timespec left{0, 0};
            if (!time_left(deadline, left)) return ETIMEDOUT;
            const int ready = ppoll(&writable, 1, &left, nullptr);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return ready == 0 ? ETIMEDOUT : errno;
            int error = 0;
            socklen_t length = sizeof error;
            // Being writable only means that the attempt has ended; SO_ERROR tells whether it
            // succeeded.
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            return error;
        }
        if (errno != EAGAIN) return errno;
        // After EAGAIN no connection is under way that poll could wait for, so try again every 20
        // ms. The deadline is tested before the pause, so the last attempt may come slightly after
        // it.
        if (steady_now() >= deadline) return ETIMEDOUT;
        const timespec pause{0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

CompositorSocket open_compositor_socket(int answer_seconds) {
    const char* handed = std::getenv("WAYLAND_SOCKET");
    // Being set is enough: an empty WAYLAND_SOCKET is refused in handed_over, and WAYLAND_DISPLAY
    // is not tried instead.
    if (handed != nullptr) return handed_over(handed);

    CompositorSocket socket;
    const std::string name = variable("WAYLAND_DISPLAY").empty() ? "wayland-0" : variable("WAYLAND_DISPLAY");
    socket.shown_name = plain_or_quoted_text(name, whole_path);
    socket.lock_name = name;
    const std::string folder = variable("XDG_RUNTIME_DIR");
    if (name[0] != '/' && folder.empty()) {
        socket.why_not =
            "XDG_RUNTIME_DIR is not set, so the Wayland display " + socket.shown_name + " cannot be reached";
        return socket;
    }
    // An absolute name is used as it is and needs no XDG_RUNTIME_DIR; "wayland-1" with the folder
    // "/run/user/1000" becomes "/run/user/1000/wayland-1".
    const std::string path = name[0] == '/' ? name : folder + "/" + name;
    const std::string shown_path = plain_or_quoted_text(path, whole_path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The >= leaves room for the closing zero byte, which the copy below does not bring: it is
    // already there from the zeroed address. Linux has 108 bytes here, so a path may have 107.
    if (path.size() >= sizeof address.sun_path) {
        socket.why_not = "the Wayland display " + socket.shown_name + "'s socket " + shown_path + " is a path of " +
                         std::to_string(path.size()) + " bytes, longer than a socket's " +
                         std::to_string(sizeof address.sun_path - 1);
        return socket;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    // Non-blocking only while connecting, so that a full queue shows as EAGAIN and the deadline
    // can be kept.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        socket.why_not = "cannot make a socket for the Wayland compositor " + socket.shown_name + reason(errno);
        return socket;
    }
    const int error = connect_in_time(fd, address, later_by(steady_now(), answer_seconds));
    if (error == ETIMEDOUT) {
        close(fd);
        socket.why_not = "the Wayland compositor " + socket.shown_name + " at " + shown_path +
                         " did not take the connection within " + std::to_string(answer_seconds) +
                         " seconds; it may be hung";
        return socket;
    }
    if (error != 0) {
        close(fd);
        socket.why_not = "cannot connect to the Wayland compositor " + socket.shown_name + reason(error);
        return socket;
    }
    // libwayland's reads and writes expect a socket that blocks.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    socket.fd = fd;
    return socket;
}

}  // namespace wireglobe::wayland
