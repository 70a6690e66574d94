// What another client of the display can send the saver with XSendEvent: a
// screen size change of any size, the destruction, unmapping or moving of the
// saver's own window or of a host's window, and a selection request naming
// a window that does not exist in the saver's own range of ids. Only the
// server knows these things, so none of them may change what the saver does:
// it keeps its window, its surface, its input and its picture, says nothing,
// and the X server holds no more memory than before.

#include "tests/e2e/hosts/host_checks.h"  // first: gtest before the X headers

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/reliability_checks.h"
#include "tests/e2e/x11/x_resources.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto settle_deadline = 10s;

// VmRSS of the X server, in MiB.
double server_resident_mib(XSession& session) { return static_cast<double>(resident_kib(session.server_pid())) / 1024; }

// Pixmap bytes the server holds for one client.
unsigned long pixmap_bytes_of(XSession& session, XID client) {
    unsigned long bytes = 0;
    if (!XResQueryClientPixmapBytes(session.display(), client, &bytes)) return 0;
    return bytes;
}

// Returns once the saver has handled every event queued for it before this
// call: it answers selection requests in order, and the answer comes back to
// a window of the test's own.
::testing::AssertionResult saver_caught_up(XSession& session) {
    Display* display = session.display();
    const Window asker = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(display, XInternAtom(display, "_WIREGLOBE_RUNNING", False), XA_STRING,
                      XInternAtom(display, "WIREGLOBE_TEST_REPLY", False), asker, CurrentTime);
    XSync(display, False);
    XEvent reply{};
    const bool answered = wait_until(
        [&] { return XCheckTypedWindowEvent(display, asker, SelectionNotify, &reply) != 0; }, settle_deadline);
    XDestroyWindow(display, asker);
    XSync(display, False);
    if (!answered) return ::testing::AssertionFailure() << "the saver answered no selection request";
    return ::testing::AssertionSuccess();
}

class ForgedEventTest : public ::testing::Test {
protected:
    void SetUp() override {
        saver.write_data_file();
        saver.start(session.display_name());
        ASSERT_TRUE(starts_animating(session, saver));
        window = session.viewable_windows_named(saver_window_name).front();
        client = client_of(session, saver.pid());
        ASSERT_NE(client, None);
    }

    // Still running as before: the window where it was, the claim, the
    // cursor and the input, the picture moving, nothing said.
    void expect_unchanged() {
        ASSERT_TRUE(saver_caught_up(session));
        ASSERT_TRUE(saver.running()) << saver.wait_for_exit(0ms)->describe() << ": " << saver.standard_error();
        const std::optional<WindowState> state = session.window_state(window);
        ASSERT_TRUE(state.has_value()) << "the window is gone";
        EXPECT_EQ(state->x, 0);
        EXPECT_EQ(state->y, 0);
        EXPECT_EQ(state->width, session.width());
        EXPECT_EQ(state->height, session.height());
        EXPECT_TRUE(state->viewable);
        EXPECT_TRUE(wait_until([&] { return saver_animates(session, saver); }, settle_deadline));
        EXPECT_TRUE(session.keyboard_grabbed_by_another_client() && session.pointer_grabbed_by_another_client())
            << "the input is free";
        const Screenshot shot = session.screenshot();
        EXPECT_TRUE(wait_until([&] { return !(session.screenshot() == shot); }, settle_deadline))
            << "the globe stopped";
        EXPECT_EQ(saver.standard_error(), "");
    }

    XSession session;
    SaverProcess saver;
    Window window = 0;
    XID client = None;
};

struct ForgedSize {
    const char* name;
    int width;
    int height;
};
void PrintTo(const ForgedSize& size, std::ostream* out) { *out << size.width << "x" << size.height; }

class ForgedScreenChangeTest : public ForgedEventTest, public ::testing::WithParamInterface<ForgedSize> {};

TEST_P(ForgedScreenChangeTest, ChangesNeitherTheWindowNorTheServersMemory) {
    Display* display = session.display();
    const Window root = DefaultRootWindow(display);
    int event_base = 0;
    int error_base = 0;
    ASSERT_TRUE(XRRQueryExtension(display, &event_base, &error_base));  // also teaches Xlib the event's wire form
    const unsigned long pixmaps_before = pixmap_bytes_of(session, client);
    const double server_before = server_resident_mib(session);

    XRRScreenChangeNotifyEvent forged{};
    forged.type = event_base + RRScreenChangeNotify;
    forged.display = display;
    forged.window = root;
    forged.root = root;
    forged.timestamp = CurrentTime;
    forged.config_timestamp = CurrentTime;
    forged.rotation = RR_Rotate_0;
    forged.width = GetParam().width;
    forged.height = GetParam().height;
    forged.mwidth = GetParam().width / 4;
    forged.mheight = GetParam().height / 4;
    XSendEvent(display, window, False, NoEventMask, reinterpret_cast<XEvent*>(&forged));
    XSync(display, False);

    expect_unchanged();
    const unsigned long pixmaps_after = pixmap_bytes_of(session, client);
    const double server_after = server_resident_mib(session);
    std::fprintf(stderr,
                 "forged %s: X server resident %.1f MiB before, %.1f MiB after; saver's pixmaps %lu and %lu bytes\n",
                 GetParam().name, server_before, server_after, pixmaps_before, pixmaps_after);
    EXPECT_EQ(pixmaps_after, pixmaps_before) << "the surface changed size";
    EXPECT_LT(server_after - server_before, 32.0) << "the X server grew";
}

