// The pixels drawn in our own memory: thin lines as the X server lights them
// (every octant, its tie-breaking, its clipping), wide lines, fills, copies,
// the box of what changed, twips to pixels as the X11 back end does it, and
// text in the system's font (raster_font_choice_test.cpp: the choice of face).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "raster/box.h"
#include "raster/canvas.h"
#include "raster/picture.h"
#include "raster/pixel_ends.h"
#include "raster/text.h"
#include "tests/raster_support.h"

namespace wireglobe::raster {
namespace {

using testing::PixelBuffer;
using Pixels = std::set<std::pair<int, int>>;

constexpr std::uint32_t black = 0x000000;
constexpr std::uint32_t white = 0xffffff;
constexpr std::uint32_t grey = 0x373737;

Box bounds_of(const Pixels& pixels) {
    Box box;
    for (auto [x, y] : pixels) box.add({x, y, x + 1, y + 1});
    return box;
}

// --- the box ---

TEST(RasterBox, StartsEmptyAndGrowsToWhatIsAdded) {
    Box box;
    EXPECT_TRUE(box.empty());
    box.add({5, 6, 7, 8});
    EXPECT_EQ(box, (Box{5, 6, 7, 8}));
    box.add({1, 7, 3, 20});
    EXPECT_EQ(box, (Box{1, 6, 7, 20}));
    box.add(Box{100, 100, 100, 100});  // empty: adds nothing
    EXPECT_EQ(box, (Box{1, 6, 7, 20}));
    EXPECT_EQ(box.inside(4, 10), (Box{1, 6, 4, 10}));
    EXPECT_TRUE((Box{-5, -5, 0, 3}).inside(10, 10).empty());
}

// --- thin lines: the X server's pixels ---

struct ThinCase {
    std::string name;
    int x1, y1, x2, y2;
    Pixels lit;
};
void PrintTo(const ThinCase& c, std::ostream* out) { *out << c.name; }

class ThinLineTest : public ::testing::TestWithParam<ThinCase> {};

// Lines whose exact path passes through the middle between two pixels: the X
// server takes the diagonal step first in every octant, so a line and its
// reverse differ by a pixel (as measured on Xvfb).
TEST_P(ThinLineTest, LightsTheServersPixels) {
    const ThinCase& c = GetParam();
    PixelBuffer buffer(8, 6);
    const Box changed = buffer.canvas().draw_segment(c.x1, c.y1, c.x2, c.y2, 0, white);
    EXPECT_EQ(buffer.pixels_not(black), c.lit) << buffer.picture();
    EXPECT_EQ(changed, bounds_of(c.lit));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(buffer.padding_at(x, y), black) << "the row's padding was drawn on";
}

INSTANTIATE_TEST_SUITE_P(
    Octants, ThinLineTest,
    ::testing::Values(ThinCase{"EastSouthEast", 0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},
                      ThinCase{"WestNorthWest", 2, 1, 0, 0, {{0, 0}, {1, 0}, {2, 1}}},
                      ThinCase{"EastNorthEast", 0, 1, 2, 0, {{0, 1}, {1, 0}, {2, 0}}},
                      ThinCase{"WestSouthWest", 2, 0, 0, 1, {{2, 0}, {0, 1}, {1, 1}}},
                      ThinCase{"SouthSouthEast", 0, 0, 1, 2, {{0, 0}, {1, 1}, {1, 2}}},
                      ThinCase{"NorthNorthWest", 1, 2, 0, 0, {{0, 0}, {0, 1}, {1, 2}}},
                      ThinCase{"SouthSouthWest", 1, 0, 0, 2, {{1, 0}, {0, 1}, {0, 2}}},
                      ThinCase{"NorthNorthEast", 0, 2, 1, 0, {{1, 0}, {1, 1}, {0, 2}}},
                      ThinCase{"ShallowSlope", 0, 0, 5, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}}},
                      ThinCase{"SteepSlopeUpLeft", 5, 5, 3, 0, {{5, 5}, {5, 4}, {4, 3}, {4, 2}, {3, 1}, {3, 0}}},
                      ThinCase{"Diagonal", 4, 4, 1, 1, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
                      ThinCase{"HorizontalBothEndsLit", 6, 3, 1, 3, {{1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}},
                      ThinCase{"Vertical", 7, 1, 7, 5, {{7, 1}, {7, 2}, {7, 3}, {7, 4}, {7, 5}}},
                      ThinCase{"ZeroLengthIsOnePixel", 3, 2, 3, 2, {{3, 2}}},
                      ThinCase{"ClippedAtTheLeft", -3, 0, 2, 5, {{0, 3}, {1, 4}, {2, 5}}},
                      ThinCase{"ClippedAtTheRight", 5, 0, 10, 0, {{5, 0}, {6, 0}, {7, 0}}},
                      ThinCase{"ClippedAtTheTop", 1, -2, 1, 1, {{1, 0}, {1, 1}}},
                      ThinCase{"ClippedAtTheBottom", 0, 4, 0, 9, {{0, 4}, {0, 5}}},
                      ThinCase{"OutsideEntirely", -5, -5, -1, 3, {}},
                      ThinCase{"PassesACornerOutside", -2, 2, 2, -2, {{0, 0}}},
                      ThinCase{"FarOutsideBothWays",
                               -30000,
                               3,
                               30000,
                               3,
                               {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}}}),
    [](const ::testing::TestParamInfo<ThinCase>& param_info) { return param_info.param.name; });

// Lines in every direction and of every slope up to 12 pixels: a thin line
// lights both its ends, exactly one pixel per step along its longer axis,
// each within half a pixel of the exact line.
TEST(RasterThinLine, EveryDirectionIsOnePixelAStepAlongTheLine) {
    for (int dx = -12; dx <= 12; ++dx)
        for (int dy = -12; dy <= 12; ++dy) {
            PixelBuffer forward(30, 30);
            forward.canvas().draw_segment(15, 15, 15 + dx, 15 + dy, 0, white);
            const Pixels lit = forward.pixels_not(black);
            ASSERT_EQ(lit.size(), static_cast<std::size_t>(std::max(std::abs(dx), std::abs(dy)) + 1))
                << dx << "," << dy;
            ASSERT_TRUE(lit.count({15, 15}) && lit.count({15 + dx, 15 + dy})) << dx << "," << dy;
            // Within half a pixel of the true line, along the minor axis.
            for (auto [x, y] : lit) {
                const bool x_major = std::abs(dx) >= std::abs(dy);
                const double along = x_major ? x - 15 : y - 15;
                const double minor_exact = x_major ? (dx == 0 ? 0 : along * dy / dx) : (dy == 0 ? 0 : along * dx / dy);
                const double minor = x_major ? y - 15 : x - 15;
                ASSERT_LE(std::abs(minor - minor_exact), 0.5) << dx << "," << dy << " at " << x << "," << y;
            }
        }
}

// Clipping keeps the error term of the whole line: a line cut by the canvas's
// edges lights exactly the pixels the whole line lights on a canvas large
// enough to hold it, where they fall inside.
TEST(RasterThinLine, ClippedLineIsTheWholeLineSeenThroughTheCanvas) {
    constexpr int size = 20;
    constexpr int margin = 60;  // the large canvas reaches this far past each edge
    // Ends inside, on and beyond every edge, in all directions.
    const std::vector<int> ends{-55, -31, -7, -1, 0, 1, 9, 18, 19, 20, 23, 47, 75};
    int lines = 0;
    for (int x1 : ends)
        for (int y1 : {-13, 0, 5, 19, 26})
            for (int x2 : ends)
                for (int y2 : {-40, -1, 7, 20, 33, 71}) {
                    PixelBuffer small(size, size);
                    PixelBuffer large(size + 2 * margin, size + 2 * margin);
                    const Box changed = small.canvas().draw_segment(x1, y1, x2, y2, 0, white);
                    large.canvas().draw_segment(x1 + margin, y1 + margin, x2 + margin, y2 + margin, 0, white);
                    Pixels seen;
                    for (auto [x, y] : large.pixels_not(black))
                        if (x >= margin && x < margin + size && y >= margin && y < margin + size)
                            seen.insert({x - margin, y - margin});
                    const Pixels lit = small.pixels_not(black);
                    ASSERT_EQ(lit, seen) << x1 << "," << y1 << " to " << x2 << "," << y2 << "\n" << small.picture();
                    ASSERT_EQ(changed, bounds_of(lit)) << x1 << "," << y1 << " to " << x2 << "," << y2;
                    ++lines;
                }
    EXPECT_GT(lines, 1000);
}

TEST(RasterThinLine, CoordinatesWrapAsSixteenBitFieldsDo) {
    PixelBuffer buffer(10, 10);
    // 65536 + 4 arrives at the server as 4.
    buffer.canvas().draw_segment(65540, 2, 65540, 5, 0, white);
    EXPECT_EQ(buffer.pixels_not(black), (Pixels{{4, 2}, {4, 3}, {4, 4}, {4, 5}}));
}

// --- wide lines ---

struct WideCase {
    std::string name;
    int x1, y1, x2, y2, width;
    Box filled;  // every pixel of it lit, none outside
};
void PrintTo(const WideCase& c, std::ostream* out) { *out << c.name; }

class WideLineTest : public ::testing::TestWithParam<WideCase> {};

// Axis-aligned wide lines are rectangles: half the width each side of the
// line (the extra row of an even width above or left), the right or bottom
// end not lit, whichever way the line runs.
TEST_P(WideLineTest, FillsTheButtEndedRectangle) {
    const WideCase& c = GetParam();
    PixelBuffer buffer(24, 24);
    const Box changed = buffer.canvas().draw_segment(c.x1, c.y1, c.x2, c.y2, c.width, white);
    Pixels expected;
    for (int y = c.filled.top; y < c.filled.bottom; ++y)
        for (int x = c.filled.left; x < c.filled.right; ++x) expected.insert({x, y});
    const Pixels lit = buffer.pixels_not(black);
    EXPECT_EQ(lit, expected) << buffer.picture();
    Box covered = changed;
    covered.add(bounds_of(lit));
    EXPECT_EQ(covered, changed) << "the changed box misses lit pixels";
}

INSTANTIATE_TEST_SUITE_P(Widths, WideLineTest,
                         ::testing::Values(WideCase{"OneAcross", 2, 5, 12, 5, 1, {2, 5, 12, 6}},
                                           WideCase{"OneAcrossLeftwards", 12, 5, 2, 5, 1, {2, 5, 12, 6}},
                                           WideCase{"TwoAcross", 2, 5, 12, 5, 2, {2, 4, 12, 6}},
                                           WideCase{"ThreeAcross", 2, 5, 12, 5, 3, {2, 4, 12, 7}},
                                           WideCase{"FourDown", 8, 3, 8, 20, 4, {6, 3, 10, 20}},
                                           WideCase{"FiveUp", 8, 20, 8, 3, 5, {6, 3, 11, 20}},
                                           WideCase{"ZeroLengthIsNothing", 8, 8, 8, 8, 3, {}},
                                           WideCase{"ClippedAtTheCorner", -5, 1, 30, 1, 5, {0, 0, 24, 4}}),
                         [](const ::testing::TestParamInfo<WideCase>& param_info) { return param_info.param.name; });

// A slanted wide line: every pixel whose centre lies well inside the
// rectangle is lit, none well outside it.
TEST(RasterWideLine, SlantedLineCoversItsRectangle) {
    for (int width : {2, 3, 4, 5}) {
        PixelBuffer buffer(40, 40);
        const int x1 = 5, y1 = 8, x2 = 33, y2 = 29;
        const Box changed = buffer.canvas().draw_segment(x1, y1, x2, y2, width, white);
        const double length = std::hypot(x2 - x1, y2 - y1);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x) {
                const double along = ((x - x1) * (x2 - x1) + (y - y1) * (y2 - y1)) / length;
                const double across = std::abs((x - x1) * (y2 - y1) - (y - y1) * (x2 - x1)) / length;
                const bool well_inside = along > 0.75 && along < length - 0.75 && across < width / 2.0 - 0.75;
                const bool well_outside = along < -0.75 || along > length + 0.75 || across > width / 2.0 + 0.75;
                const bool lit = buffer.at(x, y) == white;
                if (well_inside) {
                    EXPECT_TRUE(lit) << "width " << width << " at " << x << "," << y;
                }
                if (well_outside) {
                    EXPECT_FALSE(lit) << "width " << width << " at " << x << "," << y;
                }
                if (lit) {
                    EXPECT_TRUE(x >= changed.left && x < changed.right && y >= changed.top && y < changed.bottom);
                }
            }
    }
}

