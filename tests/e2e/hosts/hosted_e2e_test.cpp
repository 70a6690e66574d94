// The saver inside a screen saver host's window, as a settings dialog's
// preview holds it: a dialog with a 400x300 child window whose id the saver
// gets in XSCREENSAVER_WINDOW, on a private 1920x1080 Xvfb at 96 dpi.

#include "tests/e2e/hosts/host_checks.h"  // first: gtest before the X headers

#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_request.h"
#include "platform/x11/host_window.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/x11/damage_watch.h"
#include "tests/e2e/x11/x_proxy.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

constexpr Rgb8 dialog_blue{30, 60, 120};
constexpr Rgb8 black{0, 0, 0};

// The disc's outline lies 349 pixels from its image centre on a screen;
// off the axes the angular projection bulges it by a few pixels.
constexpr double screen_globe_radius = 349;
constexpr double screen_globe_bulge = 7;

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = session.open_child_window(DefaultRootWindow(session.display()), 100, 100, 800, 600, dialog_blue);
        preview = session.open_child_window(dialog, 200, 150, 400, 300, black);
        std::filesystem::copy_file(WIREGLOBE_DATA_FILE, saver.folder() / "data.dat");
    }

    // As xscreensaver starts it: the window's id in hex and --root.
    void start_in(SaverProcess& process, Window window) {
        process.start(session.display_name(), {{"--root"}, {"XSCREENSAVER_WINDOW=" + hex_id(window)}});
    }

    // Waits for the whole globe in the window at the scale a preview of its
    // size shows, and checks where it lies.
    ::testing::AssertionResult shows_whole_globe(SaverProcess& process, Window window, WindowGlobe& globe) {
        return shows_whole_globe([&] { return process.running(); }, window, globe);
    }
    ::testing::AssertionResult shows_whole_globe(const std::function<bool()>& running, Window window,
                                                 WindowGlobe& globe) {
        const std::optional<WindowState> state = session.window_state(window);
        if (!state) return ::testing::AssertionFailure() << "the window is gone";
        const double scale = preview_scale(session, state->width, state->height);
        wait_until(
            [&] {
                globe = look_at_globe(session, window, scale);
                return !running() || shows_globe(globe, scale);
            },
            20s);
        if (!running()) return ::testing::AssertionFailure() << "the saver ended";
        if (!shows_globe(globe, scale))
            return ::testing::AssertionFailure()
                   << "no globe in the window: grey " << globe.census.grey << ", white " << globe.census.white;
        const double radius = screen_globe_radius * scale;
        if (globe.census.other != 0)
            return ::testing::AssertionFailure() << globe.census.other << " pixels of colours the saver does not draw";
        if (globe.census.farthest > radius + screen_globe_bulge * scale + 1.5)
            return ::testing::AssertionFailure()
                   << "lit " << globe.census.farthest << " px from the centre, beyond the " << radius << " px disc";
        const LitArea& lit = globe.lit;
        if (lit.right - lit.left < 1.7 * radius)
            return ::testing::AssertionFailure() << "the graticule spans " << lit.right - lit.left
                                                 << " px, not most of the " << 2 * radius << " px disc";
        if (lit.left < 1 || lit.top < 1 || lit.right > state->width - 2 || lit.bottom > state->height - 2)
            return ::testing::AssertionFailure() << "the globe reaches the window's edge: lit " << lit.left << ","
                                                 << lit.top << " to " << lit.right << "," << lit.bottom;
        if (std::abs((lit.left + lit.right) / 2.0 - state->width / 2.0) > 1 + 0.04 * radius)
            return ::testing::AssertionFailure()
                   << "not centred: lit " << lit.left << " to " << lit.right << " of " << state->width;
        const double centre_y = globe_centre(globe.shot, screen_twips_per_pixel / scale).y;
        if (std::abs((lit.top + lit.bottom) / 2.0 - centre_y) > 1 + 0.04 * radius)
            return ::testing::AssertionFailure()
                   << "not centred: lit rows " << lit.top << " to " << lit.bottom << " of " << state->height;
        return ::testing::AssertionSuccess();
    }

    XSession session;
    SaverProcess saver;
    Window dialog = 0;
    Window preview = 0;
};

