// The Windows back end's pure parts: what the system's command line asks
// for, where the full-screen window and its picture go among monitors,
// including layouts and sizes no test server makes, the pointer across a
// new layout, and how a preview's picture follows its host's size,
// including sizes no host makes.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/windows/monitor_layout.h"
#include "platform/windows/pointer_track.h"
#include "platform/windows/preview_fit.h"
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
TEST(PointerTrackTest, WhereANewLayoutPutsThePointerIsNoMovementForASecond) {
    PointerTrack pointer;
    EXPECT_EQ(pointer.place(960, 540, 0), (PixelPoint{960, 540}));
    EXPECT_EQ(pointer.place(965, 540, 10), (PixelPoint{965, 540}));
    pointer.follow_new_layout(100);
    // The pointer where the new layout left it, then once more where an
    // intermediate one put it for a moment (as under wine on Xorg), then back.
    EXPECT_EQ(pointer.place(-315, 540, 120), (PixelPoint{965, 540}));
    EXPECT_EQ(pointer.place(1279, 1000, 130), (PixelPoint{965, 540}));
    EXPECT_EQ(pointer.place(-315, 540, 140), (PixelPoint{965, 540}));
    // The first place a second after the layout continues from there too
    // (the last one before it may have been the passing one); then moves count.
    EXPECT_EQ(pointer.place(1279, 1000, 1099), (PixelPoint{965, 540}));
    EXPECT_EQ(pointer.place(-314, 540, 100 + PointerTrack::settle_ms), (PixelPoint{965, 540}));
    EXPECT_EQ(pointer.place(-300, 550, 1200), (PixelPoint{979, 550}));
    pointer.follow_new_layout(5000);
    EXPECT_EQ(pointer.place(0, 0, 6001), (PixelPoint{979, 550}));
    EXPECT_EQ(pointer.place(1, 0, 6002), (PixelPoint{980, 550}));
}

TEST(PointerTrackTest, ANewLayoutBeforeAnyPlaceOnlyKeepsTheFirstStill) {
    PointerTrack pointer;
    pointer.follow_new_layout(0);
    EXPECT_EQ(pointer.place(-1000, 20, 10), (PixelPoint{-1000, 20}));
    EXPECT_EQ(pointer.place(-990, 20, 20), (PixelPoint{-1000, 20}));
    EXPECT_EQ(pointer.place(-980, 20, PointerTrack::settle_ms), (PixelPoint{-1000, 20}));
    EXPECT_EQ(pointer.place(-970, 20, PointerTrack::settle_ms + 1), (PixelPoint{-990, 20}));
}

// A preview started in the settings window's 152 x 112 on a 1920 x 1080
// desktop at 96 dpi draws a screen's picture, 1920 x 1080, for its whole run.
constexpr PixelSize desktop{1920, 1080};
constexpr PixelSize screen_picture{1920, 1080};

struct FitCase {
    std::string name;
    PixelSize host;
    PixelSize window;
    bool drawn;
    PictureMapping mapping;  // when drawn
};
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class PreviewFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(PreviewFitTest, TheChildTakesTheHostsSizeAndThePictureFitsItOrNothingIsDrawn) {
    const PreviewFit fit = fit_preview(GetParam().host, desktop, screen_picture, 15.0);
    EXPECT_EQ(fit.window, GetParam().window);
    EXPECT_EQ(fit.drawn, GetParam().drawn);
    if (!GetParam().drawn) return;
    EXPECT_DOUBLE_EQ(fit.mapping.twips_per_pixel, GetParam().mapping.twips_per_pixel);
    EXPECT_EQ(fit.mapping.origin_x, GetParam().mapping.origin_x);
    EXPECT_EQ(fit.mapping.origin_y, GetParam().mapping.origin_y);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PreviewFitTest,
    ::testing::Values(
        // 1920 x 1080 scaled by 152 / 1920 is 152 x 85.5: centred 13 pixels down.
        FitCase{"TheSettingsWindows", {152, 112}, {152, 112}, true, {15.0 * 1920 / 152, 0, 13}},
        // By 300 / 1920 = 5 / 32: 300 x 168.75, 15.6 pixels down.
        FitCase{"Wider", {300, 200}, {300, 200}, true, {96.0, 0, 16}},
        // By 200 / 1080: 355.6 x 200, 122.2 pixels across.
        FitCase{"Taller", {600, 200}, {600, 200}, true, {81.0, 122, 0}},
        FitCase{"AsLargeAsThePicture", {1920, 1080}, {1920, 1080}, true, {15.0, 0, 0}},
        FitCase{"OnePixel", {1, 1}, {1, 1}, true, {15.0 * 1920, 0, 0}},
        // No picture: the child follows a host of no size, and one past the desktop up to the desktop's size.
        FitCase{"NoSize", {0, 0}, {0, 0}, false, {}}, FitCase{"NoHeight", {300, 0}, {300, 0}, false, {}},
        FitCase{"NoWidth", {0, 200}, {0, 200}, false, {}}, FitCase{"Negative", {-5, 200}, {0, 200}, false, {}},
        FitCase{"WiderThanTheDesktop", {1921, 100}, {1920, 100}, false, {}},
        FitCase{"Absurd", {40000, 30000}, {1920, 1080}, false, {}},
        FitCase{"Largest", {2147483647, 2147483647}, {1920, 1080}, false, {}}),
    [](const ::testing::TestParamInfo<FitCase>& param_info) { return param_info.param.name; });

TEST(PreviewFit, NeverEnlargesThePictureAndCentresItInALargerHost) {
    // Two monitors side by side: a host wider than the picture, within the desktop.
    const PreviewFit fit = fit_preview({2400, 1080}, {3840, 1080}, screen_picture, 15.0);
    ASSERT_TRUE(fit.drawn);
    EXPECT_EQ(fit.window, (PixelSize{2400, 1080}));
    EXPECT_EQ(fit.mapping, (PictureMapping{15.0, 240, 0}));
}

struct PictureCase {
    std::string name;
    PixelSize host;
    PixelSize picture;
};
void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

class PreviewPictureTest : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PreviewPictureTest, IsAScreensUnlessTheHostIsAMonitorsSize) {
    EXPECT_EQ(preview_picture_size(GetParam().host, desktop, {{1920, 1080}}, {1920, 1080}), GetParam().picture);
}

INSTANTIATE_TEST_SUITE_P(Windows, PreviewPictureTest,
                         ::testing::Values(PictureCase{"Small", {152, 112}, {1920, 1080}},
                                           PictureCase{"AMonitors", {1920, 1080}, {1920, 1080}},
                                           PictureCase{"NoSize", {0, 0}, {1920, 1080}},
                                           // Not a picture of 40000 x 30000 pixels in twips, fitted later.
                                           PictureCase{"Absurd", {40000, 30000}, {1920, 1080}}),
                         [](const ::testing::TestParamInfo<PictureCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe::windows
