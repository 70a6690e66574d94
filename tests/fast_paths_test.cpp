// The frame's fast paths (vector atan, batched and vectorised loops, the
// break flags, the width shortcut) against the plain formulas written out
// here one point at a time with std::atan: hundreds of frames of the shipped
// coastlines through the real frame loop must draw the same segments.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/coastline_file.h"
#include "model/coastline_points.h"
#include "model/graticule_points.h"
#include "motion/spin.h"
#include "motion/tilt.h"
#include "render/coastline_drawing.h"
#include "render/graticule_drawing.h"
#include "render/projection.h"
#include "test_support.h"
#include "vector_atan_probe.h"
#if WIREGLOBE_TEST_ATAN_FOUR_LANES
#include "atan_four_lanes_call.h"
#endif

#ifndef WIREGLOBE_DATA_FILE
#error "WIREGLOBE_DATA_FILE must name the shipped data.dat"
#endif

namespace wireglobe {
namespace {

constexpr Rgb dark_grey{55, 55, 55};
constexpr Rgb white{255, 255, 255};

// One frame's motion and picture by the plain formulas, on copies of the
// start-up model.
class PlainFrame {
public:
    explicit PlainFrame(const Scene& start)
        : grid_(start.gx, start.gy, start.gz, graticule_point_count),
          coast_(start.cx, start.cy, start.cz, record_count),
          pi_(start.pi),
          dir_(start.dir),
          t_(start.t),
          f_(start.f),
          ex_(start.ex),
          ey_(start.ey),
          ez_(start.ez),
          sw_(start.sw),
          sh_(start.sh) {
        breaks_.assign(record_count + 1, false);
        for (int k = 1; k <= record_count; ++k) breaks_[k] = start.dat(k, 1).equals_text("NA");
    }

    // Spin by a * 1.5 with a = 1 / 20 about (x0, y0) = (0, 0), then the nod.
    void move() {
        const double a = 1.0 / 20.0;
        const double x0 = 0, y0 = 0;
        const double c = std::cos(a * 1.5), s = std::sin(a * 1.5);
        for (Points* p : {&grid_, &coast_})
            for (std::size_t n = 1; n < p->x.size(); ++n) {
                const double tx = p->x[n], ty = p->y[n];
                p->x[n] = ((tx - x0) * c - (ty - y0) * s) + x0;
                p->y[n] = ((tx - x0) * s + (ty - y0) * c) + y0;
            }
        if (t_ > pi_ / 2) dir_ = -1;
        if (t_ < -pi_ / 2) dir_ = 1;
        t_ = t_ + dir_ / 10.0;
        const double ct = std::cos(t_), st = std::sin(t_);
        for (Points* p : {&grid_, &coast_})
            for (std::size_t n = 1; n < p->x.size(); ++n) {
                p->yr[n] = p->y[n] * ct - p->z[n] * st;
                p->zr[n] = p->y[n] * st + p->z[n] * ct;
                p->xr[n] = p->x[n];
            }
    }

    // Projects every point (breaks too: nothing reads theirs) and lists the
    // segments in drawing order: graticule parallels, meridians, coastlines.
    std::vector<DrawnLine> draw() {
        for (Points* p : {&grid_, &coast_})
            for (std::size_t n = 1; n < p->x.size(); ++n) {
                const double dx = p->xr[n] - ex_, dy = p->yr[n] - ey_, dz = p->zr[n] - ez_;
                p->sx[n] = std::atan(dx / dy) * f_ + static_cast<double>(sw_) / 2;
                p->sy[n] = std::atan(-dz / std::sqrt(dx * dx + dy * dy)) * f_ + static_cast<double>(sh_) / 2;
            }
        std::vector<DrawnLine> lines;
        auto grid_segment = [&](int n, int q) {
            if (grid_.yr[n] > ey_ && grid_.yr[q] > ey_ && grid_.yr[n] < -5) add(lines, grid_, n, q, dark_grey);
        };
        for (int j = 0; j <= 18; ++j)
            for (int k = 1; k <= 36; ++k) {
                const int n = 36 * j + k;
                grid_segment(n, n % 36 == 0 ? n - 35 : n + 1);
            }
        for (int j = 0; j <= 17; ++j)
            for (int k = 1; k <= 36; ++k) grid_segment(36 * j + k, 36 * j + k + 36);
        for (int k = 1; k <= record_count - 1; ++k)
            if (!breaks_[k] && !breaks_[k + 1] && coast_.yr[k] < -5) add(lines, coast_, k, k + 1, white);
        return lines;
    }

