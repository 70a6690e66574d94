// The Windows back end's pure parts: what the system's command line asks
// for, where the full-screen window and its picture go among monitors,
// including layouts and sizes no test server makes, and the pointer across
// a new layout.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/windows/monitor_layout.h"
#include "platform/windows/pointer_track.h"
#include "platform/windows/saver_arguments.h"

namespace wireglobe::windows {
namespace {

using Mode = SaverArguments::Mode;

struct GoodLine {
    std::string name;
    std::vector<std::string> arguments;
    Mode mode;
    std::uint64_t window;
};
void PrintTo(const GoodLine& line, std::ostream* out) { *out << line.name; }

class GoodLineTest : public ::testing::TestWithParam<GoodLine> {};

TEST_P(GoodLineTest, AsksForThisModeAndWindow) {
    SaverArguments request;
    std::string problem;
    ASSERT_TRUE(read_saver_arguments(GetParam().arguments, request, problem)) << problem;
    EXPECT_EQ(request.mode, GetParam().mode);
    EXPECT_EQ(request.window, GetParam().window);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, GoodLineTest,
    ::testing::Values(
        GoodLine{"Nothing", {}, Mode::settings, 0}, GoodLine{"Saver", {"/s"}, Mode::full_screen, 0},
        GoodLine{"SaverUpperCase", {"/S"}, Mode::full_screen, 0}, GoodLine{"SaverDash", {"-s"}, Mode::full_screen, 0},
        GoodLine{"PreviewSpace", {"/p", "1234"}, Mode::preview, 1234},
        GoodLine{"PreviewColon", {"/P:1234"}, Mode::preview, 1234},
        GoodLine{"PreviewDash", {"-p", "4294967295"}, Mode::preview, 4294967295u},
        GoodLine{"Settings", {"/c"}, Mode::settings, 0}, GoodLine{"SettingsColon", {"/c:66090"}, Mode::settings, 66090},
        GoodLine{"SettingsSpace", {"-C", "66090"}, Mode::settings, 66090}),
    [](const ::testing::TestParamInfo<GoodLine>& param_info) { return param_info.param.name; });

struct BadLine {
    std::string name;
    std::vector<std::string> arguments;
    std::string problem;  // its start
};
void PrintTo(const BadLine& line, std::ostream* out) { *out << line.name; }

class BadLineTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(BadLineTest, IsOneLineNamingIt) {
    SaverArguments request;
    std::string problem;
    EXPECT_FALSE(read_saver_arguments(GetParam().arguments, request, problem));
    EXPECT_EQ(problem.rfind(GetParam().problem, 0), 0u) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, BadLineTest,
    ::testing::Values(BadLine{"UnknownLetter", {"/a"}, "unknown argument \"/a\""},
                      BadLine{"NoSign", {"s"}, "unknown argument \"s\""},
                      BadLine{"Word", {"/save"}, "unknown argument \"/save\""},
                      BadLine{"PreviewAlone", {"/p"}, "/p needs the preview's window"},
                      BadLine{"PreviewOfZero", {"/p", "0"}, "/p names the window \"0\""},
                      BadLine{"PreviewOfHex", {"/p", "0x10"}, "/p names the window \"0x10\""},
                      BadLine{"PreviewOfNegative", {"/p:-5"}, "/p names the window \"-5\""},
                      BadLine{"PreviewTooLarge", {"/p", "4294967296"}, "/p names the window \"4294967296\""},
                      BadLine{"PreviewEmptyColon", {"/p:"}, "/p names the window \"\""},
                      BadLine{"SaverWithWindow", {"/s", "12"}, "/s takes no window"},
                      BadLine{"OneTooMany", {"/p", "12", "13"}, "unexpected argument \"13\""},
                      BadLine{"ControlCharactersQuoted", {"/\x1b[2J"}, "unknown argument \"/\\x1b[2J\""}),
    [](const ::testing::TestParamInfo<BadLine>& param_info) { return param_info.param.name; });

struct LayoutCase {
    std::string name;
    Monitors monitors;
    FullScreenLayout layout;
};
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTest, TheWindowCoversEveryMonitorAndThePictureIsOnThePrimary) {
    EXPECT_EQ(full_screen_layout(GetParam().monitors, {0, 0, 800, 600}), GetParam().layout);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LayoutTest,
    ::testing::Values(
        LayoutCase{"One", {{{0, 0, 1920, 1080}}, 0}, {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}},
        // A secondary monitor left of the primary has negative desktop coordinates.
        LayoutCase{"SecondaryOnTheLeft",
                   {{{0, 0, 1920, 1080}, {-1280, 56, 0, 1080}}, 0},
                   {{-1280, 0, 1920, 1080}, {1280, 0, 3200, 1080}}},
        LayoutCase{"PrimaryListedSecond",
                   {{{1920, 0, 3840, 1200}, {0, 0, 1920, 1080}}, 1},
                   {{0, 0, 3840, 1200}, {0, 0, 1920, 1080}}},
        LayoutCase{
            "Stacked", {{{0, -1440, 2560, 0}, {0, 0, 1920, 1080}}, 1}, {{0, -1440, 2560, 1080}, {0, 1440, 1920, 2520}}},
        LayoutCase{
            "AMonitorOfNoSizeLeftOut", {{{0, 0, 0, 0}, {0, 0, 1366, 768}}, 0}, {{0, 0, 1366, 768}, {0, 0, 1366, 768}}},
        LayoutCase{"NoMonitorListed", {{}, 0}, {{0, 0, 800, 600}, {0, 0, 800, 600}}},
        // Past the limits the window covers the primary monitor alone, cut to them from its corner.
        LayoutCase{"AMonitorFarOff",
                   {{{0, 0, 1920, 1080}, {2000000000, 0, 2000001920, 1080}}, 0},
                   {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}}},
        LayoutCase{"ThePrimaryFarOff",
                   {{{0, 0, 1920, 1080}, {-2000000000, 0, -1999998080, 1080}}, 1},
                   {{-2000000000, 0, -1999998080, 1080}, {0, 0, 1920, 1080}}},
        LayoutCase{"TooManyPixels",
                   {{{0, 0, 16000, 16000}, {16000, 0, 32000, 16000}}, 1},
                   {{16000, 0, 32000, 8388}, {0, 0, 16000, 8388}}},
        LayoutCase{"AsLargeAsAnIntGoes",
                   {{{INT_MIN, INT_MIN, INT_MAX, INT_MAX}}, 0},
                   {{INT_MIN, INT_MIN, INT_MIN + 32767, INT_MIN + 4096}, {0, 0, 32767, 4096}}},
        LayoutCase{"ThreeEightKMonitorsFit",
                   {{{0, 0, 7680, 4320}, {7680, 0, 15360, 4320}, {15360, 0, 23040, 4320}}, 1},
                   {{0, 0, 23040, 4320}, {7680, 0, 15360, 4320}}},
        // Upside down: right of left, bottom above top.
        LayoutCase{"AnInsideOutMonitorLeftOut",
                   {{{1920, 1080, 0, 0}, {0, 0, 1280, 1024}}, 0},
                   {{0, 0, 1280, 1024}, {0, 0, 1280, 1024}}}),
    [](const ::testing::TestParamInfo<LayoutCase>& param_info) { return param_info.param.name; });

