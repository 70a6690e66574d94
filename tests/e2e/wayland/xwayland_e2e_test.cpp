// The X11 saver on a Wayland desktop: started with DISPLAY only, as a
// client of weston's Xwayland.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/wayland/wayland_checks.h"
#include "tests/e2e/wayland/weston_fixture.h"
// After gtest, whose own None the X headers would hide.
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// --- weston's Xwayland: the X11 saver on a Wayland desktop ---

// weston with its Xwayland, which it starts when the first X client comes;
// its X window manager runs inside weston, so a fault there ends the desktop.
class WestonXwaylandTest : public WestonTest {
protected:
    bool with_xwayland() const override { return true; }
    void SetUp() override {
        WestonTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // weston picks a free display number and says which in its log.
        const std::string marker = "xserver listening on display ";
        std::string log;
        if (!wait_until([&] { return contains(log = weston_.standard_error(), marker); }, 10s))
            GTEST_SKIP() << "weston offers no Xwayland here: " << log.substr(log.size() > 600 ? log.size() - 600 : 0);
        const std::size_t at = log.find(marker) + marker.size();
        x_display_name_ = log.substr(at, log.find_first_of(" \n", at) - at);
        saver_environment_ = with_environment(environment_, {"DISPLAY=" + x_display_name_});
        // Xwayland lets in only clients of weston's own user: the tests' own
        // connection is let in by that user, as xhost does it.
        if (user_.switch_to) {
            const passwd* tests_user = getpwuid(getuid());
            ASSERT_NE(tests_user, nullptr);
            ChildProcess xhost;
            xhost.start(user_, {"xhost", std::string("+si:localuser:") + tests_user->pw_name}, saver_environment_,
                        folder_, "xhost");
            ASSERT_EQ(xhost.wait_for_exit(start_deadline), exited_with(0)) << xhost.standard_error();
        }
    }
    void TearDown() override {
        // Xlib ends the process when it finds its server gone: a connection
        // to a weston that died is left as it is.
        if (x_display_ != nullptr && weston_.running()) XCloseDisplay(x_display_);
        WestonTest::TearDown();
    }
    // The tests' own X client; the first one to connect starts Xwayland.
    Display* x_display() {
        if (x_display_ == nullptr) x_display_ = XOpenDisplay(x_display_name_.c_str());
        return x_display_;
    }
    // Whether a viewable top-level window titled Form1 is on the X display.
    bool form_shown() {
        Display* display = x_display();
        if (display == nullptr) return false;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        bool shown = false;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count && !shown; ++i) {
                XWindowAttributes attributes{};
                char* name = nullptr;
                if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
                    XFetchName(display, children[i], &name) && name != nullptr)
                    shown = std::string(name) == "Form1";
                if (name != nullptr) XFree(name);
            }
            if (children != nullptr) XFree(children);
        }
        return shown;
    }
    std::string weston_log_end() const {
        const std::string log = weston_.standard_error() + weston_.standard_output();
        return log.substr(log.size() > 800 ? log.size() - 800 : 0);
    }

    std::string x_display_name_;
    Display* x_display_ = nullptr;
};

// The saver started with DISPLAY only, as an X11 client of weston's
// Xwayland: it shows its window and runs, weston outlives its start by
// seconds, and a key ends it with weston still there.
TEST_F(WestonXwaylandTest, TheX11SaverRunsAndWestonLivesOn) {
    start_saver();
    ASSERT_TRUE(wait_until([&] { return !saver_.running() || !weston_.running() || form_shown(); }, start_deadline))
        << "no Form1 window on " << x_display_name_;
    ASSERT_TRUE(weston_.running()) << "weston ended (" << weston_.wait_for_exit(0ms)->describe()
                                   << ") when the saver started: " << weston_log_end();
    ASSERT_TRUE(saver_.running()) << "the saver ended (" << saver_.wait_for_exit(0ms)->describe()
                                  << "): " << saver_.standard_error();
    EXPECT_TRUE(form_shown()) << "no Form1 window on " << x_display_name_;

    // Long enough for a fault in weston's handling of the window to end it.
    EXPECT_FALSE(wait_until([&] { return !weston_.running() || !saver_.running(); }, 3s));
    ASSERT_TRUE(weston_.running()) << "weston ended (" << weston_.wait_for_exit(0ms)->describe()
                                   << "): " << weston_log_end();
    ASSERT_TRUE(saver_.running()) << saver_.standard_error();

    Display* display = x_display();
    ASSERT_NE(display, nullptr);
    const KeyCode key = XKeysymToKeycode(display, XK_a);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(saver_.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(saver_.standard_error(), "");
    EXPECT_TRUE(weston_.running()) << weston_log_end();
}

}  // namespace
}  // namespace wireglobe::e2e
