// The X11 back end itself, in this process, on a private Xvfb: twips, the
// monitor origin, lines that X could not take as given, colours, text, the
// order drawing reaches the surface in, when and how much of the surface the
// window shows, and the one-copy claim.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/x11/instance_claim.h"
#include "platform/x11/saver_window.h"
// After gtest, whose own None the X headers would hide.
#include "tests/e2e/x11/x_session.h"
#include <X11/Xutil.h>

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

constexpr Rgb white{255, 255, 255};
constexpr Rgb grey{64, 64, 64};
constexpr Rgb navy{0, 0, 128};
constexpr Rgb8 white8{255, 255, 255};
constexpr Rgb8 grey8{64, 64, 64};
constexpr Rgb8 navy8{0, 0, 128};
constexpr Rgb8 black8{0, 0, 0};

// A line given in pixels.
void line(DrawingSurface& surface, double x1, double y1, double x2, double y2) {
    surface.draw_line(static_cast<float>(x1 * twips), static_cast<float>(y1 * twips), static_cast<float>(x2 * twips),
                      static_cast<float>(y2 * twips));
}

// Lines from a centre outwards, pixels, ends off the pixel grid.
std::function<void(DrawingSurface&)> star(int centre_x, int centre_y, int radius, Rgb colour = white, int width = 1) {
    return [=](DrawingSurface& surface) {
        surface.set_foreground_colour(colour);
        surface.set_line_width(width);
        for (int i = 0; i < 36; ++i) {
            const double angle = i * 3.14159265358979 / 18 + 0.1;
            line(surface, centre_x + 0.3, centre_y + 0.3, centre_x + radius * std::cos(angle),
                 centre_y + radius * std::sin(angle));
        }
    };
}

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
        platform_ = std::make_unique<X11SaverWindow>();
    }
    void TearDown() override {
        platform_.reset();  // its connection goes before the server does
        session_.reset();
    }

    // Shows the frame drawn so far and waits until it is on screen. A marker
    // line in the bottom-right corner goes with the frame, so once it shows,
    // everything drawn before it shows too; the round trip after the repaint
    // makes sure a marker left from the frame before cannot pass for it.
    Screenshot show_frame() {
        DrawingSurface& surface = platform_->surface();
        surface.set_line_width(1);
        surface.set_foreground_colour(marker_colour);
        surface.draw_line(1800 * twips, 1070 * twips, 1900 * twips, 1070 * twips);
        platform_->process_events();
        platform_->sync();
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
    std::unique_ptr<X11SaverWindow> platform_;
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
        LineCase{"InRangeGoesToXAsGiven",
                 10 * twips,
                 10 * twips,
                 20 * twips,
                 10 * twips,
                 1,
                 {{10, 10}, {15, 10}, {20, 10}},
                 {{9, 10}, {21, 10}, {15, 9}, {15, 11}}},
        LineCase{"RoundsDownBelowHalfAPixel",
                 14.47f * twips,
                 40 * twips,
                 14.47f * twips,
                 50 * twips,
                 1,
                 {{14, 45}},
                 {{15, 45}}},
        LineCase{
            "RoundsUpFromHalfAPixel", 14.5f * twips, 40 * twips, 14.5f * twips, 50 * twips, 1, {{15, 45}}, {{14, 45}}},
        // Just left of the screen: -0.2 rounds down to -1, off the screen; -0.5 up to column 0.
        LineCase{"RoundsDownBelowZero", -0.7f * twips, 40 * twips, -0.7f * twips, 50 * twips, 1, {}, {{0, 45}}},
        LineCase{
            "RoundsUpFromHalfBelowZero", -0.5f * twips, 40 * twips, -0.5f * twips, 50 * twips, 1, {{0, 45}}, {{1, 45}}},
        LineCase{
            "WidthOneIsOneRow", 10 * twips, 20 * twips, 40 * twips, 20 * twips, 1, {{20, 20}}, {{20, 19}, {20, 21}}},
        LineCase{"WidthThreeIsThreeRows",
                 10 * twips,
                 20 * twips,
                 40 * twips,
                 20 * twips,
                 3,
                 {{20, 19}, {20, 20}, {20, 21}},
                 {{20, 18}, {20, 22}}},
        LineCase{"HugeEndsKeepTheLine",
                 -1e30f,
                 300 * twips,
                 1e30f,
                 300 * twips,
                 1,
                 {{0, 300}, {960, 300}, {1919, 300}},
                 {{960, 299}, {960, 301}}},
        LineCase{"InfiniteEndsKeepTheLine",
                 -infinity,
                 300 * twips,
                 infinity,
                 300 * twips,
                 1,
                 {{0, 300}, {960, 300}, {1919, 300}},
                 {{960, 299}, {960, 301}}},
        LineCase{"InfiniteEndKeepsTheDirection",
                 0,
                 0,
                 infinity,
                 infinity,
                 1,
                 {{500, 500}, {1000, 1000}},
                 {{500, 501}, {1000, 999}}},
        // 65636 pixels would wrap to 100 in 16 bits.
        LineCase{"FarLineDoesNotWrapOntoTheScreen",
                 65636 * twips,
                 0,
                 65636 * twips,
                 1000 * twips,
                 1,
                 {},
                 {{100, 0}, {100, 500}, {100, 999}}},
        // An end 40000 pixels down-right would wrap to up-left.
        LineCase{"FarEndKeepsTheDirection",
                 960 * twips,
                 540 * twips,
                 40960 * twips,
                 40540 * twips,
                 1,
                 {{960, 540}, {1000, 580}},
                 {{900, 480}}},
        // The line y = x + 100 from a far-away end: the near end fixes where it crosses the screen.
        LineCase{"FarEndKeepsThePosition",
                 -1.5e21f,
                 -1.5e21f,
                 500 * twips,
                 600 * twips,
                 1,
                 {{100, 200}, {400, 500}},
                 {{100, 199}, {100, 201}}},
        // The same rounding on a line cut at the coordinate limit: the end at
        // -0.7 goes to column -1, so the line y = x + 40.7 runs through
        // (0, 41) and (10, 51); rounded towards 0 it would start at (0, 40)
        // and fall a row behind.
        LineCase{"ClippedLineRoundsDownBelowZero",
                 -0.7f * twips,
                 40 * twips,
                 39999.3f * twips,
                 40040 * twips,
                 1,
                 {{0, 41}, {10, 51}},
                 {{0, 40}, {10, 50}}},
        LineCase{"NotANumberEndDrawsNothing",
                 not_a_number,
                 300 * twips,
                 300 * twips,
                 300 * twips,
                 1,
                 {},
                 {{0, 300}, {150, 300}, {300, 300}}}),
    [](const ::testing::TestParamInfo<LineCase>& param_info) { return param_info.param.name; });