// --- fill and copy ---

TEST(RasterCanvas, FillIsClippedToTheCanvas) {
    PixelBuffer buffer(10, 8);
    buffer.canvas().fill({-4, 6, 3, 50}, grey);
    Pixels expected;
    for (int y = 6; y < 8; ++y)
        for (int x = 0; x < 3; ++x) expected.insert({x, y});
    EXPECT_EQ(buffer.pixels_not(black), expected);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(buffer.padding_at(0, y), black);
}

// A globe-sized clear takes another way through memory than a small fill:
// its rows start and end at every offset from a 16-byte boundary here (the
// padded stride moves each row's start too).
TEST(RasterCanvas, LargeFillCoversExactlyItsBoxAtAnyAlignment) {
    for (int left = 0; left < 5; ++left)
        for (int short_of_edge = 0; short_of_edge < 4; ++short_of_edge) {
            PixelBuffer buffer(300, 120, black);
            const Box box{left, 3, 300 - short_of_edge, 118};
            buffer.canvas().fill(box, grey);
            int wrong = 0;
            for (int y = 0; y < 120; ++y) {
                for (int x = 0; x < 300; ++x) {
                    const bool inside = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
                    wrong += buffer.at(x, y) != (inside ? grey : black) ? 1 : 0;
                }
                for (int x = 0; x < 3; ++x) wrong += buffer.padding_at(x, y) != black ? 1 : 0;
            }
            EXPECT_EQ(wrong, 0) << "box from x " << box.left << " to " << box.right;
        }
}

