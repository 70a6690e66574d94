// The saver's picture under a private headless sway: the globe at each
// output's density on grim's screenshots, each repaint one commit of the
// changed box after the frame callback, and the back end's waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/screenshot.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/commit_log.h"
#include "tests/e2e/wayland/frames_on_screen.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/wayland/wayland_checks.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// --- the picture ---

// One output, and the picture on its screenshot in device pixels. The
// globe's outline is 0.52 rad from the centre's direction, about 349 pixels
// at 96 dpi: `density` times that at density x 96 dpi, drawn one device
// pixel wide, so its lines hang together as well at any scale.
struct GlobeCase {
    std::string name;
    SwayOutput output;
    int width;  // the screenshot's device pixels
    int height;
    double density;  // device pixels a logical pixel
};
void PrintTo(const GlobeCase& globe_case, std::ostream* out) { *out << globe_case.name; }

class WaylandGlobeTest : public ::testing::TestWithParam<GlobeCase> {};

TEST_P(WaylandGlobeTest, FullScreenForm1WithAGreyAndWhiteDiscBelowTheCentreThatMovesAtTheOutputsDensity) {
    const GlobeCase& globe = GetParam();
    SwaySetup setup;
    setup.name = globe.name;
    setup.outputs = {globe.output};
    SwaySession session(setup);
    WaylandSaver saver(session);
    saver.copy_shipped_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    const double twips_per_pixel = 15.0 / globe.density;
    Screenshot shot;
    Census census;
    ASSERT_TRUE(shows_globe(session, saver, twips_per_pixel, shot, census, "HEADLESS-1"));
    ASSERT_EQ(shot.width, globe.width) << "grim gives the output's device pixels";
    ASSERT_EQ(shot.height, globe.height);
    EXPECT_LT(census.farthest, 356 * globe.density);
    EXPECT_GT(census.farthest, 330 * globe.density);
    const LitArea lit = lit_area(shot);
    EXPECT_GT(lit.right - lit.left, 600 * globe.density) << "the graticule spans most of the disc";
    EXPECT_NEAR((lit.left + lit.right) / 2.0, globe.width / 2.0, 12 * globe.density);
    EXPECT_NEAR((lit.top + lit.bottom) / 2.0, globe_centre(shot, twips_per_pixel).y, 12 * globe.density);
    // Whole, the graticule and the coasts across it are one piece, with
    // 100 to 150 islands; shrunk by the compositor, 1,900 dashes.
    const Pieces pieces = connected_pieces(shot);
    std::printf("%s: farthest lit pixel %.1f from the centre, %ld pieces, the largest %ld of %ld pixels\n",
                globe.name.c_str(), census.farthest, pieces.count, pieces.largest, census.grey + census.white);
    EXPECT_LT(pieces.count, 300);
    EXPECT_GT(pieces.largest, (census.grey + census.white) / 2) << "the lines fall apart";
    EXPECT_TRUE(wait_until([&] { return !(session.screenshot("HEADLESS-1") == shot); }, 5s))
        << "the picture stands still";
    EXPECT_EQ(saver.standard_error(), "");
}

// The turned output's mode is 1920x1080 and its full-screen size 1080x1920:
// the picture must take the latter, which sway tells only once the window
// shows. At scale 1.5 sway's wl_output says 2; only xdg-output's logical
// size tells the real density.
INSTANTIATE_TEST_SUITE_P(Outputs, WaylandGlobeTest,
                         ::testing::Values(GlobeCase{"Scale1", SwayOutput{1920, 1080, 1}, 1920, 1080, 1.0},
                                           GlobeCase{"Scale2", SwayOutput{3840, 2160, 2}, 3840, 2160, 2.0},
                                           GlobeCase{"Scale1_5", SwayOutput{1920, 1080, 1.5}, 1920, 1080, 1.5},
                                           GlobeCase{"Turned", SwayOutput{1920, 1080, 1, 90}, 1080, 1920, 1.0}),
                         [](const ::testing::TestParamInfo<GlobeCase>& param_info) { return param_info.param.name; });

// The headless output refreshes 60 times a second (its timer counts whole
// milliseconds: 16 ms, 62.5 a second).
constexpr double refresh_per_second = 60.0;