// --- twips and the monitor origin ---

struct ScreenCase {
    std::string name;
    ScreenSetup setup;
    std::string resources;
    float width_twips;
    float height_twips;
    Pixel pointer;               // where the pointer goes, on the X screen
    float pointer_x, pointer_y;  // what the saver must be told, twips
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
    ::testing::Values(
        ScreenCase{"ScreenAt96Dpi", single_full_hd_screen(), "", 28800, 16200, {100, 50}, 1500, 750},
        ScreenCase{"ScreenAt120Dpi", at_dpi(120), "", 23040, 12960, {100, 50}, 1200, 600},
        // The desktop's setting wins over the screen's own.
        ScreenCase{"XftDpiSetting", single_full_hd_screen(), "Xft.dpi:\t144\n", 19200, 10800, {100, 50}, 1000, 500},
        ScreenCase{
            "PrimaryMonitorOnTheRight", two_monitors_primary_on_the_right(), "", 19200, 15360, {1380, 50}, 1500, 750},
        ScreenCase{"PointerLeftOfThePrimaryMonitor",
                   two_monitors_primary_on_the_right(),
                   "",
                   19200,
                   15360,
                   {100, 50},
                   -17700,
                   750}),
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
    platform_->wait_for_events(0);  // sends the drawing to the server
    platform_->sync();              // a round trip: the server has drawn it by now
    EXPECT_TRUE(session_->screenshot().at(500, 200).is_black()) << "the window showed the surface early";

    EXPECT_EQ(show_frame().at(500, 200), (Rgb8{255, 255, 255}));
}

// --- the order drawing reaches the surface in ---

struct OrderCase {
    std::string name;
    std::function<void(DrawingSurface&)> draw;
    std::vector<std::pair<Pixel, Rgb8>> expected;
};

void PrintTo(const OrderCase& order, std::ostream* out) { *out << order.name; }

class OrderTest : public X11PlatformTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(OrderTest, LaterDrawingCoversEarlierDrawing) {
    start();
    platform_->show_window();
    DrawingSurface& surface = platform_->surface();
    surface.set_background_colour({0, 0, 0});
    GetParam().draw(surface);
    const Screenshot shot = show_frame();
    for (const auto& [p, colour] : GetParam().expected) EXPECT_EQ(shot.at(p.x, p.y), colour) << p.x << "," << p.y;
}

