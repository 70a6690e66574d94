/*
 * Ends the process by one path, which a failure joins with status 1 once its line is printed.
 */
#include "platform/x11/ending.h"

#include <cstdlib>

#include "platform/failure.h"
#include "platform/x11/errors.h"

namespace wireglobe::x11 {

void close_and_exit(Connection& connection, PixmapSurface& surface, int status) {
    if (connection.display() != nullptr) {
        // Must precede the sending and closing: an X error during either then exits silently with
        // this status.
        exit_quietly_with(status);
        surface.send_lines();
        connection.close();
    }
    std::_Exit(status);
}

void fail_and_close(Connection& connection, PixmapSurface& surface, const std::string& message) {
    print_failure_line(message);
    close_and_exit(connection, surface, 1);
}

}  // namespace wireglobe::x11
