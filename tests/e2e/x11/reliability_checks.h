#pragma once
// What the tests of endings, repeated runs and long runs look at from outside
// the saver: whether it animates, who holds its one-copy claim, and its
// resident size.

#include <gtest/gtest.h>  // before the X headers, whose None macro it would meet

#include <X11/Xlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {

inline constexpr const char* saver_window_name = "Form1";

// The X selection a running copy owns, one per display; the server drops it
// when the owner's connection closes, however the process ended.
inline Window instance_claim_owner(XSession& session) {
    return XGetSelectionOwner(session.display(), XInternAtom(session.display(), "_WIREGLOBE_RUNNING", False));
}

// Running with its one window viewable, the cursor over it hidden (the last
// step before the frame loop) and the claim held by that window.
inline bool saver_animates(XSession& session, SaverProcess& saver) {
    if (!saver.running()) return false;
    const std::vector<Window> windows = session.viewable_windows_named(saver_window_name);
    return windows.size() == 1 && session.cursor_is_invisible() && instance_claim_owner(session) == windows.front();
}

inline ::testing::AssertionResult starts_animating(XSession& session, SaverProcess& saver,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    if (wait_until([&] { return !saver.running() || saver_animates(session, saver); }, timeout) && saver.running())
        return ::testing::AssertionSuccess();
    if (!saver.running())
        return ::testing::AssertionFailure()
               << "the saver ended (" << saver.wait_for_exit(std::chrono::milliseconds(0))->describe()
               << "): " << saver.standard_error();
    return ::testing::AssertionFailure() << "not animating: "
                                         << session.viewable_windows_named(saver_window_name).size()
                                         << " viewable windows, cursor "
                                         << (session.cursor_is_invisible() ? "hidden" : "visible") << ", claim owner "
                                         << instance_claim_owner(session);
}

// VmRSS of a running process in KiB, or -1 once it is gone.
inline long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

}  // namespace wireglobe::e2e