TEST(WaylandRepaintTest, EachRepaintIsOneCommitOfTheChangedBoxAfterTheFrameCallbackAtMostOnceARefresh) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.copy_shipped_data_file();
    saver.start({"WAYLAND_DEBUG=1"});
    ASSERT_TRUE(starts_animating(session, saver));
    Screenshot shot;
    Census census;
    ASSERT_TRUE(shows_globe(session, saver, 15.0, shot, census));
    EXPECT_TRUE(wait_until([&] { return !(session.screenshot() == shot); }, 5s)) << "the picture stands still";
    std::this_thread::sleep_for(3s);  // commits enough to tell their rate and their boxes
    session.press_key();
    ASSERT_EQ(saver.wait_for_exit(5s), exited_with(0));

    std::vector<Commit> commits = commits_in(saver.standard_error());
    std::erase_if(commits, [](const Commit& commit) { return commit.attaches == 0; });  // configure acks
    ASSERT_GE(commits.size(), 3u) << "black, the first picture and at least one that moved";
    std::set<std::string> buffers;  // the picture's, after the first all-black one
    int early = 0;
    for (const Commit& commit : commits) {
        EXPECT_EQ(commit.surface, commits.front().surface) << "one window, one picture";
        EXPECT_EQ(commit.attaches, 1);
        EXPECT_EQ(commit.damages, 1);
        EXPECT_TRUE(commit.buffer_was_free)
            << "wl_buffer@" << commit.buffer << " was attached again before its release";
        if (&commit == &commits.front()) continue;
        buffers.insert(commit.buffer);
        EXPECT_EQ(commit.frame_requests, 1) << "a picture committed without asking for a frame callback";
        if (!commit.callback_before_came) ++early;
    }
    EXPECT_EQ(early, 0) << "pictures committed before the compositor asked for the next";
    constexpr double clock_wraps_ms = 4294967.296;  // 2^32 microseconds
    const double span_ms = std::fmod(commits.back().at_ms - commits[1].at_ms + clock_wraps_ms, clock_wraps_ms);
    ASSERT_GT(span_ms, 1000.0) << "the commits span less than a second";
    const double per_second = static_cast<double>(commits.size() - 2) * 1000.0 / span_ms;
    std::printf("%zu commits into %zu buffers, %.1f a second; the last: %d x %d pixels damaged\n", commits.size(),
                buffers.size(), per_second, commits.back().width, commits.back().height);
    EXPECT_LE(per_second, refresh_per_second * 1.05) << "more pictures than the output shows";
    EXPECT_GE(buffers.size(), 2u) << "the compositor holds a buffer until the next commit";
    EXPECT_LE(buffers.size(), 3u);
    // The first two show the whole screen, black and then the picture, and
    // the picture's whole damage is said again by the 60 commits after it (a
    // compositor may repaint its own frames from only its last commits'
    // damage); then the frames change only the globe's 700-pixel disc,
    // widened by the widest line.
    constexpr std::size_t whole_commits = 2 + 60;
    ASSERT_GT(commits.size(), whole_commits + 20) << "too few commits to see the frames' boxes";
    for (std::size_t i = 0; i < whole_commits; ++i) {
        EXPECT_EQ(commits[i].width, 1920) << "commit " << i;
        EXPECT_EQ(commits[i].height, 1080) << "commit " << i;
    }
    for (std::size_t i = whole_commits; i < commits.size(); ++i) {
        EXPECT_LE(commits[i].width, 720) << "commit " << i;
        EXPECT_LE(commits[i].height, 720) << "commit " << i;
    }
}

// The back end draws each frame into whichever buffer the compositor gave
// back, which holds a frame from before: nothing of an older frame may show,
// after a frame drawn on top of the last and after a change of background.
// sway shows whole buffers, so this holds the buffers' pixels; weston's
// test below holds the damage.
TEST(WaylandRepaintTest, EachFrameOnScreenIsThePictureItsCallsDrawWithNothingOfAnOlderFrame) {
    SwaySession session;
    const std::filesystem::path folder = session.make_user_folder("frames");
    const std::filesystem::path probe = folder / "frames-probe";
    std::filesystem::copy_file(WIREGLOBE_FRAMES_PROBE, probe);
    ChildProcess process;
    process.start(session.user(), {probe.string()}, session.client_environment(), folder, "probe");
    expect_each_frame_as_drawn(process, folder, [&] { return session.screenshot(); });
}