    struct Points {
        Points(const RealTable& mx, const RealTable& my, const RealTable& mz, int last) {
            for (int n = 0; n <= last; ++n) {
                x.push_back(mx(n));
                y.push_back(my(n));
                z.push_back(mz(n));
            }
            xr = yr = zr = sx = sy = std::vector<double>(x.size(), 0.0);
        }
        std::vector<double> x, y, z, xr, yr, zr, sx, sy;
    };
    const Points& grid() const { return grid_; }
    const Points& coast() const { return coast_; }
    bool is_break(int k) const { return breaks_[k]; }

private:
    void add(std::vector<DrawnLine>& lines, const Points& p, int n, int q, Rgb colour) const {
        const double mx = (p.xr[n] + p.xr[q]) / 2, my = (p.yr[n] + p.yr[q]) / 2, mz = (p.zr[n] + p.zr[q]) / 2;
        const double d = std::sqrt((mx - ex_) * (mx - ex_) + (my - ey_) * (my - ey_) + (mz - ez_) * (mz - ez_));
        const int width = static_cast<int>(std::floor(1 + 3 / d));
        lines.push_back({static_cast<float>(p.sx[n]), static_cast<float>(p.sy[n]), static_cast<float>(p.sx[q]),
                         static_cast<float>(p.sy[q]), colour, width});
    }

    Points grid_, coast_;
    std::vector<bool> breaks_;
    double pi_;
    int dir_;
    double t_;
    int f_;
    double ex_, ey_, ez_;
    float sw_, sh_;
};

struct PathCase {
    const char* name;
    ProjectionPath path;
    double tolerance;  // twips, between the fast and the plain projection
};

class FastPaths : public ::testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        before_ = projection_path();
        if (use_projection_path(GetParam().path)) return;
        const std::string why_not = testing::why_the_machine_has_no_vector_path();
        if (GetParam().path == ProjectionPath::vector && why_not.empty())
            FAIL() << "the machine has all the vector path needs, yet the saver cannot take it";
        GTEST_SKIP() << "this machine has no " << GetParam().name << " path: " << why_not;
    }
    void TearDown() override { use_projection_path(before_); }

private:
    ProjectionPath before_ = ProjectionPath::scalar;
};

void PrintTo(const PathCase& path, std::ostream* out) { *out << path.name; }

// How many differences, and where the first one was for the message.
struct Mismatches {
    long count = 0;
    std::string first;
    template <typename Describe>
    void note(int frame, Describe describe) {
        if (count++ == 0) first = "frame " + std::to_string(frame) + ": " + describe();
    }
};

std::string describe(const DrawnLine& line) {
    std::ostringstream text;
    text.precision(9);
    text << "(" << line.x1 << ", " << line.y1 << ")-(" << line.x2 << ", " << line.y2 << ") width " << line.width
         << " colour " << line.colour.red;
    return text.str();
}

