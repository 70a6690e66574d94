#pragma once
// What the tests of a hosted saver look at: a screen saver host's window, the
// globe inside it scaled as a preview scales it, and the saver's own
// connection to the private server (found by its process id through the
// X-Resource extension), which must own no window.

#include <gtest/gtest.h>  // before the X headers, whose None macro it would meet

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>  // after Xlib.h, which it needs
#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/x11/x_resources.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {

inline constexpr double screen_twips_per_pixel = 15.0;  // the session's 96 dpi

inline std::string hex_id(Window window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}
inline std::string decimal_id(Window window) { return std::to_string(window); }

// What a screen of the session's size shows, scaled down to fit a window of
// this size (never up).
inline double preview_scale(const XSession& session, int width, int height) {
    return std::min(
        {1.0, static_cast<double>(width) / session.width(), static_cast<double>(height) / session.height()});
}

// The globe as it should lie in a window's picture: centred as on a screen,
// at `scale` of its size there.
struct WindowGlobe {
    Screenshot shot;
    Census census;
    LitArea lit;
};
inline WindowGlobe look_at_globe(XSession& session, Window window, double scale) {
    WindowGlobe globe;
    globe.shot = session.screenshot_of(window);
    globe.census = count_colours(globe.shot, globe_centre(globe.shot, screen_twips_per_pixel / scale));
    globe.lit = lit_area(globe.shot);
    return globe;
}
// Enough of both colours to be the globe at that scale: a full-size one has
// thousands of grey and hundreds of white pixels.
inline bool shows_globe(const WindowGlobe& globe, double scale) {
    return static_cast<double>(globe.census.grey) > 2000 * scale * scale &&
           static_cast<double>(globe.census.white) > 500 * scale * scale;
}

// The processes running `program` among this server's clients: the savers a
// host started, however it named them.
inline std::vector<pid_t> saver_clients(XSession& session, const std::filesystem::path& program = WIREGLOBE_BINARY) {
    std::vector<pid_t> savers;
    XResClientIdSpec all{None, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(session.display(), 1, &all, &count, &ids) != Success) return savers;
    std::error_code ignored;
    const std::filesystem::path saver = std::filesystem::canonical(program, ignored);
    for (long i = 0; i < count; ++i) {
        const pid_t pid = XResGetClientPid(&ids[i]);
        if (pid <= 0) continue;
        const std::filesystem::path exe =
            std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
        if (!exe.empty() && exe.filename() == saver.filename() && std::filesystem::equivalent(exe, saver, ignored))
            savers.push_back(pid);
    }
    XResClientIdsDestroy(count, ids);
    return savers;
}

// The whole globe on a monitor (or screen) of the session, drawn at the
// screen's own resolution and centred on it, as the saver draws it on a
// screen of its own.
inline ::testing::AssertionResult globe_fills_monitor(const Screenshot& monitor) {
    const Census census = count_colours(monitor, globe_centre(monitor, screen_twips_per_pixel));
    if (census.grey < 2000 || census.white < 500)
        return ::testing::AssertionFailure() << "no globe: grey " << census.grey << ", white " << census.white;
    if (census.other != 0) return ::testing::AssertionFailure() << census.other << " pixels of other colours";
    if (census.farthest > 356)
        return ::testing::AssertionFailure() << "lit " << census.farthest << " px from the globe's centre";
    const LitArea lit = lit_area(monitor);
    if (lit.right - lit.left < 600 || std::abs((lit.left + lit.right) / 2.0 - monitor.width / 2.0) > 12)
        return ::testing::AssertionFailure() << "not the whole globe centred: lit " << lit.left << " to " << lit.right;
    return ::testing::AssertionSuccess();
}

// The host owns the windows and the cursor: the saver's connection makes neither.
inline ::testing::AssertionResult owns_no_window(XSession& session, pid_t saver) {
    const XID client = client_of(session, saver);
    if (client == None) return ::testing::AssertionFailure() << "pid " << saver << " is no client of the server";
    const std::map<std::string, int> resources = resources_of(session, client);
    if (resources.contains("WINDOW")) return ::testing::AssertionFailure() << "the saver made a window";
    if (resources.contains("CURSOR")) return ::testing::AssertionFailure() << "the saver made a cursor";
    return ::testing::AssertionSuccess();
}

}  // namespace wireglobe::e2e
