// Outputs under the saver: two of them, one added, the picture's one
// unplugged, and the output's scale changed while it runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "raster/picture.h"
#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/common/screenshot.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/wayland/wayland_checks.h"
#include "tests/e2e/wayland/wayland_frames.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// --- outputs ---

SwaySetup two_outputs() {
    SwaySetup setup;
    setup.name = "TwoOutputs";
    setup.outputs = {SwayOutput{}, SwayOutput{}};
    return setup;
}

bool all_black(const Screenshot& shot) { return !lit_area(shot).any; }

TEST(WaylandOutputsTest, TwoOutputsShowOneGlobeAndOneBlackScreen) {
    SwaySession session(two_outputs());
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver, 2));
    // Until the compositor shows the black window, its output shows the desktop.
    Screenshot left;
    Screenshot right;
    auto globe_on = [](const Screenshot& shot) {
        const Census census = count_colours(shot, globe_centre(shot, 15.0));
        return census.grey > 200 && census.white > 50;
    };
    ASSERT_TRUE(wait_until(
        [&] {
            left = session.screenshot("HEADLESS-1");
            right = session.screenshot("HEADLESS-2");
            return (globe_on(left) && all_black(right)) || (globe_on(right) && all_black(left));
        },
        start_deadline))
        << "left " << (all_black(left) ? "black" : "lit") << ", right " << (all_black(right) ? "black" : "lit");
    const Screenshot& globe = all_black(left) ? right : left;
    const Census census = count_colours(globe, globe_centre(globe, 15.0));
    EXPECT_EQ(census.other, 0);
    EXPECT_LT(census.farthest, 356);
}

TEST(WaylandOutputsTest, AnOutputAddedGetsABlackWindow) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    session.swaymsg({"create_output"});
    ASSERT_TRUE(starts_animating(session, saver, 2)) << "no window on the new output";
    Screenshot added;
    EXPECT_TRUE(wait_until([&] { return all_black(added = session.screenshot("HEADLESS-2")); }, 5s))
        << "the new output is not black: " << added.width << " x " << added.height << ", first pixel "
        << ::testing::PrintToString(added.at(0, 0)) << ", centre "
        << ::testing::PrintToString(added.at(added.width / 2, added.height / 2))
        << ::testing::PrintToString(session.views_of(saver.process().pid()));
    EXPECT_EQ(saver.standard_error(), "");
}

// An output unplugged: a sway nested in the headless one, whose output
// windows can be closed. The globe moves to the output left, in front of
// whatever workspace sway moved there.
TEST(WaylandOutputsTest, ThePicturesOutputUnpluggedMovesTheGlobeToTheOutputLeft) {
    SwaySession host;
    SwaySetup setup;
    setup.name = "NestedTwoOutputs";
    setup.outputs = {SwayOutput{1280, 720}, SwayOutput{1280, 720}};
    setup.host = &host;
    SwaySession session(setup);
    WaylandSaver saver(session);
    saver.copy_shipped_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver, 2));
    auto globe_on = [&](const std::string& output) {
        const Screenshot shot = session.screenshot(output);
        const Census census = count_colours(shot, globe_centre(shot, 15.0));
        return census.grey > 2000 && census.white > 500;
    };
    std::string pictured;
    ASSERT_TRUE(wait_until(
        [&] {
            for (const char* output : {"WL-1", "WL-2"})
                if (globe_on(output)) pictured = output;
            return !pictured.empty() || !saver.running();
        },
        start_deadline));
    ASSERT_FALSE(pictured.empty()) << "no globe on either output: " << saver.standard_error();
    const std::string left = pictured == "WL-1" ? "WL-2" : "WL-1";

    session.unplug_output(pictured);
    if (const std::optional<ExitStatus> ended = saver.wait_for_exit(2s))
        ADD_FAILURE() << "unplugging the globe's output ended it (" << ended->describe()
                      << "): " << saver.standard_error();
    Screenshot shot;
    Census census;
    ASSERT_TRUE(shows_globe(session, saver, 15.0, shot, census, left));
    const std::vector<std::string> views = session.views_of(saver.process().pid());
    ASSERT_EQ(views.size(), 1u) << "one window for the one output left";
    EXPECT_TRUE(is_full_screen_form(views.front())) << views.front();
    EXPECT_TRUE(wait_until([&] { return !(session.screenshot(left) == shot); }, 5s)) << "the globe stands still";
    session.press_key();
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