// Hundreds of frames of the shipped coastlines through the real frame loop,
// the scene looked at in every wait: the tables and the segments must be the
// formulas'.
TEST_P(FastPaths, HundredsOfFramesOfTheShippedCoastlinesDrawTheSegmentsOfThePlainFormulas) {
    const PathCase& path = GetParam();
    const double tolerance = path.tolerance;
    constexpr int frames = 500;

    MemoryPlatform platform;
    platform.record_calls = false;
    Form1 form(platform);
    platform.set_event_handlers(&form);
    testing::read_data_file(form.scene().dat, WIREGLOBE_DATA_FILE);
    platform.show_window();

    // The plain formulas start from the model as start-up builds it.
    auto start = std::make_unique<Scene>();
    start->dat = form.scene().dat;
    testing::set_up_as_start_up(*start);
    const auto plain = std::make_unique<PlainFrame>(*start);
    start.reset();

    std::vector<DrawnLine> expected;
    Mismatches motion, screen, segments;
    double largest_difference = 0;
    long lines_compared = 0;

    auto compare_exactly = [&](int frame, const char* name, const RealTable& actual, const std::vector<double>& want) {
        for (std::size_t n = 1; n < want.size(); ++n)
            if (actual(static_cast<int>(n)) != want[n]) {
                motion.note(frame, [&] { return std::string(name) + "(" + std::to_string(n) + ")"; });
                return;
            }
    };
    // The coastline step projects only the points that a drawn segment uses:
    // both ends of each segment that joins two points and starts on the near
    // side.
    auto used_by_a_segment = [&](int k) {
        const std::vector<double>& yr = plain->coast().yr;
        auto starts_segment = [&](int from) {
            return from >= 1 && from < record_count && !plain->is_break(from) && !plain->is_break(from + 1) &&
                   yr[from] < -5;
        };
        return starts_segment(k) || starts_segment(k - 1);
    };
    auto compare_screen = [&](int frame, const char* name, const RealTable& actual, const std::vector<double>& want,
                              bool coastline) {
        for (std::size_t n = 1; n < want.size(); ++n) {
            // A break is never projected: its entries keep the 0 they start with.
            if (coastline && plain->is_break(static_cast<int>(n))) {
                if (actual(static_cast<int>(n)) != 0)
                    screen.note(frame, [&] { return std::string(name) + "(" + std::to_string(n) + ") of a break"; });
                continue;
            }
            if (coastline && !used_by_a_segment(static_cast<int>(n))) continue;
            const double difference = std::abs(actual(static_cast<int>(n)) - want[n]);
            if (difference > largest_difference) largest_difference = difference;
            if (!(difference <= tolerance))
                screen.note(frame, [&] { return std::string(name) + "(" + std::to_string(n) + ")"; });
        }
    };

    long looks = 0;
    const ProcessEnded ended = testing::run_saver(form, platform, frames, [&](int wait) {
        ASSERT_EQ(platform.clear_count, wait - 1) << "one picture a frame";
        // Wait N follows frame N's motion and shows frame N - 1's picture.
        if (wait >= 2) {
            const Scene& s = form.scene();
            compare_screen(wait - 1, "gsx", s.gsx, plain->grid().sx, false);
            compare_screen(wait - 1, "gsy", s.gsy, plain->grid().sy, false);
            compare_screen(wait - 1, "csx", s.csx, plain->coast().sx, true);
            compare_screen(wait - 1, "csy", s.csy, plain->coast().sy, true);
            if (platform.lines.size() != expected.size()) {
                segments.note(wait - 1, [&] {
                    return std::to_string(platform.lines.size()) + " segments drawn, " +
                           std::to_string(expected.size()) + " by the formulas";
                });
            } else {
                for (std::size_t i = 0; i < expected.size(); ++i) {
                    const DrawnLine& got = platform.lines[i];
                    const DrawnLine& want = expected[i];
                    const bool same = got.colour == want.colour && got.width == want.width &&
                                      std::abs(static_cast<double>(got.x1) - want.x1) <= tolerance &&
                                      std::abs(static_cast<double>(got.y1) - want.y1) <= tolerance &&
                                      std::abs(static_cast<double>(got.x2) - want.x2) <= tolerance &&
                                      std::abs(static_cast<double>(got.y2) - want.y2) <= tolerance;
                    if (!same)
                        segments.note(wait - 1, [&] {
                            return "segment " + std::to_string(i) + " is " + describe(got) + ", the formulas give " +
                                   describe(want);
                        });
                }
                lines_compared += static_cast<long>(expected.size());
            }
        }
        plain->move();
        ++looks;
        const Scene& s = form.scene();
        compare_exactly(wait, "gx", s.gx, plain->grid().x);
        compare_exactly(wait, "gy", s.gy, plain->grid().y);
        compare_exactly(wait, "gxr", s.gxr, plain->grid().xr);
        compare_exactly(wait, "gyr", s.gyr, plain->grid().yr);
        compare_exactly(wait, "gzr", s.gzr, plain->grid().zr);
        compare_exactly(wait, "cx", s.cx, plain->coast().x);
        compare_exactly(wait, "cy", s.cy, plain->coast().y);
        compare_exactly(wait, "cxr", s.cxr, plain->coast().xr);
        compare_exactly(wait, "cyr", s.cyr, plain->coast().yr);
        compare_exactly(wait, "czr", s.czr, plain->coast().zr);
        expected = plain->draw();
    });
    ASSERT_EQ(ended.status, 0) << ended.message;

    EXPECT_EQ(motion.count, 0) << "spin and tilt differ from the formulas bit for bit, first at " << motion.first;
    EXPECT_EQ(screen.count, 0) << "projections beyond " << tolerance << " twips, first at " << screen.first;
    EXPECT_EQ(segments.count, 0) << "segments differ, first at " << segments.first;
    EXPECT_GT(lines_compared, 1'000'000) << "the frames must draw the globe";
    EXPECT_GE(looks, frames) << "the tables must be looked at";
    std::printf("[          ] %s path: %ld segments compared; largest screen difference %.3g twips\n", path.name,
                lines_compared, largest_difference);
}

