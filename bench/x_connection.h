#pragma once
// The X11 platform keeps its connection to itself. A frame on the real
// platform is only over once the server has done its share too, which takes
// a round trip on that connection; this finds the connection for the benchmark.

#include <X11/Xlib.h>

namespace wireglobe::bench {

// The connection most recently opened with XOpenDisplay in this process.
Display* last_opened_display();

}  // namespace wireglobe::bench
