// The saver's load, start-up, frames and endings on the in-memory back end,
// with the shipped coastlines read where this system's saver reads them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "test_support.h"

namespace wireglobe {
namespace {

using testing::run_saver;

// A saver of its own, loaded from the shipped coastlines and ready to activate.
struct LoadedSaver {
    MemoryPlatform platform;
    Form1 form{platform};
    LoadedSaver() {
        platform.set_event_handlers(&form);
        form.load();
    }
};

// Runs each test in a fresh folder of its own. On POSIX the saver reads
// data.dat by its relative name, so the folder gets a copy of the shipped
// file; on Windows it reads the coastlines carried inside the program, which
// this test is built with as wireglobe.scr is (tests/CMakeLists.txt), and
// the empty folder shows that the current one plays no part.
class SaverTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        folder_ =
            std::filesystem::temp_directory_path() / ("wireglobe-app-test-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
#ifndef _WIN32
        std::filesystem::copy_file(WIREGLOBE_DATA_FILE, folder_ / coastline_file_name);
#endif
        std::filesystem::current_path(folder_);
        platform.set_event_handlers(&form);
        form.load();
        platform.show_window();
    }
    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }

    MemoryPlatform platform;
    Form1 form{platform};

private:
    std::filesystem::path folder_, previous_;
};

std::vector<CallKind> without(std::vector<CallKind> kinds, std::initializer_list<CallKind> dropped) {
    std::erase_if(kinds,
                  [&](CallKind kind) { return std::find(dropped.begin(), dropped.end(), kind) != dropped.end(); });
    return kinds;
}

TEST_F(SaverTest, StartUpRunsInOrderAndTheFirstRepaintShowsABlackSurface) {
    bool checked_first_wait = false;
    run_saver(form, platform, 1, [&](int wait) {
        if (wait != 1) return;
        checked_first_wait = true;
        EXPECT_EQ(platform.background, (Rgb{0, 0, 0}));
        EXPECT_TRUE(platform.lines.empty());
        EXPECT_TRUE(platform.text.empty()) << "the last record's text must be erased by start-up";
        EXPECT_EQ(platform.cursor_count, -1);
    });
    ASSERT_TRUE(checked_first_wait);

    const std::vector<CallKind> expected_start{
        CallKind::set_window_state_maximised,
        CallKind::set_border_style_none,
        CallKind::write_text,
        CallKind::clock,
        CallKind::show_window,
        CallKind::instance_check,
        CallKind::set_background_colour,
        CallKind::set_window_state_maximised,
        CallKind::screen_width,
        CallKind::screen_height,
        CallKind::show_cursor,
        CallKind::set_foreground_colour,
        CallKind::clock,
    };
    const std::vector<CallKind> kinds = platform.call_kinds();
    ASSERT_GE(kinds.size(), expected_start.size());
    EXPECT_EQ(std::vector<CallKind>(kinds.begin(), kinds.begin() + static_cast<long>(expected_start.size())),
              expected_start);
    EXPECT_EQ(platform.calls[6].colour, (Rgb{0, 0, 0}));
    EXPECT_EQ(platform.calls[10].number, 0) << "start-up hides the cursor";
    EXPECT_EQ(platform.calls[11].colour, (Rgb{255, 255, 255}));
    EXPECT_EQ(form.scene().sw, 1920 * 15.0f);
    EXPECT_EQ(form.scene().sh, 1080 * 15.0f);
}

// What can block (the data file, the font, the clock's first reading, which
// reads the time zone) comes before the window holds the screen. The text is
// the shipped file's last line, 124.743047,37.980911.
TEST_F(SaverTest, LoadWritesTheLastRecordAndReadsTheClockBeforeTheWindowIsShown) {
    ASSERT_EQ(platform.calls.at(2).kind, CallKind::write_text);
    EXPECT_EQ(platform.calls.at(2).text, "124.743047 37.980911");
    EXPECT_EQ(platform.calls.at(3).kind, CallKind::clock);
    EXPECT_EQ(platform.calls.at(4).kind, CallKind::show_window);
}

TEST_F(SaverTest, AnotherRunningCopyEndsStartUpSilently) {
    platform.other_instance = true;
    const ProcessEnded ended = run_saver(form, platform, 1);
    EXPECT_EQ(ended.status, 0);
    EXPECT_EQ(platform.calls.back().kind, CallKind::end_process);
    EXPECT_EQ(platform.cursor_count, 0);
    const std::vector<CallKind> kinds = platform.call_kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), CallKind::show_cursor), 0);
    EXPECT_EQ(platform.background, (Rgb{240, 240, 240})) << "nothing may be drawn";
}

