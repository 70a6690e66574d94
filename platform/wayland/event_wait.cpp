#include "platform/wayland/event_wait.h"

#include "platform/socket_wait.h"
#include "platform/steady_time.h"

namespace wireglobe::wayland {

namespace {

// Another reader cannot exist on our one thread, so prepare_read fails only
// while dispatched messages are still queued.
void prepare_read(DisplayConnection& connection) {
    while (wl_display_prepare_read(connection.display()) != 0) connection.dispatch_pending();
}

// Sleeps on the socket until something comes or the deadline passes, reads
// what came and dispatches it. A closed socket fails the read, which ends
// the process.
void read_once(DisplayConnection& connection, SteadyTime deadline) {
    wl_display* display = connection.display();
    const SocketWait woke = wait_on_socket(wl_display_get_fd(display), deadline);
    if (woke.outcome == SocketWait::readable) {
        if (wl_display_read_events(display) < 0) connection.fail();
    } else {
        wl_display_cancel_read(display);
        if (woke.outcome == SocketWait::failed) connection.fail();
    }
    connection.dispatch_pending();
}

}  // namespace

void dispatch_arrived(DisplayConnection& connection) {
    prepare_read(connection);
    connection.flush();
    read_once(connection, steady_now());
    connection.flush();
}

void wait_on_connection(DisplayConnection& connection, double seconds, const std::function<bool()>& done) {
    if (!(seconds > 0.0)) {
        dispatch_arrived(connection);
        return;
    }
    const SteadyTime deadline = later_by(steady_now(), seconds);
    for (;;) {
        prepare_read(connection);
        if (done()) {
            wl_display_cancel_read(connection.display());
            return;
        }
        connection.flush();
        if (steady_now() >= deadline) {
            wl_display_cancel_read(connection.display());
            return;
        }
        read_once(connection, deadline);
        if (done()) return;
    }
}

}  // namespace wireglobe::wayland
