// The picture itself, drawn by the real saver from the shipped data.dat on a
// private 1920x1080 Xvfb at 96 dpi (15 twips a pixel), and what bad data does.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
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

struct BadData {
    std::string name;
    std::string head;      // the file's first lines; breaks fill it up to 61656 records
    bool one_field_short;  // drop the last latitude
    std::string message;   // a part of the one line on stderr
};

void PrintTo(const BadData& bad, std::ostream* out) { *out << bad.name; }

class BadDataTest : public ::testing::TestWithParam<BadData> {
protected:
    XSession session;
    SaverProcess saver;
};

TEST_P(BadDataTest, EndsWithOneLineNamingTheProblemAndLeavesNoWindow) {
    std::ostringstream file;
    file << GetParam().head;
    const int head_records = static_cast<int>(std::count(GetParam().head.begin(), GetParam().head.end(), '\n'));
    for (int n = head_records + 1; n <= data_file_record_count; ++n)
        file << (n == data_file_record_count && GetParam().one_field_short ? "NA,\n" : "NA,NA\n");
    std::ofstream(saver.folder() / "data.dat") << file.str();

    saver.start(session.display_name());
    const std::optional<ExitStatus> status = saver.wait_for_exit(20s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, exited_with(1));
    const std::string error = saver.standard_error();
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(error.rfind("wireglobe: ", 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_TRUE(session.windows_named("Form1").empty()) << "a window stayed behind";
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadDataTest,
    ::testing::Values(
        BadData{"OneFieldShort", "", true, "data.dat ends after 123311 of the 123312 fields"},
        BadData{"LowerCaseBreak", "1,2\n3,4\nna,5\n", false,
                "data.dat, record 3, field 1 (longitude): \"na\" is not a number of degrees"},
        BadData{"BreakAsLatitude", "1,2\n3,NA\n", false,
                "data.dat, record 2, field 2 (latitude): \"NA\" is not a number of degrees"}),
    [](const ::testing::TestParamInfo<BadData>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe::e2e
