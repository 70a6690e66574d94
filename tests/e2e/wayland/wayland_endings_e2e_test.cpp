// The ways a user ends the saver under sway: keys, buttons, a close
// request, signals; each with status 0 and no window nor lock left, and a
// key or button held down ends it on the press.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/common/screenshot.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/wayland/wayland_checks.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// --- endings ---

struct Ending {
    std::string name;
    std::function<void(SwaySession&, WaylandSaver&)> act;
};
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

// A one-pixel move (15 twips, below the movement that ends it) brings the
// pointer onto the window, as a button goes to the surface under it. The
// pointer is the saver's once it hides the cursor.
void bring_pointer_to_the_window(SwaySession& session) {
    session.put_pointer(100, 100);
    session.move_pointer(1, 0);
    if (!wait_until([&] { return !cursor_shows_at(session, 101, 100); }, 5s))
        throw std::runtime_error("the pointer never came to the saver's window");
}

void press_in_place(SwaySession& session, const std::string& button) {
    bring_pointer_to_the_window(session);
    session.press_button(button);
}

class WaylandEndingTest : public ::testing::TestWithParam<Ending> {};

TEST_P(WaylandEndingTest, EndsWithStatus0AndLeavesNoWindowNorLock) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    const pid_t pid = saver.process().pid();
    GetParam().act(session, saver);
    const std::optional<ExitStatus> status = saver.wait_for_exit(exit_deadline);
    ASSERT_TRUE(status) << "still running " << exit_deadline.count() << " s after " << GetParam().name;
    EXPECT_EQ(*status, exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
    EXPECT_FALSE(display_lock_held(session)) << "the one-copy lock outlived the saver";
    EXPECT_EQ(saver_lock_files(session.runtime_dir()), std::vector<std::string>{}) << "the lock file stayed behind";
    EXPECT_TRUE(wait_until([&] { return session.views_of(pid).empty(); }, 5s)) << "a window stayed behind";
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WaylandEndingTest,
    ::testing::Values(Ending{"Key", [](SwaySession& s, WaylandSaver&) { s.press_key("a"); }},
                      Ending{"Click", [](SwaySession& s, WaylandSaver&) { press_in_place(s, "button1"); }},
                      Ending{"Wheel", [](SwaySession& s, WaylandSaver&) { press_in_place(s, "button5"); }},
                      Ending{"Motion", move_until_it_ends},
                      Ending{"Close",
                             [](SwaySession& s, WaylandSaver& saver) {
                                 s.swaymsg({"[pid=" + std::to_string(saver.process().pid()) + "]", "kill"});
                             }}),
    [](const ::testing::TestParamInfo<Ending>& param_info) { return param_info.param.name; });

// A key or a button held down is one press: the saver ends on it, before
// the release.
struct HeldDown {
    std::string name;
    std::function<void(SwaySession&, ChildProcess& holder)> press;
    std::function<void(SwaySession&, ChildProcess& holder)> release;
};
void PrintTo(const HeldDown& held, std::ostream* out) { *out << held.name; }

class WaylandHeldDownTest : public ::testing::TestWithParam<HeldDown> {};

TEST_P(WaylandHeldDownTest, EndsItOnThePressBeforeTheRelease) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    ChildProcess holder;
    GetParam().press(session, holder);
    const std::optional<ExitStatus> status = saver.wait_for_exit(2s);
    GetParam().release(session, holder);
    ASSERT_TRUE(status) << "still running 2 s into a press held down";
    EXPECT_EQ(*status, exited_with(0));
}

INSTANTIATE_TEST_SUITE_P(Presses, WaylandHeldDownTest,
                         ::testing::Values(
                             // wtype lets the key go 3 s after it pressed it.
                             HeldDown{"Key",
                                      [](SwaySession& s, ChildProcess& holder) {
                                          holder.start(s.user(), {"wtype", "-P", "a", "-s", "3000", "-p", "a"},
                                                       s.client_environment(), s.make_user_folder("held"), "wtype");
                                      },
                                      [](SwaySession&, ChildProcess& holder) {
                                          EXPECT_EQ(holder.wait_for_exit(5s), exited_with(0))
                                              << holder.standard_error();
                                      }},
                             HeldDown{"Button",
                                      [](SwaySession& s, ChildProcess&) {
                                          bring_pointer_to_the_window(s);
                                          s.swaymsg({"seat", "-", "cursor", "press", "button1"});
                                      },
                                      [](SwaySession& s, ChildProcess&) {
                                          s.swaymsg({"seat", "-", "cursor", "release", "button1"});
                                      }}),
                         [](const ::testing::TestParamInfo<HeldDown>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe::e2e