TEST(RasterCanvas, CopyAreaCopiesOnlyTheBox) {
    PixelBuffer from(10, 8, grey);
    PixelBuffer to(10, 8, black);
    from.canvas().draw_segment(0, 0, 9, 7, 0, white);
    copy_area(from.canvas(), to.canvas(), {2, 1, 5, 20});
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool copied = x >= 2 && x < 5 && y >= 1;
            EXPECT_EQ(to.at(x, y), copied ? from.at(x, y) : black) << x << "," << y;
        }
}

// --- twips to pixels, as the X11 back end rounds and cuts them ---

constexpr float twips = 15.0f;  // a pixel at 96 dpi
constexpr float infinity = std::numeric_limits<float>::infinity();

struct EndsCase {
    std::string name;
    float x1, y1, x2, y2;  // twips
    bool drawn;
    PixelEnds ends;
};
void PrintTo(const EndsCase& c, std::ostream* out) { *out << c.name; }

class PixelEndsTest : public ::testing::TestWithParam<EndsCase> {};

TEST_P(PixelEndsTest, RoundsAndCutsAsTheX11BackEnd) {
    const EndsCase& c = GetParam();
    PixelEnds ends{-99, -99, -99, -99};
    ASSERT_EQ(pixel_ends(c.x1, c.y1, c.x2, c.y2, 15.0, 100, 50, ends), c.drawn);
    if (!c.drawn) return;
    EXPECT_EQ(ends.x1, c.ends.x1);
    EXPECT_EQ(ends.y1, c.ends.y1);
    EXPECT_EQ(ends.x2, c.ends.x2);
    EXPECT_EQ(ends.y2, c.ends.y2);
    // The same ends packed as an X segment lies in memory: x1, y1, x2, y2 as shorts.
    PackedEnds packed_ends = 0;
    ASSERT_TRUE(packed_pixel_ends(c.x1, c.y1, c.x2, c.y2, 15.0, 100, 50, packed_ends));
    std::int16_t lanes[4];
    std::memcpy(lanes, &packed_ends, sizeof lanes);
    EXPECT_EQ(lanes[0], c.ends.x1);
    EXPECT_EQ(lanes[1], c.ends.y1);
    EXPECT_EQ(lanes[2], c.ends.x2);
    EXPECT_EQ(lanes[3], c.ends.y2);
}

