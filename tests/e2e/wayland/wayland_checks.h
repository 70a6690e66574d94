#pragma once
// What the tests of the saver under sway look at: its full-screen Form1
// views in sway's tree, the lock held, the globe on grim's screenshots, and
// the one line it ends with.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/screenshot.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/sway_session.h"

namespace wireglobe::e2e {

inline constexpr std::chrono::seconds exit_deadline{1};
inline constexpr std::chrono::seconds start_deadline{20};

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A view of the saver as sway shows it: titled Form1 and full screen.
inline bool is_full_screen_form(const std::string& view) {
    return contains(view, "\"name\": \"Form1\"") && contains(view, "\"fullscreen_mode\": 1");
}

inline std::size_t form_windows(SwaySession& session) {
    const std::vector<std::string> views = session.views_of(0);
    return static_cast<std::size_t>(std::count_if(views.begin(), views.end(), is_full_screen_form));
}

// Running, with one full-screen Form1 window per output and the lock held.
inline ::testing::AssertionResult starts_animating(SwaySession& session, WaylandSaver& saver, std::size_t windows = 1) {
    std::vector<std::string> views;
    const bool animating = wait_until(
        [&] {
            if (!saver.running()) return true;
            views = session.views_of(saver.process().pid());
            return views.size() == windows && std::all_of(views.begin(), views.end(), is_full_screen_form) &&
                   display_lock_held(session);
        },
        start_deadline);
    if (!saver.running())
        return ::testing::AssertionFailure()
               << "the saver ended (" << saver.wait_for_exit(std::chrono::milliseconds(0))->describe()
               << "): " << saver.standard_error();
    if (!animating) {
        auto failure = ::testing::AssertionFailure();
        failure << "not animating: " << views.size() << " views, lock "
                << (display_lock_held(session) ? "held" : "free");
        for (const std::string& view : views) failure << "\n" << view;
        return failure;
    }
    return ::testing::AssertionSuccess();
}

// Waits for the globe on the screenshot of `output` ("" for all), and for a
// frame with nothing but the saver's colours: a busy sway may still draw its
// cursor for a moment after the first globe, until the pointer's entry
// reaches the saver and it hides the cursor.
inline ::testing::AssertionResult shows_globe(SwaySession& session, WaylandSaver& saver, double twips_per_pixel,
                                              Screenshot& shot, Census& census, const std::string& output = "") {
    const bool shown = wait_until(
        [&] {
            shot = session.screenshot(output);
            census = count_colours(shot, globe_centre(shot, twips_per_pixel));
            return !saver.running() || (census.grey > 2000 && census.white > 500 && census.other == 0);
        },
        start_deadline);
    if (shown && saver.running()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no globe in only black, (55, 55, 55) and (255, 255, 255): grey "
                                         << census.grey << ", white " << census.white << ", other " << census.other
                                         << (saver.running() ? "" : ", the saver ended: " + saver.standard_error());
}

inline void expect_one_line(const std::string& error, const std::string& start) {
    EXPECT_EQ(error.rfind("wireglobe: " + start, 0), 0u) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

// The first pointer report only records where the pointer is; a second move
// is the movement that ends it.
inline void move_until_it_ends(SwaySession& session, WaylandSaver& saver) {
    for (int attempt = 0; attempt < 3 && saver.running(); ++attempt) {
        session.move_pointer(40, 30);
        saver.wait_for_exit(std::chrono::milliseconds(300));
    }
}

// Whether the cursor's white pixels show around (x, y), a black part of the
// saver's screen or the grey desktop.
inline bool cursor_shows_at(SwaySession& session, int x, int y) {
    const Screenshot area = session.screenshot_with_cursor(x - 4, y - 4, 32, 32);
    for (int row = 0; row < area.height; ++row)
        for (int column = 0; column < area.width; ++column)
            if (area.at(column, row) == coast_white) return true;
    return false;
}

}  // namespace wireglobe::e2e
