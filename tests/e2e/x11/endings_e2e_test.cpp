// Every way the saver can end — a key, SIGTERM, SIGINT, SIGKILL, its window
// destroyed by another client — ends it at once, gives the pointer its
// cursor back, lets the keyboard and the pointer go and leaves no claim
// behind: a new copy on the same server starts, animates and ends cleanly
// in its turn.
//
// SIGTERM and SIGINT keep their default action, so they end the saver as a
// signal does, with no handler that could be stuck: the X server then drops
// the window, the hidden cursor, the grabs and the one-copy claim when the
// connection closes, the same as after SIGKILL.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/reliability_checks.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto exit_deadline = 1s;
constexpr auto settle_deadline = 5s;  // the server's clean-up after a client goes

struct Ending {
    std::string name;
    std::function<void(XSession&, SaverProcess&, Window)> end;
    ExitStatus status;
    std::string error;  // the start of the one line on stderr, or "" for none
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

ExitStatus killed_by(int signal_number) { return {false, signal_number}; }

void press(XSession& session, unsigned long keysym) {
    session.key_down(keysym);
    session.key_up(keysym);
}

void signal_with(SaverProcess& saver, int signal_number) { saver.send_signal(signal_number); }

class EndingTest : public ::testing::TestWithParam<Ending> {
protected:
    void SetUp() override {
        // An ignored SIGINT is inherited by the saver (a shell's background
        // job has one); the test needs the action a desktop session gives it.
        struct sigaction current {};
        sigaction(SIGINT, nullptr, &current);
        if (current.sa_handler == SIG_IGN) signal(SIGINT, SIG_DFL);
    }

    XSession session;
};

TEST_P(EndingTest, EndsAtOnceThenTheCursorShowsAndANewCopyAnimates) {
    const Ending& ending = GetParam();
    ASSERT_FALSE(session.cursor_is_invisible()) << "the server's own cursor should show before the saver runs";
    {
        SaverProcess first;
        first.write_data_file();
        first.start(session.display_name());
        ASSERT_TRUE(starts_animating(session, first));
        const Window window = session.viewable_windows_named(saver_window_name).front();

        const auto acted_at = std::chrono::steady_clock::now();
        ending.end(session, first, window);
        const std::optional<ExitStatus> status = first.wait_for_exit(exit_deadline);
        ASSERT_TRUE(status) << "still running " << exit_deadline.count() << " s after the ending";
        const double milliseconds = std::chrono::duration<double, std::milli>(first.ended_at() - acted_at).count();
        std::printf("%s: %s %.1f ms after it\n", ending.name.c_str(), status->describe().c_str(), milliseconds);
        RecordProperty("exit_milliseconds", std::to_string(milliseconds));
        EXPECT_EQ(*status, ending.status);
        const std::string error = first.standard_error();
        if (ending.error.empty()) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(error.rfind("wireglobe: " + ending.error, 0), 0u) << error;
            EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
        }
    }

    EXPECT_TRUE(wait_until([&] { return !session.cursor_is_invisible(); }, settle_deadline))
        << "the cursor over the root stays hidden";
    EXPECT_TRUE(wait_until([&] { return instance_claim_owner(session) == None; }, settle_deadline))
        << "the one-copy claim outlived the saver";
    EXPECT_TRUE(wait_until([&] { return session.windows_named(saver_window_name).empty(); }, settle_deadline))
        << "a window stayed behind";
    EXPECT_TRUE(wait_until(
        [&] { return !session.keyboard_grabbed_by_another_client() && !session.pointer_grabbed_by_another_client(); },
        settle_deadline))
        << "the keyboard or the pointer is still held";

    SaverProcess second;
    second.write_data_file();
    second.start(session.display_name());
    ASSERT_TRUE(starts_animating(session, second)) << "after " << ending.name;
    const Screenshot shot = session.screenshot();
    EXPECT_TRUE(wait_until([&] { return !(session.screenshot() == shot); }, 5s))
        << "the new copy's picture stands still";
    press(session, XK_b);
    EXPECT_EQ(second.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(second.standard_error(), "");
    EXPECT_TRUE(wait_until([&] { return !session.cursor_is_invisible(); }, settle_deadline))
        << "the cursor stays hidden after the new copy";
    EXPECT_TRUE(wait_until([&] { return instance_claim_owner(session) == None; }, settle_deadline));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, EndingTest,
    ::testing::Values(
        Ending{"Key", [](XSession& x, SaverProcess&, Window) { press(x, XK_a); }, exited_with(0), ""},
        Ending{"Sigterm", [](XSession&, SaverProcess& s, Window) { signal_with(s, SIGTERM); }, killed_by(SIGTERM), ""},
        Ending{"Sigint", [](XSession&, SaverProcess& s, Window) { signal_with(s, SIGINT); }, killed_by(SIGINT), ""},
        Ending{"Sigkill", [](XSession&, SaverProcess& s, Window) { signal_with(s, SIGKILL); }, killed_by(SIGKILL), ""},
        Ending{"WindowDestroyed", [](XSession& x, SaverProcess&, Window w) { x.destroy_window(w); }, exited_with(1),
               "the window was destroyed by another program"}),
    [](const ::testing::TestParamInfo<Ending>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe::e2e
