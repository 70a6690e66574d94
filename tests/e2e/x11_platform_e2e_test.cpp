// The X11 back end itself, in this process, on a private Xvfb: twips, the
// monitor origin, lines that X could not take as given, colours, text, when
// the window shows the surface, and the one-copy claim.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/x11_platform.h"
#include "tests/e2e/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

constexpr float twips = 15.0f;  // a pixel at 96 dpi
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

struct Pixel {
    int x;
    int y;
};

struct RecordedEvents : WindowEvents {
    void on_activate() override {}
    void on_click() override {}
    void on_key_down() override {}
    void on_mouse_move(float x_twips, float y_twips) override { moves.push_back({x_twips, y_twips}); }
    void on_close_request() override {}
    struct Move {
        float x;
        float y;
    };
    std::vector<Move> moves;
};

class X11PlatformTest : public ::testing::Test {
protected:
    void start(const ScreenSetup& setup = single_full_hd_screen(), const std::string& resources = "") {
        session_ = std::make_unique<XSession>(setup);
        if (!resources.empty()) session_->set_resources(resources);
        setenv("DISPLAY", session_->display_name().c_str(), 1);
        platform_ = std::make_unique<X11Platform>();
    }
    void TearDown() override {
        platform_.reset();  // its connection goes before the server does
        session_.reset();
    }

    // Shows the frame drawn so far and waits until it is on screen. A marker
    // line in the bottom-right corner goes with the frame, so once it shows,
    // everything drawn before it shows too.
    Screenshot show_frame() {
        DrawingSurface& surface = platform_->surface();
        surface.set_line_width(1);
        surface.set_foreground_colour(marker_colour);
        surface.draw_line(1800 * twips, 1070 * twips, 1900 * twips, 1070 * twips);
        platform_->process_events();
        Screenshot shot;
        const bool shown = wait_until(
            [&] {
                shot = session_->screenshot();
                return shot.at(1850, 1070) == Rgb8{1, 2, 3};
            },
            10s);
        EXPECT_TRUE(shown) << "the frame never reached the screen";
        return shot;
    }

    static constexpr Rgb marker_colour{1, 2, 3};
    std::unique_ptr<XSession> session_;
    std::unique_ptr<X11Platform> platform_;
};

// --- lines ---

struct LineCase {
    std::string name;
    float x1, y1, x2, y2;  // twips
    int width;
    std::vector<Pixel> lit;
    std::vector<Pixel> dark;
};

void PrintTo(const LineCase& line, std::ostream* out) { *out << line.name; }