// 40,000 two-pixel lines, each its own pair of pixels: more than one batch of lines.
constexpr int many_lines = 40000;
Pixel top_of_short_line(int i) { return {100 + i % 1600, 200 + (i / 1600) * 2}; }

INSTANTIATE_TEST_SUITE_P(
    Order, OrderTest,
    ::testing::Values(OrderCase{"ColourChangesBetweenLines",
                                [](DrawingSurface& s) {
                                    s.set_foreground_colour(grey);
                                    line(s, 0, 100, 200, 100);
                                    s.set_foreground_colour(white);
                                    line(s, 100, 0, 100, 200);
                                    s.set_foreground_colour(grey);
                                    line(s, 150, 0, 150, 200);
                                },
                                {{{50, 100}, grey8}, {{100, 100}, white8}, {{100, 50}, white8}, {{150, 100}, grey8}}},
                      OrderCase{"WidthChangesBetweenLines",
                                [](DrawingSurface& s) {
                                    s.set_foreground_colour(grey);
                                    line(s, 0, 300, 200, 300);
                                    s.set_line_width(9);
                                    line(s, 0, 400, 200, 400);
                                    s.set_line_width(1);
                                    line(s, 0, 500, 200, 500);
                                },
                                {{{50, 300}, grey8},
                                 {{50, 297}, black8},
                                 {{50, 397}, grey8},
                                 {{50, 403}, grey8},
                                 {{50, 500}, grey8},
                                 {{50, 497}, black8}}},
                      OrderCase{"ClearComesAfterTheLinesBeforeIt",
                                [](DrawingSurface& s) {
                                    s.set_foreground_colour(white);
                                    line(s, 0, 600, 200, 600);
                                    s.clear();
                                    s.set_foreground_colour(white);
                                    line(s, 0, 700, 200, 700);
                                },
                                {{{50, 600}, black8}, {{50, 700}, white8}}},
                      OrderCase{"NewBackgroundComesAfterTheLinesBeforeIt",
                                [](DrawingSurface& s) {
                                    s.set_foreground_colour(white);
                                    line(s, 0, 600, 200, 600);
                                    s.set_background_colour(navy);
                                    line(s, 0, 700, 200, 700);
                                },
                                {{{50, 600}, navy8}, {{50, 700}, white8}, {{500, 500}, navy8}}},
                      OrderCase{"EveryLineOfALongRunArrives",
                                [](DrawingSurface& s) {
                                    s.set_foreground_colour(white);
                                    for (int i = 0; i < many_lines; ++i) {
                                        const Pixel top = top_of_short_line(i);
                                        line(s, top.x, top.y, top.x, top.y + 1);
                                    }
                                },
                                [] {
                                    std::vector<std::pair<Pixel, Rgb8>> lit;
                                    for (int i = 0; i < many_lines; ++i) {
                                        const Pixel top = top_of_short_line(i);
                                        lit.push_back({top, white8});
                                        lit.push_back({{top.x, top.y + 1}, white8});
                                    }
                                    return lit;
                                }()}),
    [](const ::testing::TestParamInfo<OrderCase>& param_info) { return param_info.param.name; });

TEST_F(X11PlatformTest, TextComesAfterTheLinesBeforeIt) {
    start();
    platform_->show_window();
    DrawingSurface& surface = platform_->surface();
    surface.set_background_colour({0, 0, 0});
    surface.set_foreground_colour(white);
    surface.set_line_width(60);
    line(surface, 0, 10, 300, 10);  // white over the first line of text
    surface.set_foreground_colour({0, 0, 0});
    surface.write_text("MMMMMMMM");
    const Screenshot shot = show_frame();
    int black_in_the_white = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) black_in_the_white += shot.at(x, y).is_black() ? 1 : 0;
    EXPECT_GT(black_in_the_white, 10) << "the text went under the line drawn before it";
}

// --- repainting only what changed ---

// A drawable's pixels as the server holds them, 24 bits each.
std::vector<std::uint32_t> pixels_of(Display* display, Drawable drawable, int width, int height) {
    XImage* image = XGetImage(display, drawable, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("XGetImage failed");
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    XDestroyImage(image);
    return pixels;
}

std::string differences(const std::vector<std::uint32_t>& seen, const std::vector<std::uint32_t>& wanted, int width) {
    if (seen.size() != wanted.size()) return "the pictures differ in size";
    std::size_t count = 0;
    std::size_t first = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        if (seen[i] == wanted[i]) continue;
        if (count++ == 0) first = i;
    }
    std::ostringstream text;
    text << count << " pixels differ";
    if (count > 0)
        text << ", the first at (" << first % static_cast<std::size_t>(width) << ","
             << first / static_cast<std::size_t>(width) << "): " << std::hex << seen[first] << " instead of "
             << wanted[first];
    return text.str();
}

