// What can keep the saver waiting on X11, and what it must not hold
// meanwhile: a time zone (TZ) naming a FIFO that nobody writes keeps it from
// ever holding the screen or the input until the FIFO is closed; a link to
// the X server that stops answering while the one-copy claim holds the
// server lets every other client go on within the claim's bound, and the
// saver starts once the answers come.

#include <gtest/gtest.h>  // before the X headers, whose None macro it would meet

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/common/time_zone_fifo.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/x11/reliability_checks.h"
#include "tests/e2e/x11/x_proxy.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto start_deadline = 20s;
constexpr auto exit_deadline = 1s;

TEST(BlockingTimeZoneTest, OnX11ItWaitsForTheZoneBeforeItHoldsTheScreenOrTheInput) {
    XSession session;
    SaverProcess saver;
    saver.write_data_file();
    TimeZoneFifo zone(saver.folder() / "zone");
    saver.start(session.display_name(), {{}, {"TZ=" + zone.path().string()}});
    ASSERT_TRUE(wait_until([&] { return !saver.running() || zone.reader_waits(); }, start_deadline));
    ASSERT_TRUE(saver.running()) << saver.standard_error();

    EXPECT_TRUE(holds_for_half_a_second([&]() -> ::testing::AssertionResult {
        if (!session.viewable_windows_named(saver_window_name).empty())
            return ::testing::AssertionFailure() << "its window covers the screen";
        if (session.keyboard_grabbed_by_another_client())
            return ::testing::AssertionFailure() << "the keyboard is held";
        if (session.pointer_grabbed_by_another_client()) return ::testing::AssertionFailure() << "the pointer is held";
        if (session.cursor_is_invisible()) return ::testing::AssertionFailure() << "the cursor is hidden";
        return ::testing::AssertionSuccess();
    }));
    EXPECT_TRUE(saver.running());

    zone.release();
    ASSERT_TRUE(starts_animating(session, saver));
    session.key_down(XK_space);
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

// GetSelectionOwner: the claim's one question while it holds the server.
constexpr int get_selection_owner = 23;

TEST(StalledClaimTest, OtherClientsGoOnWithinTheClaimsBoundAndItStartsOnceTheAnswersCome) {
    XSession session;
    XProxy proxy(session.display_name());
    proxy.stall_answers_after(get_selection_owner);
    Display* other = XOpenDisplay(session.display_name().c_str());
    ASSERT_NE(other, nullptr);
    SaverProcess saver;
    saver.write_data_file();
    saver.start(proxy.display_name());
    ASSERT_TRUE(
        wait_until([&] { return !saver.running() || proxy.core_requests(get_selection_owner) > 0; }, start_deadline));
    ASSERT_TRUE(saver.running()) << saver.standard_error();

    // From here the saver holds the server, or has let it go.
    const auto asked = std::chrono::steady_clock::now();
    std::atomic<bool> answered{false};
    std::thread round_trip([&] {
        XSync(other, False);
        answered = true;
    });
    const bool went_on = wait_until([&] { return answered.load(); }, 10s);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    if (!went_on) saver.kill_now();  // its connection closed ends its grab, and the round trip with it
    round_trip.join();
    XCloseDisplay(other);
    std::fprintf(stderr, "another client's round trip under the stalled claim: %.2f s\n", waited);
    ASSERT_TRUE(went_on) << "another client still waited after 10 s";
    EXPECT_TRUE(saver.running());
    EXPECT_TRUE(session.viewable_windows_named(saver_window_name).empty()) << "it showed a window without its claim";

    proxy.resume_answers();
    ASSERT_TRUE(starts_animating(session, saver));
    session.key_down(XK_space);
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

}  // namespace
}  // namespace wireglobe::e2e