class LineTest : public X11PlatformTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineTest, LightsTheRightPixels) {
    start();
    platform_->show_window();
    const LineCase& line = GetParam();
    DrawingSurface& surface = platform_->surface();
    surface.set_background_colour({0, 0, 0});
    surface.set_foreground_colour({255, 255, 255});
    surface.set_line_width(line.width);
    surface.draw_line(line.x1, line.y1, line.x2, line.y2);
    const Screenshot shot = show_frame();
    for (const Pixel& p : line.lit) EXPECT_EQ(shot.at(p.x, p.y), (Rgb8{255, 255, 255})) << p.x << "," << p.y;
    for (const Pixel& p : line.dark) EXPECT_TRUE(shot.at(p.x, p.y).is_black()) << p.x << "," << p.y;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineTest,
    ::testing::Values(
        // X's own thin line: both end pixels lit.
        LineCase{"InRangeGoesToXAsGiven", 10 * twips, 10 * twips, 20 * twips, 10 * twips, 1,
                 {{10, 10}, {15, 10}, {20, 10}}, {{9, 10}, {21, 10}, {15, 9}, {15, 11}}},
        LineCase{"RoundsDownBelowHalfAPixel", 14.47f * twips, 40 * twips, 14.47f * twips, 50 * twips, 1,
                 {{14, 45}}, {{15, 45}}},
        LineCase{"RoundsUpFromHalfAPixel", 14.5f * twips, 40 * twips, 14.5f * twips, 50 * twips, 1, {{15, 45}},
                 {{14, 45}}},
        LineCase{"WidthOneIsOneRow", 10 * twips, 20 * twips, 40 * twips, 20 * twips, 1, {{20, 20}},
                 {{20, 19}, {20, 21}}},
        LineCase{"WidthThreeIsThreeRows", 10 * twips, 20 * twips, 40 * twips, 20 * twips, 3,
                 {{20, 19}, {20, 20}, {20, 21}}, {{20, 18}, {20, 22}}},
        LineCase{"HugeEndsKeepTheLine", -1e30f, 300 * twips, 1e30f, 300 * twips, 1,
                 {{0, 300}, {960, 300}, {1919, 300}}, {{960, 299}, {960, 301}}},
        LineCase{"InfiniteEndsKeepTheLine", -infinity, 300 * twips, infinity, 300 * twips, 1,
                 {{0, 300}, {960, 300}, {1919, 300}}, {{960, 299}, {960, 301}}},
        LineCase{"InfiniteEndKeepsTheDirection", 0, 0, infinity, infinity, 1, {{500, 500}, {1000, 1000}},
                 {{500, 501}, {1000, 999}}},
        // 65636 pixels would wrap to 100 in 16 bits.
        LineCase{"FarLineDoesNotWrapOntoTheScreen", 65636 * twips, 0, 65636 * twips, 1000 * twips, 1, {},
                 {{100, 0}, {100, 500}, {100, 999}}},
        // An end 40000 pixels down-right would wrap to up-left.
        LineCase{"FarEndKeepsTheDirection", 960 * twips, 540 * twips, 40960 * twips, 40540 * twips, 1,
                 {{960, 540}, {1000, 580}}, {{900, 480}}},
        // The line y = x + 100 from a far-away end: the near end fixes where it crosses the screen.
        LineCase{"FarEndKeepsThePosition", -1.5e21f, -1.5e21f, 500 * twips, 600 * twips, 1,
                 {{100, 200}, {400, 500}}, {{100, 199}, {100, 201}}},
        LineCase{"NotANumberEndDrawsNothing", not_a_number, 300 * twips, 300 * twips, 300 * twips, 1, {},
                 {{0, 300}, {150, 300}, {300, 300}}}),
    [](const ::testing::TestParamInfo<LineCase>& param_info) { return param_info.param.name; });

// --- twips and the monitor origin ---

struct ScreenCase {
    std::string name;
    ScreenSetup setup;
    std::string resources;
    float width_twips;
    float height_twips;
    Pixel pointer;                 // where the pointer goes, on the X screen
    float pointer_x, pointer_y;    // what the saver must be told, twips
};

void PrintTo(const ScreenCase& screen, std::ostream* out) { *out << screen.name; }

ScreenSetup at_dpi(int dots_per_inch) {
    ScreenSetup setup;
    setup.dots_per_inch = dots_per_inch;
    return setup;
}

class ScreenTest : public X11PlatformTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenTest, SizeAndPointerAreTwipsOfThePrimaryMonitor) {
    const ScreenCase& screen = GetParam();
    start(screen.setup, screen.resources);
    EXPECT_FLOAT_EQ(platform_->screen_width_twips(), screen.width_twips);
    EXPECT_FLOAT_EQ(platform_->screen_height_twips(), screen.height_twips);

    RecordedEvents events;
    platform_->set_event_handlers(&events);
    platform_->show_window();
    session_->move_pointer(screen.pointer.x, screen.pointer.y);
    ASSERT_TRUE(wait_until(
        [&] {
            platform_->process_events();
            return !events.moves.empty();
        },
        10s));
    EXPECT_FLOAT_EQ(events.moves.back().x, screen.pointer_x);
    EXPECT_FLOAT_EQ(events.moves.back().y, screen.pointer_y);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, ScreenTest,
    ::testing::Values(ScreenCase{"ScreenAt96Dpi", single_full_hd_screen(), "", 28800, 16200, {100, 50}, 1500, 750},
                      ScreenCase{"ScreenAt120Dpi", at_dpi(120), "", 23040, 12960, {100, 50}, 1200, 600},
                      // The desktop's setting wins over the screen's own.
                      ScreenCase{"XftDpiSetting", single_full_hd_screen(), "Xft.dpi:\t144\n", 19200, 10800,
                                 {100, 50}, 1000, 500},
                      ScreenCase{"PrimaryMonitorOnTheRight", two_monitors_primary_on_the_right(), "", 19200, 15360,
                                 {1380, 50}, 1500, 750},
                      ScreenCase{"PointerLeftOfThePrimaryMonitor", two_monitors_primary_on_the_right(), "", 19200,
                                 15360, {100, 50}, -17700, 750}),
    [](const ::testing::TestParamInfo<ScreenCase>& param_info) { return param_info.param.name; });