INSTANTIATE_TEST_SUITE_P(
    Twips, PixelEndsTest,
    ::testing::Values(
        EndsCase{"WholePixelsPlusTheOrigin", 10 * twips, 10 * twips, 20 * twips, 30 * twips, true, {110, 60, 120, 80}},
        EndsCase{"RoundsDownBelowHalf", 14.47f * twips, 0, 14.47f * twips, 0, true, {114, 50, 114, 50}},
        EndsCase{"RoundsUpFromHalf", 14.5f * twips, 0.5f * twips, 14.5f * twips, 0, true, {115, 51, 115, 50}},
        EndsCase{"RoundsHalfUpBelowZero",
                 -100.5f * twips,
                 -50.7f * twips,
                 -101.5f * twips,
                 -50.5f * twips,
                 true,
                 {0, -1, -1, 0}},
        EndsCase{"HugeEndsAreCutAtTheLimit", -1e30f, 3 * twips, 1e30f, 3 * twips, true, {-30000, 53, 30000, 53}},
        EndsCase{
            "InfiniteEndsAreCutAtTheLimit", -infinity, 3 * twips, infinity, 3 * twips, true, {-30000, 53, 30000, 53}},
        // The line y = x + 100 (pixels, before the origin) from a far-away end.
        EndsCase{
            "FarEndKeepsThePosition", -1.5e21f, -1.5e21f, 500 * twips, 600 * twips, true, {-30000, -29950, 600, 650}},
        EndsCase{"FarEndKeepsTheDirection", 0, 0, 40000 * twips, 40000 * twips, true, {100, 50, 30000, 29950}},
        EndsCase{"FarLineDrawsNothing", 65636 * twips, 0, 65636 * twips, 1000 * twips, false, {}},
        EndsCase{"NotANumberDrawsNothing", std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, false, {}}),
    [](const ::testing::TestParamInfo<EndsCase>& param_info) { return param_info.param.name; });