// A pixmap of the screen's size for the expected picture, drawn with plain
// Xlib calls; black to start with.
class ReferencePixmap {
public:
    ReferencePixmap(Display* display, int width, int height) : display_(display), width_(width), height_(height) {
        const int screen = DefaultScreen(display);
        pixmap_ = XCreatePixmap(display, DefaultRootWindow(display), static_cast<unsigned>(width),
                                static_cast<unsigned>(height), static_cast<unsigned>(DefaultDepth(display, screen)));
        XGCValues values{};
        values.graphics_exposures = False;
        gc_ = XCreateGC(display, pixmap_, GCGraphicsExposures, &values);
        clear();
    }
    ~ReferencePixmap() {
        XFreeGC(display_, gc_);
        XFreePixmap(display_, pixmap_);
    }
    ReferencePixmap(const ReferencePixmap&) = delete;
    ReferencePixmap& operator=(const ReferencePixmap&) = delete;

    void clear() {
        XSetForeground(display_, gc_, BlackPixel(display_, DefaultScreen(display_)));
        XFillRectangle(display_, pixmap_, gc_, 0, 0, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    }
    Pixmap pixmap() const { return pixmap_; }
    GC gc() const { return gc_; }
    std::vector<std::uint32_t> pixels() const { return pixels_of(display_, pixmap_, width_, height_); }

private:
    Display* display_;
    int width_;
    int height_;
    Pixmap pixmap_ = 0;
    GC gc_ = nullptr;
};

struct RoundingCase {
    std::string name;
    ScreenSetup setup;
    Pixel origin;  // the primary monitor's corner on the X screen
};

void PrintTo(const RoundingCase& rounding, std::ostream* out) { *out << rounding.name; }

class RoundingTest : public X11PlatformTest, public ::testing::WithParamInterface<RoundingCase> {};

// Thousands of short lines with ends on and around the screen, a third of
// them exactly on half pixels: every end lands on floor(v + 0.5) pixels from
// the primary monitor's corner.
TEST_P(RoundingTest, LinesLandOnTheirRoundedEnds) {
    const RoundingCase& rounding = GetParam();
    start(rounding.setup);
    Display* display = session_->display();
    const int width = session_->width();
    const int height = session_->height();
    DrawingSurface& surface = platform_->surface();
    surface.set_background_colour({0, 0, 0});
    surface.set_foreground_colour(white);
    surface.set_line_width(1);

    std::mt19937 random(20240601);
    std::uniform_real_distribution<float> across(static_cast<float>(-rounding.origin.x) - 40.0f,
                                                 static_cast<float>(width - rounding.origin.x) + 40.0f);
    std::uniform_real_distribution<float> down(static_cast<float>(-rounding.origin.y) - 40.0f,
                                               static_cast<float>(height - rounding.origin.y) + 40.0f);
    std::uniform_real_distribution<float> step(-12.0f, 12.0f);
    auto half_pixel_or_as_is = [](float pixels, bool on_half) { return on_half ? std::floor(pixels) + 0.5f : pixels; };
    auto pixel_of_end = [](float twips_value, int origin) {
        return static_cast<short>(std::floor(static_cast<double>(twips_value) / twips + origin + 0.5));
    };
    std::vector<XSegment> wanted;
    for (int i = 0; i < 3000; ++i) {
        const bool on_half = i % 3 == 0;
        const float x1 = half_pixel_or_as_is(across(random), on_half) * twips;
        const float y1 = half_pixel_or_as_is(down(random), on_half) * twips;
        const float x2 = x1 + half_pixel_or_as_is(step(random), on_half) * twips;
        const float y2 = y1 + half_pixel_or_as_is(step(random), on_half) * twips;
        surface.draw_line(x1, y1, x2, y2);
        wanted.push_back({pixel_of_end(x1, rounding.origin.x), pixel_of_end(y1, rounding.origin.y),
                          pixel_of_end(x2, rounding.origin.x), pixel_of_end(y2, rounding.origin.y)});
    }
    platform_->sync();

    ReferencePixmap reference(display, width, height);
    XSetForeground(display, reference.gc(), WhitePixel(display, DefaultScreen(display)));
    XDrawSegments(display, reference.pixmap(), reference.gc(), wanted.data(), static_cast<int>(wanted.size()));
    const std::vector<std::uint32_t> expected = reference.pixels();
    const std::vector<std::uint32_t> drawn = pixels_of(display, platform_->surface_pixmap(), width, height);
    EXPECT_TRUE(drawn == expected) << differences(drawn, expected, width);
}

INSTANTIATE_TEST_SUITE_P(
    Rounding, RoundingTest,
    ::testing::Values(RoundingCase{"OneMonitor", single_full_hd_screen(), {0, 0}},
                      RoundingCase{"PrimaryMonitorOnTheRight", two_monitors_primary_on_the_right(), {1280, 0}}),
    [](const ::testing::TestParamInfo<RoundingCase>& param_info) { return param_info.param.name; });

// Lines given in pixels, each with its own colour and width, drawn through
// the platform and, one XDrawLine each with the GC set for it, on a reference
// pixmap: the two must light the same pixels. The platform leaves out the
// lines that cannot add a pixel (a dot on the end of the thin line before it).
struct StyledLine {
    Rgb colour;
    int width;
    float x1, y1, x2, y2;       // pixels
    bool clear_before = false;  // the surface is cleared before this line
};

TEST_F(X11PlatformTest, LinesLeftOutOfABatchWouldNotHaveChangedAPixel) {
    start();
    Display* display = session_->display();
    const int width = session_->width();
    const int height = session_->height();

    // A dot on the end of the line before it, but after a clear or in
    // another colour: it must show.
    std::vector<StyledLine> lines = {
        {white, 1, 100, 100, 110, 100},
        {white, 1, 110, 100, 110, 100, true},
        {white, 1, 100, 120, 110, 120},
        {grey, 1, 110, 120, 110, 120},
        {grey, 1, 300, 120, 310, 120},
        {grey, 1, 310.2f, 120.3f, 309.8f, 119.9f},  // rounds to a dot on that end
        {white, 1, 310, 120, 310, 120},
        {grey, 1, 110, 140, 120, 140},
        {grey, 3, 120, 140, 120, 140},  // a wide dot is drawn as X draws it
        {grey, 1, 120, 140, 120, 140},
        // Dots beside the end before them.
        {white, 1, 390, 160, 400, 160},
        {white, 1, 400, 161, 400, 161},
        {white, 1, 390, 180, 400, 180},
        {white, 1, 401, 180, 401, 180},
    };
    // Then coastline-like walks whose steps are mostly under half a pixel, so
    // that about half the lines are dots, with colours, widths, lines not
    // drawn and jumps among them.
    std::mt19937 random(20261222);
    std::uniform_real_distribution<float> step(-0.8f, 0.8f);
    std::uniform_int_distribution<int> pick(0, 99);
    float x = 300.5f, y = 300.5f;
    Rgb colour = white;
    int line_width = 1;
    for (int i = 0; i < 20000; ++i) {
        const int event = pick(random);
        if (event == 0) colour = colour == white ? grey : white;
        if (event == 1) line_width = line_width == 1 ? 3 : 1;
        StyledLine line{colour, line_width, x, y, x + step(random), y + step(random)};
        if (event == 2) line.x1 = line.x2 = not_a_number;  // not drawn at all
        if (event == 3) line.x1 = line.x2 = x;             // an exact dot
        if (event == 4) line.x1 = x + 0.4f;                // starts away from the last end
        lines.push_back(line);
        if (!std::isnan(line.x2)) {
            x = line.x2;
            y = line.y2;
        }
        if (x < 200 || x > 1800 || y < 200 || y > 1000) x = y = 500.25f;
    }

    DrawingSurface& surface = platform_->surface();
    surface.set_background_colour({0, 0, 0});
    for (const StyledLine& line : lines) {
        if (line.clear_before) surface.clear();
        surface.set_foreground_colour(line.colour);
        surface.set_line_width(line.width);
        surface.draw_line(line.x1 * twips, line.y1 * twips, line.x2 * twips, line.y2 * twips);
    }
    platform_->sync();

    ReferencePixmap reference(display, width, height);
    auto pixel = [](float value) { return static_cast<int>(std::floor(static_cast<double>(value) + 0.5)); };
    for (const StyledLine& line : lines) {
        if (line.clear_before) reference.clear();
        if (std::isnan(line.x1)) continue;
        XSetForeground(display, reference.gc(),
                       static_cast<unsigned long>(line.colour.red << 16 | line.colour.green << 8 | line.colour.blue));
        XSetLineAttributes(display, reference.gc(), line.width == 1 ? 0 : static_cast<unsigned>(line.width), LineSolid,
                           CapButt, JoinMiter);
        XDrawLine(display, reference.pixmap(), reference.gc(), pixel(line.x1), pixel(line.y1), pixel(line.x2),
                  pixel(line.y2));
    }
    const std::vector<std::uint32_t> expected = reference.pixels();
    const std::vector<std::uint32_t> drawn = pixels_of(display, platform_->surface_pixmap(), width, height);
    EXPECT_TRUE(drawn == expected) << differences(drawn, expected, width);
}

struct RepaintStep {
    enum class Kind { draw, clear, background, repaint, cover_and_uncover };
    Kind kind;
    std::function<void(DrawingSurface&)> draw = {};
    Rgb colour = {};
    Pixel corner = {};  // the area another window covers for a moment
    Pixel size = {};
};

RepaintStep drawn(std::function<void(DrawingSurface&)> draw) { return {RepaintStep::Kind::draw, std::move(draw)}; }
RepaintStep cleared() { return {RepaintStep::Kind::clear}; }
RepaintStep new_background(Rgb colour) { return {RepaintStep::Kind::background, {}, colour}; }
RepaintStep repainted() { return {RepaintStep::Kind::repaint}; }
RepaintStep covered_and_uncovered(Pixel corner, Pixel size) {
    return {RepaintStep::Kind::cover_and_uncover, {}, {}, corner, size};
}

struct RepaintCase {
    std::string name;
    std::vector<RepaintStep> steps;
};

void PrintTo(const RepaintCase& repaint, std::ostream* out) { *out << repaint.name; }

class RepaintTest : public X11PlatformTest, public ::testing::WithParamInterface<RepaintCase> {};

// After every repaint the surface holds exactly the picture drawn since the
// last clear, as a fresh surface given only that picture does, and the whole
// window shows the surface, pixel for pixel.
TEST_P(RepaintTest, WindowShowsTheSurfaceAndTheSurfaceOnlyTheLastPicture) {
    start();
    platform_->show_window();
    Display* display = session_->display();
    const int width = session_->width();
    const int height = session_->height();
    const std::vector<Window> shown = session_->viewable_windows_named("Form1");
    ASSERT_EQ(shown.size(), 1u);
    const Window window = shown.front();
    DrawingSurface& surface = platform_->surface();

    Rgb background{0, 0, 0};
    std::vector<const RepaintStep*> picture;  // drawn since the last clear
    const std::vector<RepaintStep>& steps = GetParam().steps;
    for (std::size_t step_number = 0; step_number < steps.size(); ++step_number) {
        SCOPED_TRACE("step " + std::to_string(step_number));
        const RepaintStep& step = steps[step_number];
        switch (step.kind) {
        case RepaintStep::Kind::draw:
            step.draw(surface);
            picture.push_back(&step);
            continue;
        case RepaintStep::Kind::clear:
            surface.clear();
            picture.clear();
            continue;
        case RepaintStep::Kind::background:
            surface.set_background_colour(step.colour);
            background = step.colour;
            picture.clear();
            continue;
        case RepaintStep::Kind::cover_and_uncover: {
            // The server fills the uncovered part with the window's own background.
            const Window cover = XCreateSimpleWindow(
                display, DefaultRootWindow(display), step.corner.x, step.corner.y, static_cast<unsigned>(step.size.x),
                static_cast<unsigned>(step.size.y), 0, 0, WhitePixel(display, DefaultScreen(display)));
            XMapRaised(display, cover);
            XSync(display, False);
            XDestroyWindow(display, cover);
            XSync(display, False);
            break;
        }
        case RepaintStep::Kind::repaint: break;
        }

        platform_->sync();
        const std::vector<std::uint32_t> on_surface = pixels_of(display, platform_->surface_pixmap(), width, height);
        {
            X11SaverWindow fresh;
            fresh.surface().set_background_colour(background);
            for (const RepaintStep* drawing : picture) drawing->draw(fresh.surface());
            fresh.sync();
            const std::vector<std::uint32_t> wanted = pixels_of(display, fresh.surface_pixmap(), width, height);
            EXPECT_TRUE(on_surface == wanted) << "the surface: " << differences(on_surface, wanted, width);
        }
        std::vector<std::uint32_t> on_window = pixels_of(display, window, width, height);
        EXPECT_FALSE(on_window == on_surface) << "the window already showed the surface: the step tests nothing";
        const bool caught_up = wait_until(
            [&] {
                platform_->process_events();
                platform_->sync();
                on_window = pixels_of(display, window, width, height);
                return on_window == on_surface;
            },
            10s);
        EXPECT_TRUE(caught_up) << "the window: " << differences(on_window, on_surface, width);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Repaints, RepaintTest,
    ::testing::Values(
        RepaintCase{"PictureMoves",
                    {drawn(star(400, 400, 200)), repainted(), cleared(), drawn(star(1400, 600, 200)), repainted(),
                     cleared(), drawn(star(1500, 700, 200)), repainted()}},
        RepaintCase{"PictureShrinks",
                    {drawn(star(960, 540, 500)), repainted(), cleared(), drawn(star(960, 540, 40)), repainted()}},
        RepaintCase{"PictureGrowsWithoutAClear",
                    {drawn(star(960, 540, 40)), repainted(), drawn(star(960, 540, 400, grey)), repainted()}},
        RepaintCase{"WideLinesReachPastTheirEnds",
                    {drawn([](DrawingSurface& s) {
                         s.set_foreground_colour(white);
                         s.set_line_width(25);
                         line(s, 300, 300, 1600, 300);
                         line(s, 1700, 100, 1700, 900);
                         line(s, -50, 20, 20, -50);  // past the top-left corner
                     }),
                     repainted(), cleared(), drawn(star(200, 800, 100)), repainted()}},
        RepaintCase{"LinesPastEveryEdge",
                    {drawn([](DrawingSurface& s) {
                         s.set_foreground_colour(white);
                         s.set_line_width(3);
                         line(s, -1e9, 500, 1e9, 500);
                         line(s, 1919.4, -1e9, 1919.4, 1e9);
                         line(s, -infinity, 1079, 5000, 1079);
                     }),
                     repainted(), cleared(), drawn(star(900, 300, 100)), repainted()}},
        RepaintCase{"PictureNeverShownBetweenTwoClears",
                    {drawn(star(400, 400, 200)), repainted(), cleared(), drawn(star(1400, 300, 200)), cleared(),
                     drawn(star(1400, 800, 200)), repainted()}},
        RepaintCase{"TextThenClear",
                    {drawn([](DrawingSurface& s) {
                         s.set_foreground_colour(white);
                         for (const char* text : {"jumpy quays", "gypsy jigs", "| Apq |"}) s.write_text(text);
                     }),
                     repainted(), cleared(), drawn(star(1200, 700, 150)), repainted()}},
        RepaintCase{"NewBackgroundColour",
                    {drawn(star(400, 400, 200)), repainted(), new_background(navy), drawn(star(1400, 600, 100)),
                     repainted(), new_background({0, 0, 0}), repainted()}},
        RepaintCase{"CoveredAndUncovered",
                    {drawn(star(960, 540, 300)), repainted(), covered_and_uncovered({700, 300}, {500, 500}), cleared(),
                     drawn(star(300, 300, 100)), repainted()}}),
    [](const ::testing::TestParamInfo<RepaintCase>& param_info) { return param_info.param.name; });

// --- waiting and the one-copy claim ---

// Showing the window queues its map and expose events, which would end any
// wait at once: they are handled first, until a short wait lasts its whole
// time. The pointer then moves while the long wait is under way, so only
// the move coming in on the connection can end it.
TEST_F(X11PlatformTest, WaitEndsWhenAnEventIsPending) {
    start();
    RecordedEvents events;
    platform_->set_event_handlers(&events);
    platform_->show_window();
    bool quiet = false;
    for (int attempt = 0; attempt < 20 && !quiet; ++attempt) {
        platform_->sync();
        platform_->process_events();
        const auto started = std::chrono::steady_clock::now();
        platform_->wait_for_events(0.2);
        quiet = std::chrono::steady_clock::now() - started >= 200ms;
    }
    ASSERT_TRUE(quiet) << "every short wait ended early: events keep coming with nothing done";
    ASSERT_TRUE(events.moves.empty());

    // The move comes while the wait is under way, from another connection.
    const auto started = std::chrono::steady_clock::now();
    auto moved = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(300ms);
        const auto moved_at = std::chrono::steady_clock::now();
        session_->move_pointer(10, 10);
        return moved_at;
    });
    platform_->wait_for_events(60.0);
    const auto ended = std::chrono::steady_clock::now();
    const auto moved_at = moved.get();
    EXPECT_GE(ended, moved_at) << "the wait ended before anything happened";
    // Far below the 60 s asked for: only an event can have ended the wait.
    EXPECT_LT(ended - started, 30s);
    platform_->process_events();
    ASSERT_FALSE(events.moves.empty()) << "the wait ended, but not on the pointer's move";
    EXPECT_EQ(events.moves.back().x, 10 * twips);
    EXPECT_EQ(events.moves.back().y, 10 * twips);
}