// Every pixel outside the window as it was before the saver started.
::testing::AssertionResult same_outside(const Screenshot& before, const Screenshot& after, const WindowState& window) {
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x) {
            if (x >= window.x && x < window.x + window.width && y >= window.y && y < window.y + window.height) continue;
            if (!(before.at(x, y) == after.at(x, y)))
                return ::testing::AssertionFailure()
                       << "the pixel at " << x << "," << y << " changed outside the window";
        }
    return ::testing::AssertionSuccess();
}

std::set<Window> viewable_window_ids(XSession& session) {
    std::set<Window> ids;
    for (const auto& [window, state] : session.viewable_windows()) ids.insert(window);
    return ids;
}

TEST_F(PreviewTest, TheWholeGlobeMovesInsideTheWindowAndNothingElseChanges) {
    const Screenshot before = session.screenshot();
    const std::set<Window> windows_before = viewable_window_ids(session);
    start_in(saver, preview);
    WindowGlobe globe;
    ASSERT_TRUE(shows_whole_globe(saver, preview, globe));

    EXPECT_TRUE(same_outside(before, session.screenshot(), *session.window_state(preview)));
    EXPECT_EQ(viewable_window_ids(session), windows_before) << "a window came or went";
    const XID client = client_of(session, saver.pid());
    ASSERT_NE(client, None) << "the saver's connection is not among the server's clients";
    const std::map<std::string, int> resources = resources_of(session, client);
    EXPECT_FALSE(resources.contains("WINDOW")) << "the saver made a window of its own";
    EXPECT_FALSE(resources.contains("CURSOR")) << "the saver made a cursor";
    // It moves: a later picture differs.
    EXPECT_TRUE(wait_until([&] { return !(session.screenshot_of(preview) == globe.shot); }, 5s));
}

TEST_F(PreviewTest, InputIsTheHostsAndEndsNothing) {
    start_in(saver, preview);
    WindowGlobe globe;
    ASSERT_TRUE(shows_whole_globe(saver, preview, globe));
    const WindowState place = *session.window_state(preview);
    const int centre_x = place.x + place.width / 2;
    const int centre_y = place.y + place.height / 2;

    session.move_pointer(centre_x, centre_y);
    session.key_down(XK_space);
    session.key_up(XK_space);
    session.click(1);
    session.click(4);  // the wheel
    for (int step = 0; step < 20; ++step) session.move_pointer(place.x + step * place.width / 20, centre_y);
    session.move_pointer(centre_x, centre_y);
    EXPECT_FALSE(saver.wait_for_exit(1s).has_value()) << "input ended a hosted saver";
    EXPECT_FALSE(session.cursor_is_invisible()) << "the cursor over the host's window was hidden";
    // Still drawing.
    const Screenshot now = session.screenshot_of(preview);
    EXPECT_TRUE(wait_until([&] { return !(session.screenshot_of(preview) == now); }, 5s));
    // Nothing of the input is held: another client grabs both at once.
    EXPECT_TRUE(session.grab_keyboard_and_pointer()) << "the saver holds the keyboard or the pointer";
    session.release_keyboard_and_pointer();
    EXPECT_TRUE(saver.running());
}

TEST_F(PreviewTest, TwoCopiesDrawInTwoWindowsAtOnceOneNamedInDecimal) {
    const Window second_dialog =
        session.open_child_window(DefaultRootWindow(session.display()), 1000, 300, 640, 400, dialog_blue);
    const Window second_preview = session.open_child_window(second_dialog, 20, 20, 400, 300, black);
    SaverProcess second;
    std::filesystem::copy_file(WIREGLOBE_DATA_FILE, second.folder() / "data.dat");
    start_in(saver, preview);
    WindowGlobe globe;
    ASSERT_TRUE(shows_whole_globe(saver, preview, globe));
    // As xsecurelock starts it: decimal, no arguments; the first one runs on.
    second.start(session.display_name(), {{}, {"XSCREENSAVER_WINDOW=" + decimal_id(second_preview)}});
    EXPECT_TRUE(shows_whole_globe(second, second_preview, globe));
    EXPECT_TRUE(saver.running() && second.running()) << "hosted copies do not end for one another";
    const Screenshot first_now = session.screenshot_of(preview);
    EXPECT_TRUE(wait_until([&] { return !(session.screenshot_of(preview) == first_now); }, 5s))
        << "the first copy stopped drawing";
}

// A host resizes its window, in one direction or both: the picture is
// fitted again, scaled and centred in the new size.
struct Resize {
    std::string name;
    int width;
    int height;
};
void PrintTo(const Resize& resize, std::ostream* out) { *out << resize.name; }

