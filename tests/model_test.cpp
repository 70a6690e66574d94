#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <numbers>

#include "model/coastline_points.h"
#include "model/graticule_points.h"
#include "test_support.h"

namespace wireglobe {
namespace {

using testing::break_record;
using testing::point;
using testing::scene_with_constants;

// How far 3.14159265 falls short of pi: it leaves every right angle short by
// half of it, which shows in the last bits of the points.
constexpr double pi_shortfall = std::numbers::pi - 3.14159265;

// Equal to the last bit, shown as hex floats and 17 digits when not.
::testing::AssertionResult same_double(double actual, double expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    char text[160];
    std::snprintf(text, sizeof text, "%a (%.17g), expected %a (%.17g)", actual, actual, expected, expected);
    return ::testing::AssertionFailure() << text;
}

struct Expected {
    int index;
    double x, y, z;
    double tolerance;
};

TEST(GraticulePoints, SitOnTheSphereWithTheTinyPolarRings) {
    auto s = scene_with_constants();
    build_graticule_points(*s);
    const Expected cases[] = {
        {1, 0, 0, -10, 2e-8},                                                        // south polar ring, longitude 10
        {333, 10 * pi_shortfall / 2, 10, 0, 1e-12},                                  // equator, longitude 90
        {342, -10, 10 * pi_shortfall, 0, 1e-12},                                     // equator, longitude 180
        {360, 10, -10 * 2 * pi_shortfall, 0, 1e-12},                                 // equator, longitude 360
        {435, 7.5, 5 * std::numbers::sqrt3 / 2, 5, 6e-9},                            // latitude 30, longitude 30
        {684, 10 * pi_shortfall / 2, -10 * pi_shortfall * pi_shortfall, 10, 1e-14},  // north ring, 360
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.index);
        EXPECT_NEAR(s->gx(e.index), e.x, e.tolerance);
        EXPECT_NEAR(s->gy(e.index), e.y, e.tolerance);
        EXPECT_NEAR(s->gz(e.index), e.z, e.tolerance);
    }
    EXPECT_EQ(s->gz(1), -10.0);
    EXPECT_EQ(s->gz(333), 0.0) << "the equator's latitude is exactly 0";
    EXPECT_GT(s->gx(1), 1e-9) << "the polar ring keeps a radius of about 1.8e-8";
    EXPECT_LT(s->gy(684), -1e-16);
    EXPECT_GT(s->gy(684), -2e-16);
    // The short pi leaves entry 435 a hair off the exact point, each way.
    EXPECT_GT(s->gx(435), 7.5);
    EXPECT_LT(s->gy(435), 5 * std::numbers::sqrt3 / 2);
    EXPECT_LT(s->gz(435), 5.0);

