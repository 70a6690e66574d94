#include "platform/wayland/event_wait.h"

#include <poll.h>

#include <cerrno>
#include <ctime>

#include "platform/steady_time.h"

namespace wireglobe::wayland {

namespace {

// Another reader cannot exist on our one thread, so prepare_read fails only
// while dispatched messages are still queued.
void prepare_read(DisplayConnection& connection) {
    while (wl_display_prepare_read(connection.display()) != 0) connection.dispatch_pending();
}

// Polls the socket for at most `timeout` (nullptr: no limit), reads what came
// and dispatches it. A closed socket fails the read, which ends the process.
void read_once(DisplayConnection& connection, const timespec* timeout) {
    wl_display* display = connection.display();
    pollfd socket{wl_display_get_fd(display), POLLIN, 0};
    const int ready = ppoll(&socket, 1, timeout, nullptr);
    if (ready > 0) {
        if (wl_display_read_events(display) < 0) connection.fail();
    } else {
        wl_display_cancel_read(display);
        if (ready < 0 && errno != EINTR) connection.fail();
    }
    connection.dispatch_pending();
}

}  // namespace

void dispatch_arrived(DisplayConnection& connection) {
    prepare_read(connection);
    connection.flush();
    const timespec no_wait{0, 0};
    read_once(connection, &no_wait);
    connection.flush();
}

void wait_on_connection(DisplayConnection& connection, double seconds, const std::function<bool()>& done) {
    if (!(seconds > 0.0)) {
        dispatch_arrived(connection);
        return;
    }
    constexpr double longest_wait = 1e9;  // beyond this, wait until something comes
    const bool forever = seconds >= longest_wait;
    const SteadyTime deadline = forever ? SteadyTime{} : later_by(steady_now(), seconds);
    for (;;) {
        prepare_read(connection);
        if (done()) {
            wl_display_cancel_read(connection.display());
            return;
        }
        connection.flush();
        timespec left{};
        if (!forever && !time_left(deadline, left)) {
            wl_display_cancel_read(connection.display());
            return;
        }
        read_once(connection, forever ? nullptr : &left);
        if (done()) return;
    }
}

}  // namespace wireglobe::wayland
