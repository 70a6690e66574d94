// The saver under real window managers, each with its panel and with an
// always-on-top window open before the saver starts: the window covers the
// screen from its corner with no frame or offset, nothing is stacked above
// it (in the stacking order and on a screenshot: the globe in the middle,
// the panel's and the other window's places black), the cursor is hidden,
// a key with the focus on the other window ends it with status 0, and the
// cursor is back after. A window manager that cannot run here is skipped,
// with the reason.

#include <gtest/gtest.h>  // before the X headers, whose None macro it would meet

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/reliability_checks.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto start_deadline = 20s;  // a window manager's start on a loaded machine
constexpr auto settle_deadline = 10s;
constexpr auto exit_deadline = 1s;

struct ConfigFile {
    std::string path;  // under the session's private home
    std::string text;
};

struct Desktop {
    std::string name;
    std::vector<std::string> window_manager;  // "{home}" stands for the private home
    std::vector<std::string> panel;           // empty: none, or the window manager's own
    bool has_panel = true;
    std::vector<ConfigFile> files;
};

void PrintTo(const Desktop& desktop, std::ostream* out) { *out << desktop.name; }

const ConfigFile i3_config{"i3.conf", "# i3 config file (v4)\n"
                                      "font fixed\n"
                                      "bar {\n"
                                      "  position top\n"
                                      "  status_command sh -c 'while :; do echo status; sleep 60; done'\n"
                                      "}\n"};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Every pixel of the rectangle, cut to the screenshot, is black.
bool all_black(const Screenshot& shot, Rect area) {
    const int left = std::max(area.x, 0);
    const int top = std::max(area.y, 0);
    const int right = std::min(area.x + area.width, shot.width);
    const int bottom = std::min(area.y + area.height, shot.height);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (!shot.at(x, y).is_black()) return false;
    return true;
}

class WindowManagerTest : public ::testing::TestWithParam<Desktop> {
protected:
    std::vector<std::string> with_home(std::vector<std::string> argv) {
        for (std::string& argument : argv) {
            const std::string::size_type at = argument.find("{home}");
            if (at != std::string::npos) argument.replace(at, 6, session_.home().string());
        }
        return argv;
    }

    // A panel: a wide, low window along the top or bottom edge, any frame of
    // it included, that is not the saver's.
    std::optional<Rect> panel_place() {
        for (const auto& [window, state] : session_.viewable_windows()) {
            const bool wide = state.width >= session_.width() / 2 && state.height > 0 && state.height <= 100;
            // Within its border's reach of the edge.
            const int reach = state.border_width + 2;
            const bool at_an_edge = state.y <= reach || state.y + state.height >= session_.height() - reach;
            if (wide && at_an_edge) return Rect{state.x, state.y, state.width, state.height};
        }
        return std::nullopt;
    }

    XSession session_;
    std::unique_ptr<SaverProcess> saver_;  // ended before the server goes
};

