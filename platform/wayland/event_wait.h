#pragma once
// Reading the compositor's messages: without blocking, or sleeping on the
// connection's socket until something the caller waits for has come or the
// time is up. Both only dispatch to the listeners, which queue what they
// report; the caller decides when that is handled.

#include <functional>

#include "platform/wayland/display_connection.h"

namespace wireglobe::wayland {

// Reads and dispatches whatever has arrived, and sends what is queued.
void dispatch_arrived(DisplayConnection& connection);

// Dispatches what comes until `done()` holds or `seconds` have passed on the
// monotonic clock; messages that leave `done()` false do not cut the wait
// short. Zero, negative or NaN waits only look at what has arrived.
void wait_on_connection(DisplayConnection& connection, double seconds, const std::function<bool()>& done);

}  // namespace wireglobe::wayland