// A scene whose graticule tables hold points all over and around the globe,
// and whose screen tables hold a mark that no projection gives.
constexpr double untouched = -123456.0;
std::unique_ptr<Scene> scene_of_scattered_points() {
    auto s = std::make_unique<Scene>();
    testing::set_start_up_constants(*s);
    for (int n = 0; n <= graticule_last_index; ++n) {
        const double r = 3 + (n % 17) * 0.5;
        s->gxr(n) = r * std::sin(n * 0.37) * std::cos(n * 0.11);
        s->gyr(n) = r * std::cos(n * 0.37) * std::cos(n * 0.11);
        s->gzr(n) = r * std::sin(n * 0.11);
        s->gsx(n) = s->gsy(n) = untouched;
    }
    return s;
}

TEST_P(FastPaths, ProjectRangeGivesProjectsResultsOnEveryRangeAndLeavesTheRestAlone) {
    const double tolerance = GetParam().tolerance;
    struct Case {
        int first, last;
        int skip_every;  // 0: no skip table
    };
    // Ranges of every length modulo four, at both ends of the table.
    const Case cases[] = {{1, 1, 0}, {1, 2, 0}, {1, 3, 0},  {1, 4, 0},   {3, 9, 0},      {0, 1000, 0},
                          {1, 1, 1}, {2, 6, 2}, {5, 11, 3}, {1, 684, 5}, {990, 1000, 4}, {0, 1000, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "entries " << c.first << ".." << c.last << ", skip every " << c.skip_every);
        auto s = scene_of_scattered_points();
        FlagTable skip("skip", graticule_last_index);
        for (int n = 0; c.skip_every > 0 && n <= graticule_last_index; ++n) skip(n) = n % c.skip_every == 0 ? 1 : 0;
        project_range(*s, s->gxr, s->gyr, s->gzr, s->gsx, s->gsy, c.first, c.last, c.skip_every > 0 ? &skip : nullptr);
        for (int n = 0; n <= graticule_last_index; ++n) {
            const bool projected = n >= c.first && n <= c.last && (c.skip_every == 0 || skip(n) == 0);
            if (!projected) {
                ASSERT_EQ(s->gsx(n), untouched) << n;
                ASSERT_EQ(s->gsy(n), untouched) << n;
                continue;
            }
            const ScreenPoint want = project(*s, s->gxr(n), s->gyr(n), s->gzr(n));
            ASSERT_LE(std::abs(s->gsx(n) - want.x), tolerance) << n;
            ASSERT_LE(std::abs(s->gsy(n) - want.y), tolerance) << n;
        }
    }
}

