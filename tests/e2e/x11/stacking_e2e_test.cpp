// Another client's window put above the saver's without being mapped anew:
// raised directly above it, restacked above it by sibling, or brought to
// the top by XCirculateSubwindows on the root. The saver answers each with
// a raise of its own, and the screen shows the globe again.

#include <gtest/gtest.h>  // before the X headers, whose None macro it would meet

#include <X11/Xlib.h>
#include <X11/extensions/Xcomposite.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/reliability_checks.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto settle_deadline = 10s;

struct Cover {
    std::string name;
    std::function<void(Display*, Window other, Window saver)> put_above;
    // The root's windows drawn off screen and put together by the server, as
    // under a compositing manager: no window then obscures another, and the
    // saver hears of a cover only by the restack itself.
    bool composited = false;
};
void PrintTo(const Cover& cover, std::ostream* out) { *out << cover.name; }

class StackingTest : public ::testing::TestWithParam<Cover> {};

TEST_P(StackingTest, ItRaisesItselfAboveTheWindowAgain) {
    XSession session;
    Display* display = session.display();
    if (GetParam().composited) {
        int event_base = 0;
        int error_base = 0;
        ASSERT_TRUE(XCompositeQueryExtension(display, &event_base, &error_base));
        XCompositeRedirectSubwindows(display, DefaultRootWindow(display), CompositeRedirectAutomatic);
    }
    // Mapped before the saver, so that it starts below it; override-redirect,
    // as a menu or a notification is, so that nobody else restacks it.
    const Window other = session.open_window("Other", 0, 0, 500, 400, false, true);
    SaverProcess saver;
    saver.write_data_file();
    saver.start(session.display_name());
    ASSERT_TRUE(starts_animating(session, saver));
    const Window window = session.viewable_windows_named(saver_window_name).front();
    auto saver_on_top = [&] {
        const std::vector<Window> stack = session.mapped_top_levels_bottom_to_top();
        return !stack.empty() && stack.back() == window;
    };
    ASSERT_TRUE(wait_until(saver_on_top, settle_deadline)) << "the saver did not start on top";

    GetParam().put_above(display, other, window);
    XSync(display, False);
    EXPECT_TRUE(wait_until(saver_on_top, settle_deadline)) << "the other window stayed above the saver";
    const Screenshot black_corner{500, 400, std::vector<std::uint8_t>(500 * 400 * 3, 0)};
    EXPECT_TRUE(wait_until([&] { return session.screenshot().crop(0, 0, 500, 400) == black_corner; }, settle_deadline))
        << "the other window still shows over the saver";
    EXPECT_TRUE(saver.running()) << saver.standard_error();
}

INSTANTIATE_TEST_SUITE_P(
    Covers, StackingTest,
    ::testing::Values(
        Cover{"Raised", [](Display* d, Window other, Window) { XRaiseWindow(d, other); }},
        Cover{"RestackedDirectlyAbove",
              [](Display* d, Window other, Window saver) {
                  XWindowChanges changes{};
                  changes.sibling = saver;
                  changes.stack_mode = Above;
                  XConfigureWindow(d, other, CWSibling | CWStackMode, &changes);
              }},
        Cover{"CirculatedUp", [](Display* d, Window, Window) { XCirculateSubwindowsUp(d, DefaultRootWindow(d)); }},
        Cover{"RaisedUnderACompositor", [](Display* d, Window other, Window) { XRaiseWindow(d, other); }, true},
        Cover{"CirculatedUpUnderACompositor",
              [](Display* d, Window, Window) { XCirculateSubwindowsUp(d, DefaultRootWindow(d)); }, true}),
    [](const ::testing::TestParamInfo<Cover>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe::e2e