// The common path (both ends near the screen, two coordinates at a time)
// rounds as the general one does, ties at half a pixel included.
TEST(RasterPixelEnds, CommonPathRoundsAsTheGeneralPath) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> whole(-2000 * 15, 4000 * 15);
    std::uniform_int_distribution<int> part(0, 3);
    const std::array<float, 4> parts{0.0f, 7.5f, 7.4999f, 3.25f};  // 7.5 twips is half a pixel
    for (int i = 0; i < 100000; ++i) {
        float twips_of[4];
        for (float& t : twips_of) t = static_cast<float>(whole(random)) + parts[static_cast<std::size_t>(part(random))];
        for (double scale : {15.0, 7.5, 14.4}) {
            PixelEnds fast{}, general{};
            ASSERT_TRUE(pixel_ends(twips_of[0], twips_of[1], twips_of[2], twips_of[3], scale, 13, -7, fast));
            ASSERT_TRUE(clipped_pixel_ends(twips_of[0], twips_of[1], twips_of[2], twips_of[3], scale, 13, -7, general));
            ASSERT_EQ(fast.x1, general.x1) << twips_of[0] << " at " << scale;
            ASSERT_EQ(fast.y1, general.y1) << twips_of[1] << " at " << scale;
            ASSERT_EQ(fast.x2, general.x2) << twips_of[2] << " at " << scale;
            ASSERT_EQ(fast.y2, general.y2) << twips_of[3] << " at " << scale;
            PackedEnds fast_packed = 0, general_packed = 0;
            ASSERT_TRUE(
                packed_pixel_ends(twips_of[0], twips_of[1], twips_of[2], twips_of[3], scale, 13, -7, fast_packed));
            ASSERT_TRUE(
                clipped_packed_ends(twips_of[0], twips_of[1], twips_of[2], twips_of[3], scale, 13, -7, general_packed));
            ASSERT_EQ(fast_packed, general_packed) << twips_of[0] << " at " << scale;
        }
    }
}

