// The saver on a desktop where other clients act: the focus on another
// client's window, another client holding the keyboard and pointer or only
// one of them, a popup mapped above the saver, the saver's window unmapped,
// a selection requestor that is gone before its answer, the screen growing,
// and the server's own screen saver blanking the screen, with a second copy
// started meanwhile. Each test gets its own Xvfb, without a window manager
// (the window managers have their own tests).

#include <gtest/gtest.h>  // before the X headers, whose None macro it would meet

#include <X11/Xatom.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/damage_watch.h"
#include "tests/e2e/x11/reliability_checks.h"
#include "tests/e2e/x11/x_proxy.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto exit_deadline = 1s;  // an exit on input must feel immediate
constexpr auto settle_deadline = 10s;
constexpr auto start_deadline = 20s;

// The server's own screen saver, as MIT-SCREEN-SAVER reports it: ScreenSaverOn
// while it has the screen blanked.
int server_saver_state(XSession& session) {
    Display* display = session.display();
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (info == nullptr) return -1;
    const int state = XScreenSaverQueryInfo(display, DefaultRootWindow(display), info) ? info->state : -1;
    XFree(info);
    return state;
}

class DesktopTest : public ::testing::Test {
protected:
    void start_session(const ScreenSetup& setup = single_full_hd_screen()) {
        session_ = std::make_unique<XSession>(setup);
    }
    void SetUp() override { start_session(); }

    SaverProcess& start_saver() {
        savers_.push_back(std::make_unique<SaverProcess>());
        savers_.back()->write_data_file();
        savers_.back()->start(session_->display_name());
        return *savers_.back();
    }
    Window saver_window() {
        const std::vector<Window> windows = session_->viewable_windows_named(saver_window_name);
        return windows.empty() ? Window{0} : windows.front();
    }
    bool saver_on_top() {
        const std::vector<Window> stack = session_->mapped_top_levels_bottom_to_top();
        return !stack.empty() && stack.back() == saver_window() && saver_window() != 0;
    }
    bool saver_holds_the_input() {
        return session_->keyboard_grabbed_by_another_client() && session_->pointer_grabbed_by_another_client();
    }
    // A key with the focus on a window of another client ends it with
    // status 0, the cursor comes back and the input is free.
    void key_with_the_focus_elsewhere_ends(SaverProcess& saver) {
        const Window other = session_->open_window("Other", 100, 100, 300, 200);
        session_->focus(other);
        ASSERT_EQ(session_->input_focus(), other);
        session_->key_down(XK_a);
        session_->key_up(XK_a);
        const std::optional<ExitStatus> status = saver.wait_for_exit(exit_deadline);
        ASSERT_TRUE(status) << "still running after a key with the focus on another window";
        EXPECT_EQ(*status, exited_with(0));
        EXPECT_EQ(saver.standard_error(), "");
        EXPECT_TRUE(wait_until([&] { return !session_->cursor_is_invisible(); }, 5s)) << "the cursor stayed hidden";
        EXPECT_TRUE(wait_until(
            [&] {
                return !session_->keyboard_grabbed_by_another_client() &&
                       !session_->pointer_grabbed_by_another_client();
            },
            5s))
            << "the keyboard or the pointer is still held";
    }

    std::unique_ptr<XSession> session_;
    std::vector<std::unique_ptr<SaverProcess>> savers_;  // ended before the server goes
};