// --- colours, text, showing ---

TEST_F(X11PlatformTest, ColoursComeOutAsGiven) {
    start();
    platform_->show_window();
    DrawingSurface& surface = platform_->surface();
    surface.set_background_colour({0, 0, 128});
    surface.set_foreground_colour({200, 100, 50});
    surface.draw_line(0, 100 * twips, 100 * twips, 100 * twips);
    const Screenshot shot = show_frame();
    EXPECT_EQ(shot.at(500, 500), (Rgb8{0, 0, 128}));
    EXPECT_EQ(shot.at(50, 100), (Rgb8{200, 100, 50}));
}

TEST_F(X11PlatformTest, TextGoesDownALineEachTimeAndClearStartsAtTheTop) {
    start();
    platform_->show_window();
    DrawingSurface& surface = platform_->surface();
    surface.set_foreground_colour({255, 255, 255});
    // The top-left quarter: text only, without the frame marker.
    auto text_area = [&] { return lit_area(show_frame().crop(0, 0, 960, 540)); };
    surface.write_text("first line");
    const LitArea one_line = text_area();
    surface.clear();
    surface.set_foreground_colour({255, 255, 255});
    surface.write_text("first line");
    surface.write_text("second line");
    const LitArea two_lines = text_area();
    surface.clear();
    surface.set_foreground_colour({255, 255, 255});
    surface.write_text("first line");
    const LitArea after_clear = text_area();

    ASSERT_TRUE(one_line.any);
    EXPECT_LT(one_line.left, 10);
    EXPECT_LT(one_line.top, 10);
    EXPECT_GT(two_lines.bottom, one_line.bottom + 5) << "the second line overwrote the first";
    EXPECT_EQ(after_clear.top, one_line.top);
    EXPECT_EQ(after_clear.bottom, one_line.bottom);
}

TEST_F(X11PlatformTest, WindowShowsTheSurfaceOnlyWhenEventsAreProcessed) {
    start();
    platform_->show_window();
    DrawingSurface& surface = platform_->surface();
    surface.set_background_colour({0, 0, 0});
    show_frame();

    surface.set_foreground_colour({255, 255, 255});
    surface.draw_line(0, 200 * twips, 1000 * twips, 200 * twips);
    platform_->wait_for_events(0);      // sends the drawing to the server
    platform_->another_instance_running();  // a round trip: the server has drawn it by now
    EXPECT_TRUE(session_->screenshot().at(500, 200).is_black()) << "the window showed the surface early";

    EXPECT_EQ(show_frame().at(500, 200), (Rgb8{255, 255, 255}));
}

// --- waiting and the one-copy claim ---

TEST_F(X11PlatformTest, WaitEndsWhenAnEventIsPending) {
    start();
    RecordedEvents events;
    platform_->set_event_handlers(&events);
    platform_->show_window();
    session_->move_pointer(10, 10);
    const auto started = std::chrono::steady_clock::now();
    platform_->wait_for_events(60.0);
    // Far below the 60 s asked for: only an event can have ended the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST_F(X11PlatformTest, OneClaimPerDisplayReleasedWhenItsConnectionCloses) {
    start();
    EXPECT_FALSE(platform_->another_instance_running());
    EXPECT_FALSE(platform_->another_instance_running()) << "a second ask by the same copy";
    {
        X11Platform second;
        EXPECT_TRUE(second.another_instance_running());
    }
    platform_.reset();
    X11Platform third;
    EXPECT_FALSE(third.another_instance_running()) << "the claim outlived its connection";
}

TEST_F(X11PlatformTest, CursorCountHidesBelowZero) {
    start();
    platform_->show_window();
    session_->move_pointer(960, 540);
    EXPECT_EQ(platform_->show_cursor(false), -1);
    EXPECT_TRUE(wait_until([&] { return session_->cursor_is_invisible(); }, 5s));
    EXPECT_EQ(platform_->show_cursor(false), -2);
    EXPECT_EQ(platform_->show_cursor(true), -1);
    EXPECT_TRUE(session_->cursor_is_invisible());
    EXPECT_EQ(platform_->show_cursor(true), 0);
    EXPECT_TRUE(wait_until([&] { return !session_->cursor_is_invisible(); }, 5s));
}

}  // namespace
}  // namespace wireglobe::e2e