// --- live changes of the output ---

// The pixels where two screenshots differ; all of them where the sizes do.
long pixels_differing(const Screenshot& shot, const Screenshot& other) {
    if (shot.width != other.width || shot.height != other.height)
        return static_cast<long>(std::max(shot.width * shot.height, other.width * other.height));
    long differing = 0;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (!(shot.at(x, y) == other.at(x, y))) ++differing;
    return differing;
}

// The still frame as a picture of our own draws it, as a screenshot.
Screenshot still_frame_as_drawn(int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    raster::Canvas canvas(pixels.data(), width, height, width * 4);
    raster::Picture picture(canvas, 15.0, 0, 0);
    PictureSurface surface(picture);
    draw_wayland_frame(wayland_still_frame, surface, width, height);
    Screenshot shot;
    shot.width = width;
    shot.height = height;
    for (const std::uint32_t pixel : pixels)
        shot.rgb.insert(shot.rgb.end(),
                        {static_cast<std::uint8_t>(pixel >> 16 & 0xff), static_cast<std::uint8_t>(pixel >> 8 & 0xff),
                         static_cast<std::uint8_t>(pixel & 0xff)});
    return shot;
}

// The output's scale changed under a running picture, as a user changes it
// (swaymsg output ... scale N): sway sends the new wl_output scale, the new
// logical size and a configure of it. The output's device pixels stay, and
// so does the picture, pixel for pixel: no globe blown up past the edge, no
// lines broken into dashes by a compositor that shrinks them.
TEST(WaylandLiveScaleTest, AfterEachChangeOfTheOutputsScaleTheScreenShowsThePictureItShowedBefore) {
    SwaySession session;
    const std::filesystem::path folder = session.make_user_folder("still");
    const std::filesystem::path probe = folder / "still-probe";
    std::filesystem::copy_file(WIREGLOBE_STILL_PROBE, probe);
    ChildProcess process;
    process.start(session.user(), {probe.string()}, session.client_environment(), folder, "probe");
    ASSERT_TRUE(wait_until([&] { return !process.running() || contains(process.standard_output(), "shown\n"); }, 30s))
        << process.standard_output() << process.standard_error();
    ASSERT_TRUE(process.running()) << process.standard_error();

    const Screenshot drawn = still_frame_as_drawn(1920, 1080);
    Screenshot shot;
    EXPECT_TRUE(wait_until([&] { return (shot = session.screenshot("HEADLESS-1")) == drawn; }, 5s))
        << "at scale 1: " << pixels_differing(shot, drawn) << " pixels differ from the frame as drawn";
    Screenshot before = shot;
    for (const std::string scale : {"2", "1.5", "1"}) {
        session.swaymsg({"output", "HEADLESS-1", "scale", scale});
        const std::string outputs = session.swaymsg({"-t", "get_outputs", "-r"});
        ASSERT_TRUE(contains(outputs, "\"scale\": " + scale)) << outputs;
        EXPECT_TRUE(wait_until([&] { return (shot = session.screenshot("HEADLESS-1")) == before; }, 5s))
            << "at scale " << scale << ": " << pixels_differing(shot, before) << " of " << shot.width << " x "
            << shot.height << " pixels differ from the picture before the change";
        // A refit that comes late would show here.
        std::this_thread::sleep_for(300ms);
        shot = session.screenshot("HEADLESS-1");
        EXPECT_EQ(pixels_differing(shot, before), 0) << "at scale " << scale << ", 300 ms after the change";
        before = shot;
    }
    std::ofstream(folder / "stop").put('\n');
    EXPECT_EQ(process.wait_for_exit(10s), exited_with(0)) << process.standard_error();
    EXPECT_EQ(process.standard_error(), "");
}

}  // namespace
}  // namespace wireglobe::e2e
