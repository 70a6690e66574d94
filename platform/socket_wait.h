#pragma once
// The one sleep of the desktop back ends: on the display server's socket,
// until something can be read there or a deadline on the monotonic clock has
// passed. A signal that interrupts the sleep only resumes it, for what is
// left; a deadline already passed looks once without sleeping.

#include <poll.h>

#include <cerrno>
#include <ctime>

#include "platform/steady_time.h"

namespace wireglobe {

struct SocketWait {
    enum Outcome { readable, time_up, failed } outcome;
    int error = 0;  // errno of the failed poll
};

inline SocketWait wait_on_socket(int socket, SteadyTime deadline) {
    pollfd readable{socket, POLLIN, 0};
    for (;;) {
        timespec left{0, 0};
        time_left(deadline, left);  // stays 0 once the deadline has passed
        const int ready = ppoll(&readable, 1, &left, nullptr);
        if (ready > 0) return {SocketWait::readable};
        if (ready == 0) return {SocketWait::time_up};
        if (errno != EINTR) return {SocketWait::failed, errno};
    }
}

}  // namespace wireglobe
