// Runs that outlast the start: the saver gives the X server 10 s to answer
// its connection, and nothing of that bound may reach the run itself. Its
// own window and a host's window each keep their globe moving past 11 s,
// then end as a user or the host ends them.

#include "tests/e2e/hosts/host_checks.h"  // first: gtest before the X headers

#include <X11/keysym.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/reliability_checks.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// Past the 10 s the connection is given, with a second to spare.
constexpr auto past_the_start_bound = 11500ms;

// Waits until `run_for` has passed since `started`, the saver still running,
// then checks that the picture still changes.
::testing::AssertionResult still_moving_after(const std::function<Screenshot()>& look, SaverProcess& saver,
                                              std::chrono::steady_clock::time_point started,
                                              std::chrono::milliseconds run_for) {
    while (std::chrono::steady_clock::now() - started < run_for) {
        if (!saver.running())
            return ::testing::AssertionFailure()
                   << "it ended after " << std::chrono::duration<double>(saver.ended_at() - started).count()
                   << " s: " << saver.wait_for_exit(0ms)->describe() << " " << saver.standard_error();
        std::this_thread::sleep_for(100ms);
    }
    const Screenshot shot = look();
    if (!wait_until([&] { return !saver.running() || !(look() == shot); }, 5s))
        return ::testing::AssertionFailure() << "the picture stopped";
    if (!saver.running()) return ::testing::AssertionFailure() << "it ended: " << saver.wait_for_exit(0ms)->describe();
    return ::testing::AssertionSuccess();
}

TEST(LongRunTest, ItsOwnWindowKeepsTheGlobeMovingPast11SecondsAndAKeyEndsIt) {
    XSession session;
    SaverProcess saver;
    saver.write_data_file();
    const auto started = std::chrono::steady_clock::now();
    saver.start(session.display_name());
    ASSERT_TRUE(starts_animating(session, saver));
    ASSERT_TRUE(still_moving_after([&] { return session.screenshot(); }, saver, started, past_the_start_bound));
    EXPECT_TRUE(saver_animates(session, saver));
    session.key_down(XK_space);
    EXPECT_EQ(saver.wait_for_exit(1s), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

TEST(LongRunTest, InAHostsWindowItKeepsTheGlobeMovingPast11SecondsAndTheHostEndsIt) {
    XSession session;
    const Window host = session.open_child_window(DefaultRootWindow(session.display()), 0, 0, 800, 600, Rgb8{});
    SaverProcess saver;
    std::filesystem::copy_file(WIREGLOBE_DATA_FILE, saver.folder() / "data.dat");
    const auto started = std::chrono::steady_clock::now();
    saver.start(session.display_name(), {{"--root"}, {"XSCREENSAVER_WINDOW=" + hex_id(host)}});
    ASSERT_TRUE(still_moving_after([&] { return session.screenshot_of(host); }, saver, started, past_the_start_bound));
    const WindowGlobe globe = look_at_globe(session, host, preview_scale(session, 800, 600));
    EXPECT_TRUE(shows_globe(globe, preview_scale(session, 800, 600))) << "grey " << globe.census.grey;
    saver.send_signal(SIGTERM);
    EXPECT_EQ(saver.wait_for_exit(1s), (ExitStatus{false, SIGTERM}));
    EXPECT_EQ(saver.standard_error(), "");
}

}  // namespace
}  // namespace wireglobe::e2e