class ResizeTest : public PreviewTest, public ::testing::WithParamInterface<Resize> {};

TEST_P(ResizeTest, ThePictureFollowsTheWindowsSize) {
    start_in(saver, preview);
    WindowGlobe before;
    ASSERT_TRUE(shows_whole_globe(saver, preview, before));
    const Resize& resize = GetParam();
    session.resize_window(preview, resize.width, resize.height);
    WindowGlobe after;
    // shows_whole_globe expects the globe at the new size's scale, centred in it.
    EXPECT_TRUE(wait_until(
        [&] {
            WindowGlobe globe;
            if (!shows_whole_globe(saver, preview, globe)) return false;
            after = globe;
            return true;
        },
        10s))
        << shows_whole_globe(saver, preview, after).message();
    const double growth = preview_scale(session, resize.width, resize.height) / preview_scale(session, 400, 300);
    EXPECT_NEAR(static_cast<double>(after.lit.right - after.lit.left) / (before.lit.right - before.lit.left), growth,
                0.1);
}

INSTANTIATE_TEST_SUITE_P(Host, ResizeTest,
                         ::testing::Values(Resize{"BothWays", 640, 480}, Resize{"WiderOnly", 600, 300},
                                           Resize{"TallerOnly", 400, 450}, Resize{"LowerOnly", 400, 180}),
                         [](const ::testing::TestParamInfo<Resize>& param_info) { return param_info.param.name; });

// The server's memory for the saver follows what of the host's window can be
// on the screen, not the window's size: a window of 16384x16384 would
// otherwise cost the server a pixmap of 1 GiB.
struct HostWindowSize {
    std::string name;
    int x, y, width, height;      // on the root
    int seen_width, seen_height;  // what of it lies on the 1920x1080 screen
};
void PrintTo(const HostWindowSize& size, std::ostream* out) { *out << size.name; }

class HostWindowMemoryTest : public PreviewTest, public ::testing::WithParamInterface<HostWindowSize> {};

TEST_P(HostWindowMemoryTest, TheServerHoldsAPictureOfWhatCanBeSeenOnly) {
    const HostWindowSize& size = GetParam();
    const Window window =
        session.open_child_window(DefaultRootWindow(session.display()), size.x, size.y, size.width, size.height, black);
    start_in(saver, window);
    unsigned long bytes = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            const XID client = client_of(session, saver.pid());
            return !saver.running() ||
                   (client != None && XResQueryClientPixmapBytes(session.display(), client, &bytes) && bytes > 0);
        },
        20s));
    // Something drawn first: the picture is in place by then.
    EXPECT_TRUE(wait_until([&] { return !saver.running() || lit_area(session.screenshot()).any; }, 20s));
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    const XID client = client_of(session, saver.pid());
    ASSERT_TRUE(XResQueryClientPixmapBytes(session.display(), client, &bytes));
    const unsigned long seen_bytes = static_cast<unsigned long>(size.seen_width) * size.seen_height * 4;
    EXPECT_LE(bytes, seen_bytes + seen_bytes / 20) << "the pixmaps of a window " << size.width << "x" << size.height;
    EXPECT_GE(bytes, seen_bytes) << "less than the window's part on the screen";
}

INSTANTIATE_TEST_SUITE_P(
    Host, HostWindowMemoryTest,
    ::testing::Values(HostWindowSize{"Preview", 100, 100, 400, 300, 400, 300},
                      HostWindowSize{"Monitor", 0, 0, 1920, 1080, 1920, 1080},
                      HostWindowSize{"PartlyOffTheScreen", 1500, 700, 1000, 1000, 420, 380},
                      HostWindowSize{"FarLargerThanTheScreen", 960 - 8192, 540 - 8192, 16384, 16384, 1920, 1080}),
    [](const ::testing::TestParamInfo<HostWindowSize>& param_info) { return param_info.param.name; });