TEST(LayoutLimitTest, NoMonitorAndAScreenOfNoSizeGiveOnePixel) {
    EXPECT_EQ(full_screen_layout({}, {0, 0, 0, 0}), (FullScreenLayout{{0, 0, 1, 1}, {0, 0, 1, 1}}));
    EXPECT_EQ(full_screen_layout({}, {0, 0, 100000, 100000}).window, (DesktopRect{0, 0, 32767, 4096}));
}

struct CornerCase {
    std::string name;
    DesktopRect primary;
    int width;
    int height;
    PixelPoint corner;
};
void PrintTo(const CornerCase& c, std::ostream* out) { *out << c.name; }

class PictureCornerTest : public ::testing::TestWithParam<CornerCase> {};

TEST_P(PictureCornerTest, AtThePrimarysCornerOrCentredOnIt) {
    EXPECT_EQ(picture_corner(GetParam().primary, GetParam().width, GetParam().height), GetParam().corner);
}

INSTANTIATE_TEST_SUITE_P(Windows, PictureCornerTest,
                         ::testing::Values(CornerCase{"AsAtStart", {1280, 0, 3200, 1080}, 1920, 1080, {1280, 0}},
                                           CornerCase{"PrimaryShrank", {0, 0, 1280, 1024}, 1920, 1080, {-320, -28}},
                                           CornerCase{"PrimaryGrew", {1280, 56, 3840, 1496}, 1920, 1080, {1600, 236}}),
                         [](const ::testing::TestParamInfo<CornerCase>& param_info) { return param_info.param.name; });

// A new layout moved the pointer 1280 pixels (a monitor added left of the
// primary, under wine): no movement; what it does after, as it comes.
TEST(PointerTrackTest, WhereANewLayoutPutsThePointerIsNoMovement) {
    PointerTrack pointer;
    EXPECT_EQ(pointer.place(960, 540), (PixelPoint{960, 540}));
    EXPECT_EQ(pointer.place(965, 540), (PixelPoint{965, 540}));
    pointer.follow_new_layout();
    EXPECT_EQ(pointer.place(-315, 540), (PixelPoint{965, 540}));
    EXPECT_EQ(pointer.place(-300, 550), (PixelPoint{980, 550}));
    pointer.follow_new_layout();
    EXPECT_EQ(pointer.place(0, 0), (PixelPoint{980, 550}));
    EXPECT_EQ(pointer.place(1, 0), (PixelPoint{981, 550}));
}

TEST(PointerTrackTest, ANewLayoutBeforeAnyPlaceChangesNothing) {
    PointerTrack pointer;
    pointer.follow_new_layout();
    EXPECT_EQ(pointer.place(-1000, 20), (PixelPoint{-1000, 20}));
    EXPECT_EQ(pointer.place(-990, 20), (PixelPoint{-990, 20}));
}

}  // namespace
}  // namespace wireglobe::windows