// --- the picture: what a back end's drawing surface forwards to ---

class RasterPictureTest : public ::testing::Test {
protected:
    RasterPictureTest() : buffer_(64, 48, 0x123456), picture_(buffer_.canvas(), 15.0, 8, 4) {}
    void line(double x1, double y1, double x2, double y2) {  // pixels
        picture_.draw_line(static_cast<float>(x1 * twips), static_cast<float>(y1 * twips),
                           static_cast<float>(x2 * twips), static_cast<float>(y2 * twips));
    }
    PixelBuffer buffer_;
    Picture picture_;
};

TEST_F(RasterPictureTest, BackgroundFillsTheWholeCanvasAndIsAllThatChanged) {
    picture_.set_background_pixel(black);
    EXPECT_TRUE(buffer_.pixels_not(black).empty());
    EXPECT_EQ(picture_.take_changed(), (Box{0, 0, 64, 48}));
    EXPECT_TRUE(picture_.take_changed().empty()) << "take_changed forgets what it gave";
}

TEST_F(RasterPictureTest, LinesGoThroughTheOriginAndWidthOneIsThin) {
    picture_.set_background_pixel(black);
    picture_.take_changed();
    picture_.set_foreground_pixel(grey);
    picture_.set_line_width(1);
    line(0, 0, 10, 0);  // thin: both ends lit
    EXPECT_EQ(picture_.take_changed(), (Box{8, 4, 19, 5}));
    picture_.set_foreground_pixel(white);
    picture_.set_line_width(3);
    line(0, 20, 10, 20);  // wide, CapButt: the far end not lit
    const Box wide = picture_.take_changed();
    Pixels grey_pixels, white_pixels;
    for (auto p : buffer_.pixels_not(black))
        (buffer_.at(p.first, p.second) == grey ? grey_pixels : white_pixels).insert(p);
    Pixels thin;
    for (int x = 8; x <= 18; ++x) thin.insert({x, 4});
    EXPECT_EQ(grey_pixels, thin);
    EXPECT_EQ(bounds_of(white_pixels), (Box{8, 23, 18, 26}));
    Box covered = wide;
    covered.add(bounds_of(white_pixels));
    EXPECT_EQ(covered, wide);
}

// A clear fills what was drawn since the last clear and nothing else: outside
// that the canvas already holds the background.
TEST_F(RasterPictureTest, ClearFillsOnlyWhatWasDrawn) {
    picture_.set_background_pixel(black);
    buffer_.canvas().row(40)[60] = grey;  // not drawn by the picture: the clear leaves it
    picture_.set_foreground_pixel(white);
    line(1, 1, 20, 15);
    line(-30, 5, 5, 5);
    picture_.take_changed();
    picture_.clear();
    EXPECT_EQ(buffer_.pixels_not(black), (Pixels{{60, 40}}));
    EXPECT_EQ(picture_.take_changed(), (Box{0, 5, 29, 20}));
    picture_.clear();  // nothing drawn since: nothing to fill
    EXPECT_TRUE(picture_.take_changed().empty());
}