TEST_P(FastPaths, ProjectSegmentEndsProjectsEveryPointANearSegmentCanUse) {
    const double tolerance = GetParam().tolerance;
    struct Case {
        int first, last;
        int skip_every;
    };
    const Case cases[] = {{1, 1, 0}, {1, 2, 0}, {1, 3, 0}, {2, 5, 0}, {3, 9, 2}, {0, 1000, 0}, {5, 11, 3}, {1, 684, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "entries " << c.first << ".." << c.last << ", skip every " << c.skip_every);
        auto s = scene_of_scattered_points();
        FlagTable skip("skip", graticule_last_index);
        for (int n = 0; c.skip_every > 0 && n <= graticule_last_index; ++n) skip(n) = n % c.skip_every == 0 ? 1 : 0;
        project_segment_ends(*s, s->gxr, s->gyr, s->gzr, s->gsx, s->gsy, c.first, c.last, skip);
        int needed_count = 0;
        for (int n = 0; n <= graticule_last_index; ++n) {
            const ScreenPoint want = project(*s, s->gxr(n), s->gyr(n), s->gzr(n));
            const bool fresh = std::abs(s->gsx(n) - want.x) <= tolerance && std::abs(s->gsy(n) - want.y) <= tolerance;
            const bool left_alone = s->gsx(n) == untouched && s->gsy(n) == untouched;
            if (n < c.first || n > c.last || skip(n) != 0) {
                ASSERT_TRUE(left_alone) << n;
                continue;
            }
            // The point before the range counts too: its segment ends at first.
            const bool needed = s->gyr(n) < near_side_y || (n >= 1 && s->gyr(n - 1) < near_side_y);
            if (needed) {
                ++needed_count;
                ASSERT_TRUE(fresh) << n;
            } else {
                ASSERT_TRUE(fresh || left_alone) << n;
            }
        }
        if (c.last - c.first > 100) {
            EXPECT_GT(needed_count, 10) << "the points must reach the near side";
        }
    }
}

std::string path_name(const ::testing::TestParamInfo<PathCase>& path) { return path.param.name; }

INSTANTIATE_TEST_SUITE_P(Paths, FastPaths,
                         ::testing::Values(PathCase{"scalar", ProjectionPath::scalar, 0.0},
                                           PathCase{"vector", ProjectionPath::vector, 1e-6}),
                         path_name);

// A fault that turns the vector path off (a wrong CPU feature name, a
// failed configure check) still draws the same picture, at a third more CPU.
TEST(FastPaths, TheSaverProjectsFourPointsAtATimeWhereTheMachineCan) {
    const std::string why_not = testing::why_the_machine_has_no_vector_path();
    if (!why_not.empty()) GTEST_SKIP() << why_not;
    EXPECT_EQ(projection_path(), ProjectionPath::vector)
        << "the machine has all the vector path needs, yet the saver starts on the scalar path";
}

TEST(FastPaths, ProjectRangeChecksTheWholeRangeOfEveryTable) {
    auto s = scene_of_scattered_points();
    const struct { int first, last; } outside[] = {{-1, 10}, {0, 1001}, {1001, 1001}};
    for (const auto& range : outside) {
        EXPECT_THROW(project_range(*s, s->gxr, s->gyr, s->gzr, s->gsx, s->gsy, range.first, range.last, nullptr),
                     FatalError)
            << range.first << ".." << range.last;
    }
    // A skip table shorter than the range is caught too.
    FlagTable short_skip("short", 10);
    EXPECT_THROW(project_range(*s, s->gxr, s->gyr, s->gzr, s->gsx, s->gsy, 1, 20, &short_skip), FatalError);
}

#if WIREGLOBE_TEST_ATAN_FOUR_LANES
// How many doubles lie between a and b (0 when equal; both finite or equal).
std::int64_t ulps_between(double a, double b) {
    auto ordered = [](double v) {
        const auto bits = std::bit_cast<std::int64_t>(v);
        return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
    };
    const std::int64_t difference = ordered(a) - ordered(b);
    return difference < 0 ? -difference : difference;
}

