// The Wayland back end's one density rule, on what each compositor tells of a
// full-screen window and its output (as they were seen on Debian 12): the
// buffer always has the output's device pixels for the configured size.

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

#include "platform/wayland/window_density.h"

namespace wireglobe::wayland {
namespace {

struct DensityCase {
    std::string name;
    WindowFacts facts;
    double density;
    int width, height, buffer_scale;
    int viewport_width, viewport_height;  // 0 where the buffer scale shows it
};
void PrintTo(const DensityCase& density_case, std::ostream* out) { *out << density_case.name; }

WindowFacts full_screen(int output_width, int output_height, int whole_scale, int width, int height) {
    WindowFacts facts;
    facts.output_width = output_width;
    facts.output_height = output_height;
    facts.whole_scale = whole_scale;
    facts.window_width = width;
    facts.window_height = height;
    facts.full_screen = true;
    facts.viewport = true;
    return facts;
}
WindowFacts with_preferred(WindowFacts facts, int preferred_120ths) {
    facts.preferred_scale_120ths = preferred_120ths;
    return facts;
}
WindowFacts not_full_screen(WindowFacts facts) {
    facts.full_screen = false;
    return facts;
}
WindowFacts without_viewport(WindowFacts facts) {
    facts.viewport = false;
    return facts;
}

class WindowDensityTest : public ::testing::TestWithParam<DensityCase> {};

TEST_P(WindowDensityTest, TheBufferHasTheOutputsDevicePixelsForTheConfiguredSize) {
    const DensityCase& want = GetParam();
    const WindowPixels got = window_pixels(want.facts);
    EXPECT_DOUBLE_EQ(got.density, want.density);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_EQ(got.buffer_scale, want.buffer_scale);
    EXPECT_EQ(got.viewport_width, want.viewport_width);
    EXPECT_EQ(got.viewport_height, want.viewport_height);
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, WindowDensityTest,
    ::testing::Values(
        DensityCase{"Scale1", full_screen(1920, 1080, 1, 1920, 1080), 1, 1920, 1080, 1, 0, 0},
        // sway 1.7 at 1.5: wl_output says 2, the configure the logical 1280x720.
        DensityCase{"Sway1_5", full_screen(1920, 1080, 2, 1280, 720), 1.5, 1920, 1080, 1, 1280, 720},
        // mutter 43 at 2: its xdg-output logical size is the mode, the configure 960x540.
        DensityCase{"MutterScale2", full_screen(1920, 1080, 2, 960, 540), 2, 1920, 1080, 2, 0, 0},
        // kwin 5.27 says 180/120 through fractional-scale.
        DensityCase{"KwinFractional1_5", with_preferred(full_screen(1920, 1080, 2, 1280, 720), 180), 1.5, 1920, 1080, 1,
                    1280, 720},
        DensityCase{"KwinPreferredOverWholeScale", with_preferred(full_screen(3840, 2160, 1, 1920, 1080), 240), 2, 3840,
                    2160, 2, 0, 0},
        // cage maximises at the output's size: the whole scale, whatever the size.
        DensityCase{"CageMaximised", not_full_screen(full_screen(1280, 720, 1, 1280, 720)), 1, 1280, 720, 1, 0, 0},
        DensityCase{"MaximisedBesideAPanel", not_full_screen(full_screen(3840, 2160, 2, 1800, 1000)), 2, 3600, 2000, 2,
                    0, 0},
        // A compositor that rounded an odd mode's logical size: 1365 / 683 is 1.9985.
        DensityCase{"NearWholeBelow", full_screen(1365, 768, 2, 683, 384), 2, 1366, 768, 2, 0, 0},
        // 3839 / 1920 is 1.99948.
        DensityCase{"NearWholeAbove", full_screen(3839, 2160, 2, 1920, 1080), 2, 3840, 2160, 2, 0, 0},
        // 3839 / 1919 is one device pixel off across the window exactly, which the division makes a hair more.
        DensityCase{"NearWholeOnTheEdge", full_screen(3839, 2160, 2, 1919, 1080), 2, 3838, 2160, 2, 0, 0},
        // A compositor that says nonsense: never more device pixels than the output has, nor a size that wraps.
        DensityCase{"AbsurdPreferredScale", with_preferred(full_screen(1920, 1080, 1, 1920, 1080), INT_MAX), 1, 1920,
                    1080, 1, 0, 0},
        DensityCase{"AbsurdPreferredScaleBeforeASize", with_preferred(full_screen(3840, 2160, 1, 0, 0), INT_MAX), 8,
                    3840, 2160, 8, 0, 0},
        DensityCase{"AbsurdWholeScale", full_screen(1920, 1080, INT_MAX, 0, 0), 8, 1920, 1080, 8, 0, 0},
        DensityCase{"AbsurdConfigureSize", not_full_screen(full_screen(1920, 1080, 2, INT_MAX, INT_MAX)), 1, INT_MAX,
                    INT_MAX, 1, 0, 0},
        // 1920 / 959 is 2.0021: two device pixels off across the window, a real fraction.
        DensityCase{"FractionNotSnapped", full_screen(1920, 1080, 2, 959, 540), 1920.0 / 959, 1920, 1081, 1, 959, 540},
        // sway may say full screen at the size the window had before, on a turned output.
        DensityCase{"FullScreenAtTheOldSize", full_screen(1080, 1920, 1, 1920, 1080), 1, 1920, 1080, 1, 0, 0},
        DensityCase{"NoSizeYet", full_screen(3840, 2160, 2, 0, 0), 2, 3840, 2160, 2, 0, 0},
        // Without a viewport a fraction cannot be shown: the whole scale, which the compositor shrinks.
        DensityCase{"Fraction_WithoutViewport", without_viewport(full_screen(1920, 1080, 2, 1280, 720)), 2, 2560, 1440,
                    2, 0, 0}),
    [](const ::testing::TestParamInfo<DensityCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe::wayland
