// The hosted mode's decisions that need no server: what a command line and
// XSCREENSAVER_WINDOW ask for (how a screen's picture fits a host's window is
// picture_fit_test.cpp, which Windows runs too).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/host_request.h"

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

}  // namespace
}  // namespace wireglobe