TEST(WaylandWaitTest, AQuietWaitLastsAsAskedAndAKeyEndsOneAtOnce) {
    SwaySession session;
    const std::filesystem::path folder = session.make_user_folder("probe");
    const std::filesystem::path probe = folder / "wait-probe";
    std::filesystem::copy_file(WIREGLOBE_WAIT_PROBE, probe);
    ChildProcess process;
    process.start(session.user(), {probe.string()}, session.client_environment(), folder, "probe");
    ASSERT_TRUE(wait_until([&] { return !process.running() || contains(process.standard_output(), "ready\n"); }, 30s))
        << process.standard_output();
    ASSERT_TRUE(process.running()) << process.standard_error();
    session.press_key();
    ASSERT_EQ(process.wait_for_exit(5s), exited_with(0)) << process.standard_error() << process.standard_output();

    std::istringstream lines(process.standard_output());
    std::string kind;
    int quiet_waits = 0;
    double longest_overshoot = 0;
    double input_took = -1;
    while (lines >> kind) {
        if (kind == "quiet") {
            double asked = 0;
            double took = 0;
            lines >> asked >> took;
            ++quiet_waits;
            longest_overshoot = std::max(longest_overshoot, took - asked);
            EXPECT_GE(took, asked) << "a wait of " << asked << " s with nothing to report ended early";
            EXPECT_LT(took, asked + 1.0) << "a wait of " << asked << " s went on";
        } else if (kind == "input") {
            lines >> input_took;
        }
    }
    std::printf("quiet waits at most %.3f ms longer than asked; a key ended a 10 s wait after %.3f s\n",
                longest_overshoot * 1000, input_took);
    EXPECT_EQ(quiet_waits, 20);
    EXPECT_GE(input_took, 0.0);
    EXPECT_LT(input_took, 5.0) << "a wait of 10 s went on after a key";
}

// The frame callbacks that came, in WAYLAND_DEBUG's log (a round trip's
// callback is not one).
long frame_callbacks_come(const std::string& log) {
    std::set<std::string> asked;
    long come = 0;
    std::istringstream lines(log);
    std::string line;
    char surface[64];
    char callback[64];
    while (std::getline(lines, line)) {
        const std::size_t at = line.find("] ");
        if (at == std::string::npos) continue;
        const char* text = line.c_str() + at + 2;
        if (std::sscanf(text, " -> wl_surface@%63[0-9].frame(new id wl_callback@%63[0-9]", surface, callback) == 2)
            asked.insert(callback);
        else if (std::sscanf(text, "wl_callback@%63[0-9].done(", callback) == 1 && asked.erase(callback) != 0)
            ++come;
    }
    return come;
}

// On an output that refreshes five times a second the compositor asks for
// five pictures a second, and the frame loop goes on at its own pace in
// between: its frames are not held back to the refresh, which would slow the
// spin to the refresh rate (motion is counted per frame).
TEST(WaylandWaitTest, FramesGoOnBetweenTheRefreshesOfASlowOutput) {
    SwaySession session(SwaySetup{"1920x1080@5Hz", {SwayOutput{1920, 1080, 1, 0, 5}}});
    const std::filesystem::path folder = session.make_user_folder("pace");
    const std::filesystem::path probe = folder / "pace-probe";
    std::filesystem::copy_file(WIREGLOBE_PACE_PROBE, probe);
    ChildProcess process;
    process.start(session.user(), {probe.string()}, with_environment(session.client_environment(), {"WAYLAND_DEBUG=1"}),
                  folder, "probe");
    ASSERT_EQ(process.wait_for_exit(30s), exited_with(0)) << process.standard_error().substr(0, 2000);
    int frames = 0;
    ASSERT_EQ(std::sscanf(process.standard_output().c_str(), "frames %d", &frames), 1) << process.standard_output();
    const long callbacks = frame_callbacks_come(process.standard_error());
    std::printf("2 s at 5 Hz: %d frames, %ld frame callbacks\n", frames, callbacks);
    EXPECT_GE(callbacks, 3) << "the output did not refresh";
    EXPECT_LE(callbacks, 15) << "the output refreshed faster than asked";
    EXPECT_GE(frames, 3 * callbacks) << "the frames waited for the compositor's refreshes";
}

}  // namespace
}  // namespace wireglobe::e2e