// With nothing that could send the window an event (it is not even shown),
// a wait lasts at least as long as asked: late is the machine, early is the
// wait's fault.
class QuietWaitTest : public X11PlatformTest, public ::testing::WithParamInterface<double> {};

TEST_P(QuietWaitTest, LastsAtLeastAsLongAsAsked) {
    start();
    const double seconds = GetParam();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const auto started = std::chrono::steady_clock::now();
        platform_->wait_for_events(seconds);
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_GE(waited, seconds) << "attempt " << attempt;
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, QuietWaitTest, ::testing::Values(0.0005, 0.005, 0.01, 0.1, 0.5),
                         [](const ::testing::TestParamInfo<double>& param_info) {
                             return "Microseconds" + std::to_string(static_cast<int>(param_info.param * 1e6));
                         });

// A wait whose poll cannot be made (no file descriptor allowed) ends the
// process with one line and status 1, instead of returning at once, every
// time, and leaving the frame loop to spin a core. In a child process, on a
// connection of its own, with nothing left to send, so that the wait's own
// poll is the first to fail.
void wait_without_file_descriptors() {
    X11SaverWindow own;
    own.sync();
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NOFILE, &none) != 0) std::_Exit(2);
    own.wait_for_events(5.0);
    std::_Exit(0);  // the wait returned
}