// Another client holding the keyboard or the pointer, as an open menu or a
// game does, on a connection of its own.
class OtherClientGrab {
public:
    enum Device { keyboard, pointer };
    OtherClientGrab(XSession& session, Device device) : device_(device) {
        display_ = XOpenDisplay(session.display_name().c_str());
        if (display_ == nullptr) throw std::runtime_error("cannot connect to " + session.display_name());
        const Window root = DefaultRootWindow(display_);
        const int result = device == keyboard
                               ? XGrabKeyboard(display_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime)
                               : XGrabPointer(display_, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                              None, None, CurrentTime);
        XSync(display_, False);
        if (result != GrabSuccess) throw std::runtime_error("the other client could not grab");
    }
    ~OtherClientGrab() { XCloseDisplay(display_); }
    OtherClientGrab(const OtherClientGrab&) = delete;
    OtherClientGrab& operator=(const OtherClientGrab&) = delete;
    void release() {
        if (device_ == keyboard)
            XUngrabKeyboard(display_, CurrentTime);
        else
            XUngrabPointer(display_, CurrentTime);
        XSync(display_, False);
    }

private:
    Device device_;
    Display* display_ = nullptr;
};

// Frames that reach the saver's window until `condition` holds, or nothing
// when it does not within the settle deadline. A saver that asked for its
// grabs only once a second would draw about a hundred frames meanwhile.
constexpr int a_few_frames = 10;
std::optional<int> frames_until(DamageWatch& frames, const std::function<bool()>& condition) {
    const int before = frames.reports();
    if (!wait_until(condition, settle_deadline)) return std::nullopt;
    return frames.reports() - before;
}

// --- input from anywhere ---

TEST_F(DesktopTest, KeyWithTheFocusOnAnotherClientsWindowEndsIt) {
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(starts_animating(*session_, saver));
    key_with_the_focus_elsewhere_ends(saver);
}

struct InputCase {
    std::string name;
    std::function<void(XSession&)> act;
};

void PrintTo(const InputCase& input, std::ostream* out) { *out << input.name; }

class InputFromAnywhereTest : public DesktopTest, public ::testing::WithParamInterface<InputCase> {};

// Another client's window, opened over the saver's middle, has the focus:
// every kind of input still ends the saver.
TEST_P(InputFromAnywhereTest, EndsItWithTheFocusAndThePointerOnAnotherClientsWindow) {
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(starts_animating(*session_, saver));
    ASSERT_TRUE(wait_until([&] { return saver_holds_the_input(); }, settle_deadline));
    const Window other = session_->open_window("Other", 700, 400, 500, 300);
    session_->focus(other);
    ASSERT_EQ(session_->input_focus(), other);
    session_->move_pointer(950, 550);  // the first move only sets where the pointer was
    ASSERT_TRUE(saver.running());
    GetParam().act(*session_);
    const std::optional<ExitStatus> status = saver.wait_for_exit(exit_deadline);
    ASSERT_TRUE(status) << "still running after the input";
    EXPECT_EQ(*status, exited_with(0));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, InputFromAnywhereTest,
    ::testing::Values(InputCase{"Key", [](XSession& x) { x.key_down(XK_Return); }},
                      InputCase{"Click", [](XSession& x) { x.click(1); }},
                      InputCase{"Wheel", [](XSession& x) { x.click(5); }},
                      InputCase{"PointerJumpsThreePixels", [](XSession& x) { x.move_pointer(953, 550); }}),
    [](const ::testing::TestParamInfo<InputCase>& param_info) { return param_info.param.name; });

TEST_F(DesktopTest, HoldsTheKeyboardAndThePointerWhileItRuns) {
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(starts_animating(*session_, saver));
    EXPECT_TRUE(wait_until([&] { return saver_holds_the_input(); }, settle_deadline))
        << "keyboard grabbed: " << session_->keyboard_grabbed_by_another_client()
        << ", pointer grabbed: " << session_->pointer_grabbed_by_another_client();
}

// A menu or a game holds the keyboard and the pointer when the saver starts:
// it runs meanwhile and takes both the moment they are free.
TEST_F(DesktopTest, TakesTheInputOnceAnotherClientLetsItGo) {
    ASSERT_TRUE(session_->grab_keyboard_and_pointer());
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(starts_animating(*session_, saver));
    session_->release_keyboard_and_pointer();
    EXPECT_TRUE(wait_until([&] { return saver_holds_the_input(); }, settle_deadline)) << "the grabs were not taken";
    const Window other = session_->open_window("Popup", 0, 0, 400, 300, false, true);
    XRaiseWindow(session_->display(), other);
    session_->move_pointer(200, 150);
    session_->click(1);
    const std::optional<ExitStatus> status = saver.wait_for_exit(exit_deadline);
    ASSERT_TRUE(status) << "still running after a click";
    EXPECT_EQ(*status, exited_with(0));
}

struct HeldDevice {
    std::string name;
    OtherClientGrab::Device held;
};

void PrintTo(const HeldDevice& device, std::ostream* out) { *out << device.name; }

class OneDeviceHeldTest : public DesktopTest, public ::testing::WithParamInterface<HeldDevice> {};

// Another client holds one of the two when the saver starts: the saver has
// the other from its first frame, keeps asking for the held one, and has it
// within a few frames of its release.
TEST_P(OneDeviceHeldTest, TakesTheFreeOneAtOnceAndTheHeldOneWhenItIsLetGo) {
    const bool pointer_held = GetParam().held == OtherClientGrab::pointer;
    OtherClientGrab other(*session_, GetParam().held);
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(starts_animating(*session_, saver));
    DamageWatch frames(*session_, saver_window());
    auto free_one_taken = [&] {
        return pointer_held ? session_->keyboard_grabbed_by_another_client()
                            : session_->pointer_grabbed_by_another_client();
    };
    EXPECT_TRUE(free_one_taken()) << "the free one was not taken with the window";
    // Past the once-a-second check of grabs already held.
    ASSERT_TRUE(wait_until([&] { return frames.reports() > 150 || !saver.running(); }, settle_deadline))
        << "it stopped drawing while the other client held one";
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    EXPECT_TRUE(free_one_taken()) << "the free one was let go meanwhile";

    other.release();
    const std::optional<int> frames_to_take = frames_until(frames, [&] { return saver_holds_the_input(); });
    ASSERT_TRUE(frames_to_take) << "the released one was not taken";
    EXPECT_LE(*frames_to_take, a_few_frames) << "frames drawn before the released one was taken";
    session_->key_down(XK_a);
    const std::optional<ExitStatus> status = saver.wait_for_exit(exit_deadline);
    ASSERT_TRUE(status) << "still running after a key";
    EXPECT_EQ(*status, exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

INSTANTIATE_TEST_SUITE_P(Devices, OneDeviceHeldTest,
                         ::testing::Values(HeldDevice{"PointerHeld", OtherClientGrab::pointer},
                                           HeldDevice{"KeyboardHeld", OtherClientGrab::keyboard}),
                         [](const ::testing::TestParamInfo<HeldDevice>& param_info) { return param_info.param.name; });

// --- above everything, never unseen ---

TEST_F(DesktopTest, WindowMappedAboveItIsCoveredAgain) {
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(starts_animating(*session_, saver));
    // An override-redirect popup, as a menu or a notification is: no window
    // manager stacks it, and it maps on top.
    session_->open_window("Popup", 0, 0, 500, 400, false, true);
    EXPECT_TRUE(wait_until([&] { return saver_on_top(); }, settle_deadline)) << "the popup stayed above the saver";
    EXPECT_TRUE(wait_until(
        [&] {
            return session_->screenshot().crop(0, 0, 500, 400) ==
                   Screenshot{500, 400, std::vector<std::uint8_t>(500 * 400 * 3, 0)};
        },
        settle_deadline))
        << "the popup still shows over the saver";
    EXPECT_TRUE(saver.running());
}

TEST_F(DesktopTest, UnmappedByAnotherClientItComesBackAndANewCopyCanStartAfter) {
    {
        SaverProcess& saver = start_saver();
        ASSERT_TRUE(starts_animating(*session_, saver));
        ASSERT_TRUE(wait_until([&] { return saver_holds_the_input(); }, settle_deadline));
        const Window window = saver_window();
        DamageWatch frames(*session_, window);
        XUnmapWindow(session_->display(), window);
        XSync(session_->display(), False);
        // The unmap ended the grabs; they come back with the window.
        const std::optional<int> frames_to_grab = frames_until(frames, [&] { return saver_holds_the_input(); });
        ASSERT_TRUE(frames_to_grab) << "the grabs were not taken back";
        EXPECT_LE(*frames_to_grab, a_few_frames) << "frames drawn before the grabs were taken back";
        EXPECT_TRUE(
            wait_until([&] { return saver_window() == window && saver_on_top() && session_->cursor_is_invisible(); },
                       settle_deadline))
            << "the window did not come back on top";
        key_with_the_focus_elsewhere_ends(saver);
    }
    SaverProcess& next = start_saver();
    EXPECT_TRUE(starts_animating(*session_, next)) << "a new copy could not start after it";
}

// --- other clients' failures are not the saver's ---

TEST_F(DesktopTest, SelectionRequestorThatIsGoneDoesNotEndIt) {
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(starts_animating(*session_, saver));
    Display* display = session_->display();
    const Window root = DefaultRootWindow(display);
    const Atom selection = XInternAtom(display, "_WIREGLOBE_RUNNING", False);
    const Atom property = XInternAtom(display, "WIREGLOBE_TEST_REPLY", False);

    const Window gone = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(display, selection, XA_STRING, property, gone, CurrentTime);
    XDestroyWindow(display, gone);
    // The saver answers requests in order: once this one is answered, it has
    // answered the first, and its refusal has come back to it.
    const Window present = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(display, selection, XA_STRING, property, present, CurrentTime);
    XSync(display, False);
    XEvent reply{};
    EXPECT_TRUE(wait_until([&] { return XCheckTypedWindowEvent(display, present, SelectionNotify, &reply) != 0; },
                           settle_deadline))
        << "no answer to the second request";
    EXPECT_EQ(reply.xselection.property, Atom{None}) << "the selection holds nothing to give";
    const Screenshot before = session_->screenshot();
    EXPECT_TRUE(wait_until([&] { return !saver.running() || !(session_->screenshot() == before); }, settle_deadline));
    ASSERT_TRUE(saver.running()) << saver.standard_error();
    EXPECT_EQ(saver.standard_error(), "");
}

// --- the screen changes ---

TEST_F(DesktopTest, FollowsTheScreenWhenItGrowsWithThePictureWhereItWas) {
    ScreenSetup setup;
    setup.name = "Growing";
    setup.largest_width = 2560;
    setup.largest_height = 1440;
    start_session(setup);
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(starts_animating(*session_, saver));
    LitArea before;
    ASSERT_TRUE(wait_until([&] { return (before = lit_area(session_->screenshot())).any; }, settle_deadline));

    session_->set_screen_size(2560, 1440);
    const Window window = saver_window();
    auto covers = [&] {
        const std::optional<WindowState> state = session_->window_state(window);
        return state && state->x == 0 && state->y == 0 && state->width == 2560 && state->height == 1440;
    };
    EXPECT_TRUE(wait_until(covers, settle_deadline)) << "the window kept its size";
    // The new area is black (Xvfb's root shows a grey weave), the globe keeps
    // the centre it started with.
    Screenshot shot;
    LitArea after;
    EXPECT_TRUE(wait_until(
        [&] {
            shot = session_->screenshot();
            after = lit_area(shot);
            return shot.width == 2560 && after.any && after.right < 1920 && after.bottom < 1080;
        },
        settle_deadline))
        << "lit up to " << after.right << "," << after.bottom;
    EXPECT_TRUE(shot.at(2500, 1400).is_black());
    EXPECT_TRUE(shot.at(2000, 100).is_black());
    EXPECT_TRUE(shot.at(100, 1300).is_black());
    EXPECT_NEAR((after.left + after.right) / 2.0, 960, 1920 * 0.05);
    EXPECT_NEAR((after.top + after.bottom) / 2.0, 540, 1080 * 0.05);
    EXPECT_TRUE(saver.running());
}

// --- the server's own blanking ---

// While the server's screen saver has the screen blanked nothing is drawn;
// input still ends the saver, and drawing resumes when the screen comes back.
TEST_F(DesktopTest, DrawsNothingWhileTheServerBlanksTheScreen) {
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(starts_animating(*session_, saver));
    DamageWatch frames(*session_, saver_window());
    ASSERT_TRUE(wait_until([&] { return frames.reports() > 0; }, settle_deadline)) << "no frame on screen";

    XForceScreenSaver(session_->display(), ScreenSaverActive);
    XSync(session_->display(), False);
    EXPECT_TRUE(frames.quiet_for(500ms, settle_deadline)) << "it went on drawing behind the blanked screen";
    const int while_blanked = frames.reports();
    // Long enough for dozens of frames of a saver that kept drawing.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(frames.reports(), while_blanked) << "frames drawn while the screen was blanked";
    EXPECT_TRUE(saver.running());

    XForceScreenSaver(session_->display(), ScreenSaverReset);
    XSync(session_->display(), False);
    EXPECT_TRUE(wait_until([&] { return frames.reports() > while_blanked + 5; }, settle_deadline))
        << "no frames once the screen came back";

    XForceScreenSaver(session_->display(), ScreenSaverActive);
    XSync(session_->display(), False);
    EXPECT_TRUE(frames.quiet_for(500ms, settle_deadline));
    session_->key_down(XK_a);
    const std::optional<ExitStatus> status = saver.wait_for_exit(exit_deadline);
    ASSERT_TRUE(status) << "a key on the blanked screen did not end it";
    EXPECT_EQ(*status, exited_with(0));
}

// An idle launcher (xss-lock, xautolock) starts the saver just as the
// server blanks the screen: the globe must show all the same, so the saver
// turns the server's blanking off, comes up on top and draws.
TEST_F(DesktopTest, StartedOnAScreenAlreadyBlankedItShowsTheGlobe) {
    XForceScreenSaver(session_->display(), ScreenSaverActive);
    XSync(session_->display(), False);
    ASSERT_EQ(server_saver_state(*session_), ScreenSaverOn);

    SaverProcess& saver = start_saver();
    ASSERT_TRUE(starts_animating(*session_, saver));
    EXPECT_TRUE(wait_until([&] { return server_saver_state(*session_) == ScreenSaverOff; }, settle_deadline))
        << "the server's screen saver still blanks the screen";
    EXPECT_TRUE(wait_until([&] { return saver_on_top(); }, settle_deadline)) << "the window is not on top";
    DamageWatch frames(*session_, saver_window());
    EXPECT_TRUE(wait_until([&] { return frames.reports() > a_few_frames; }, settle_deadline))
        << "only " << frames.reports() << " frames reached the window";
    EXPECT_TRUE(wait_until([&] { return lit_area(session_->screenshot()).any; }, settle_deadline))
        << "nothing shows on the screen";
    session_->key_down(XK_a);
    const std::optional<ExitStatus> status = saver.wait_for_exit(exit_deadline);
    ASSERT_TRUE(status) << "still running after a key";
    EXPECT_EQ(*status, exited_with(0));
}

// DPMS sends no events: the saver reads the monitor's power level, once a
// second, not every frame, and draws nothing while the monitor is off.
// Xvfb has no DPMS; a proxy in front of it offers one and counts the asks.
TEST_F(DesktopTest, ReadsTheMonitorsPowerOnceASecondAndRestsWhileItIsOff) {
    constexpr int dpms_info = 7;  // X_DPMSInfo
    XProxy proxy(session_->display_name());
    savers_.push_back(std::make_unique<SaverProcess>());
    SaverProcess& saver = *savers_.back();
    saver.write_data_file();
    saver.start(proxy.display_name());
    ASSERT_TRUE(starts_animating(*session_, saver));
    DamageWatch frames(*session_, saver_window());
    const int asked_before = proxy.dpms_requests(dpms_info);
    const auto counted_from = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until([&] { return frames.reports() >= 100 || !saver.running(); }, settle_deadline));
    const int asked = proxy.dpms_requests(dpms_info) - asked_before;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - counted_from).count();
    std::printf("read the power level %d times in %d frames, %.2f s\n", asked, frames.reports(), seconds);
    // A slower machine draws fewer frames in that time, never more asks.
    EXPECT_LE(asked, seconds + 2) << "asked " << asked << " times in " << frames.reports() << " frames";
    EXPECT_GE(asked, 1) << "never asked in " << seconds << " s";

    proxy.set_power_level(3);  // DPMSModeOff
    EXPECT_TRUE(frames.quiet_for(500ms, settle_deadline)) << "it went on drawing with the monitor off";
    const int while_off = frames.reports();
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(frames.reports(), while_off) << "frames drawn with the monitor off";
    proxy.set_power_level(0);  // DPMSModeOn
    EXPECT_TRUE(wait_until([&] { return frames.reports() > while_off + 5; }, settle_deadline))
        << "no frames once the monitor came back on";
    session_->key_down(XK_a);
    const std::optional<ExitStatus> status = saver.wait_for_exit(exit_deadline);
    ASSERT_TRUE(status) << "still running after a key";
    EXPECT_EQ(*status, exited_with(0));
}

