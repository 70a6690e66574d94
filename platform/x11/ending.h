#pragma once
// How either window ends the process: the lines drawn go out, the connection
// closes (giving back the window, the cursor, the grabs and the claim at
// once) and nothing it says back on the way is told.

#include <string>

#include "platform/x11/connection.h"
#include "platform/x11/pixmap_surface.h"

namespace wireglobe::x11 {

[[noreturn]] void close_and_exit(Connection& connection, PixmapSurface& surface, int status);
// Tells the user what failed first; the status is 1.
[[noreturn]] void fail_and_close(Connection& connection, PixmapSurface& surface, const std::string& message);

}  // namespace wireglobe::x11
