// swayidle starting the saver when the seat is idle, as a desktop does.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/wayland/wayland_checks.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// --- the idle hook ---

TEST(WaylandIdleTest, SwayidleStartsItAKeyEndsItAndTheNextIdleTimeStartsItAgain) {
    // Declared before swayidle, so it is destroyed after it: the child never outlives the
    // compositor it talks to.
    SwaySession session;
    const std::filesystem::path folder = session.make_user_folder("idle");
    write_data_file(folder / "data.dat", sample_coastline());
    ChildProcess swayidle;
    // The idle time is one second. swayidle hands the command to a shell, and "exec" turns that
    // shell into the saver itself; with -w swayidle waits for the command to end.
    swayidle.start(session.user(), {"swayidle", "-w", "timeout", "1", "exec " + session.saver_binary().string()},
                   session.client_environment(), folder, "swayidle");
    // The second round shows that swayidle arms its timeout again once a saver has come and gone.
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(wait_until([&] { return form_windows(session) == 1; }, start_deadline))
            << "round " << round << ": swayidle did not start the saver; swayidle says: " << swayidle.standard_error();
        // The saver's first frames are drawn: the lock is held by then.
        ASSERT_TRUE(wait_until([&] { return display_lock_held(session); }, 5s));
        // The key also counts as activity on the seat, so the next idle second starts from here.
        session.press_key();
        EXPECT_TRUE(wait_until([&] { return form_windows(session) == 0 && !display_lock_held(session); }, 2s))
            << "round " << round << ": a key did not end it";
    }
    EXPECT_TRUE(swayidle.running()) << swayidle.standard_error();
    const std::string said = swayidle.standard_error();
    // The saver inherits swayidle's standard error, so its own complaints would land in this text.
    EXPECT_FALSE(contains(said, "wireglobe:")) << said;
}

}  // namespace
}  // namespace wireglobe::e2e