// A window over a corner of the preview, away from the globe, goes: the
// server fills the corner with the host's background, and the saver paints
// the whole window again, so none of it shows.
TEST_F(PreviewTest, AnExposureOutsideTheGlobeRepaintsTheWholeWindow) {
    constexpr Rgb8 host_grey{90, 90, 100};
    const Window grey_preview = session.open_child_window(dialog, 200, 150, 400, 300, host_grey);
    start_in(saver, grey_preview);
    WindowGlobe globe;
    ASSERT_TRUE(shows_whole_globe(saver, grey_preview, globe));
    const Window cover = session.open_child_window(dialog, 150, 100, 120, 90, dialog_blue);
    session.destroy_window(cover);
    // The host's grey in the uncovered corner is a colour the saver never draws.
    EXPECT_TRUE(wait_until(
        [&] {
            const Screenshot corner = session.screenshot_of(grey_preview).crop(0, 0, 70, 40);
            return lit_area(corner).any == false;
        },
        5s))
        << "the corner that was covered still shows the host's background";
    EXPECT_TRUE(shows_whole_globe(saver, grey_preview, globe));
}

TEST_F(PreviewTest, DrawingComesBackWhenTheHostShowsTheWindowAgain) {
    start_in(saver, preview);
    WindowGlobe globe;
    ASSERT_TRUE(shows_whole_globe(saver, preview, globe));
    session.unmap_window(preview);
    session.map_window(preview);  // black again, as the host's background
    EXPECT_TRUE(shows_whole_globe(saver, preview, globe));
}

TEST_F(PreviewTest, AHostsWindowIsAnXWindowEvenWhereWaylandDisplayNamesACompositor) {
    SwaySession sway;
    const std::vector<std::string> x_display{"DISPLAY=" + session.display_name()};
    // The control: the same environment without a host goes to the compositor.
    WaylandSaver standalone(sway);
    standalone.copy_shipped_data_file();
    standalone.start(x_display);
    EXPECT_TRUE(
        wait_until([&] { return !standalone.running() || !sway.views_of(standalone.process().pid()).empty(); }, 20s))
        << "the standalone saver did not open its window on the compositor: " << standalone.standard_error();
    standalone.process().kill_now();

    WaylandSaver hosted(sway);
    hosted.copy_shipped_data_file();
    hosted.start({"DISPLAY=" + session.display_name(), "XSCREENSAVER_WINDOW=" + hex_id(preview)});
    WindowGlobe globe;
    EXPECT_TRUE(shows_whole_globe([&] { return hosted.running(); }, preview, globe)) << hosted.standard_error();
    EXPECT_TRUE(sway.views_of(hosted.process().pid()).empty()) << "a window on the compositor too";
}

// The back end itself in this process, so that a test sees it wait: the frame
// loop's process_events() does not come back while nothing of the window can
// be seen.
TEST_F(PreviewTest, TheFrameLoopWaitsWhileTheWindowIsUnmappedOrCoveredOnly) {
    // Not yet mapped when the saver starts, as a host may hand it over.
    session.unmap_window(preview);
    setenv("DISPLAY", session.display_name().c_str(), 1);
    HostRequest host;
    host.target = HostRequest::Target::host_window;
    host.window = preview;
    host.named_by = "XSCREENSAVER_WINDOW";
    X11HostWindow platform(host);
    platform.show_window();
    std::atomic<bool> stop = false;
    std::atomic<int> frames = 0;
    std::thread frame_loop([&] {
        while (!stop) {
            platform.process_events();
            ++frames;
            std::this_thread::sleep_for(5ms);
        }
    });
    auto goes_on = [&] {
        const int before = frames;
        return wait_until([&] { return frames > before + 3; }, 5s);
    };
    // Settled once the host's change has reached it: then no frame for a while.
    auto waits = [&] {
        std::this_thread::sleep_for(300ms);
        const int before = frames;
        std::this_thread::sleep_for(700ms);
        return frames <= before + 1;
    };
    EXPECT_TRUE(waits()) << "frames in a window not yet mapped";
    session.map_window(preview);
    EXPECT_TRUE(goes_on()) << "no frame once the window was mapped";
    session.unmap_window(preview);
    EXPECT_TRUE(waits()) << "frames went on in an unmapped window";
    session.map_window(preview);
    EXPECT_TRUE(goes_on()) << "no frame once the window was mapped again";
    // The server's blanking is the host's business: its window shows over it.
    XForceScreenSaver(session.display(), ScreenSaverActive);
    XSync(session.display(), False);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(goes_on()) << "no frame while the server's screen saver is on";
    XForceScreenSaver(session.display(), ScreenSaverReset);
    XSync(session.display(), False);
    const Window cover = session.open_child_window(dialog, 150, 100, 500, 400, dialog_blue);
    EXPECT_TRUE(waits()) << "frames went on in a window wholly covered";
    session.destroy_window(cover);
    EXPECT_TRUE(goes_on()) << "no frame once the window was uncovered";
    stop = true;
    frame_loop.join();
}

