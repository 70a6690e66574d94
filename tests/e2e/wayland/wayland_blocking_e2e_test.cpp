// On Wayland, a time zone (TZ) naming a FIFO that nobody writes keeps the
// saver from showing any window until the FIFO is closed; then it shows and
// a key ends it.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/time_zone_fifo.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/sway_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto start_deadline = 20s;

TEST(WaylandBlockingTimeZoneTest, ItWaitsForTheZoneBeforeItShowsAWindow) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    TimeZoneFifo zone(saver.folder() / "zone");
    saver.start({"TZ=" + zone.path().string()});
    ASSERT_TRUE(wait_until([&] { return !saver.running() || zone.reader_waits(); }, start_deadline));
    ASSERT_TRUE(saver.running()) << saver.standard_error();

    EXPECT_TRUE(holds_for_half_a_second([&]() -> ::testing::AssertionResult {
        if (!session.views_of(saver.process().pid()).empty())
            return ::testing::AssertionFailure() << "it has a window on the compositor";
        return ::testing::AssertionSuccess();
    }));
    EXPECT_TRUE(saver.running());

    zone.release();
    EXPECT_TRUE(wait_until([&] { return !saver.running() || !session.views_of(saver.process().pid()).empty(); },
                           start_deadline));
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    // A key ends it once its window has the keyboard, as at any start.
    std::optional<ExitStatus> status;
    for (int press = 0; press < 10 && !status; ++press) {
        session.press_key();
        status = saver.wait_for_exit(1s);
    }
    EXPECT_EQ(status, exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

}  // namespace
}  // namespace wireglobe::e2e
