// The hosted mode's decisions that need no server: what a command line and
// XSCREENSAVER_WINDOW ask for, and how a screen's picture fits a host's window.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/host_request.h"
#include "platform/picture_fit.h"

namespace wireglobe {
namespace {

struct RequestCase {
    std::string name;
    std::vector<std::string> arguments;
    const char* window_variable;
    HostRequest::Target target;
    unsigned long window;
    HostRequest::Asked asked = HostRequest::Asked::saver;
};
void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class HostRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(HostRequestTest, ReadsWhatTheHostsPass) {
    const RequestCase& c = GetParam();
    HostRequest request;
    std::string problem;
    ASSERT_TRUE(read_host_request(c.arguments, c.window_variable, request, problem)) << problem;
    EXPECT_EQ(request.target, c.target);
    EXPECT_EQ(request.window, c.window);
    EXPECT_EQ(request.asked, c.asked);
}

using Target = HostRequest::Target;
using Asked = HostRequest::Asked;
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostRequestTest,
    ::testing::Values(
        RequestCase{"Standalone", {}, nullptr, Target::own_window, 0},
        RequestCase{"EmptyVariableIsUnset", {}, "", Target::own_window, 0},
        RequestCase{"XscreensaverHex", {"--root"}, "0x600008", Target::host_window, 0x600008},
        RequestCase{"UpperCaseHex", {"-root"}, "0X60000A", Target::host_window, 0x60000A},
        RequestCase{"XsecurelockDecimal", {}, "4194305", Target::host_window, 4194305},
        RequestCase{"WindowIdArgument", {"-window-id", "0x400001"}, nullptr, Target::host_window, 0x400001},
        RequestCase{"ArgumentBeforeVariable", {"--window-id", "77"}, "0x600008", Target::host_window, 77},
        RequestCase{"RootAlone", {"-root"}, nullptr, Target::root_window, 0},
        RequestCase{"LargestId", {}, "0x1fffffff", Target::host_window, 0x1fffffff},
        // Client slot N's ids start at N << 21: from slot 48 on, 9 decimal digits.
        RequestCase{"Slot48Decimal", {}, "100663297", Target::host_window, 48UL << 21 | 1},
        RequestCase{"LargestIdDecimal", {}, "536870911", Target::host_window, 0x1fffffff},
        RequestCase{
            "Slot48WindowIdArgument", {"-window-id", "100663298"}, nullptr, Target::host_window, 48UL << 21 | 2},
        RequestCase{"Slot200Hex", {"-root"}, "0x19000005", Target::host_window, 200UL << 21 | 5},
        // GNU's --help and --version, acted on where they come.
        RequestCase{"Help", {"--help"}, nullptr, Target::own_window, 0, Asked::usage},
        RequestCase{"Version", {"--version"}, nullptr, Target::own_window, 0, Asked::version},
        RequestCase{
            "HelpBeforeAnUnknownArgument", {"--help", "-fps"}, "0x600008", Target::own_window, 0, Asked::usage}),
    [](const ::testing::TestParamInfo<RequestCase>& param_info) { return param_info.param.name; });

// --help into a stdout that cannot take it: one line that says why, status 1.
TEST(GnuOptionDeathTest, AFullStandardOutputIsOneLineWithItsReason) {
    EXPECT_EXIT(
        {
            if (std::freopen("/dev/full", "w", stdout) == nullptr) std::_Exit(2);
            open_desktop({"--help"});
        },
        ::testing::ExitedWithCode(1), "^wireglobe: cannot write to standard output \\(No space left on device\\)\n$");
}

struct BadRequest {
    std::string name;
    std::vector<std::string> arguments;
    const char* window_variable;
    std::string problem;  // a part of it
};
void PrintTo(const BadRequest& c, std::ostream* out) { *out << c.name; }

class BadHostRequestTest : public ::testing::TestWithParam<BadRequest> {};

TEST_P(BadHostRequestTest, SaysWhatIsWrong) {
    const BadRequest& c = GetParam();
    HostRequest request;
    std::string problem;
    EXPECT_FALSE(read_host_request(c.arguments, c.window_variable, request, problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << "one line";
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, BadHostRequestTest,
    ::testing::Values(
        BadRequest{"UnknownOption", {"-fps"}, nullptr, "unknown argument \"-fps\""},
        BadRequest{"NoWindowIdAfterOption", {"-root", "--window-id"}, nullptr, "--window-id needs a window id"},
        BadRequest{"Octal", {}, "0600008", "XSCREENSAVER_WINDOW is \"0600008\""},
        BadRequest{"Zero", {}, "0", "XSCREENSAVER_WINDOW is \"0\""},
        BadRequest{"Negative", {}, "-5", "XSCREENSAVER_WINDOW is \"-5\""},
        BadRequest{"TrailingJunk", {}, "0x600008 ", "XSCREENSAVER_WINDOW is \"0x600008 \""},
        BadRequest{"BareHexPrefix", {}, "0x", "XSCREENSAVER_WINDOW is \"0x\""},
        BadRequest{"Over29Bits", {}, "0x20000000", "XSCREENSAVER_WINDOW is \"0x20000000\""},
        BadRequest{"HugeDecimal", {"-window-id", "99999999999999999999"}, nullptr, "-window-id is \"9999"},
        // No X id has 10 decimal digits: 2^29 - 1 has 9.
        BadRequest{"Over29BitsDecimal", {}, "536870912", "XSCREENSAVER_WINDOW is \"536870912\""},
        BadRequest{"TenDecimalDigits", {}, "1000000001", "XSCREENSAVER_WINDOW is \"1000000001\""},
        BadRequest{"ZeroHex", {}, "0x0", "XSCREENSAVER_WINDOW is \"0x0\""},
        BadRequest{"UnknownArgumentBeforeHelp", {"-fps", "--help"}, nullptr, "unknown argument \"-fps\""},
        BadRequest{"SingleDashHelp", {"-help"}, nullptr, "unknown argument \"-help\""},
        // What is echoed stays one short line of plain text.
        BadRequest{"ControlCharactersEscaped", {"-x\x1b[2J\ny"}, nullptr, "unknown argument \"-x\\x1b[2J\\x0ay\""},
        BadRequest{"VariableEscaped", {}, "0x6\r\t", "XSCREENSAVER_WINDOW is \"0x6\\x0d\\x09\""},
        BadRequest{"LongArgumentCut",
                   {std::string(5000, 'a')},
                   nullptr,
                   "\"" + std::string(40, 'a') + "\" (5000 characters, cut)"}),
    [](const ::testing::TestParamInfo<BadRequest>& param_info) { return param_info.param.name; });

TEST(PictureSize, AWindowAsLargeAsAMonitorKeepsItsOwnSize) {
    const std::vector<PixelSize> monitors{{1920, 1080}, {1280, 1024}};
    // xsecurelock and xscreensaver: one window a monitor, the smaller one too.
    EXPECT_EQ(picture_size_for({1280, 1024}, monitors, {1920, 1080}), (PixelSize{1280, 1024}));
    EXPECT_EQ(picture_size_for({1920, 1080}, monitors, {1920, 1080}), (PixelSize{1920, 1080}));
    // The whole screen of both.
    EXPECT_EQ(picture_size_for({3200, 1080}, monitors, {1920, 1080}), (PixelSize{3200, 1080}));
}

TEST(PictureSize, ASmallerWindowShowsThePrimaryMonitorsPicture) {
    const std::vector<PixelSize> monitors{{1920, 1080}, {1280, 1024}};
    EXPECT_EQ(picture_size_for({400, 300}, monitors, {1920, 1080}), (PixelSize{1920, 1080}));
    // As wide as one monitor but not as high as any.
    EXPECT_EQ(picture_size_for({1920, 1000}, monitors, {1920, 1080}), (PixelSize{1920, 1080}));
}

struct PartCase {
    std::string name;
    int x, y;
    PixelSize window;
    PixelRect part;
};
void PrintTo(const PartCase& c, std::ostream* out) { *out << c.name; }

class PartOnScreenTest : public ::testing::TestWithParam<PartCase> {};

TEST_P(PartOnScreenTest, IsWhatOfTheWindowLiesOnTheScreen) {
    const PartCase& c = GetParam();
    EXPECT_EQ(part_on_screen(c.x, c.y, c.window, {1920, 1080}), c.part);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PartOnScreenTest,
    ::testing::Values(PartCase{"Inside", 100, 50, {400, 300}, {0, 0, 400, 300}},
                      PartCase{"TheScreen", 0, 0, {1920, 1080}, {0, 0, 1920, 1080}},
                      PartCase{"PastTheBottomRight", 1500, 700, {1000, 1000}, {0, 0, 420, 380}},
                      PartCase{"PastTheTopLeft", -300, -200, {1000, 1000}, {300, 200, 700, 800}},
                      PartCase{"FarLarger", -7232, -7652, {16384, 16384}, {7232, 7652, 1920, 1080}},
                      // Nothing on the screen: one pixel, the nearest.
                      PartCase{"OffTheRight", 2000, 0, {400, 300}, {0, 0, 1, 1}},
                      PartCase{"OffTheTopLeft", -500, -400, {400, 300}, {399, 299, 1, 1}}),
    [](const ::testing::TestParamInfo<PartCase>& param_info) { return param_info.param.name; });

struct FitCase {
    std::string name;
    PixelSize picture;
    PixelSize window;
    PictureMapping mapping;
};
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class PictureFitTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(PictureFitTest, ScalesDownToFitAndCentres) {
    const FitCase& c = GetParam();
    const PictureMapping mapping = fit_picture(c.picture, c.window, 15.0);
    EXPECT_DOUBLE_EQ(mapping.twips_per_pixel, c.mapping.twips_per_pixel);
    EXPECT_EQ(mapping.origin_x, c.mapping.origin_x);
    EXPECT_EQ(mapping.origin_y, c.mapping.origin_y);
}

INSTANTIATE_TEST_SUITE_P(Windows, PictureFitTest,
                         ::testing::Values(
                             // The picture of its own window: the screen's resolution, no offset.
                             FitCase{"Monitor", {1920, 1080}, {1920, 1080}, {15.0, 0, 0}},
                             // 400/1920 of the screen's picture: 400x225, its centre on the window's.
                             FitCase{"Preview", {1920, 1080}, {400, 300}, {72.0, 0, 38}},
                             FitCase{"WidePreview", {1920, 1080}, {640, 300}, {54.0, 53, 0}},
                             FitCase{"TallPreview", {1920, 1080}, {480, 480}, {60.0, 0, 105}},
                             // Never larger than on a screen: a window larger than the picture
                             // shows it at its size, centred.
                             FitCase{"LargerThanThePicture", {1280, 1024}, {1920, 1080}, {15.0, 320, 28}},
                             FitCase{"NoSize", {1920, 1080}, {0, 0}, {15.0, 0, 0}}),
                         [](const ::testing::TestParamInfo<FitCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe
