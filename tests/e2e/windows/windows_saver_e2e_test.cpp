// The real wireglobe.scr under wine on a private Xvfb, as the system would
// start it: /s full screen, /p HWND inside a host's window (windows_probe's),
// /c and no argument, bad arguments, damaged coastlines, a lone copy run from
// another folder, two monitors and a change of them (on Xorg's dummy driver:
// wine sees no more than one monitor on Xvfb). Each test has a wine prefix
// of its own (wine_session.h).
//
// Where wine is not Windows, the tests say so: wine never locks a session
// (the lock message is sent as the system sends it), shows nothing of a
// child window of another process (a preview's pixels are not looked at, its
// size, frames and ending are), has no way to turn the display off, sends
// no WM_DISPLAYCHANGE when the X server's monitors change (the display
// settings are changed from inside wine), and keeps the X pointer's place
// when a monitor moves under it.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/saver_steps.h"
#include "data/posix_coastline_file.h"
#include "platform/memory/memory_platform.h"
#include "platform/picture_fit.h"
#include "raster/canvas.h"
#include "raster/picture.h"
#include "scene/scene.h"
#include "tests/e2e/common/files.h"
#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/picture_surface.h"
#include "tests/e2e/common/screenshot.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/windows/wine_session.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto start_deadline = 30s;  // wine's first start in a prefix loads its display driver
constexpr auto exit_deadline = 5s;

std::string scr_path() { return windows_path(WIREGLOBE_SCR); }
std::string probe_path() { return windows_path(WIREGLOBE_WINDOWS_PROBE); }

// What a test shares: a server, a prefix on it, a folder to start programs in.
class WindowsSaverTest : public ::testing::Test {
public:
    explicit WindowsSaverTest(const ScreenSetup& setup = single_full_hd_screen())
        : session(setup), prefix(session.display_name()), folder(make_temporary_folder("wireglobe-win-")) {}
    ~WindowsSaverTest() override {
        prefix.end_every_process();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::unique_ptr<WineProgram> start_saver(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{scr_path()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<WineProgram>(prefix, command, folder);
    }
    std::unique_ptr<WineProgram> start_probe(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{probe_path()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return std::make_unique<WineProgram>(prefix, command, folder);
    }
    // The one message box of the saver: "OWNER TEXT", answered with OK.
    std::string answered_box() {
        const std::unique_ptr<WineProgram> probe = start_probe({"box", "20"});
        probe->wait_for_exit(25s);
        const std::string line = probe->wait_for_line("box ", 0ms);
        return line.empty() ? probe->standard_output() : line.substr(4);
    }
    // The globe shown, in only its three colours.
    ::testing::AssertionResult shows_globe(WineProgram& saver, double twips_per_pixel, Screenshot& shot) {
        Census census;
        wait_until(
            [&] {
                shot = session.screenshot();
                census = count_colours(shot, globe_centre(shot, twips_per_pixel));
                return !saver.running() || (census.grey > 2000 && census.white > 500 && census.other == 0);
            },
            start_deadline);
        if (saver.running() && census.grey > 2000) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "no globe: grey " << census.grey << ", white " << census.white << ", other " << census.other
               << (saver.running() ? "" : ", the saver ended");
    }

    XSession session;
    WinePrefix prefix;
    fs::path folder;
};

// --- the picture, pixel for pixel, at three DPIs ---

// The frames the saver draws, made again in our own raster from the shipped
// data: the reference the X11 back end's pixels are held against.
class ReferenceFrames {
public:
    // A screen of width x height; the picture, the primary monitor's size
    // when the saver started, at `origin` on it (0, 0 if it is that size).
    ReferenceFrames(int width, int height, double twips_per_pixel, PixelRect picture = {})
        : width_(width),
          height_(height),
          pixels_(static_cast<std::size_t>(width) * height, 0),
          canvas_(pixels_.data(), width, height, width * 4),
          picture_(canvas_, twips_per_pixel, picture.x, picture.y),
          surface_(picture_),
          scene_(std::make_unique<Scene>()) {
        read_coastline_file(scene_->dat, WIREGLOBE_DATA_FILE);
        MemoryPlatform screen;
        screen.record_calls = false;
        screen.screen_width = static_cast<float>((picture.width > 0 ? picture.width : width) * twips_per_pixel);
        screen.screen_height = static_cast<float>((picture.height > 0 ? picture.height : height) * twips_per_pixel);
        set_up_frames(*scene_, screen);
    }
    // The next frame, as the frame loop draws it after its wait.
    void next() {
        move_globe(*scene_);
        draw_globe(*scene_, surface_);
        ++frame_;
    }
    int frame() const { return frame_; }
    // Whether the screenshot shows exactly this frame: the globe's rows first, where frames differ.
    bool shown_in(const Screenshot& shot, int first_row) const {
        if (shot.width != width_ || shot.height != height_) return false;
        auto row_matches = [&](int y) {
            for (int x = 0; x < width_; ++x) {
                const std::uint32_t want = canvas_.row(y)[x];
                const Rgb8 got = shot.at(x, y);
                if (got.red != (want >> 16 & 0xff) || got.green != (want >> 8 & 0xff) || got.blue != (want & 0xff))
                    return false;
            }
            return true;
        };
        for (int y = first_row; y < height_; ++y)
            if (!row_matches(y)) return false;
        for (int y = 0; y < first_row; ++y)
            if (!row_matches(y)) return false;
        return true;
    }

private:
    int width_;
    int height_;
    std::vector<std::uint32_t> pixels_;
    raster::Canvas canvas_;
    raster::Picture picture_;
    PictureSurface surface_;
    std::unique_ptr<Scene> scene_;
    int frame_ = 0;
};

// Frames are at least a few milliseconds apart (the clock's step at this
// hour included), so a screenshot taken s seconds after the start shows one
// of the first 250 s + 100 frames. Three screenshots of `area` (the primary
// monitor) 100 ms apart, each looked for among them; the frame each is
// (0: none) and how many are frames. A screenshot taken while a repaint
// reaches the server may hold parts of two frames, so 2 of 3 is a match.
struct FramesFound {
    std::vector<int> frames;
    int found = 0;
    std::vector<Screenshot> shots;  // the whole screen
};
FramesFound reference_frames_shown(XSession& session, PixelRect area, double twips_per_pixel,
                                   std::chrono::steady_clock::time_point started, PixelRect picture = {}) {
    FramesFound result;
    std::vector<Screenshot> crops;
    double seconds = 0;
    for (int taken = 0; taken < 3; ++taken) {
        result.shots.push_back(session.screenshot());
        crops.push_back(result.shots.back().crop(area.x, area.y, area.width, area.height));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::this_thread::sleep_for(100ms);
    }
    const int most_frames = static_cast<int>(seconds * 250) + 100;
    // The globe's top edge, where two frames first differ.
    const int first_row = std::max(0, static_cast<int>(lit_area(crops.back()).top));
    ReferenceFrames frames(area.width, area.height, twips_per_pixel, picture);
    result.frames.assign(crops.size(), 0);
    while (frames.frame() < most_frames) {
        frames.next();
        for (std::size_t i = 0; i < crops.size(); ++i)
            if (result.frames[i] == 0 && frames.shown_in(crops[i], first_row)) result.frames[i] = frames.frame();
    }
    for (std::size_t i = 0; i < crops.size(); ++i) {
        std::printf("screenshot %zu is frame %d (of the first %d)\n", i, result.frames[i], most_frames);
        result.found += result.frames[i] > 0 ? 1 : 0;
    }
    return result;
}

class WindowsPictureTest : public WindowsSaverTest, public ::testing::WithParamInterface<int> {};

TEST_P(WindowsPictureTest, EachScreenshotIsAFrameOfTheReferencePixelForPixel) {
    const int dots_per_inch = GetParam();
    const double twips_per_pixel = 1440.0 / dots_per_inch;
    prefix.set_dpi(dots_per_inch);
    const auto started = std::chrono::steady_clock::now();
    const std::unique_ptr<WineProgram> saver = start_saver({"/s"});
    Screenshot shot;
    ASSERT_TRUE(shows_globe(*saver, twips_per_pixel, shot));
    const FramesFound found =
        reference_frames_shown(session, {0, 0, session.width(), session.height()}, twips_per_pixel, started);
    ASSERT_TRUE(saver->running());
    EXPECT_GE(found.found, 2) << "the screenshots are not the reference's frames at " << dots_per_inch << " dpi";
}

INSTANTIATE_TEST_SUITE_P(
    Dpi, WindowsPictureTest, ::testing::Values(96, 144, 192),
    [](const ::testing::TestParamInfo<int>& param_info) { return std::to_string(param_info.param) + "Dpi"; });

// --- several monitors: Xorg's dummy driver, whose outputs wine sees as monitors ---

// The dummy server's outputs; the screen is as large as they reach, or as `room` says.
ScreenSetup dummy_monitors(const std::string& name, const std::vector<MonitorLayout>& monitors, int room_width = 0,
                           int room_height = 0) {
    ScreenSetup setup;
    setup.name = name;
    setup.server = XServerKind::xorg_dummy;
    setup.monitors = monitors;
    setup.width = 0;
    setup.height = 0;
    for (const MonitorLayout& monitor : monitors) {
        setup.width = std::max(setup.width, monitor.x + monitor.width);
        setup.height = std::max(setup.height, monitor.y + monitor.height);
    }
    setup.largest_width = room_width;
    setup.largest_height = room_height;
    return setup;
}

PixelRect primary_of(const ScreenSetup& setup) {
    for (const MonitorLayout& monitor : setup.monitors)
        if (monitor.primary) return {monitor.x, monitor.y, monitor.width, monitor.height};
    return {0, 0, setup.width, setup.height};
}

bool holds(PixelRect area, int x, int y) {
    return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

// Lit pixels inside `all` but off `primary`: where the saver's black should be.
long lit_off(const Screenshot& shot, PixelRect all, PixelRect primary) {
    long lit = 0;
    for (int y = all.y; y < std::min(shot.height, all.y + all.height); ++y)
        for (int x = all.x; x < std::min(shot.width, all.x + all.width); ++x)
            lit += !holds(primary, x, y) && !shot.at(x, y).is_black() ? 1 : 0;
    return lit;
}

class WindowsDummyTest : public WindowsSaverTest {
public:
    explicit WindowsDummyTest(const ScreenSetup& setup) : WindowsSaverTest(setup) {}

    // What a Windows program sees: "monitor L T R B[ primary]" lines and "virtual X Y W H".
    std::string monitors_seen() {
        const std::unique_ptr<WineProgram> probe = start_probe({"monitors"});
        probe->wait_for_exit(20s);
        return probe->standard_output();
    }
    // The smallest rectangle holding every monitor the server shows: the
    // virtual screen (the X screen may be larger once wine shrank a monitor).
    PixelRect every_monitor() {
        PixelRect all{};
        for (const MonitorLayout& monitor : session.monitors()) {
            if (all.width == 0) {
                all = {monitor.x, monitor.y, monitor.width, monitor.height};
                continue;
            }
            const int right = std::max(all.x + all.width, monitor.x + monitor.width);
            const int bottom = std::max(all.y + all.height, monitor.y + monitor.height);
            all.x = std::min(all.x, monitor.x);
            all.y = std::min(all.y, monitor.y);
            all.width = right - all.x;
            all.height = bottom - all.y;
        }
        return all;
    }
    // The one Form1 covers every monitor, and no more.
    ::testing::AssertionResult covers_every_monitor() {
        std::string seen = "no window";
        PixelRect all{};
        const bool covered = wait_until(
            [&] {
                const std::vector<Window> windows = session.viewable_windows_named("Form1");
                if (windows.size() != 1) return false;
                const std::optional<WindowState> state = session.window_state(windows[0]);
                if (!state) return false;
                seen = std::to_string(state->width) + "x" + std::to_string(state->height) + "+" +
                       std::to_string(state->x) + "+" + std::to_string(state->y);
                all = every_monitor();
                return state->x == all.x && state->y == all.y && state->width == all.width &&
                       state->height == all.height;
            },
            10s);
        if (covered) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "Form1 is " << seen << ", the monitors reach over " << all.width << "x"
                                             << all.height << "+" << all.x << "+" << all.y;
    }
};

class WindowsMonitorsTest : public WindowsDummyTest, public ::testing::WithParamInterface<ScreenSetup> {
public:
    WindowsMonitorsTest() : WindowsDummyTest(GetParam()) {}
};

TEST_P(WindowsMonitorsTest, TheWindowCoversEveryMonitorAndTheGlobeIsOnThePrimaryPixelForPixel) {
    const std::string seen = monitors_seen();
    ASSERT_EQ(std::count(seen.begin(), seen.end(), '\n'), static_cast<long>(GetParam().monitors.size()) + 1)
        << "wine sees other monitors than the server has:\n"
        << seen;
    const auto started = std::chrono::steady_clock::now();
    const std::unique_ptr<WineProgram> saver = start_saver({"/s"});
    Screenshot shot;
    ASSERT_TRUE(shows_globe(*saver, 15.0, shot));
    EXPECT_TRUE(covers_every_monitor());
    const PixelRect primary = primary_of(GetParam());
    const FramesFound found = reference_frames_shown(session, primary, 15.0, started);
    ASSERT_TRUE(saver->running());
    EXPECT_GE(found.found, 2) << "the primary monitor does not show the reference's frames";
    const PixelRect all = every_monitor();
    for (const Screenshot& whole : found.shots)
        EXPECT_EQ(lit_off(whole, all, primary), 0) << "lit (or uncovered) pixels off the primary monitor";
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsMonitorsTest,
    ::testing::Values(dummy_monitors("PrimaryOnTheLeft",
                                     {{"", 0, 0, 1920, 1080, true, false}, {"", 1920, 0, 1280, 1024, false, false}}),
                      dummy_monitors("PrimaryOnTheRight",
                                     {{"", 1280, 0, 1920, 1080, true, false}, {"", 0, 56, 1280, 1024, false, false}})),
    [](const ::testing::TestParamInfo<ScreenSetup>& param_info) { return param_info.param.name; });

// A change of the display settings while the saver runs, as a user makes it
// (windows_probe set-display: ChangeDisplaySettingsEx, which wine carries
// out on the X server and tells every window of, WM_DISPLAYCHANGE). wine
// sends nothing when the X server's own layout changes (xrandr).
struct DisplayChange {
    std::string name;
    std::vector<std::string> setting;  // set-display's: N WIDTH HEIGHT X Y
    PixelRect primary;                 // the primary monitor on the X screen after it
    PixelRect picture;                 // the picture at start's size, on the primary
    // On the part of the primary monitor that stays on it: wine sets the
    // monitors one at a time, and the X server puts a pointer that an
    // intermediate layout leaves off every monitor onto the nearest one.
    int pointer_x;
    int pointer_y;
};
void PrintTo(const DisplayChange& change, std::ostream* out) { *out << change.name; }

// One 1920x1080 monitor, room on the X screen for another.
class WindowsDisplayChangeTest : public WindowsDummyTest, public ::testing::WithParamInterface<DisplayChange> {
public:
    WindowsDisplayChangeTest() : WindowsDummyTest(one_monitor_and_a_spare()) {}
    static ScreenSetup one_monitor_and_a_spare() {
        ScreenSetup setup = dummy_monitors("OneAndASpare", {{"", 0, 0, 1920, 1080, true, false}}, 3200, 1080);
        setup.spare_outputs = 1;
        return setup;
    }
};

TEST_P(WindowsDisplayChangeTest, TheWindowAndTheGlobeFollowIt) {
    const DisplayChange& change = GetParam();
    session.move_pointer(change.pointer_x, change.pointer_y);
    const auto started = std::chrono::steady_clock::now();
    const std::unique_ptr<WineProgram> saver = start_saver({"/s"});
    Screenshot shot;
    ASSERT_TRUE(shows_globe(*saver, 15.0, shot));
    ASSERT_TRUE(covers_every_monitor());
    session.move_pointer(change.pointer_x + 1, change.pointer_y);  // the reference
    std::vector<std::string> arguments{"set-display"};
    arguments.insert(arguments.end(), change.setting.begin(), change.setting.end());
    const std::unique_ptr<WineProgram> settings = start_probe(arguments);
    ASSERT_EQ(settings->wait_for_exit(30s), 0) << settings->standard_output();
    std::printf("after the change wine sees:\n%s", monitors_seen().c_str());
    EXPECT_TRUE(covers_every_monitor());
    FramesFound found;
    wait_until(
        [&] {
            found = reference_frames_shown(session, change.primary, 15.0, started, change.picture);
            return found.found >= 2 || !saver->running();
        },
        20s);
    ASSERT_TRUE(saver->running()) << "the change ended the saver";
    EXPECT_GE(found.found, 2) << "the new primary monitor does not show the reference's frames";
    const PixelRect all = every_monitor();
    for (const Screenshot& whole : found.shots)
        EXPECT_EQ(lit_off(whole, all, change.primary), 0) << "lit (or uncovered) pixels off the primary monitor";
    // Where the new layout puts the pointer, at once and for the second after
    // it, is no movement; small steps from there are none either, a move is.
    std::this_thread::sleep_for(1500ms);
    for (int step = 1; step <= 3; ++step) {
        session.move_pointer(change.pointer_x + 1 + step, change.pointer_y);
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(saver->running()) << "the pointer's new place counted as a move";
    session.move_pointer(change.pointer_x - 100, change.pointer_y + 100);
    EXPECT_EQ(saver->wait_for_exit(exit_deadline), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsDisplayChangeTest,
    ::testing::Values(
        // The new monitor left of the primary: the virtual screen's corner goes negative, the X screen grows.
        DisplayChange{
            "AMonitorAddedOnTheLeft", {"2", "1280", "1024", "-1280", "0"}, {1280, 0, 1920, 1080}, {}, 1500, 540},
        // The picture keeps its size, centred on the smaller monitor.
        DisplayChange{"ThePrimaryShrinking",
                      {"1", "1280", "1024", "0", "0"},
                      {0, 0, 1280, 1024},
                      {-320, -28, 1920, 1080},
                      700,
                      500}),
    [](const ::testing::TestParamInfo<DisplayChange>& param_info) { return param_info.param.name; });

// --- the full-screen window and how it ends ---

TEST_F(WindowsSaverTest, OneBorderlessForm1OverTheScreenTheCursorHiddenAndBackAfterwards) {
    const std::unique_ptr<WineProgram> saver = start_saver({"/s"});
    Screenshot shot;
    ASSERT_TRUE(shows_globe(*saver, 15.0, shot));
    const std::vector<Window> windows = session.viewable_windows_named("Form1");
    ASSERT_EQ(windows.size(), 1u);
    const std::optional<WindowState> state = session.window_state(windows[0]);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->x, 0);
    EXPECT_EQ(state->y, 0);
    EXPECT_EQ(state->width, 1920);
    EXPECT_EQ(state->height, 1080);
    session.move_pointer(960, 540);
    EXPECT_TRUE(wait_until([&] { return session.cursor_is_invisible(); }, 5s)) << "the cursor shows over the saver";
    session.key_down(XK_space);
    session.key_up(XK_space);
    EXPECT_EQ(saver->wait_for_exit(exit_deadline), 0);
    EXPECT_TRUE(wait_until([&] { return !session.cursor_is_invisible(); }, 5s)) << "the cursor stays hidden";
}

struct Ending {
    std::string name;
    std::function<void(XSession&, WindowsSaverTest&)> act;
};
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class WindowsEndingTest : public WindowsSaverTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(WindowsEndingTest, EndsAtOnceWithStatusZero) {
    const std::unique_ptr<WineProgram> saver = start_saver({"/s"});
    Screenshot shot;
    ASSERT_TRUE(shows_globe(*saver, 15.0, shot));
    GetParam().act(session, *this);
    EXPECT_EQ(saver->wait_for_exit(exit_deadline), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsEndingTest,
    ::testing::Values(
        Ending{"AKey", [](XSession& s, WindowsSaverTest&) { s.key_down(XK_a), s.key_up(XK_a); }},
        Ending{"AShiftKey", [](XSession& s, WindowsSaverTest&) { s.key_down(XK_Shift_L), s.key_up(XK_Shift_L); }},
        Ending{"AClick", [](XSession& s, WindowsSaverTest&) { s.click(1); }},
        Ending{"TheWheel", [](XSession& s, WindowsSaverTest&) { s.click(4); }},
        // The first move only sets the reference; 5 pixels (75 twips) at once is past the threshold.
        Ending{"AMouseJump",
               [](XSession& s, WindowsSaverTest&) {
                   s.move_pointer(600, 400);
                   std::this_thread::sleep_for(300ms);
                   s.move_pointer(605, 400);
               }},
        Ending{"CloseFromTheWindowManager",
               [](XSession& s, WindowsSaverTest&) {
                   for (const Window window : s.viewable_windows_named("Form1")) s.send_delete_window(window);
               }},
        // wine never locks a session: the probe sends what the system sends then.
        Ending{"TheSessionLocking",
               [](XSession&, WindowsSaverTest& test) {
                   const std::unique_ptr<WineProgram> probe = test.start_probe({"send-lock"});
                   probe->wait_for_exit(20s);
               }}),
    [](const ::testing::TestParamInfo<Ending>& param_info) { return param_info.param.name; });

// Any program can post the display's power message; its lParam, a pointer
// when the system sends it, is then only a number in the saver's memory.
// The saver must neither read it nor take it as the display going off.
TEST_F(WindowsSaverTest, APowerMessageAnotherProgramPostsChangesNothing) {
    const std::unique_ptr<WineProgram> saver = start_saver({"/s"});
    Screenshot shot;
    ASSERT_TRUE(shows_globe(*saver, 15.0, shot));
    for (const char* forged : {"1", "65536", "-1"}) {
        SCOPED_TRACE(forged);
        const std::unique_ptr<WineProgram> probe = start_probe({"send-power-setting", forged});
        probe->wait_for_exit(20s);
        ASSERT_FALSE(probe->wait_for_line("sent", 0ms).empty()) << probe->standard_output();
    }
    // Still drawing: the globe turns between two looks.
    std::this_thread::sleep_for(500ms);
    const Screenshot before = session.screenshot();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(saver->running()) << "the saver ended on a posted power message";
    EXPECT_NE(session.screenshot(), before) << "the saver stopped drawing";
    session.key_down(XK_a), session.key_up(XK_a);
    EXPECT_EQ(saver->wait_for_exit(exit_deadline), 0);
}

// Windows keeps only the latest mouse position for the next WM_MOUSEMOVE,
// so steps that come faster than frames add up: 1 pixel (15 twips) every
// 40 ms stays below the threshold even with two steps to a frame.
TEST_F(WindowsSaverTest, SlowDriftDoesNotEndItAndTheFirstMoveOnlySetsTheReference) {
    session.move_pointer(1500, 900);
    const std::unique_ptr<WineProgram> saver = start_saver({"/s"});
    Screenshot shot;
    ASSERT_TRUE(shows_globe(*saver, 15.0, shot));
    // The first move the saver sees, wherever it lies, only sets the reference.
    session.move_pointer(1499, 900);
    std::this_thread::sleep_for(300ms);
    for (int step = 1; step <= 100; ++step) {
        session.move_pointer(1499 - step, 900);
        std::this_thread::sleep_for(40ms);
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(saver->running()) << "slow movement ended it";
    session.move_pointer(1000, 500);
    EXPECT_EQ(saver->wait_for_exit(exit_deadline), 0);
}

// Another program's window coming to the front ends it, as it ends the
// system's savers; under a window manager, as on a desktop. openbox does
// not focus wine's new window by itself (a pager's request does, as the
// system gives a saver it starts the foreground).
TEST_F(WindowsSaverTest, AnotherWindowTakingTheFocusEndsIt) {
    session.launch({"openbox", "--sm-disable"}, "window-manager");
    ASSERT_TRUE(wait_until([&] { return session.window_manager_running(); }, 10s));
    const std::unique_ptr<WineProgram> saver = start_saver({"/s"});
    Screenshot shot;
    ASSERT_TRUE(shows_globe(*saver, 15.0, shot));
    const std::vector<Window> windows = session.viewable_windows_named("Form1");
    ASSERT_FALSE(windows.empty());
    EXPECT_TRUE(wait_until(
        [&] {
            const std::vector<std::string> state = session.atom_names(windows[0], "_NET_WM_STATE");
            return std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE") != state.end();
        },
        5s))
        << "not kept above other windows";
    session.activate(windows[0]);
    const Window saver_frame = session.top_level_of(windows[0]);
    ASSERT_TRUE(wait_until([&] { return session.top_level_of(session.input_focus()) == saver_frame; }, 5s));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(saver->running());
    const Window other = session.open_window("another program", 100, 100, 300, 200);
    session.activate(other);
    EXPECT_EQ(saver->wait_for_exit(exit_deadline), 0);
}

// --- one copy ---

// The settings window's preview runs while the saver runs full screen over
// it (its Preview button), and a second full-screen copy ends silently.
TEST_F(WindowsSaverTest, APreviewAndTheSaverRunTogetherASecondCopyEndsSilently) {
    const std::unique_ptr<WineProgram> host =
        start_probe({"host", "{commands}", "152", "112", scr_path(), "/p", "{preview}"});
    ASSERT_NE(host->wait_for_line("started", 20s), "");
    ASSERT_TRUE(wait_until([&] { return prefix.processes_running(scr_path()).size() == 1; }, 20s));
    const std::unique_ptr<WineProgram> first = start_saver({"/s"});
    Screenshot shot;
    ASSERT_TRUE(shows_globe(*first, 15.0, shot)) << "a running preview blocked the saver";
    const std::unique_ptr<WineProgram> second = start_saver({"/S"});
    EXPECT_EQ(second->wait_for_exit(20s), 0);
    EXPECT_TRUE(first->running()) << "the second copy ended the first";
    EXPECT_EQ(session.viewable_windows_named("Form1").size(), 1u);
    host->write_line("status");
    EXPECT_NE(host->wait_for_line("running", 5s), "") << "the preview ended: " << host->standard_output();
    session.key_down(XK_a);
    session.key_up(XK_a);
    EXPECT_EQ(first->wait_for_exit(exit_deadline), 0);
}

// --- the preview ---

class WindowsPreviewTest : public WindowsSaverTest {
protected:
    // A host of a WIDTH x HEIGHT preview running the saver with /p.
    void start_host(const std::string& width, const std::string& height, const std::string& form = "space") {
        std::vector<std::string> arguments{"host", "{commands}", width, height, scr_path()};
        if (form == "space") {
            arguments.push_back("/p");
            arguments.push_back("{preview}");
        } else {
            arguments.push_back("-P:{preview}");
        }
        host = start_probe(arguments);
        ASSERT_NE(host->wait_for_line("started", 20s), "") << host->standard_output();
        ASSERT_TRUE(wait_until([&] { return !prefix.processes_running(scr_path()).empty(); }, 20s));
        saver_pid = prefix.processes_running(scr_path()).front();
    }
    std::string child_line() {
        std::string line;
        wait_until(
            [&] {
                const int before = host->lines_starting("child");
                host->write_line("child");
                wait_until([&] { return host->lines_starting("child") > before; }, 5s);
                std::istringstream lines(host->standard_output());
                for (std::string l; std::getline(lines, l);)
                    if (l.rfind("child", 0) == 0) line = l;
                return line != "child none";
            },
            20s);
        return line;
    }
    // The saver's share of a core over `seconds`.
    double cpu_share(double seconds) {
        const double before = cpu_seconds(saver_pid);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return (cpu_seconds(saver_pid) - before) / seconds;
    }
    void command(const std::string& what) {
        host->write_line(what);
        ASSERT_NE(host->wait_for_line("done " + what, 10s), "") << host->standard_output();
    }
    // The host's last line starting with `start`, "" if none.
    std::string last_line(const std::string& start) {
        std::string last;
        std::istringstream lines(host->standard_output());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(start, 0) == 0) last = line;
        return last;
    }
    // The saver's, as the host tells it: "running" or "exited STATUS".
    std::string status() {
        const int before = host->lines_starting("running") + host->lines_starting("exited");
        host->write_line("status");
        wait_until([&] { return host->lines_starting("running") + host->lines_starting("exited") > before; }, 5s);
        const std::string running = last_line("running");
        return host->lines_starting("exited") > 0 ? last_line("exited") : running;
    }

    std::unique_ptr<WineProgram> host;
    pid_t saver_pid = -1;
};

TEST_F(WindowsPreviewTest, AChildOfTheHostsSizeThatDrawsRestsWhileHiddenAndEndsWithItsHost) {
    start_host("152", "112");
    const std::string child = child_line();
    std::istringstream fields(child);
    std::string word, handle;
    int width = 0, height = 0;
    fields >> word >> handle >> width >> height;
    EXPECT_EQ(width, 152) << child;
    EXPECT_EQ(height, 112) << child;
    // Frames: wine shows nothing of another process's child, so their cost tells.
    const double drawing = cpu_share(2.0);
    std::printf("preview drawing: %.2f %% of a core\n", drawing * 100);
    EXPECT_GT(drawing, 0.01) << "no frames in the preview";
    // Input is the host's: a key and a move end nothing.
    session.key_down(XK_a);
    session.key_up(XK_a);
    session.move_pointer(100, 100);
    session.move_pointer(400, 400);
    std::this_thread::sleep_for(300ms);
    host->write_line("status");
    EXPECT_NE(host->wait_for_line("running", 5s), "") << host->standard_output();

    for (const char* hide : {"hide", "minimise"}) {
        command(hide);
        std::this_thread::sleep_for(500ms);  // the host looked at within 0.25 s
        const double resting = cpu_share(3.0);
        std::printf("preview with its host %s: %.2f %% of a core\n", hide, resting * 100);
        EXPECT_LT(resting, 0.01) << "not resting while the host is " << hide;
        command(std::string(hide) == "hide" ? "show" : "restore");
        std::this_thread::sleep_for(300ms);
        EXPECT_GT(cpu_share(1.0), 0.01) << "no frames once the host is shown again";
    }
    // The host's DestroyWindow itself takes 2 s under wine with no window manager.
    host->write_line("destroy");
    const std::string ended = host->wait_for_line("ended ", 10s);
    std::printf("the preview after its host was destroyed: %s ms\n", ended.c_str());
    EXPECT_EQ(ended.rfind("ended 0 ", 0), 0u) << host->standard_output();
}

// The host resizes its window as the settings window does when its layout
// changes; no message tells the saver's child, which follows all the same.
// A size no picture fits (none, or past the 1920 x 1080 desktop) rests the
// preview without ending it or making a picture that large.
class WindowsPreviewResizeTest : public WindowsPreviewTest {
protected:
    // The host's new size; then the saver's window as large (up to the
    // desktop's size), drawing frames or, with no picture, resting.
    void resize_host(int width, int height, bool drawn) {
        const std::string resize = "resize " + std::to_string(width) + " " + std::to_string(height);
        SCOPED_TRACE(resize);
        command(resize);
        // The host's area as the system made it (wine keeps a window within 32767 pixels).
        std::istringstream made(last_line("size "));
        std::string word;
        int made_width = -1, made_height = -1;
        made >> word >> made_width >> made_height;
        ASSERT_GE(made_width, 0) << host->standard_output();
        const std::string expected =
            " " + std::to_string(std::min(made_width, 1920)) + " " + std::to_string(std::min(made_height, 1080));
        std::string child;
        EXPECT_TRUE(wait_until(
            [&] {
                child = child_line();
                return child.size() > expected.size() &&
                       child.compare(child.size() - expected.size(), expected.size(), expected) == 0;
            },
            5s))
            << "the host's area is" << expected << ", the saver's window: " << child;
        if (drawn) {
            std::this_thread::sleep_for(300ms);
            const double drawing = cpu_share(1.0);
            std::printf("preview in %d x %d: %.2f %% of a core\n", made_width, made_height, drawing * 100);
            EXPECT_GT(drawing, 0.01) << "no frames";
        } else {
            std::this_thread::sleep_for(500ms);  // the host looked at within 0.25 s
            const double resting = cpu_share(3.0);
            std::printf("preview in %d x %d: %.2f %% of a core\n", made_width, made_height, resting * 100);
            EXPECT_LT(resting, 0.01) << "not resting";
        }
        ASSERT_EQ(status(), "running") << host->standard_output();
    }
};

TEST_F(WindowsPreviewResizeTest, FollowsItsHostsSizeThroughNoSizeAndAnAbsurdOne) {
    start_host("152", "112");
    ASSERT_NE(child_line().find(" 152 112"), std::string::npos);
    struct Step {
        int width;
        int height;
        bool drawn;
    };
    for (const Step step : {Step{300, 200, true}, Step{0, 0, false}, Step{240, 180, true}, Step{40000, 30000, false},
                            Step{120, 90, true}}) {
        resize_host(step.width, step.height, step.drawn);
        if (HasFatalFailure()) return;
    }
    // A picture the size of the desktop is 8 MB; one of the absurd size would be 3.9 GB.
    const long peak = peak_resident_kib_so_far(saver_pid);
    std::printf("the preview's peak resident size: %ld MB\n", peak / 1024);
    EXPECT_LT(peak, 256 * 1024) << "a picture for a host past the desktop";
}

// A host whose layout gives the preview no size yet when it starts it.
TEST_F(WindowsPreviewResizeTest, StartedInAHostOfNoSizeItRestsUntilItHasOne) {
    start_host("0", "0");
    EXPECT_NE(child_line().find(" 0 0"), std::string::npos);
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(cpu_share(2.0), 0.01) << "not resting";
    resize_host(152, 112, true);
}

TEST_F(WindowsPreviewTest, TheColonFormNamesTheWindowToo) {
    start_host("200", "150", "colon");
    const std::string child = child_line();
    EXPECT_NE(child.find(" 200 150"), std::string::npos) << child;
}

// --- settings and bad arguments: one box ---

struct BoxCase {
    std::string name;
    std::vector<std::string> arguments;
    int status;
    std::string text;  // a part of the box's text
};
void PrintTo(const BoxCase& box, std::ostream* out) { *out << box.name; }

class WindowsBoxTest : public WindowsSaverTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(WindowsBoxTest, OneMessageBoxThenTheStatus) {
    const std::unique_ptr<WineProgram> saver = start_saver(GetParam().arguments);
    const std::string box = answered_box();
    EXPECT_NE(box.find(GetParam().text), std::string::npos) << box;
    EXPECT_EQ(box.rfind("0 ", 0), 0u) << "owned by no window: " << box;
    EXPECT_EQ(saver->wait_for_exit(10s), GetParam().status);
    EXPECT_TRUE(session.viewable_windows_named("Form1").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsBoxTest,
    ::testing::Values(
        BoxCase{"NoArgument", {}, 0, "nothing to set"}, BoxCase{"Settings", {"/c"}, 0, "nothing to set"},
        BoxCase{"SettingsUpperCaseDash", {"-C"}, 0, "nothing to set"},
        BoxCase{"Unknown", {"/x"}, 1, "unknown argument \"/x\""},
        BoxCase{"PreviewWithoutWindow", {"/p"}, 1, "/p needs the preview's window"},
        BoxCase{"PreviewOfNoWindow", {"/p", "99999"}, 1, "/p names the window 99999, which does not exist"},
        BoxCase{"PreviewOfText", {"/p:abc"}, 1, "/p names the window \"abc\""},
        BoxCase{"SettingsOfNoWindow", {"/c:77777"}, 1, "/c names the window 77777"},
        BoxCase{"FullScreenWithAWindow", {"/s", "5"}, 1, "/s takes no window"}),
    [](const ::testing::TestParamInfo<BoxCase>& param_info) { return param_info.param.name; });

// /c:HWND: the box belongs to the settings window that asked.
TEST_F(WindowsSaverTest, SettingsWithAWindowGiveABoxOwnedByIt) {
    const std::unique_ptr<WineProgram> host = start_probe({"host", "{commands}", "100", "100", scr_path(), "/c:{top}"});
    const std::string top = host->wait_for_line("top ", 20s);
    ASSERT_NE(top, "");
    const std::string box = answered_box();
    EXPECT_EQ(box.rfind(top.substr(4) + " ", 0), 0u) << box << " (the host's window is " << top << ")";
    EXPECT_NE(box.find("nothing to set"), std::string::npos) << box;
    EXPECT_TRUE(wait_until(
        [&] {
            host->write_line("status");
            std::this_thread::sleep_for(100ms);
            return host->lines_starting("exited 0") > 0;
        },
        10s))
        << host->standard_output();
}

// --- the coastlines inside the .scr, from any folder ---

// A copy of the .scr whose resource was damaged: `from` (UTF-16 or bytes) replaced by `to`.
fs::path damaged_copy(const fs::path& folder, const std::string& from, const std::string& to) {
    std::string bytes = read_whole_file(WIREGLOBE_SCR);
    const std::size_t at = bytes.find(from);
    if (at == std::string::npos) throw std::runtime_error("the .scr holds no " + from);
    bytes.replace(at, to.size(), to);
    const fs::path copy = folder / "wireglobe.scr";
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy;
}

std::string utf16(const std::string& text) {
    std::string out;
    for (const char c : text) out += std::string{c, '\0'};
    return out;
}

TEST_F(WindowsSaverTest, ALoneCopyRunsFromAnyFolderTheSystemStartsItIn) {
    const fs::path stick = make_temporary_folder("wireglobe-usb-");
    fs::copy_file(WIREGLOBE_SCR, stick / "wireglobe.scr");
    // Started from the current folder, which holds nothing of the saver.
    const std::unique_ptr<WineProgram> saver = std::make_unique<WineProgram>(
        prefix, std::vector<std::string>{windows_path(stick / "wireglobe.scr"), "/s"}, folder);
    Screenshot shot;
    EXPECT_TRUE(shows_globe(*saver, 15.0, shot));
    session.click(1);
    EXPECT_EQ(saver->wait_for_exit(exit_deadline), 0);
    fs::remove_all(stick);
}

struct DamageCase {
    std::string name;
    std::string from;
    std::string to;
    std::string text;
};
void PrintTo(const DamageCase& damage, std::ostream* out) { *out << damage.name; }

class WindowsDamagedDataTest : public WindowsSaverTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(WindowsDamagedDataTest, OneBoxNamingTheDataAndWhyThenStatusOne) {
    const fs::path copy = damaged_copy(folder, GetParam().from, GetParam().to);
    const std::unique_ptr<WineProgram> saver =
        std::make_unique<WineProgram>(prefix, std::vector<std::string>{windows_path(copy), "/s"}, folder);
    const std::string box = answered_box();
    EXPECT_NE(box.find(GetParam().text), std::string::npos) << box;
    EXPECT_EQ(saver->wait_for_exit(10s), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowsDamagedDataTest,
    ::testing::Values(
        DamageCase{"NoCoastlines", utf16("COASTLINES"), utf16("COASTLINEX"), "cannot read the coastline data"},
        // The first record's longitude no longer a number.
        DamageCase{"AFieldThatIsNoAngle", "180,-16.168509\n179.848798", "x80", "\"x80\""}),
    [](const ::testing::TestParamInfo<DamageCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe::e2e
