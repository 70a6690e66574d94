#include "x_connection.h"

#include <dlfcn.h>

namespace {
Display* g_last_opened = nullptr;
}

namespace wireglobe::bench {
Display* last_opened_display() { return g_last_opened; }
}  // namespace wireglobe::bench

// Defined in the benchmark executable, this comes before libX11's own
// XOpenDisplay for the platform's call; it hands on to the real one.
extern "C" Display* XOpenDisplay(const char* name) {
    using Open = Display* (*)(const char*);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "XOpenDisplay"));
    if (real == nullptr) return nullptr;
    g_last_opened = real(name);
    return g_last_opened;
}