// How the host ends it: its window destroyed (status 0), or a signal, which
// ends it by that signal: xscreensaver logs a hack that catches SIGTERM and
// exits 0 as "exited abnormally".
struct Ending {
    std::string name;
    int signal_number;  // 0: the window is destroyed instead
};
void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.name; }

class EndingTest : public PreviewTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, EndsWithinASecondAsTheHostExpectsAndSaysNothing) {
    start_in(saver, preview);
    WindowGlobe globe;
    ASSERT_TRUE(shows_whole_globe(saver, preview, globe));
    if (GetParam().signal_number == 0)
        session.destroy_window(dialog);  // the preview goes with its dialog
    else
        saver.send_signal(GetParam().signal_number);
    const std::optional<ExitStatus> status = saver.wait_for_exit(1s);
    ASSERT_TRUE(status.has_value()) << "still running a second later";
    const int signal_number = GetParam().signal_number;
    const ExitStatus expected = signal_number == 0 ? exited_with(0) : ExitStatus{false, signal_number};
    EXPECT_EQ(*status, expected);
    EXPECT_EQ(saver.standard_error(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Host, EndingTest,
    ::testing::Values(Ending{"WindowDestroyed", 0}, Ending{"Sigterm", SIGTERM}, Ending{"Sigint", SIGINT}),
    [](const ::testing::TestParamInfo<Ending>& param_info) { return param_info.param.name; });

// A host started from a shell's background job has SIGINT ignored, and a
// host may start it with signals blocked; the saver still ends by them.
struct InheritedSignal {
    std::string name;
    int signal_number;
    bool blocked;  // else ignored
};
void PrintTo(const InheritedSignal& c, std::ostream* out) { *out << c.name; }

class InheritedSignalTest : public PreviewTest, public ::testing::WithParamInterface<InheritedSignal> {};

TEST_P(InheritedSignalTest, StillEndsTheSaverByTheSignal) {
    const int signal_number = GetParam().signal_number;
    SaverLaunch launch{{"--root"}, {"XSCREENSAVER_WINDOW=" + hex_id(preview)}};
    (GetParam().blocked ? launch.blocked_signals : launch.ignored_signals).push_back(signal_number);
    saver.start(session.display_name(), launch);
    WindowGlobe globe;
    ASSERT_TRUE(shows_whole_globe(saver, preview, globe));
    saver.send_signal(signal_number);
    const std::optional<ExitStatus> status = saver.wait_for_exit(1s);
    ASSERT_TRUE(status.has_value()) << "the signal, as the host left it, did not end it";
    EXPECT_EQ(*status, (ExitStatus{false, signal_number}));
}

INSTANTIATE_TEST_SUITE_P(
    Host, InheritedSignalTest,
    ::testing::Values(InheritedSignal{"SigintIgnored", SIGINT, false},
                      InheritedSignal{"SigtermBlocked", SIGTERM, true}),
    [](const ::testing::TestParamInfo<InheritedSignal>& param_info) { return param_info.param.name; });

bool server_blanking_on(XSession& session) {
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    const bool on = XScreenSaverQueryInfo(session.display(), DefaultRootWindow(session.display()), info) &&
                    info->state == ScreenSaverOn;
    XFree(info);
    return on;
}

// A host decides about the server's blanking: the saver it starts leaves it
// on, and the host's window, which the host shows over it, keeps moving.
TEST_F(PreviewTest, TheServersBlankingIsLeftToTheHostAndThePreviewMovesOn) {
    XForceScreenSaver(session.display(), ScreenSaverActive);
    XSync(session.display(), False);
    ASSERT_TRUE(server_blanking_on(session));
    start_in(saver, preview);
    WindowGlobe globe;
    ASSERT_TRUE(shows_whole_globe(saver, preview, globe));
    EXPECT_TRUE(wait_until([&] { return !(session.screenshot_of(preview) == globe.shot); }, 5s))
        << "the preview stopped while the server's screen saver is on";
    EXPECT_TRUE(saver.running()) << saver.standard_error();
    EXPECT_TRUE(server_blanking_on(session)) << "the hosted saver turned the server's blanking off";
}

// A host may hand over its window before mapping it: the saver draws
// nothing into it (no line reaches the server) until the host maps it.
TEST_F(PreviewTest, AWindowNotYetMappedGetsNoFramesUntilTheHostMapsIt) {
    constexpr int create_pixmap = 53;  // X_CreatePixmap: the surface, made at start
    constexpr int poly_segment = 66;   // X_PolySegment: a frame's lines
    XProxy proxy(session.display_name());
    session.unmap_window(preview);
    saver.start(proxy.display_name(), {{"--root"}, {"XSCREENSAVER_WINDOW=" + hex_id(preview)}});
    // The server sees the proxy, not the saver, as the client: its requests tell.
    ASSERT_TRUE(wait_until([&] { return !saver.running() || proxy.core_requests(create_pixmap) > 0; }, 20s));
    // Long enough for a hundred frames of a saver that drew meanwhile.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    EXPECT_EQ(proxy.core_requests(poly_segment), 0) << "lines drawn for a window not yet mapped";
    session.map_window(preview);
    WindowGlobe globe;
    EXPECT_TRUE(shows_whole_globe(saver, preview, globe));
    EXPECT_GT(proxy.core_requests(poly_segment), 0);
}

// The monitor's power is what the host cannot show over: with DPMS off the
// preview rests, and moves on when the monitor comes back. Xvfb has no DPMS;
// a proxy in front of it offers one.
TEST_F(PreviewTest, ThePreviewRestsWhileTheMonitorIsOff) {
    XProxy proxy(session.display_name());
    saver.start(proxy.display_name(), {{"--root"}, {"XSCREENSAVER_WINDOW=" + hex_id(preview)}});
    WindowGlobe globe;
    ASSERT_TRUE(shows_whole_globe(saver, preview, globe));
    DamageWatch frames(session, preview);
    ASSERT_TRUE(wait_until([&] { return frames.reports() > 5; }, 10s)) << "no frames in the preview";
    proxy.set_power_level(3);  // DPMSModeOff
    EXPECT_TRUE(frames.quiet_for(500ms, 10s)) << "it went on drawing with the monitor off";
    const int while_off = frames.reports();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(frames.reports(), while_off) << "frames drawn with the monitor off";
    proxy.set_power_level(0);  // DPMSModeOn
    EXPECT_TRUE(wait_until([&] { return frames.reports() > while_off + 5; }, 10s))
        << "no frames once the monitor came back on";
    EXPECT_TRUE(saver.running()) << saver.standard_error();
}

TEST_F(PreviewTest, ALostServerIsStillOneLineAndStatusOne) {
    start_in(saver, preview);
    WindowGlobe globe;
    ASSERT_TRUE(shows_whole_globe(saver, preview, globe));
    // The host's windows outlive its connection, which kill_server() closes
    // first: the saver must see the server go, not its window.
    XSetCloseDownMode(session.display(), RetainPermanent);
    XSync(session.display(), False);
    session.kill_server();
    const std::optional<ExitStatus> status = saver.wait_for_exit(5s);
    ASSERT_TRUE(status.has_value()) << "still running without its server";
    EXPECT_EQ(*status, exited_with(1));
    const std::string error = saver.standard_error();
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(error.rfind("wireglobe: lost the connection to the X server", 0), 0u) << error;
}

// -root alone, as a desktop background: the root window is the host's
// window, and the picture goes on the primary monitor as the saver's own
// window has it.
TEST(RootWindow, RootAloneDrawsOnThePrimaryMonitorOfTheRootWindow) {
    XSession session(two_monitors_primary_on_the_right());
    SaverProcess saver;
    std::filesystem::copy_file(WIREGLOBE_DATA_FILE, saver.folder() / "data.dat");
    saver.start(session.display_name(), {{"-root"}, {}});
    Screenshot shot;
    EXPECT_TRUE(wait_until(
        [&] {
            shot = session.screenshot();
            return !saver.running() || globe_fills_monitor(shot.crop(1280, 0, 1280, 1024));
        },
        20s))
        << globe_fills_monitor(shot.crop(1280, 0, 1280, 1024)).message() << "; " << saver.standard_error();
    EXPECT_FALSE(lit_area(shot.crop(0, 0, 1280, 1024)).any) << "drawn on the monitor on the left";
    EXPECT_TRUE(owns_no_window(session, saver.pid()));
    saver.send_signal(SIGTERM);
    EXPECT_EQ(saver.wait_for_exit(1s), (ExitStatus{false, SIGTERM}));
}

// What a host never gives: one line that says what is wrong, status 1, and
// nothing drawn.
struct BadStart {
    std::string name;
    std::vector<std::string> arguments;
    // "" leaves it unset; "PREVIEW" is the preview's id, "INPUT_ONLY" an
    // input-only window's.
    std::string window_variable;
    std::string message;
    bool display_unset = false;  // DISPLAY empty, as a host run outside the desktop's session has it
};
void PrintTo(const BadStart& bad, std::ostream* out) { *out << bad.name; }

class BadStartTest : public PreviewTest, public ::testing::WithParamInterface<BadStart> {};

TEST_P(BadStartTest, EndsWithOneLineAndStatusOne) {
    const BadStart& bad = GetParam();
    SaverLaunch launch{bad.arguments, {}};
    if (bad.window_variable == "PREVIEW") {
        launch.environment.push_back("XSCREENSAVER_WINDOW=" + hex_id(preview));
    } else if (bad.window_variable == "INPUT_ONLY") {
        XSetWindowAttributes attributes{};
        const Window input_only =
            XCreateWindow(session.display(), dialog, 0, 0, 400, 300, 0, 0, InputOnly, CopyFromParent, 0, &attributes);
        XMapWindow(session.display(), input_only);
        XSync(session.display(), False);
        launch.environment.push_back("XSCREENSAVER_WINDOW=" + hex_id(input_only));
    } else if (!bad.window_variable.empty())
        launch.environment.push_back("XSCREENSAVER_WINDOW=" + bad.window_variable);
    const Screenshot before = session.screenshot();
    saver.start(bad.display_unset ? "" : session.display_name(), launch);
    const std::optional<ExitStatus> status = saver.wait_for_exit(10s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(*status, exited_with(1));
    const std::string error = saver.standard_error();
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(error.rfind("wireglobe: ", 0), 0u) << error;
    EXPECT_NE(error.find(bad.message), std::string::npos) << error;
    EXPECT_TRUE(session.screenshot() == before) << "something was drawn";
}

INSTANTIATE_TEST_SUITE_P(
    Host, BadStartTest,
    ::testing::Values(
        BadStart{"UnknownOption", {"--fullscreen"}, "", "unknown argument \"--fullscreen\""},
        BadStart{"UnknownOptionBesideAWindow", {"-root", "-fps"}, "PREVIEW", "unknown argument \"-fps\""},
        BadStart{"WindowIdMissing", {"-window-id"}, "", "-window-id needs a window id"},
        BadStart{"WindowIdNotANumber", {"--window-id", "preview"}, "", "--window-id is \"preview\""},
        BadStart{"VariableNotANumber", {}, "0x60000g", "XSCREENSAVER_WINDOW is \"0x60000g\""},
        BadStart{"NoSuchWindow", {}, "0x1fffff0", "the window 0x1fffff0 that XSCREENSAVER_WINDOW names does not exist"},
        BadStart{"InputOnlyWindow", {}, "INPUT_ONLY", "names is an input-only window"},
        // Two that a host's misconfiguration gives, each told for what it is.
        BadStart{"ZeroWindow", {}, "0x0", "XSCREENSAVER_WINDOW is \"0x0\", which is not an X window id"},
        BadStart{"WindowWithoutDisplay",
                 {"-root"},
                 "PREVIEW",
                 "a screen saver host gave the saver an X window (XSCREENSAVER_WINDOW), but DISPLAY is not set",
                 true},
        BadStart{"ControlCharactersEchoedEscaped", {"--\x1b]0;x\x07"}, "", "unknown argument \"--\\x1b]0;x\\x07\""},
        BadStart{"HelpIsNoHostsArgument", {"-root", "-help"}, "PREVIEW", "unknown argument \"-help\""}),
    [](const ::testing::TestParamInfo<BadStart>& param_info) { return param_info.param.name; });

TEST_F(PreviewTest, AWindowGivenOnTheCommandLineComesBeforeTheVariable) {
    const Window other = session.open_child_window(dialog, 20, 20, 100, 100, black);
    saver.start(session.display_name(),
                {{"-window-id", decimal_id(preview)}, {"XSCREENSAVER_WINDOW=" + hex_id(other)}});
    WindowGlobe globe;
    EXPECT_TRUE(shows_whole_globe(saver, preview, globe));
    EXPECT_TRUE(lit_area(session.screenshot_of(other)).any == false) << "drawn into the variable's window";
}

}  // namespace
}  // namespace wireglobe::e2e
