// The saver on weston, a second compositor: a signal ends it, weston's end
// ends it with one line, and each frame on weston's screen is the picture
// its calls draw.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/compositor_session.h"
#include "tests/e2e/wayland/frames_on_screen.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/wayland/wayland_checks.h"
#include "tests/e2e/wayland/weston_fixture.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// --- weston, a second compositor ---
TEST_F(WestonTest, RunsUntilASignalEndsIt) {
    start_saver();
    ASSERT_TRUE(keeps_running());
    saver_.send_signal(SIGTERM);
    EXPECT_EQ(saver_.wait_for_exit(exit_deadline), (ExitStatus{false, SIGTERM}));
    EXPECT_EQ(saver_.standard_error(), "");
    EXPECT_EQ(saver_lock_files(runtime_dir_), std::vector<std::string>{}) << "the lock file stayed behind";
}

TEST_F(WestonTest, EndsWithOneLineWhenWestonGoes) {
    start_saver();
    ASSERT_TRUE(keeps_running());
    weston_.kill_now();
    EXPECT_EQ(saver_.wait_for_exit(exit_deadline), exited_with(1));
    expect_one_line(saver_.standard_error(), "lost the connection to the Wayland compositor wireglobe-weston");
    EXPECT_EQ(saver_lock_files(runtime_dir_), std::vector<std::string>{}) << "the lock file stayed behind";
}

// weston's headless back end with the pixman renderer repaints only what a
// commit damages, and its screenshooter (weston --debug) reads the whole
// output back: a frame whose damage leaves out what the frame before drew
// shows that frame's lines, and a pixel's unused byte of 0 comes out black.
TEST(WestonDamageTest, EachFrameOnScreenIsThePictureItsCallsDrawWithNothingOfAnOlderFrame) {
    CompositorSession weston({CompositorKind::weston, 1280, 800, 1});
    const std::filesystem::path folder = weston.make_user_folder("frames");
    const std::filesystem::path probe = folder / "frames-probe";
    std::filesystem::copy_file(WIREGLOBE_FRAMES_PROBE, probe);
    ChildProcess process;
    weston.start_client(process, {probe.string()}, folder);
    expect_each_frame_as_drawn(process, folder, [&] { return weston.screenshot(); });
}

}  // namespace
}  // namespace wireglobe::e2e