TEST_F(RasterPictureTest, NewOriginMovesLaterLines) {
    picture_.set_background_pixel(black);
    picture_.set_foreground_pixel(white);
    picture_.set_origin(30, 20);
    line(1, 1, 1, 1);
    EXPECT_EQ(buffer_.pixels_not(black), (Pixels{{31, 21}}));
}

// --- text ---

TEST(RasterText, FindsAScalableFontAndReportsItsMetrics) {
    TextRenderer text(13);
    EXPECT_FALSE(text.font_file().empty());
    EXPECT_GT(text.ascent(), 5);
    EXPECT_LE(text.ascent(), 13);
    EXPECT_GE(text.line_height(), 13);
    EXPECT_LE(text.line_height(), 20);
}

TEST(RasterText, DrawsInkOnTheLineInOneColourAndAdvances) {
    TextRenderer text(13);
    PixelBuffer buffer(200, 40);
    const int baseline = 20;
    const Box lit = text.draw(buffer.canvas(), 10, baseline, "Hello, wireglobe", white);
    const Pixels ink = buffer.pixels_not(black);
    ASSERT_FALSE(ink.empty());
    EXPECT_EQ(lit, bounds_of(ink));
    for (auto [x, y] : ink) EXPECT_EQ(buffer.at(x, y), white) << "text without anti-aliasing has one colour";
    EXPECT_GE(lit.top, baseline - text.ascent());
    EXPECT_LE(lit.bottom, baseline - text.ascent() + text.line_height());
    EXPECT_GE(lit.left, 10);
    EXPECT_LE(lit.right, 10 + text.advance("Hello, wireglobe"));
    EXPECT_GT(text.advance("Hello, wireglobe"), text.advance("Hello"));
}

TEST(RasterText, ReadsUtf8AndFallsBackToLatin1) {
    TextRenderer text(13);
    // "é" as UTF-8 is one character; the same two bytes, not valid UTF-8 after
    // a lone 0xe9, are Latin-1 characters each.
    EXPECT_EQ(text.advance("\xc3\xa9"), text.advance("e"));
    EXPECT_EQ(text.advance("\xe9x"), text.advance("ex"));
}

TEST_F(RasterPictureTest, TextGoesDownALineAtATimeAndClearPutsItBack) {
    picture_.set_background_pixel(black);
    picture_.take_changed();
    picture_.set_foreground_pixel(white);
    picture_.write_text("Ab");
    const Box first = picture_.take_changed();
    ASSERT_FALSE(first.empty());
    EXPECT_GE(first.left, 8);
    EXPECT_GE(first.top, 4);
    const int line_height = picture_.text_y();
    EXPECT_GE(line_height, Picture::default_text_pixel_height);
    picture_.write_text("Ab");
    const Box second = picture_.take_changed();
    EXPECT_EQ(second.top, first.top + line_height);
    EXPECT_EQ(second.left, first.left);
    EXPECT_EQ(bounds_of(buffer_.pixels_not(black)), (Box{first.left, first.top, first.right, second.bottom}));
    picture_.clear();
    EXPECT_EQ(picture_.text_y(), 0);
    EXPECT_TRUE(buffer_.pixels_not(black).empty());
    picture_.take_changed();
    picture_.write_text("Ab");
    EXPECT_EQ(picture_.take_changed(), (Box{first.left, first.top, first.right, first.bottom}).inside(64, 48));
    // Twice the size (a HiDPI output): the next line is about twice as tall.
    picture_.set_text_pixel_height(2 * Picture::default_text_pixel_height);
    picture_.clear();
    picture_.take_changed();
    picture_.write_text("Ab");
    const Box doubled = picture_.take_changed();
    EXPECT_GE(doubled.bottom - doubled.top, 2 * (first.bottom - first.top) - 2);
    EXPECT_GE(picture_.text_y(), 2 * line_height - 2);
}

}  // namespace
}  // namespace wireglobe::raster
