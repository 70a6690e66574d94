// The picture itself, drawn by the real saver from the shipped data.dat on a
// private 1920x1080 Xvfb at 96 dpi (15 twips a pixel). What bad data does is
// in bad_data_e2e_test.cpp.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

class GlobeTest : public ::testing::Test {
protected:
    XSession session;
    SaverProcess saver;
};

TEST_F(GlobeTest, GreyGraticuleAndWhiteCoastlinesFillADiscBelowTheCentre) {
    std::filesystem::copy_file(WIREGLOBE_DATA_FILE, saver.folder() / "data.dat");
    saver.start(session.display_name());
    Screenshot shot;
    Census census;
    ASSERT_TRUE(wait_until(
        [&] {
            shot = session.screenshot();
            census = count_colours(shot, globe_centre(shot, 15.0));
            return !saver.running() || (census.grey > 2000 && census.white > 500);
        },
        20s))
        << "grey " << census.grey << ", white " << census.white;
    ASSERT_TRUE(saver.running()) << saver.standard_error();

    EXPECT_EQ(census.other, 0) << "only black, (55, 55, 55) and (255, 255, 255) are drawn";
    // The outline is 0.52 rad from the centre's direction, about 349 pixels;
    // off the axes the angular projection bulges it by a few pixels.
    EXPECT_LT(census.farthest, 356);
    const LitArea lit = lit_area(shot);
    EXPECT_GT(lit.right - lit.left, 600) << "the graticule spans most of the 700-pixel disc";
    EXPECT_NEAR((lit.left + lit.right) / 2.0, globe_centre(shot, 15.0).x, 12);

    // It moves: a later picture differs.
    EXPECT_TRUE(wait_until([&] { return !(session.screenshot() == shot); }, 5s));
}

}  // namespace
}  // namespace wireglobe::e2e