// An idle watcher that fires twice (xss-lock does) starts a second copy
// while the server has the screen blanked: it ends at once, silently, and
// touches nothing of the server's, so the screen stays blanked and the
// first copy keeps drawing nothing until input ends it.
TEST_F(DesktopTest, SecondCopyOnTheBlankedScreenEndsAndLeavesItBlanked) {
    SaverProcess& first = start_saver();
    ASSERT_TRUE(starts_animating(*session_, first));
    DamageWatch frames(*session_, saver_window());
    ASSERT_TRUE(wait_until([&] { return frames.reports() > 0; }, settle_deadline)) << "no frame on screen";

    XForceScreenSaver(session_->display(), ScreenSaverActive);
    XSync(session_->display(), False);
    ASSERT_EQ(server_saver_state(*session_), ScreenSaverOn);
    ASSERT_TRUE(frames.quiet_for(500ms, settle_deadline)) << "it went on drawing behind the blanked screen";
    const Screenshot blanked = session_->screenshot();
    const int frames_while_blanked = frames.reports();

    SaverProcess& second = start_saver();
    const std::optional<ExitStatus> status = second.wait_for_exit(start_deadline);
    ASSERT_TRUE(status) << "the second copy is still running";
    EXPECT_EQ(*status, exited_with(0));
    EXPECT_EQ(second.standard_error(), "");
    EXPECT_EQ(second.standard_output(), "");

    EXPECT_EQ(server_saver_state(*session_), ScreenSaverOn) << "the second copy turned the screen back on";
    // Long enough for dozens of frames of a first copy woken by it.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(frames.reports(), frames_while_blanked) << "the first copy's window was drawn on again";
    EXPECT_TRUE(session_->screenshot() == blanked) << "the screen changed";
    EXPECT_EQ(server_saver_state(*session_), ScreenSaverOn);

    ASSERT_TRUE(first.running()) << first.standard_error();
    session_->key_down(XK_a);
    const std::optional<ExitStatus> first_status = first.wait_for_exit(exit_deadline);
    ASSERT_TRUE(first_status) << "a key on the blanked screen did not end the first copy";
    EXPECT_EQ(*first_status, exited_with(0));
    EXPECT_EQ(first.standard_error(), "");
}

}  // namespace
}  // namespace wireglobe::e2e