// The four-lane atan that Windows' projection takes, in every range of its
// argument, not only the few the globe reaches: each lane within 1 ulp of
// the C library's atan (the same bits where that is the classic atan, as
// under wine), odd to the bit, and exact where atan is exact.
TEST(FastPaths, TheFourLaneAtanIsTheCLibrarysInEveryRange) {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the CPU has no AVX2";
    const double infinity = std::numeric_limits<double>::infinity();
    std::vector<double> values = {0.0,  5e-324, 1e-300, 0x1p-27, 1e-8,
                                  0.1,  0.5,    1.0,    1.5,     2.0,
                                  10.0, 1e10,   0x1p66, 1e300,   std::numeric_limits<double>::max()};
    // Either side of each range's bound.
    for (const double bound : {0.4375, 0.6875, 1.1875, 2.4375, 0x1p-27, 0x1p66})
        for (const double value : {std::nextafter(bound, 0.0), bound, std::nextafter(bound, infinity)})
            values.push_back(value);
    // 1e-10 to 1e10, 40,000 steps.
    for (int step = 0; step <= 40000; ++step) values.push_back(std::pow(10.0, -10 + step * 0.0005));
    for (std::size_t first = 0; first < values.size(); first += 4) {
        std::array<double, 4> x{}, minus_x{};
        for (std::size_t lane = 0; lane < 4; ++lane) {
            x[lane] = values[std::min(first + lane, values.size() - 1)];
            minus_x[lane] = -x[lane];
        }
        const std::array<double, 4> atan_x = testing::atan_four_lanes_of(x);
        const std::array<double, 4> atan_minus_x = testing::atan_four_lanes_of(minus_x);
        for (std::size_t lane = 0; lane < 4; ++lane) {
            const std::int64_t ulps = ulps_between(atan_x[lane], std::atan(x[lane]));
            ASSERT_LE(ulps, 1) << "atan(" << x[lane] << ") = " << atan_x[lane] << ", the C library's "
                               << std::atan(x[lane]);
            ASSERT_EQ(std::bit_cast<std::uint64_t>(atan_minus_x[lane]), std::bit_cast<std::uint64_t>(-atan_x[lane]))
                << "atan(-" << x[lane] << ")";
        }
    }

    const std::array<double, 4> special =
        testing::atan_four_lanes_of({-0.0, infinity, -infinity, std::numeric_limits<double>::quiet_NaN()});
    EXPECT_TRUE(std::signbit(special[0]) && special[0] == 0.0) << special[0];
    EXPECT_EQ(special[1], std::atan(infinity));
    EXPECT_EQ(special[2], -std::atan(infinity));
    EXPECT_TRUE(std::isnan(special[3])) << special[3];
}
#endif

// The width is worked out without the root and the division from 4 units
// out; at every distance it must be what the full formula gives.
TEST(FastPaths, SegmentWidthIsThePlainFormulasAtEveryDistanceFromTheEye) {
    auto s = std::make_unique<Scene>();
    testing::set_start_up_constants(*s);
    long checked = 0;
    for (double distance = 0.01; distance <= 25; distance += 0.0007) {
        for (int direction = 0; direction < 7; ++direction) {
            // Midpoint at `distance` from the eye, ends 0.3 either side of it.
            const double ux = std::cos(direction * 0.9) * std::cos(direction * 0.4);
            const double uy = std::sin(direction * 0.9) * std::cos(direction * 0.4);
            const double uz = std::sin(direction * 0.4);
            const ScenePoint m{s->ex + distance * ux, s->ey + distance * uy, s->ez + distance * uz};
            const ScenePoint p{m.x - 0.3, m.y + 0.1, m.z}, q{m.x + 0.3, m.y - 0.1, m.z};
            const double mx = (p.x + q.x) / 2, my = (p.y + q.y) / 2, mz = (p.z + q.z) / 2;
            const double d =
                std::sqrt((mx - s->ex) * (mx - s->ex) + (my - s->ey) * (my - s->ey) + (mz - s->ez) * (mz - s->ez));
            ASSERT_EQ(segment_width(*s, p, q), static_cast<int>(std::floor(1 + 3 / d))) << distance;
            ++checked;
        }
    }
    // Exactly 4 units out and the doubles either side of it.
    s->ex = s->ey = s->ez = 0;
    for (double x : {std::nextafter(4.0, 0.0), 4.0, std::nextafter(4.0, 5.0)})
        EXPECT_EQ(segment_width(*s, {x, 0, 0}, {x, 0, 0}), 1) << x;
    EXPECT_GT(checked, 100'000);
}

}  // namespace
}  // namespace wireglobe
