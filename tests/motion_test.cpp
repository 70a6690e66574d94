#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "model/coastline_points.h"
#include "model/graticule_points.h"
#include "motion/spin.h"
#include "motion/tilt.h"
#include "test_support.h"

namespace wireglobe {
namespace {

using testing::break_record;
using testing::point;

// A scene as start-up builds it, with a few coastline points and breaks.
std::unique_ptr<Scene> started_scene() {
    auto s = std::make_unique<Scene>();
    testing::fill_records(s->dat, {point(0, 0), break_record(), point(-30, 45), point(120, -60), break_record()});
    testing::set_up_as_start_up(*s);
    return s;
}

void run_motion(Scene& s, int frames) {
    for (int i = 0; i < frames; ++i) move_globe(s);
}

TEST(Spin, TurnsEveryPointEastwardAndAccumulates) {
    auto s = started_scene();
    auto start = started_scene();
    s->a = 1.0 / 20.0;
    spin_model(*s);
    // Entry 351 faces the eye at start and moves to the right.
    EXPECT_NEAR(start->gx(351), 0, 1e-7);
    EXPECT_NEAR(start->gy(351), -10, 1e-12);
    EXPECT_NEAR(s->gx(351), 10 * std::sin(0.075), 1e-7);
    EXPECT_NEAR(s->gy(351), -10 * std::cos(0.075), 1e-7);

    run_motion(*s, 999);
    const double angle = 1000 * 0.075;
    struct Table {
        RealTable Scene::*x;
        RealTable Scene::*y;
        RealTable Scene::*z;
        int last;
    };
    for (const Table table :
         {Table{&Scene::gx, &Scene::gy, &Scene::gz, 1000}, Table{&Scene::cx, &Scene::cy, &Scene::cz, 61656}}) {
        const RealTable &x = (*s).*table.x, &y = (*s).*table.y, &z = (*s).*table.z;
        const RealTable &x0 = (*start).*table.x, &y0 = (*start).*table.y, &z0 = (*start).*table.z;
        for (int n = 0; n <= table.last; ++n) {
            // After N frames: the start-up model turned by N * 0.075 rad.
            ASSERT_NEAR(x(n), x0(n) * std::cos(angle) - y0(n) * std::sin(angle), 1e-10) << x.name() << n;
            ASSERT_NEAR(y(n), x0(n) * std::sin(angle) + y0(n) * std::cos(angle), 1e-10) << y.name() << n;
            ASSERT_EQ(z(n), z0(n)) << "the spin never touches " << z.name();
        }
    }
    // What was zero stays exactly zero: entry 0, the unused graticule entries, breaks.
    for (int n : {0, 685, 1000}) EXPECT_EQ(s->gx(n), 0.0);
    for (int k : {0, 2, 5, 61656}) {
        EXPECT_EQ(s->cx(k), 0.0);
        EXPECT_EQ(s->cy(k), 0.0);
    }
}

std::vector<double> tilt_angles(int frames) {
    auto s = started_scene();
    std::vector<double> angles{0};  // angles[frame], frame counted from 1
    for (int frame = 1; frame <= frames; ++frame) {
        run_motion(*s, 1);
        angles.push_back(s->t);
    }
    return angles;
}

TEST(Tilt, NodsBetweenPlusAndMinus1Point6WithAPeriodOf64Frames) {
    const std::vector<double> t = tilt_angles(400);
    const struct {
        int frame;
        double t;
    } turning_points[] = {{1, 0.1},   {15, 1.5},  {16, 1.6}, {17, 1.5},  {47, -1.5},
                          {48, -1.6}, {49, -1.5}, {80, 1.6}, {112, -1.6}};
    for (const auto& p : turning_points) EXPECT_NEAR(t[p.frame], p.t, 1e-14) << "frame " << p.frame;
    EXPECT_GT(t[3], 0.3) << "three additions of 0.1 land just above 0.3";
    for (int frame = 4; frame + 64 <= 400; ++frame) ASSERT_EQ(t[frame + 64], t[frame]) << "frame " << frame;
    for (double angle : t) ASSERT_LE(std::abs(angle), 1.6 + 1e-14);
}

TEST(Tilt, TurnsAboutTheXAxisIntoFreshCopies) {
    auto s = std::make_unique<Scene>();
    testing::set_start_up_constants(*s);
    // North pole, a point on the X axis, and an ordinary point.
    s->gx(1) = 0, s->gy(1) = 0, s->gz(1) = 10;
    s->gx(2) = 7.25, s->gy(2) = 0, s->gz(2) = 0;
    s->gx(3) = 1.5, s->gy(3) = -2.5, s->gz(3) = 3.5;
    s->cx(1) = 0, s->cy(1) = 0, s->cz(1) = 10;
    auto model_before = std::make_unique<Scene>();
    *model_before = *s;

    tilt_model(*s);  // t = 0.1: the north pole tips towards the eye
    EXPECT_NEAR(s->gyr(1), -10 * std::sin(0.1), 1e-12);
    EXPECT_NEAR(s->gzr(1), 10 * std::cos(0.1), 1e-12);
    EXPECT_NEAR(s->cyr(1), -0.998, 1e-3);
    EXPECT_NEAR(s->czr(1), 9.95, 1e-3);
    EXPECT_EQ(s->gxr(2), 7.25);
    EXPECT_EQ(s->gyr(2), 0.0);
    EXPECT_EQ(s->gzr(2), 0.0);
    EXPECT_EQ(s->gxr(3), 1.5) << "X is copied exactly";
    EXPECT_NEAR(s->gyr(3), -2.5 * std::cos(0.1) - 3.5 * std::sin(0.1), 1e-15);
    EXPECT_NEAR(s->gzr(3), -2.5 * std::sin(0.1) + 3.5 * std::cos(0.1), 1e-15);

    for (int n = 0; n <= 1000; ++n) {
        ASSERT_EQ(s->gx(n), model_before->gx(n));
        ASSERT_EQ(s->gy(n), model_before->gy(n));
        ASSERT_EQ(s->gz(n), model_before->gz(n));
    }

    // On to 1.6, the north pole facing the eye: 15 more frames, and a few
    // to spare, so that a nod that stops advancing fails here instead of
    // looping for good.
    for (int frame = 2; frame <= 20 && s->t < 1.55; ++frame) tilt_model(*s);
    ASSERT_NEAR(s->t, 1.6, 1e-14) << "the nod did not reach 1.6 within 20 frames";
    EXPECT_NEAR(s->gyr(1), -10.0, 5e-3);
    EXPECT_NEAR(s->gzr(1), -0.292, 1e-3);
    for (int n : {0, 685, 1000}) {
        EXPECT_EQ(s->gxr(n), 0.0);
        EXPECT_EQ(s->gyr(n), 0.0);
        EXPECT_EQ(s->gzr(n), 0.0);
    }
}

TEST(Motion, BreaksAndEntryZeroStayAtTheOriginThroughAnyNumberOfFrames) {
    auto s = started_scene();
    for (int frame = 1; frame <= 200; ++frame) {
        run_motion(*s, 1);
        for (int k : {0, 2, 5, 6, 61656}) {
            ASSERT_EQ(s->cx(k), 0.0);
            ASSERT_EQ(s->cy(k), 0.0);
            ASSERT_EQ(s->cz(k), 0.0);
            ASSERT_EQ(s->cxr(k), 0.0);
            ASSERT_EQ(s->cyr(k), 0.0);
            ASSERT_EQ(s->czr(k), 0.0);
        }
    }
    // Each point keeps its distance from the polar axis.
    const double r3 = std::sqrt(s->cx(3) * s->cx(3) + s->cy(3) * s->cy(3));
    EXPECT_NEAR(r3, 10 * std::cos(45 / 180.0 * 3.14159265), 1e-9);
}

}  // namespace
}  // namespace wireglobe