TEST_P(WindowManagerTest, OnTopUndecoratedCoveringTheScreenAndEndedByAKeyWithTheFocusElsewhere) {
    const Desktop& desktop = GetParam();
    for (const ConfigFile& file : desktop.files) {
        std::ofstream out(session_.home() / file.path);
        out << file.text;
    }
    session_.launch(with_home(desktop.window_manager), "window-manager");
    if (!wait_until([&] { return !session_.program_running("window-manager") || session_.window_manager_running(); },
                    start_deadline) ||
        !session_.window_manager_running())
        GTEST_SKIP() << desktop.name << " does not run here: " << session_.program_log("window-manager");
    if (!desktop.panel.empty()) session_.launch(with_home(desktop.panel), "panel");
    std::optional<Rect> panel;
    if (desktop.has_panel && !wait_until([&] { return (panel = panel_place()).has_value(); }, start_deadline))
        GTEST_SKIP() << "the panel of " << desktop.name << " did not show: "
                     << (desktop.panel.empty() ? session_.program_log("window-manager")
                                               : session_.program_log("panel"));

    const Window above = session_.open_window("AlwaysOnTop", 1500, 120, 320, 240, true);
    std::optional<WindowState> above_state;
    ASSERT_TRUE(wait_until(
        [&] {
            above_state = session_.window_state(above);
            return above_state && above_state->viewable;
        },
        settle_deadline))
        << "the window manager never mapped the always-on-top window";
    session_.focus(above);

    saver_ = std::make_unique<SaverProcess>();
    saver_->write_data_file();
    saver_->start(session_.display_name());
    ASSERT_TRUE(starts_animating(session_, *saver_, start_deadline));
    const Window window = session_.viewable_windows_named(saver_window_name).front();

    // No frame, no offset: the window itself is a child of the root at its corner.
    EXPECT_EQ(session_.top_level_of(window), window) << "a window manager put a frame around it";
    const std::optional<WindowState> state = session_.window_state(window);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->x, 0);
    EXPECT_EQ(state->y, 0);
    EXPECT_EQ(state->width, session_.width());
    EXPECT_EQ(state->height, session_.height());
    EXPECT_EQ(state->border_width, 0);

    // A taskbar lists the windows its window manager manages; the saver's is not among them.
    const std::vector<long> managed = session_.numbers(DefaultRootWindow(session_.display()), "_NET_CLIENT_LIST");
    EXPECT_EQ(std::count(managed.begin(), managed.end(), static_cast<long>(window)), 0)
        << "the window manager manages the saver's window: it has a taskbar entry";

    // The window itself, or whatever holds it, is the root's topmost mapped child.
    auto saver_on_top = [&] {
        const std::vector<Window> stack = session_.mapped_top_levels_bottom_to_top();
        return !stack.empty() && stack.back() == session_.top_level_of(window);
    };
    EXPECT_TRUE(wait_until(saver_on_top, settle_deadline)) << "something is stacked above the saver";

    // The other window comes to the front as a window manager raises it on
    // activation: the saver covers it again.
    session_.activate(above);
    const Window above_frame = session_.top_level_of(above);
    XRaiseWindow(session_.display(), above_frame);
    XSync(session_.display(), False);
    EXPECT_TRUE(wait_until(saver_on_top, settle_deadline)) << "the raised window stayed above the saver";

    // Black everywhere but in a box the globe's size in the middle: the
    // panel, the always-on-top window and every corner covered.
    const Rect above_place{above_state->x, above_state->y, above_state->width, above_state->height};
    Screenshot shot;
    LitArea lit;
    auto covered = [&] {
        shot = session_.screenshot();
        lit = lit_area(shot);
        const int w = session_.width();
        const int h = session_.height();
        constexpr int globe_at_most = 800;  // pixels across at 96 dpi; the globe is about 700
        return lit.any && std::abs((lit.left + lit.right) / 2 - w / 2) < w / 20 &&
               std::abs((lit.top + lit.bottom) / 2 - h / 2) < h / 20 && lit.right - lit.left < globe_at_most &&
               lit.bottom - lit.top < globe_at_most;
    };
    EXPECT_TRUE(wait_until(covered, settle_deadline))
        << "the screen shows more than the globe on black: lit from " << lit.left << "," << lit.top << " to "
        << lit.right << "," << lit.bottom << "; the always-on-top window's place "
        << (all_black(shot, above_place) ? "is black" : "shows") << ", the panel's "
        << (!panel || all_black(shot, *panel) ? "is black" : "shows");
    if (panel) {
        EXPECT_TRUE(all_black(shot, *panel)) << "the panel shows";
    }
    EXPECT_TRUE(session_.cursor_is_invisible());

    session_.focus(above);
    ASSERT_EQ(session_.input_focus(), above);
    session_.key_down(XK_a);
    session_.key_up(XK_a);
    const std::optional<ExitStatus> status = saver_->wait_for_exit(exit_deadline);
    ASSERT_TRUE(status) << "still running after a key with the focus on another window";
    EXPECT_EQ(*status, exited_with(0));
    EXPECT_EQ(saver_->standard_error(), "");
    EXPECT_TRUE(wait_until([&] { return !session_.cursor_is_invisible(); }, 5s)) << "the cursor stayed hidden";
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, WindowManagerTest,
    ::testing::Values(
        Desktop{"OpenboxWithTint2", {"openbox", "--sm-disable"}, {"tint2"}, true, {}},
        // xfwm4 keeps its settings in xfconfd, which it reaches over a session bus.
        Desktop{"Xfwm4WithTint2", {"dbus-run-session", "--", "xfwm4", "--compositor=off"}, {"tint2"}, true, {}},
        Desktop{"I3WithI3bar", {"i3", "-c", "{home}/i3.conf"}, {}, true, {i3_config}},
        Desktop{"FluxboxWithItsToolbar", {"fluxbox"}, {}, true, {}},
        // twm frames every window with a title bar, and has no panel.
        Desktop{"Twm", {"twm"}, {}, false, {}}),
    [](const ::testing::TestParamInfo<Desktop>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe::e2e