    for (int n : {0, 685, 700, 1000}) {
        EXPECT_EQ(s->gx(n), 0.0);
        EXPECT_EQ(s->gy(n), 0.0);
        EXPECT_EQ(s->gz(n), 0.0);
    }
    for (int n = 1; n <= 684; ++n) {
        const double radius = std::sqrt(s->gx(n) * s->gx(n) + s->gy(n) * s->gy(n) + s->gz(n) * s->gz(n));
        ASSERT_NEAR(radius, 10, 1e-12) << n;
    }
}

// Records 7 and 10..15 are pinned bit for bit. Their doubles were worked out
// apart from the saver, in python3: the IEEE double operations
//   lambda = longitude / 180 * 3.14159265, phi = latitude / 180 * 3.14159265,
//   x = -10 * sin(lambda) * cos(phi), y = 10 * cos(lambda) * cos(phi), z = 10 * sin(phi)
// left to right, with sin and cos from mpmath at 200 bits rounded to the
// nearest double (glibc's give the same doubles for these angles). Taking
// the angle as longitude * pi / 180 instead changes the last bits of all
// but record 15.
TEST(CoastlinePoints, MapLongitudeAndLatitudeOntoTheSphere) {
    auto s = scene_with_constants();
    testing::fill_records(s->dat, {point(0, 0), point(90, 0), point(-90, 0), point(180, 0), point(0, 90), point(0, -90),
                                   point(135, -30), break_record(), point(10, 10), point(12.5, -3), point(179.99, 89.5),
                                   point(-0.001, -66.5625), point(100.123456, 12.345678), point(151.2, -33.85),
                                   point(-64.25, 45.5)});
    s->dat(8, 2) = FieldValue::text("anything: a break's latitude is never used");
    build_coastline_points(*s);
    constexpr double exact = 0;
    const Expected cases[] = {
        {1, 0, 10, 0, exact},
        {2, -10, 10 * pi_shortfall / 2, 0, 1e-12},
        {3, 10, 10 * pi_shortfall / 2, 0, 1e-12},
        {4, -10 * pi_shortfall, -10, 0, 1e-12},
        {5, 0, 10 * pi_shortfall / 2, 10, 1e-12},
        {7, -0x1.87eb19a4b0010p+2, -0x1.87eb198148152p+2, -0x1.3ffffffa6fbdfp+2, exact},
        {8, 0, 0, 0, exact},  // a break gives no point
        {10, -0x1.14a9bc36299d3p+1, 0x1.37fc8fc57add1p+3, -0x1.0bf5c8d43bfbep-1, exact},
        {11, -0x1.ff113debb8e6fp-17, -0x1.65705fcade112p-4, 0x1.3ffce177ec79ap+3, exact},
        {12, 0x1.232b609e23e14p-14, 0x1.fd1e38737dc98p+1, -0x1.2599262bcaf2ep+3, exact},
        {13, -0x1.33bbbd921396fp+3, -0x1.b790afda03a55p+0, 0x1.11ad03d476865p+1, exact},
        {14, -0x1.000fb21cc7033p+2, -0x1.d1c6175040a50p+2, -0x1.647e4034edcbcp+2, exact},
        {15, 0x1.940975cf9a5b4p+2, 0x1.85c4c1f85dccep+1, 0x1.c87af4179b6aep+2, exact},
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.index);
        if (e.tolerance == exact) {
            EXPECT_TRUE(same_double(s->cx(e.index), e.x)) << "cx";
            EXPECT_TRUE(same_double(s->cy(e.index), e.y)) << "cy";
            EXPECT_TRUE(same_double(s->cz(e.index), e.z)) << "cz";
            continue;
        }
        EXPECT_NEAR(s->cx(e.index), e.x, e.tolerance);
        EXPECT_NEAR(s->cy(e.index), e.y, e.tolerance);
        EXPECT_NEAR(s->cz(e.index), e.z, e.tolerance);
    }
    EXPECT_EQ(s->cz(6), -10.0);
    EXPECT_EQ(s->cx(0), 0.0);
    EXPECT_EQ(s->cy(0), 0.0);
    EXPECT_EQ(s->cz(0), 0.0);
    EXPECT_EQ(s->cx(61656), 0.0);
}

TEST(CoastlinePoints, AFieldThatIsNotAnAngleIsAFatalErrorNamingIt) {
    struct Case {
        FieldValue longitude, latitude;
        std::string message;
    };
    const Case cases[] = {
        {FieldValue::text("na"), FieldValue::number(3),
         "data.dat, record 2, field 1 (longitude): \"na\" is not a number of degrees"},
        {FieldValue::number(3), FieldValue::text("NA"),
         "data.dat, record 2, field 2 (latitude): \"NA\" is not a number of degrees"},
        {FieldValue::text("east"), FieldValue::text("NA"),
         "data.dat, record 2, field 1 (longitude): \"east\" is not a number of degrees"},
        {FieldValue::number(1), FieldValue::text("1\x1b[2J\"\xff"),
         "data.dat, record 2, field 2 (latitude): \"1\\x1b[2J\\x22\\xff\" is not a number of degrees"},
        {FieldValue::text(std::string(50, 'x')), FieldValue::number(1),
         "data.dat, record 2, field 1 (longitude): \"" + std::string(40, 'x') +
             "\" (50 characters, cut) is not a number of degrees"},
    };
    for (const Case& c : cases) {
        auto s = scene_with_constants();
        testing::fill_records(s->dat, {point(1, 1), point(0, 0), point(2, 2)});
        s->dat(2, 1) = c.longitude;
        s->dat(2, 2) = c.latitude;
        try {
            build_coastline_points(*s);
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const FatalError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        EXPECT_EQ(s->cx(2), 0.0) << "nothing of the bad record is written";
        EXPECT_EQ(s->cy(2), 0.0);
        EXPECT_EQ(s->cz(2), 0.0);
    }
}

}  // namespace
}  // namespace wireglobe
