// The X11 back end drawing in memory shared with the server against the same
// back end drawing through the server: the same calls (real frames of the
// shipped data.dat, text, clears, a new background, widths 1 to 5, far
// lines, a screen that grows), and the window's pixels read back after each
// repaint. And the saver on a server without MIT-SHM, as a remote display
// looks to it.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/coastline_file.h"
#include "model/coastline_points.h"
#include "model/graticule_points.h"
#include "motion/spin.h"
#include "motion/tilt.h"
#include "platform/x11/x11_platform.h"
#include "render/coastline_drawing.h"
#include "render/graticule_drawing.h"
#include "render/projection.h"
#include "scene/scene.h"
#include "tests/e2e/saver_process.h"
#include "tests/e2e/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// 1440 twips to the inch over 96 pixels gives 15.
constexpr float twips = 15.0f;  // a pixel at 96 dpi

// The largest size has to cover the set_screen_size call in run_calls, which grows the screen to
// 2560 by 1440 while the window is up.
ScreenSetup growing_screen(bool shared_memory) {
    ScreenSetup setup = single_full_hd_screen();
    setup.largest_width = 2560;
    setup.largest_height = 1440;
    setup.shared_memory = shared_memory;
    return setup;
}

// Lines that test the rounding and the cut of far ends, in every width.
void draw_edge_lines(DrawingSurface& surface) {
    const float infinity = std::numeric_limits<float>::infinity();
    for (int width = 1; width <= 5; ++width) {
        surface.set_line_width(width);
        // Each width has its own colour and its own y: width 3 draws in {255, 120, 7} from y = 60
        // pixels, or 900 twips. Five widths keep the green at 200 or less, within a byte.
        surface.set_foreground_colour({255, 40 * width, 7});
        const float y = static_cast<float>(20 * width) * twips;
        // The two ends lie just below and exactly on a half pixel, so the rounding rule decides
        // which columns are lit.
        surface.draw_line(14.47f * twips, y, 14.5f * twips, y + 30 * twips);
        // Left of zero, cutting off the fraction and rounding to nearest part ways: -0.7 gives 0
        // by the first and -1 by the second.
        surface.draw_line(-0.7f * twips, y, -0.5f * twips, y + 30 * twips);
        surface.draw_line(-1e30f, y + 5 * twips, 1e30f, y + 7 * twips);
        surface.draw_line(-infinity, y + 9 * twips, infinity, y + 9 * twips);
        surface.draw_line(0, 0, infinity, infinity);
        // The far end is -1e20 pixels, so large that a float difference between the ends loses the
        // near end altogether.
        surface.draw_line(-1.5e21f, -1.5e21f, 500 * twips, y + 600 * twips);
        // This end is 40960 pixels out, beyond the 32767 that a 16-bit X coordinate holds, so it
        // can't be sent as it is. Clamping x and y separately would change the slope.
        surface.draw_line(960 * twips, 540 * twips, 40960 * twips, y + 40540 * twips);
        // Comparisons with NaN are false, so a range check may let this end through where it would
        // stop infinity.
        surface.draw_line(std::numeric_limits<float>::quiet_NaN(), 3 * twips, 300 * twips, 300 * twips);
        surface.draw_line(1919.5f * twips, 1079.49f * twips, 1800.25f * twips, 1000.5f * twips);
        surface.draw_line(2500 * twips, 1400 * twips, 1700 * twips, 900 * twips);  // past the edge until it grows
    }
}

// One run of the same calls; the window's pixels after each repaint.
std::vector<Screenshot> run_calls(const ScreenSetup& setup, X11Drawing drawing, bool shared_memory_expected) {
    XSession session(setup);
    // The platform is given no display name, so the variable must be set before it is constructed.
    setenv("DISPLAY", session.display_name().c_str(), 1);
    X11Platform platform(drawing);
    // Without this check a fallback to the server's drawing would be compared with itself and
    // pass.
    EXPECT_EQ(platform.draws_in_shared_memory(), shared_memory_expected);
    DrawingSurface& surface = platform.surface();
    std::vector<Screenshot> shots;
    auto repaint_and_read = [&] {
        platform.process_events();
        platform.sync();
        platform.process_events();  // an Expose or a new screen size that came meanwhile
        platform.sync();
        shots.push_back(session.screenshot());
    };

    Scene s;
    read_coastline_file(s.dat, WIREGLOBE_DATA_FILE);
    s.pi = 3.14159265;
    s.dir = 1;
    build_graticule_points(s);
    build_coastline_points(s);
    surface.set_background_colour({0, 0, 0});
    s.sw = platform.screen_width_twips();
    s.sh = platform.screen_height_twips();
    platform.show_cursor(false);
    set_view(s);
    surface.set_foreground_colour({255, 255, 255});
    platform.show_window();
    repaint_and_read();

    for (int n = 1; n <= 240; ++n) {
        // A fixed step instead of a clock gives both runs the same frames.
        s.a = 1.0 / 20.0;
        spin_model(s);
        tilt_model(s);
        surface.clear();
        draw_graticule(s, surface);
        draw_coastlines(s, surface);
        if (n % 40 == 0) {
            surface.set_foreground_colour({200, 220, 255});
            surface.write_text("frame " + std::to_string(n) + ": a line of text, then another");
            // The \xe9 bytes lie outside ASCII, as é does in Latin-1.
            surface.write_text("\xe9t\xe9 0123456789 {}[]|~");
        }
        if (n == 80) draw_edge_lines(surface);
        // The background changes after the frame is drawn and before it is read back as shot 6.
        if (n == 120) surface.set_background_colour({0, 0, 90});
        if (n == 160) {
            draw_edge_lines(surface);
            // The screen grows with a finished frame already drawn, and the platform can learn of
            // it only in the repaint below.
            session.set_screen_size(2560, 1440);
        }
        if (n == 200) surface.set_background_colour({0, 0, 0});
        // Undoes the colour left by the text or the edge lines before the next frame.
        surface.set_foreground_colour({255, 255, 255});
        if (n % 20 == 0) repaint_and_read();
    }
    return shots;
}

