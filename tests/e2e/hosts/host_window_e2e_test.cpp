// What a screen saver host's window can be like, beyond a plain preview: a
// window of a 32-bit visual with alpha, one monitor's window on a desktop
// of two monitors of different sizes (as xsecurelock makes them), and a
// window larger than what of it the screen shows, moved without a resize.

#include "tests/e2e/hosts/host_checks.h"  // first: gtest before the X headers

#include <X11/Xutil.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto settle_deadline = 10s;
constexpr auto start_deadline = 20s;

void start_in(XSession& session, SaverProcess& saver, Window window) {
    std::filesystem::copy_file(WIREGLOBE_DATA_FILE, saver.folder() / "data.dat");
    saver.start(session.display_name(), {{"--root"}, {"XSCREENSAVER_WINDOW=" + hex_id(window)}});
}

// The whole globe at the screen's own scale, centred in the window.
::testing::AssertionResult fills_the_window(XSession& session, SaverProcess& saver, Window window) {
    ::testing::AssertionResult last = ::testing::AssertionFailure() << "never looked";
    wait_until(
        [&] {
            if (!saver.running()) return true;
            last = globe_fills_monitor(session.screenshot_of(window));
            return static_cast<bool>(last);
        },
        start_deadline);
    if (!saver.running()) return ::testing::AssertionFailure() << "the saver ended: " << saver.standard_error();
    return last;
}

// xsecurelock gives each monitor a window of its size: on the smaller
// monitor that is smaller than the primary one, yet as large as a monitor,
// so the globe is drawn at its own size, as on a screen of its own.
TEST(HostWindowTest, AMonitorsWindowOnADesktopOfTwoSizesShowsTheGlobeAtTheScreensScale) {
    ScreenSetup setup;
    setup.name = "TwoSizes";
    setup.width = 3200;
    setup.height = 1080;
    setup.monitors = {
        {"R", 1280, 0, 1920, 1080, true, true},
        {"L", 0, 0, 1280, 1024, false, false},
    };
    XSession session(setup);
    const Window host = session.open_child_window(DefaultRootWindow(session.display()), 0, 0, 1280, 1024, Rgb8{});
    SaverProcess saver;
    start_in(session, saver, host);
    EXPECT_TRUE(fills_the_window(session, saver, host));
}

// Half of the window lies left of the screen; moved onto it, the globe at
// its centre is drawn whole.
TEST(HostWindowTest, AWindowMovedWithoutAResizeShowsTheGlobeWhereItNowLies) {
    XSession session;
    const Window host = session.open_child_window(DefaultRootWindow(session.display()), -960, 0, 1920, 1080, Rgb8{});
    SaverProcess saver;
    start_in(session, saver, host);
    ASSERT_TRUE(wait_until([&] { return !saver.running() || lit_area(session.screenshot()).any; }, start_deadline));
    ASSERT_TRUE(saver.running()) << saver.standard_error();

    XMoveWindow(session.display(), host, 0, 0);
    XSync(session.display(), False);
    EXPECT_TRUE(fills_the_window(session, saver, host));
    EXPECT_EQ(saver.standard_error(), "");
}

// A window of the 32-bit visual, whose alpha bits decide how much of it is
// seen: every pixel the saver shows there is opaque.
TEST(HostWindowTest, AWindowWithAlphaIsDrawnOpaque) {
    XSession session;
    Display* display = session.display();
    XVisualInfo info{};
    if (!XMatchVisualInfo(display, DefaultScreen(display), 32, TrueColor, &info))
        GTEST_SKIP() << "the test server offers no 32-bit visual";
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(display, root, info.visual, AllocNone);
    attributes.background_pixel = 0;  // transparent until drawn in
    attributes.border_pixel = 0;
    attributes.override_redirect = True;
    const Window host = XCreateWindow(display, root, 100, 100, 400, 300, 0, 32, InputOutput, info.visual,
                                      CWColormap | CWBackPixel | CWBorderPixel | CWOverrideRedirect, &attributes);
    XMapWindow(display, host);
    XSync(display, False);
    SaverProcess saver;
    start_in(session, saver, host);

    const unsigned long colour_bits = info.red_mask | info.green_mask | info.blue_mask;
    const unsigned long alpha_bits = 0xffffffffUL & ~colour_bits;
    long lit = 0;
    long see_through = 0;
    auto look = [&] {
        XImage* image = XGetImage(display, host, 0, 0, 400, 300, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        lit = see_through = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                if ((pixel & colour_bits) != 0) ++lit;
                if ((pixel & alpha_bits) != alpha_bits) ++see_through;
            }
        XDestroyImage(image);
        return lit > 500;
    };
    ASSERT_TRUE(wait_until([&] { return !saver.running() || look(); }, start_deadline))
        << "no globe drawn in the window: " << lit << " lit pixels";
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    EXPECT_EQ(see_through, 0) << "pixels of the window that are not opaque";
    saver.send_signal(SIGTERM);
    EXPECT_EQ(saver.wait_for_exit(settle_deadline), (ExitStatus{false, SIGTERM}));
    XDestroyWindow(display, host);
    XFreeColormap(display, attributes.colormap);
}

}  // namespace
}  // namespace wireglobe::e2e
