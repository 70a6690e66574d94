// The saver on two compositors that treat its window their own way:
// mutter nested on a private Xvfb at scale 2, and cage, which maximises.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/common/screenshot.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/compositor_session.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/wayland/wayland_checks.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// --- mutter, nested on a private Xvfb ---

// mutter 43 in its default layout mode at a whole scale says its logical
// size is the mode and configures the full-screen window at the mode over
// the scale: 960 x 540 for 1920 x 1080 at 2, and 682 x 384 for an odd
// 1365 x 768, whose density 1365 / 682 (2.0015) is 2 once snapped. Drawn at
// the whole scale the picture is the three colours only; drawn at the
// density as told, mutter shrinks it a little and blends every line. Its
// screen is the nested window on the Xvfb root, at the root's corner.
struct MutterCase {
    std::string name;
    int width, height;  // the mode
};
void PrintTo(const MutterCase& mutter_case, std::ostream* out) { *out << mutter_case.name; }

class WaylandMutterTest : public ::testing::TestWithParam<MutterCase> {};

TEST_P(WaylandMutterTest, AtScale2TheGlobeIsDrawnInTheOutputsDevicePixelsInTheThreeColoursOnly) {
    const MutterCase& mutter = GetParam();
    // The session puts the pointer over mutter's output before the saver
    // starts, as on a desk: else mutter draws its cursor in the corner.
    CompositorSession session({CompositorKind::mutter, mutter.width, mutter.height, 2});
    const std::filesystem::path folder = session.saver_folder();
    ChildProcess saver;
    session.start_client(saver, {(folder / "wireglobe").string()}, folder);
    // At a whole scale 2 the buffer is 2 x 682 wide: the mode's last column
    // is mutter's own.
    const int width = mutter.width / 2 * 2;
    const int height = mutter.height / 2 * 2;
    Census census;
    const bool crisp = wait_until(
        [&] {
            const Screenshot shot = session.screenshot().crop(0, 0, width, height);
            census = count_colours(shot, globe_centre(shot, 7.5));
            return !saver.running() || (census.grey > 2000 && census.white > 500 && census.other == 0);
        },
        start_deadline);
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    EXPECT_TRUE(crisp) << "not only black, (55, 55, 55) and (255, 255, 255): grey " << census.grey << ", white "
                       << census.white << ", other " << census.other;
    // The globe's outline lies 698 device pixels from its centre, past the screen's edges.
    EXPECT_GT(census.farthest, mutter.height / 2.0);
    saver.send_signal(SIGTERM);
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), (ExitStatus{false, SIGTERM}));
    EXPECT_EQ(saver.standard_error(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, WaylandMutterTest,
                         ::testing::Values(MutterCase{"FullHd", 1920, 1080}, MutterCase{"OddMode", 1365, 768}),
                         [](const ::testing::TestParamInfo<MutterCase>& param_info) { return param_info.param.name; });

// --- cage, which maximises and never says full screen ---

// cage 0.1.4 configures its window with no size first and, once it shows
// something, maximised at the output's size, never full screen. The picture
// is drawn from the first configure that gives a size, full screen or not:
// no wait for a full-screen state that never comes. Here it takes tens of
// milliseconds; the bound leaves room for a loaded machine and a sanitizer
// build, yet fails a saver that waits out its 5 s for full screen.
TEST(WaylandCageTest, MaximisedAndNeverFullScreenItShowsTheGlobeAtOnce) {
    CompositorSession cage({CompositorKind::cage});
    const std::filesystem::path folder = cage.saver_folder();
    write_data_file(folder / "data.dat", sample_coastline());
    ASSERT_EQ(lit_area(cage.screenshot()).any, false) << "cage shows something before the saver";
    const auto started_at = std::chrono::steady_clock::now();
    ChildProcess saver;
    cage.start_client(saver, {(folder / "wireglobe").string()}, folder);
    Screenshot shot;
    Census census;
    const bool shown = wait_until(
        [&] {
            shot = cage.screenshot();
            census = count_colours(shot, globe_centre(shot, 15.0));
            return !saver.running() || (census.grey > 200 && census.white > 50);
        },
        10s);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_at).count();
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    ASSERT_TRUE(shown) << "no globe within 10 s: grey " << census.grey << ", white " << census.white;
    std::printf("the globe on cage's screen %.0f ms after the saver started\n", took * 1000);
    EXPECT_LT(took, 2.5) << "the first picture came " << took << " s after the start";
    EXPECT_EQ(census.other, 0);
    EXPECT_LT(census.farthest, 356);
    // cage has no virtual keyboard or pointer: a signal ends it.
    saver.send_signal(SIGTERM);
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), (ExitStatus{false, SIGTERM}));
    EXPECT_EQ(saver.standard_error(), "");
}

}  // namespace
}  // namespace wireglobe::e2e