// Shots of different size count as one more than all the pixels of a, and first stays empty.
// Otherwise first is the topmost difference, and the leftmost in its row.
long differing_pixels(const Screenshot& a, const Screenshot& b, std::string& first) {
    if (a.width != b.width || a.height != b.height) return static_cast<long>(a.width) * a.height + 1;
    long differing = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (a.at(x, y) == b.at(x, y)) continue;
            if (differing++ == 0) first = std::to_string(x) + "," + std::to_string(y);
        }
    return differing;
}

long lit_pixels(const Screenshot& shot) {
    long lit = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) lit += shot.at(x, y).is_black() ? 0 : 1;
    return lit;
}

// The last field is the expected outcome, not a setting: run_calls checks it against the platform.
struct DrawingCase {
    std::string name;
    bool server_has_shared_memory;
    X11Drawing drawing;
    bool draws_in_shared_memory;
};
// GoogleTest finds this by argument lookup; without it a failing case would be printed as raw
// bytes.
void PrintTo(const DrawingCase& c, std::ostream* out) { *out << c.name; }

class SharedMemorySurfaceTest : public ::testing::TestWithParam<DrawingCase> {};

TEST_P(SharedMemorySurfaceTest, WindowShowsThePixelsOfTheServersOwnDrawing) {
    const std::vector<Screenshot> expected =
        run_calls(growing_screen(true), X11Drawing::by_the_server, false);
    const DrawingCase& c = GetParam();
    const std::vector<Screenshot> got = run_calls(growing_screen(c.server_has_shared_memory), c.drawing,
                                                  c.draws_in_shared_memory);
    ASSERT_EQ(got.size(), expected.size());
    // If the screen grew in neither run, the sizes would still agree and the comparison would miss
    // it.
    ASSERT_EQ(expected.back().width, 2560) << "the screen should have grown";
    for (std::size_t i = 0; i < got.size(); ++i) {
        std::string first;
        const long differing = differing_pixels(expected[i], got[i], first);
        std::printf("repaint %zu: %dx%d, %ld pixels lit, %ld differ\n", i, got[i].width, got[i].height,
                    lit_pixels(expected[i]), differing);
        EXPECT_EQ(differing, 0) << "repaint " << i << ", first at " << first;
    }
    // Shot 3 is frame 60: black background, no text, and no edge lines yet, so the lit pixels are
    // the globe's own.
    EXPECT_GT(lit_pixels(expected[3]), 10000) << "a whole globe";
}

INSTANTIATE_TEST_SUITE_P(
    Drawing, SharedMemorySurfaceTest,
    ::testing::Values(DrawingCase{"SharedMemory", true, X11Drawing::in_shared_memory_where_possible, true},
                      DrawingCase{"ServerWithoutSharedMemory", false, X11Drawing::in_shared_memory_where_possible,
                                  false}),
    [](const ::testing::TestParamInfo<DrawingCase>& param_info) { return param_info.param.name; });

// The real saver where the server has no MIT-SHM: the globe, then a key ends
// it, quietly.
TEST(WithoutSharedMemory, SaverDrawsTheGlobeAndEndsOnAKey) {
    XSession session(growing_screen(false));
    SaverProcess saver;
    std::filesystem::copy_file(WIREGLOBE_DATA_FILE, saver.folder() / "data.dat");
    saver.start(session.display_name());
    long grey = 0;
    long white = 0;
    // An exit of the saver also ends the wait, so a crash doesn't use up the 20 seconds; the check
    // after it tells the two apart. The counts live outside the lambda for the failure message and
    // restart with each shot.
    ASSERT_TRUE(wait_until(
        [&] {
            const Screenshot shot = session.screenshot();
            grey = 0;
            white = 0;
            for (int y = 0; y < shot.height; ++y)
                for (int x = 0; x < shot.width; ++x) {
                    grey += shot.at(x, y) == Rgb8{55, 55, 55} ? 1 : 0;
                    white += shot.at(x, y) == Rgb8{255, 255, 255} ? 1 : 0;
                }
            return !saver.running() || (grey > 2000 && white > 500);
        },
        20s))
        << "grey " << grey << ", white " << white;
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    session.key_down(XK_a);
    session.key_up(XK_a);
    EXPECT_EQ(saver.wait_for_exit(5s), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

}  // namespace
}  // namespace wireglobe::e2e