TEST_F(X11PlatformTest, AWaitThatCannotPollEndsWithOneLine) {
    start();
    EXPECT_EXIT(wait_without_file_descriptors(), ::testing::ExitedWithCode(1),
                "^wireglobe: cannot wait on the connection to the X server :[0-9]+ \\(Invalid argument\\)\n$");
}

// Two copies claim the display, the second in the middle of the first's
// claim: between the first's look and its take. The look holds the server,
// so the second cannot even look before the first has taken the claim, and
// only one copy may come out holding it.
TEST_F(X11PlatformTest, ClaimLooksAndTakesInOneStepAgainstASecondCopy) {
    start();
    auto open_connection = [&] {
        Display* display = XOpenDisplay(session_->display_name().c_str());
        if (display == nullptr) throw std::runtime_error("cannot connect to " + session_->display_name());
        return display;
    };
    Display* first_display = open_connection();
    Display* second_display = open_connection();
    auto own_window = [](Display* display) {
        return XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    };
    x11::InstanceClaim first(first_display, own_window(first_display));
    x11::InstanceClaim second(second_display, own_window(second_display));
    XSync(first_display, False);
    XSync(second_display, False);

    bool second_done_meanwhile = false;
    std::promise<bool> second_claim;
    std::future<bool> second_holds = second_claim.get_future();
    std::thread second_copy;
    {
        const x11::ServerGrab grab(first_display);
        EXPECT_EQ(first.owner_found(grab), std::optional<bool>(false)) << "an owner, or no answer";
        second_copy = std::thread([&] { second_claim.set_value(second.claim()); });
        // Far longer than the second copy's whole claim takes when nothing
        // holds it back.
        second_done_meanwhile = second_holds.wait_for(2s) == std::future_status::ready;
        first.take(grab);
    }
    const bool first_holds = first.held();
    second_copy.join();
    EXPECT_FALSE(second_done_meanwhile) << "the second copy looked and took while the first was between its steps";
    EXPECT_TRUE(first_holds);
    EXPECT_FALSE(second_holds.get()) << "two copies hold the claim";
    XCloseDisplay(second_display);
    XCloseDisplay(first_display);
}

TEST_F(X11PlatformTest, OneClaimPerDisplayReleasedWhenItsConnectionCloses) {
    start();
    EXPECT_FALSE(platform_->another_instance_running());
    EXPECT_FALSE(platform_->another_instance_running()) << "a second ask by the same copy";
    std::future<void> round_trip;
    {
        X11SaverWindow second;
        EXPECT_TRUE(second.another_instance_running());
        // The server is free again while the second copy lives: another
        // client's round trip comes back.
        round_trip = std::async(std::launch::async, [&] { XSync(session_->display(), False); });
        EXPECT_EQ(round_trip.wait_for(5s), std::future_status::ready) << "the second copy left the server grabbed";
    }
    platform_.reset();
    X11SaverWindow third;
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
