// How the saver picks its desktop: one line and status 1 without one,
// natively on Wayland when both are at hand, on X11 without a compositor.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/wayland/wayland_checks.h"
#include "tests/e2e/x11/x_session.h"
// After gtest, whose own None the X headers would hide.
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// --- which desktop ---

struct Choice {
    // Becomes the suffix of the test's name through the lambda at the end of the instantiation, so
    // it must be unique there and hold only characters gtest accepts in a test name.
    std::string name;
    // A value may hold @RUNTIME@, which the test replaces with the path of a folder made for that
    // run.
    std::vector<std::string> environment;  // besides PATH and HOME
    std::string error;                     // the whole line after "wireglobe: "
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Choice;
// without it a failure would print the raw bytes of the struct.
void PrintTo(const Choice& choice, std::ostream* out) { *out << choice.name; }

class DesktopChoiceTest : public ::testing::TestWithParam<Choice> {};

// Runs the real binary with a hand-made environment and compares its exit status and its whole
// standard error.
TEST_P(DesktopChoiceTest, WithoutADesktopEndsWithOneLineAndStatus1) {
    SaverProcess place;  // a private folder with data.dat
    place.write_data_file();
    // The folder exists but stays empty, so a connection to wayland-77 in it fails with "No such
    // file or directory", the reason the expected lines quote.
    const std::filesystem::path runtime_dir = place.folder() / "runtime";
    std::filesystem::create_directory(runtime_dir);
    chmod(runtime_dir.c_str(), 0700);
    std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=" + place.folder().string()};
    // A copy on purpose: the parameter is const, and the placeholder is replaced in the copy.
    for (std::string variable : GetParam().environment) {
        const std::string marker = "@RUNTIME@";
        // In "XDG_RUNTIME_DIR=@RUNTIME@" the marker is found at 16 and its 9 characters give way
        // to the path. Only the first marker of a variable is replaced.
        if (const std::size_t at = variable.find(marker); at != std::string::npos)
            variable.replace(at, marker.size(), runtime_dir.string());
        environment.push_back(variable);
    }
    ChildProcess saver;
    // The list is built up from nothing and not from the tester's own environment, whose DISPLAY
    // or WAYLAND_DISPLAY would turn the case into another one.
    saver.start(DesktopUser{getuid(), getgid(), false}, {WIREGLOBE_BINARY}, with_sanitizer_options(environment),
                place.folder(), "saver");
    const std::optional<ExitStatus> status = saver.wait_for_exit(10s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, exited_with(1));
    // Compares the full text, so a second line, from a library for instance, fails the test too.
    EXPECT_EQ(saver.standard_error(), "wireglobe: " + GetParam().error + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Environments, DesktopChoiceTest,
    ::testing::Values(
        Choice{"NeitherWaylandNorX11",
               {},
               "no desktop to show the saver on: neither WAYLAND_DISPLAY nor DISPLAY is set; run wireglobe from a "
               "desktop session"},
        Choice{"NoCompositorAndNoDisplay",
               {"WAYLAND_DISPLAY=wayland-77", "XDG_RUNTIME_DIR=@RUNTIME@"},
               "cannot connect to the Wayland compositor wayland-77 (No such file or directory), and DISPLAY is not "
               "set for X11 either"},
        Choice{"NoRuntimeFolderAndNoDisplay",
               {"WAYLAND_DISPLAY=wayland-1"},
               "XDG_RUNTIME_DIR is not set, so the Wayland display wayland-1 cannot be reached, and DISPLAY is not set "
               "for X11 either"},
        Choice{"EmptyRuntimeFolderAndNoDisplay",
               {"WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR="},
               "XDG_RUNTIME_DIR is not set, so the Wayland display wayland-1 cannot be reached, and DISPLAY is not set "
               "for X11 either"},
        // "not-a-display" has no colon: Xlib refuses it without reaching for any server.
        Choice{"NoXServer",
               {"DISPLAY=not-a-display"},
               "cannot open the X display not-a-display: check that the X server runs and that DISPLAY names it"},
        Choice{"NoCompositorAndNoXServer",
               {"WAYLAND_DISPLAY=wayland-77", "XDG_RUNTIME_DIR=@RUNTIME@", "DISPLAY=not-a-display"},
               "cannot connect to the Wayland compositor wayland-77 (No such file or directory), and cannot open the "
               "X display not-a-display: check that the X server runs and that DISPLAY names it"},
        Choice{"EmptyRuntimeFolderAndNoXServer",
               {"WAYLAND_DISPLAY=wayland-1", "XDG_RUNTIME_DIR=", "DISPLAY=not-a-display"},
               "XDG_RUNTIME_DIR is not set, so the Wayland display wayland-1 cannot be reached, and cannot open the X "
               "display not-a-display: check that the X server runs and that DISPLAY names it"}),
    [](const ::testing::TestParamInfo<Choice>& param_info) { return param_info.param.name; });

// Every Wayland desktop with Xwayland sets both; the X display here is one
// the saver's user could open.
TEST(DesktopChoiceBothTest, WithWaylandAndX11BothAtHandItRunsNativelyOnWayland) {
    // Destroyed in reverse order: the saver goes first, then the compositor, then the X server, so
    // neither desktop vanishes under a running saver.
    XSession x_session;
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start({"DISPLAY=" + x_session.display_name()});
    // Has to come before the look at the X display: until the saver has drawn, a missing X window
    // would prove nothing.
    ASSERT_TRUE(starts_animating(session, saver));
    // The same title the fallback test below waits for on X11.
    EXPECT_TRUE(x_session.viewable_windows_named("Form1").empty()) << "a window on the X display";
    session.press_key();
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

TEST(DesktopChoiceFallbackTest, WithoutAWaylandCompositorItRunsOnX11) {
    XSession x_session;
    SaverProcess place;
    place.write_data_file();
    ChildProcess saver;
    // The runtime folder here is the saver's own private one, where nothing listens as wayland-77,
    // so the Wayland attempt fails and only DISPLAY is left.
    saver.start(DesktopUser{getuid(), getgid(), false}, {WIREGLOBE_BINARY},
                with_sanitizer_options({"PATH=/usr/bin:/bin", "HOME=" + place.folder().string(),
                                        "DISPLAY=" + x_session.display_name(), "WAYLAND_DISPLAY=wayland-77",
                                        "XDG_RUNTIME_DIR=" + place.folder().string()}),
                place.folder(), "saver");
    // Also ends when the saver does, so an early exit is reported at once with its error text and
    // not after the whole deadline.
    ASSERT_TRUE(wait_until([&] { return !saver.running() || !x_session.viewable_windows_named("Form1").empty(); },
                           start_deadline))
        << saver.standard_error();
    // The wait above is satisfied by an exit as well as by a window; this tells the two apart.
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    x_session.key_down(0x61);  // XK_a
    x_session.key_up(0x61);
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    // Falling back is silent: the failed Wayland attempt may leave no message once X11 has worked.
    EXPECT_EQ(saver.standard_error(), "");
}

}  // namespace
}  // namespace wireglobe::e2e
