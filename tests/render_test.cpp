#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "model/coastline_points.h"
#include "render/coastline_drawing.h"
#include "render/graticule_drawing.h"
#include "render/projection.h"
#include "test_support.h"

namespace wireglobe {
namespace {

using testing::break_record;
using testing::point;
using testing::scene_with_constants;

TEST(Projection, MapsViewAnglesToTwipsAroundTheScreenCentre) {
    auto s = scene_with_constants();
    const double cx = 1920 * 15 / 2.0, cy = 1080 * 15 / 2.0;
    struct Case {
        const char* name;
        ScenePoint p;
        double x, y;  // expected, twips
        double tolerance;
    };
    const Case cases[] = {
        {"the centre lies a little below the screen centre", {0, 0, 0}, cx, cy + 150.5, 0.1},
        {"the front point", {0, -10, 0}, cx, cy + 300.9, 0.1},
        {"on the X axis", {10, 0, 0}, cx + std::atan(10 / 20.001) * 10000, cy + 134.6, 0.1},
        {"the north pole", {0, 0, 10}, cx, cy - 4515.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenPoint screen = project(*s, c.p.x, c.p.y, c.p.z);
        EXPECT_NEAR(screen.x, c.x, c.tolerance);
        EXPECT_NEAR(screen.y, c.y, c.tolerance);
    }
    // The outline lies at asin(10 / d0) from the centre's direction: the
    // image is about 1.05 f across.
    const double d0 = std::sqrt(0.0001 * 0.0001 + 20.001 * 20.001 + 0.301 * 0.301);
    const double outline = std::asin(10 / d0);
    const ScreenPoint left = project(*s, -10 * std::cos(outline), -10 * std::sin(outline), 0);
    const ScreenPoint right = project(*s, 10 * std::cos(outline), -10 * std::sin(outline), 0);
    EXPECT_NEAR(right.x - left.x, 10472, 5);
}

TEST(SegmentWidth, IsOnePixelOnTheGlobeAndWiderOnlyNearTheEye) {
    auto s = scene_with_constants();
    for (int lat = -90; lat <= 90; lat += 15)
        for (int lon = 0; lon < 360; lon += 15) {
            const double phi = lat * std::numbers::pi / 180, lambda = lon * std::numbers::pi / 180;
            const ScenePoint p{10 * std::cos(phi) * std::cos(lambda), 10 * std::cos(phi) * std::sin(lambda),
                               10 * std::sin(phi)};
            ASSERT_EQ(segment_width(*s, p, {0, -10, 0}), 1);
            ASSERT_EQ(segment_width(*s, p, p), 1);
        }
    struct Case {
        double distance;  // from the eye to the midpoint
        int width;
    };
    for (const Case c : {Case{3.001, 1}, Case{2.999, 2}, Case{1.501, 2}, Case{1.499, 3}}) {
        // Ends far apart, midpoint at the given distance straight ahead.
        const ScenePoint p{s->ex - 5, s->ey + c.distance, s->ez};
        const ScenePoint q{s->ex + 5, s->ey + c.distance, s->ez};
        EXPECT_EQ(segment_width(*s, p, q), c.width) << c.distance;
    }
    // With the eye at the origin the distances are exact: 3 gives 2, 1.5 gives 3.
    s->ex = s->ey = s->ez = 0;
    EXPECT_EQ(segment_width(*s, {3, 0, 0}, {3, 0, 0}), 2);
    EXPECT_EQ(segment_width(*s, {0, 1, 0}, {0, 2, 0}), 3);
}

// The picture as the drawing steps leave it on the in-memory surface.
struct Drawing {
    std::vector<Call> calls;
    std::vector<DrawnLine> lines;
    Rgb foreground;
};

Drawing draw(Scene& s, void (*step)(Scene&, DrawingSurface&)) {
    MemoryPlatform surface;
    step(s, surface);
    return {surface.calls, surface.lines, surface.foreground};
}

bool drew_segment(const Scene& s, const Drawing& d, const RealTable& sx, const RealTable& sy, int from, int to) {
    for (const DrawnLine& line : d.lines)
        if (line.x1 == static_cast<float>(sx(from)) && line.y1 == static_cast<float>(sy(from)) &&
            line.x2 == static_cast<float>(sx(to)) && line.y2 == static_cast<float>(sy(to)))
            return true;
    (void)s;
    return false;
}

// A graticule with every tilted point at the given depth, spread out in X and
// Z so that every point projects somewhere of its own.
void place_graticule(Scene& s, double depth) {
    for (int n = 1; n <= 684; ++n) {
        s.gxr(n) = (n % 36) * 0.25 - 4;
        s.gyr(n) = depth;
        s.gzr(n) = (n / 36) * 0.5 - 4.5;
    }
}

TEST(GraticuleDrawing, DrawsEverySegmentOrNoneByTheDepthOfItsStart) {
    struct Case {
        double depth;
        std::size_t lines;
    };
    for (const Case c : {Case{-7, 684 + 648}, Case{-5, 0}, Case{-4.999, 0}, Case{-5.000001, 1332}, Case{-20.001, 0}}) {
        auto s = scene_with_constants();
        place_graticule(*s, c.depth);
        const Drawing d = draw(*s, draw_graticule);
        EXPECT_EQ(d.lines.size(), c.lines) << "depth " << c.depth;
        EXPECT_EQ(d.foreground, (Rgb{55, 55, 55}));
        for (const DrawnLine& line : d.lines) {
            ASSERT_EQ(line.colour, (Rgb{55, 55, 55}));
            ASSERT_EQ(line.width, 1);
        }
        // Every point is projected, drawn or not.
        for (int n = 1; n <= 684; ++n) ASSERT_NE(s->gsx(n), 0.0) << n;
    }
}

TEST(GraticuleDrawing, OnlyTheStartPointDecidesAndRingsClose) {
    struct Case {
        const char* name;
        int near_point;  // the one point on the near side
        std::vector<std::pair<int, int>> drawn;
    };
    const Case cases[] = {
        {"an ordinary point starts its parallel and its meridian segment", 40, {{40, 41}, {40, 76}}},
        {"the last point of a ring closes it", 72, {{72, 37}, {72, 108}}},
        {"the north ring starts no meridian segment", 684, {{684, 649}}},
        {"the south ring's first point", 1, {{1, 2}, {1, 37}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = scene_with_constants();
        place_graticule(*s, 3);
        s->gyr(c.near_point) = -9;
        const Drawing d = draw(*s, draw_graticule);
        ASSERT_EQ(d.lines.size(), c.drawn.size());
        for (auto [from, to] : c.drawn) EXPECT_TRUE(drew_segment(*s, d, s->gsx, s->gsy, from, to)) << from << "-" << to;
    }
    // An end behind the eye's plane hides the segment, whatever its start.
    auto s = scene_with_constants();
    place_graticule(*s, -7);
    s->gyr(41) = -30;
    const Drawing d = draw(*s, draw_graticule);
    EXPECT_FALSE(drew_segment(*s, d, s->gsx, s->gsy, 40, 41));
    EXPECT_FALSE(drew_segment(*s, d, s->gsx, s->gsy, 41, 42));
    EXPECT_FALSE(drew_segment(*s, d, s->gsx, s->gsy, 5, 41));
    EXPECT_EQ(d.lines.size(), 1332u - 4);
}

TEST(Drawing, SetsTheWidthBeforeEverySegment) {
    auto s = scene_with_constants();
    place_graticule(*s, -7);
    const Drawing d = draw(*s, draw_graticule);
    ASSERT_EQ(d.calls.front().kind, CallKind::set_foreground_colour);
    for (std::size_t i = 1; i < d.calls.size(); i += 2) {
        ASSERT_EQ(d.calls[i].kind, CallKind::set_line_width) << i;
        ASSERT_EQ(d.calls[i + 1].kind, CallKind::draw_line) << i;
    }
}

// Coastline records 1..n as given, every point near the side at `depth`,
// spread out so each projects somewhere of its own; the rest are breaks.
std::unique_ptr<Scene> coastline_fixture(const std::vector<testing::Record>& records, double depth) {
    auto s = scene_with_constants();
    testing::fill_records(s->dat, records);
    build_coastline_points(*s);  // marks the breaks, as start-up does
    for (int k = 1; k <= static_cast<int>(records.size()); ++k) {
        if (s->dat.is_break(k)) continue;
        s->cxr(k) = k * 0.1 - 5;
        s->cyr(k) = depth;
        s->czr(k) = k * 0.05;
    }
    return s;
}

TEST(CoastlineDrawing, JoinsConsecutivePointsButNeverAcrossABreak) {
    const auto p = point(0, 0);
    const auto b = break_record();
    struct Case {
        const char* name;
        std::vector<testing::Record> records;
        std::vector<int> segment_starts;
    };
    const Case cases[] = {
        {"one polyline", {p, p, p, p}, {1, 2, 3}},
        {"a break removes two segments", {p, p, b, p, p, p}, {1, 4, 5}},
        {"two breaks in a row remove three", {p, p, b, b, p, p}, {1, 5}},
        {"a polyline of one record draws nothing", {p, b, p, b, p, p}, {5}},
        {"a leading break", {b, p, p}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = coastline_fixture(c.records, -8);
        const Drawing d = draw(*s, draw_coastlines);
        ASSERT_EQ(d.lines.size(), c.segment_starts.size());
        for (int k : c.segment_starts) EXPECT_TRUE(drew_segment(*s, d, s->csx, s->csy, k, k + 1)) << k;
        EXPECT_EQ(d.foreground, (Rgb{255, 255, 255}));
        for (const DrawnLine& line : d.lines) {
            ASSERT_EQ(line.colour, (Rgb{255, 255, 255}));
            ASSERT_EQ(line.width, 1);
        }
        // Breaks are not projected and keep their screen entries at 0.
        for (int k = 1; k <= static_cast<int>(c.records.size()); ++k) {
            if (s->dat.is_break(k)) {
                EXPECT_TRUE(s->csx(k) == 0.0 && s->csy(k) == 0.0) << k;
            }
        }
    }
}

TEST(CoastlineDrawing, OnlyTheStartPointsDepthDecides) {
    const auto p = point(0, 0);
    auto s = coastline_fixture({p, p, p, p, p}, 2);
    s->cyr(2) = -5.5;                                         // near: starts 2-3, though 3 is behind the outline
    s->cyr(4) = -5;                                           // exactly on the plane: not near
    s->cyr(5) = -9;                                           // near, but it ends the polyline
    for (int k = 1; k <= 5; ++k) s->csx(k) = s->csy(k) = -1;  // left from an earlier frame
    const Drawing d = draw(*s, draw_coastlines);
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_TRUE(drew_segment(*s, d, s->csx, s->csy, 2, 3));
    // The segment's ends come from this frame's points.
    for (int k : {2, 3}) {
        const ScreenPoint want = project(*s, s->cxr(k), s->cyr(k), s->czr(k));
        EXPECT_NEAR(s->csx(k), want.x, 1e-6) << k;
        EXPECT_NEAR(s->csy(k), want.y, 1e-6) << k;
    }
}

TEST(CoastlineDrawing, AllRecordsAsPointsOnTheNearSideDraw61655Lines) {
    auto s = scene_with_constants();
    for (int k = 1; k <= record_count; ++k) {
        s->dat(k, 1) = FieldValue::number(0);
        s->dat(k, 2) = FieldValue::number(0);
        s->cyr(k) = -9.5;
        s->cxr(k) = std::sin(k * 0.001);
    }
    const Drawing d = draw(*s, draw_coastlines);
    EXPECT_EQ(d.lines.size(), 61655u);
    EXPECT_TRUE(drew_segment(*s, d, s->csx, s->csy, 61655, 61656)) << "the last record ends a segment";
}

}  // namespace
}  // namespace wireglobe