TEST_F(SaverTest, EachFrameMovesThenWaitsThenDraws) {
    const int frames = 4;
    std::vector<double> tilt_at_wait;
    std::vector<std::size_t> lines_at_wait;
    run_saver(form, platform, frames, [&](int) {
        tilt_at_wait.push_back(form.scene().t);
        lines_at_wait.push_back(platform.lines.size());
    });
    // The spin and the tilt of a frame run before its wait; its picture is
    // drawn after the wait and shown in the next one.
    for (int wait = 1; wait <= frames + 1; ++wait) EXPECT_NEAR(tilt_at_wait.at(wait - 1), 0.1 * wait, 1e-12) << wait;
    EXPECT_EQ(lines_at_wait.at(0), 0u);
    for (int wait = 2; wait <= frames + 1; ++wait) EXPECT_GT(lines_at_wait.at(wait - 1), 0u) << wait;
    EXPECT_DOUBLE_EQ(form.scene().a, 0.05);
    EXPECT_NEAR(form.scene().t, 0.5, 1e-12) << "the last frame's motion, looked at after the end";

    // Each frame, from the first clock reading of its wait to the next one's.
    std::vector<CallKind> kinds = without(platform.call_kinds(), {CallKind::set_line_width, CallKind::draw_line});
    const auto first_wait =
        std::find(std::find(kinds.begin(), kinds.end(), CallKind::show_window), kinds.end(), CallKind::clock);
    const std::vector<CallKind> one_frame{
        CallKind::clock, CallKind::clock, CallKind::process_events,        CallKind::wait_for_events,
        CallKind::clock, CallKind::clear, CallKind::set_foreground_colour, CallKind::set_foreground_colour};
    std::vector<CallKind> expected;
    for (int frame = 1; frame <= frames; ++frame) expected.insert(expected.end(), one_frame.begin(), one_frame.end());
    expected.push_back(CallKind::clock);
    ASSERT_GE(kinds.end() - first_wait, static_cast<long>(expected.size()));
    EXPECT_EQ(std::vector<CallKind>(first_wait, first_wait + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(platform.clear_count, frames);
}

TEST_F(SaverTest, EveryExitShowsTheCursorAgainAndEndsWithStatusZero) {
    struct Exit {
        const char* name;
        void (*queue)(MemoryPlatform&);
    };
    const Exit exits[] = {
        {"click", [](MemoryPlatform& p) { p.queue_click(); }},
        {"key", [](MemoryPlatform& p) { p.queue_key_down(); }},
        {"close request", [](MemoryPlatform& p) { p.queue_close_request(); }},
        {"mouse jump",
         [](MemoryPlatform& p) {
             p.queue_mouse_move(1000, 1000);
             p.queue_mouse_move(1000, 1040);
         }},
    };
    for (const Exit& exit : exits) {
        SCOPED_TRACE(exit.name);
        LoadedSaver loaded;
        MemoryPlatform& saver_platform = loaded.platform;
        Form1& saver = loaded.form;
        int waits = 0;
        saver_platform.on_process_events = [&](MemoryPlatform& p) {
            if (++waits == 2) exit.queue(p);
        };
        ProcessEnded ended{-1, ""};
        try {
            saver.on_activate();
        } catch (const ProcessEnded& e) {
            ended = e;
        }
        EXPECT_EQ(ended.status, 0);
        EXPECT_EQ(waits, 2) << "the exit ends the saver inside the wait it is handled in";
        EXPECT_EQ(saver_platform.cursor_count, 0);
        ASSERT_GE(saver_platform.calls.size(), 2u);
        EXPECT_EQ(saver_platform.calls.end()[-2].kind, CallKind::show_cursor);
        EXPECT_EQ(saver_platform.calls.end()[-2].number, 1);
        EXPECT_EQ(saver_platform.calls.back().kind, CallKind::end_process);
    }
}

TEST_F(SaverTest, InputMadeDuringStartUpIsHandledInTheFirstWait) {
    platform.queue_key_down();
    int waits = 0;
    platform.on_process_events = [&](MemoryPlatform& p) {
        ++waits;
        EXPECT_EQ(p.cursor_count, -1) << "the cursor is hidden before any input is handled";
    };
    EXPECT_THROW(form.on_activate(), ProcessEnded);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(platform.cursor_count, 0);
}

// Feeds the movement test a path of mouse positions, one event per wait, and
// says how many events it took to end the saver (0: the whole path passed).
int events_until_exit(Form1& form, MemoryPlatform& platform, const std::vector<std::pair<float, float>>& path) {
    std::size_t delivered = 0;
    bool path_done = false;
    platform.on_process_events = [&](MemoryPlatform& p) {
        if (delivered < path.size()) {
            p.queue_mouse_move(path[delivered].first, path[delivered].second);
            ++delivered;
        } else {
            path_done = true;
            p.queue_key_down();
        }
    };
    EXPECT_THROW(form.on_activate(), ProcessEnded);
    return path_done ? 0 : static_cast<int>(delivered);
}

TEST_F(SaverTest, MovementTestComparesEachMouseEventWithTheOneBefore) {
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> path;
        int ends_after;  // 0: the saver keeps running through the whole path
    };
    std::vector<std::pair<float, float>> slow_drift;
    for (int i = 0; i < 100; ++i) slow_drift.emplace_back(31.0f * static_cast<float>(i), 5000.0f);
    const Case cases[] = {
        {"the first event only records, wherever it is", {{123456.0f, -9999.0f}}, 0},
        {"d2 of exactly 1000 stays", {{500, 500}, {530, 510}, {500, 500}}, 0},
        {"just over 1000 ends", {{500, 500}, {530, 510.01f}}, 2},
        {"the same position again records it again", {{700, 700}, {700, 700}, {700, 700}}, 0},
        {"a slow drift never ends it, however far", slow_drift, 0},
        {"the reference follows the pointer", {{0, 0}, {31, 0}, {62, 0}, {0, 0}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadedSaver loaded;
        MemoryPlatform& saver_platform = loaded.platform;
        Form1& saver = loaded.form;
        // Up to a hundred frames of the whole coastlines: only the ending is looked at.
        saver_platform.record_calls = false;
        EXPECT_EQ(events_until_exit(saver, saver_platform, c.path), c.ends_after);
        EXPECT_EQ(saver_platform.cursor_count, 0);
    }
}

TEST_F(SaverTest, AWaitWhoseFirstReadingIsLateHandlesNoEvents) {
    // t0 of the first frame, then a reading already 0.01 s on.
    platform.clock_script = {2000.0f, 2000.02f};
    int waits = 0;
    platform.on_process_events = [&](MemoryPlatform& p) {
        ++waits;
        p.queue_key_down();
    };
    EXPECT_THROW(form.on_activate(), ProcessEnded);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(platform.clear_count, 1) << "the first frame drew without handling events, then the second one waited";
}

TEST_F(SaverTest, TheWaitSleepsForTheTimeLeftAndEndsAtTheFirstReadingPastTheDelay) {
    platform.clock_script = {3000.0f, 3000.004f, 3000.008f, 3000.0098f};
    platform.on_process_events = [&](MemoryPlatform& p) {
        if (p.process_events_count == 3) p.queue_key_down();
    };
    EXPECT_THROW(form.on_activate(), ProcessEnded);
    std::vector<double> sleeps;
    for (const Call& call : platform.calls)
        if (call.kind == CallKind::wait_for_events) sleeps.push_back(call.seconds);
    ASSERT_GE(sleeps.size(), 2u);
    const double end = static_cast<double>(3000.0f) + 0.01;
    EXPECT_DOUBLE_EQ(sleeps[0], end - static_cast<double>(3000.004f));
    EXPECT_DOUBLE_EQ(sleeps[1], end - static_cast<double>(3000.008f));
    // The third reading is still below t0 + 0.01, so the wait goes on.
    ASSERT_LT(static_cast<double>(3000.0098f), end);
    EXPECT_EQ(platform.clear_count, 0) << "the first frame is still waiting when the key ends it";
}

TEST_F(SaverTest, AWaitThatStartsJustBeforeMidnightEnds) {
    platform.clock_script = {86399.995f, 86399.999f, 0.001f};
    int frames_drawn_before_key = -1;
    platform.on_process_events = [&](MemoryPlatform& p) {
        if (p.process_events_count == 2) {
            frames_drawn_before_key = p.clear_count;
            p.queue_key_down();
        }
    };
    EXPECT_THROW(form.on_activate(), ProcessEnded);
    EXPECT_EQ(frames_drawn_before_key, 1) << "the wait across midnight must end once the clock falls back";
}

TEST_F(SaverTest, ALaterActivationDoesNotStartTheSaverAgain) {
    run_saver(form, platform, 4, [&](int wait) {
        if (wait == 2) platform.queue_activate();
    });
    const std::vector<CallKind> kinds = platform.call_kinds();
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), CallKind::instance_check), 1);
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), CallKind::show_cursor), 2);
    EXPECT_EQ(platform.clear_count, 4);
    EXPECT_EQ(platform.cursor_count, 0);
}

}  // namespace
}  // namespace wireglobe
