// The saver's window under sway: the cursor hidden over it, and the window
// taken out of full screen.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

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

// The cursor's white and black pixels on a grey desktop, or nothing but the
// saver's black where the globe is not.
TEST(WaylandCursorTest, HiddenOverTheSaversWindowAndBackOnceItEnds) {
    SwaySession session;
    session.put_pointer(100, 100);
    auto cursor_shows = [&] { return cursor_shows_at(session, 100, 100); };
    ASSERT_TRUE(cursor_shows()) << "the compositor draws no cursor to look for";
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    session.move_pointer(1, 0);  // onto the window, too little to end it
    EXPECT_TRUE(wait_until([&] { return !cursor_shows(); }, 5s)) << "the cursor shows over the saver";
    EXPECT_TRUE(saver.running());
    session.press_key();
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_TRUE(wait_until(cursor_shows, 5s)) << "the cursor stays hidden after the saver";
}

// --- the window's state ---

// A rectangle of a view's JSON ("rect" is where it is on the screen), in logical pixels.
struct ViewRect {
    int x = 0, y = 0, width = 0, height = 0;
};
ViewRect rect_of(const std::string& view) {
    ViewRect rect;
    const std::size_t at = view.find("\"rect\": {");
    if (at == std::string::npos) return rect;
    auto number = [&](const std::string& name) {
        const std::size_t field = view.find("\"" + name + "\": ", at);
        return field == std::string::npos ? 0 : std::atoi(view.c_str() + field + name.size() + 4);
    };
    return {number("x"), number("y"), number("width"), number("height")};
}

// sway marks a tiled window maximised, as it does a full-screen one (for a
// client of xdg_wm_base version 1). Taken out of full screen between gaps
// of the output's shape, the saver's window is maximised at 1600 x 900:
// its buffer has the output's whole scale for that size, so the globe stays
// crisp and its size, its centre where it was read at the start.
TEST(WaylandWindowStateTest, TakenOutOfFullScreenBetweenGapsTheGlobeStaysCrispAndItsSize) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.copy_shipped_data_file();
    saver.start();
    ASSERT_TRUE(starts_animating(session, saver));
    Screenshot shot;
    Census census;
    ASSERT_TRUE(shows_globe(session, saver, 15.0, shot, census, "HEADLESS-1"));

    const std::string window = "[pid=" + std::to_string(saver.process().pid()) + "]";
    session.swaymsg({"gaps", "horizontal", "all", "set", "160"});
    session.swaymsg({"gaps", "vertical", "all", "set", "90"});
    session.swaymsg({window, "fullscreen", "disable"});
    ViewRect rect;
    ASSERT_TRUE(wait_until(
        [&] {
            const std::vector<std::string> views = session.views_of(saver.process().pid());
            if (views.size() != 1) return false;
            rect = rect_of(views.front());
            return !is_full_screen_form(views.front()) && rect.width == 1600 && rect.height == 900;
        },
        5s))
        << "not tiled at 1600 x 900: " << rect.width << " x " << rect.height;
    // The globe's centre in twips is the start's, the screen's centre, from the window's corner.
    const Centre centre{1920 / 2.0, globe_centre(shot, 15.0).y};
    // A frame caught before the refit is done has lit pixels beyond the
    // globe's disc: the wait is for the refitted picture, its size included.
    Pieces pieces;
    const bool crisp = wait_until(
        [&] {
            const Screenshot inside = session.screenshot("HEADLESS-1").crop(rect.x, rect.y, rect.width, rect.height);
            census = count_colours(inside, centre);
            pieces = connected_pieces(inside);
            return census.grey > 2000 && census.white > 500 && census.other == 0 && census.farthest > 330 &&
                   census.farthest < 356 && pieces.count < 300;
        },
        5s);
    EXPECT_TRUE(crisp) << "grey " << census.grey << ", white " << census.white << ", other " << census.other
                       << ", the farthest lit pixel " << census.farthest << " from the centre (330 to 356), "
                       << pieces.count << " pieces";
    EXPECT_LT(census.farthest, 356);
    session.press_key();
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

}  // namespace
}  // namespace wireglobe::e2e