INSTANTIATE_TEST_SUITE_P(Sizes, ForgedScreenChangeTest,
                         ::testing::Values(ForgedSize{"Largest", 32767, 32767}, ForgedSize{"Unsigned", 65535, 65535},
                                           ForgedSize{"Empty", 0, 0}, ForgedSize{"OnePixel", 1, 1}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Another client's word about the saver's own window.
struct ForgedStructure {
    const char* name;
    int type;
};
void PrintTo(const ForgedStructure& forged, std::ostream* out) { *out << forged.name; }

// What another client can send in the server's name about `window`: it is
// destroyed, unmapped, fully covered, or now at `place` (x, y, width, height).
struct Place {
    int x, y, width, height;
};
XEvent forged_about(Window window, int type, Place place) {
    XEvent forged{};
    forged.type = type;
    switch (type) {
    case DestroyNotify:
        forged.xdestroywindow.event = window;
        forged.xdestroywindow.window = window;
        break;
    case UnmapNotify:
        forged.xunmap.event = window;
        forged.xunmap.window = window;
        break;
    case ConfigureNotify:
        forged.xconfigure.event = window;
        forged.xconfigure.window = window;
        forged.xconfigure.x = place.x;
        forged.xconfigure.y = place.y;
        forged.xconfigure.width = place.width;
        forged.xconfigure.height = place.height;
        break;
    case VisibilityNotify:
        forged.xvisibility.window = window;
        forged.xvisibility.state = VisibilityFullyObscured;
        break;
    default: throw std::logic_error("no forged event of type " + std::to_string(type));
    }
    return forged;
}

class ForgedOwnWindowTest : public ForgedEventTest, public ::testing::WithParamInterface<ForgedStructure> {};

TEST_P(ForgedOwnWindowTest, KeepsTheWindowAndRuns) {
    XEvent forged = forged_about(window, GetParam().type, {100, 100, 1, 1});
    XSendEvent(session.display(), window, False, StructureNotifyMask, &forged);
    XSync(session.display(), False);
    expect_unchanged();
}

INSTANTIATE_TEST_SUITE_P(Events, ForgedOwnWindowTest,
                         ::testing::Values(ForgedStructure{"Destroyed", DestroyNotify},
                                           ForgedStructure{"Unmapped", UnmapNotify},
                                           ForgedStructure{"Moved", ConfigureNotify}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A request for the claim whose requestor lies among the saver's own ids but
// does not exist: the answer to it fails, and the failure is not the saver's.
TEST_F(ForgedEventTest, ASelectionRequestForAWindowThatDoesNotExistInItsOwnRange) {
    Display* display = session.display();
    const Window missing = window + 0x1000;  // the saver made a few dozen resources, from its window's id on
    ASSERT_EQ(missing & ~Window{0x1fffff}, window & ~Window{0x1fffff}) << "outside the saver's range";
    XWindowAttributes attributes{};
    ASSERT_FALSE(XGetWindowAttributes(display, missing, &attributes)) << "the window exists";
    XEvent forged{};
    forged.xselectionrequest.type = SelectionRequest;
    forged.xselectionrequest.owner = window;
    forged.xselectionrequest.requestor = missing;
    forged.xselectionrequest.selection = XInternAtom(display, "_WIREGLOBE_RUNNING", False);
    forged.xselectionrequest.target = XA_STRING;
    forged.xselectionrequest.property = XInternAtom(display, "WIREGLOBE_TEST_REPLY", False);
    forged.xselectionrequest.time = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &forged);
    XSync(display, False);
    expect_unchanged();
}

// --- a host's window ---

class ForgedHostWindowTest : public ::testing::TestWithParam<ForgedStructure> {
protected:
    XSession session;
    SaverProcess saver;
};

// The picture in the window goes on changing after each of these.
TEST_P(ForgedHostWindowTest, NeitherEndsItNorStopsTheDrawing) {
    Display* display = session.display();
    const Window host = session.open_child_window(DefaultRootWindow(display), 100, 100, 800, 600, Rgb8{0, 0, 0});
    std::filesystem::copy_file(WIREGLOBE_DATA_FILE, saver.folder() / "data.dat");
    saver.start(session.display_name(), {{"--root"}, {"XSCREENSAVER_WINDOW=" + hex_id(host)}});
    WindowGlobe globe;
    const double scale = preview_scale(session, 800, 600);
    ASSERT_TRUE(wait_until(
        [&] {
            globe = look_at_globe(session, host, scale);
            return !saver.running() || shows_globe(globe, scale);
        },
        20s));
    ASSERT_TRUE(saver.running()) << saver.standard_error();

    XEvent forged = forged_about(host, GetParam().type, {0, 0, 32767, 32767});
    // To every client that selected the window's structure or visibility: the saver among them.
    XSendEvent(display, host, False, StructureNotifyMask | VisibilityChangeMask, &forged);
    XSync(display, False);
    // The saver takes its events within a frame or two; a saver that took
    // the forged one has stopped drawing by the time this ends.
    std::this_thread::sleep_for(500ms);

    for (int change = 0; change < 2; ++change) {
        const Screenshot shot = session.screenshot_of(host);
        ASSERT_TRUE(
            wait_until([&] { return !saver.running() || !(session.screenshot_of(host) == shot); }, settle_deadline))
            << "the drawing stopped";
        ASSERT_TRUE(saver.running()) << saver.wait_for_exit(0ms)->describe() << ": " << saver.standard_error();
    }
    const WindowGlobe after = look_at_globe(session, host, scale);
    EXPECT_TRUE(shows_globe(after, scale)) << "no globe at the window's own scale: grey " << after.census.grey;
    EXPECT_EQ(saver.standard_error(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Events, ForgedHostWindowTest,
    ::testing::Values(ForgedStructure{"Destroyed", DestroyNotify}, ForgedStructure{"Unmapped", UnmapNotify},
                      ForgedStructure{"Resized", ConfigureNotify}, ForgedStructure{"Covered", VisibilityNotify}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace wireglobe::e2e
