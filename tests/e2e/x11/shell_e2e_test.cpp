// The saver as a whole on a private X server: its window, its cursor, the
// ways it ends and the one-copy rule. Each test gets its own Xvfb.

#include <X11/keysym.h>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/common/another_user.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/x_server.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {

namespace {

using namespace std::chrono_literals;

constexpr const char* window_name = "Form1";
// Deadlines are generous: they only stop a broken saver from hanging a test.
constexpr auto start_deadline = 20s;
constexpr auto exit_deadline = 1s;  // an exit on input must feel immediate

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

int count_lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class ShellTest : public ::testing::Test {
protected:
    void start_session(const ScreenSetup& setup = single_full_hd_screen()) {
        session_ = std::make_unique<XSession>(setup);
    }
    void SetUp() override { start_session(); }

    SaverProcess& new_saver(bool with_data_file = true) {
        savers_.push_back(std::make_unique<SaverProcess>());
        if (with_data_file) savers_.back()->write_data_file();
        return *savers_.back();
    }
    SaverProcess& start_saver() {
        SaverProcess& saver = new_saver();
        saver.start(session_->display_name());
        return saver;
    }

    // The saver animates once its one window is viewable and the cursor over
    // it is hidden: the cursor goes just before the frame loop starts.
    ::testing::AssertionResult animates(SaverProcess& saver) {
        const bool ready = wait_until(
            [&] {
                return !saver.running() ||
                       (session_->viewable_windows_named(window_name).size() == 1 && session_->cursor_is_invisible());
            },
            start_deadline);
        if (!saver.running()) {
            return ::testing::AssertionFailure() << "the saver ended (" << saver.wait_for_exit(0ms)->describe()
                                                 << ") with stderr: " << saver.standard_error();
        }
        if (!ready) {
            return ::testing::AssertionFailure()
                   << "after " << start_deadline.count()
                   << " s: " << session_->viewable_windows_named(window_name).size() << " viewable " << window_name
                   << " windows, cursor " << (session_->cursor_is_invisible() ? "hidden" : "visible");
        }
        return ::testing::AssertionSuccess();
    }

    // Whether the picture on screen changes within a few seconds.
    bool picture_changes() {
        const Screenshot first = session_->screenshot();
        return wait_until([&] { return !(session_->screenshot() == first); }, 5s);
    }

    Window saver_window() {
        const std::vector<Window> windows = session_->viewable_windows_named(window_name);
        return windows.empty() ? Window{0} : windows.front();
    }

    std::unique_ptr<XSession> session_;
    std::vector<std::unique_ptr<SaverProcess>> savers_;  // ended before the server goes
};

// --- the window ---

class WindowLayoutTest : public ShellTest, public ::testing::WithParamInterface<ScreenSetup> {
protected:
    void SetUp() override { start_session(GetParam()); }
};

TEST_P(WindowLayoutTest, OneBorderlessFullScreenWindowWithThePictureOnThePrimaryMonitor) {
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(animates(saver));

    const std::vector<Window> windows = session_->windows_named(window_name);
    ASSERT_EQ(windows.size(), 1u);
    const Window window = windows.front();
    const std::optional<WindowState> state = session_->window_state(window);
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->viewable);
    // No frame: the window itself is the screen's size at its corner.
    EXPECT_EQ(state->x, 0);
    EXPECT_EQ(state->y, 0);
    EXPECT_EQ(state->width, session_->width());
    EXPECT_EQ(state->height, session_->height());
    EXPECT_EQ(state->border_width, 0);

    // Marks for pagers and panels; no full-screen request, which no window
    // manager takes from an override-redirect window and weston's chokes on.
    const std::vector<std::string> states = session_->atom_names(window, "_NET_WM_STATE");
    EXPECT_FALSE(contains(states, "_NET_WM_STATE_FULLSCREEN"));
    EXPECT_TRUE(contains(states, "_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_TRUE(contains(states, "_NET_WM_STATE_SKIP_PAGER"));
    const std::vector<std::string> protocols = session_->atom_names(window, "WM_PROTOCOLS");
    EXPECT_TRUE(contains(protocols, "WM_DELETE_WINDOW"));
    EXPECT_TRUE(contains(protocols, "_NET_WM_PING"));
    const std::vector<long> motif_hints = session_->numbers(window, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif_hints.size(), 3u);
    EXPECT_EQ(motif_hints[0] & 2, 2) << "decorations flag";
    EXPECT_EQ(motif_hints[2], 0) << "decorations";

    // The globe is centred on the primary monitor and nothing is lit outside it.
    const ScreenSetup& setup = GetParam();
    MonitorLayout primary{"", 0, 0, setup.width, setup.height, true, false};
    for (const MonitorLayout& monitor : setup.monitors)
        if (monitor.primary) primary = monitor;
    LitArea lit;
    ASSERT_TRUE(wait_until([&] { return (lit = lit_area(session_->screenshot())).any; }, 10s))
        << "nothing drawn on screen";
    EXPECT_GE(lit.left, primary.x);
    EXPECT_LT(lit.right, primary.x + primary.width);
    EXPECT_GE(lit.top, primary.y);
    EXPECT_LT(lit.bottom, primary.y + primary.height);
    EXPECT_NEAR((lit.left + lit.right) / 2.0, primary.x + primary.width / 2.0, primary.width * 0.05);
    EXPECT_NEAR((lit.top + lit.bottom) / 2.0, primary.y + primary.height / 2.0, primary.height * 0.05);
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowLayoutTest,
                         ::testing::Values(single_full_hd_screen(), two_monitors_primary_on_the_right()),
                         [](const ::testing::TestParamInfo<ScreenSetup>& param_info) { return param_info.param.name; });

// A window manager never gets to frame, move or resize the window: the
// stand-in here puts every window it manages on the primary monitor, yet the
// saver's window covers both monitors at the screen's corner, with the
// picture on the primary one, and still answers pings.
TEST_F(ShellTest, NoWindowManagerPlacesTheWindowAndPingsAreAnswered) {
    start_session(two_monitors_primary_on_the_right());
    const ScreenSetup setup = two_monitors_primary_on_the_right();
    const MonitorLayout primary = setup.monitors.front();
    session_->act_as_window_manager(primary);
    SaverProcess& saver = start_saver();
    auto serving = [&](const std::function<bool()>& condition) {
        return [&, condition] {
            session_->serve_window_manager();
            return condition();
        };
    };
    LitArea lit;
    ASSERT_TRUE(wait_until(serving([&] {
                               return saver_window() != 0 && session_->cursor_is_invisible() &&
                                      (lit = lit_area(session_->screenshot())).any;
                           }),
                           start_deadline));
    const Window window = saver_window();
    const std::optional<WindowState> state = session_->window_state(window);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->x, 0);
    EXPECT_EQ(state->y, 0);
    EXPECT_EQ(state->width, setup.width);
    EXPECT_EQ(state->height, setup.height);
    EXPECT_NEAR((lit.left + lit.right) / 2.0, primary.x + primary.width / 2.0, primary.width * 0.05);
    EXPECT_NEAR((lit.top + lit.bottom) / 2.0, primary.y + primary.height / 2.0, primary.height * 0.05);

    const long timestamp = 4242;
    session_->send_ping(window, timestamp);
    auto pong = [&] {
        for (const RootMessage& message : session_->root_messages())
            if (message.type == "WM_PROTOCOLS" && message.data[1] == timestamp &&
                message.data[2] == static_cast<long>(window))
                return true;
        return false;
    };
    EXPECT_TRUE(wait_until(serving(pong), 10s)) << "no answer to _NET_WM_PING";
    EXPECT_TRUE(saver.running());
}

// What another client may do to the window's place: it goes back over the
// whole screen, without a border, and the picture stays on the primary monitor.
struct MisplacedCase {
    std::string name;
    std::function<void(Display*, Window)> act;
};

void PrintTo(const MisplacedCase& misplaced, std::ostream* out) { *out << misplaced.name; }

class MisplacedByAnotherClientTest : public ShellTest, public ::testing::WithParamInterface<MisplacedCase> {};

TEST_P(MisplacedByAnotherClientTest, ItCoversTheScreenAgainWithoutABorder) {
    start_session(two_monitors_primary_on_the_right());
    const ScreenSetup setup = two_monitors_primary_on_the_right();
    const MonitorLayout primary = setup.monitors.front();
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(animates(saver));
    const Window window = saver_window();
    GetParam().act(session_->display(), window);
    XSync(session_->display(), False);
    auto covers_the_screen = [&] {
        const std::optional<WindowState> state = session_->window_state(window);
        return state && state->x == 0 && state->y == 0 && state->width == setup.width &&
               state->height == setup.height && state->border_width == 0;
    };
    EXPECT_TRUE(wait_until(covers_the_screen, 10s)) << "the window stayed as it was put";
    LitArea lit;
    EXPECT_TRUE(wait_until(
        [&] {
            lit = lit_area(session_->screenshot());
            return lit.any &&
                   std::abs((lit.left + lit.right) / 2.0 - (primary.x + primary.width / 2.0)) < primary.width * 0.05;
        },
        10s))
        << "the picture is centred at " << (lit.left + lit.right) / 2.0;
    EXPECT_TRUE(saver.running());
}

INSTANTIATE_TEST_SUITE_P(
    Places, MisplacedByAnotherClientTest,
    ::testing::Values(MisplacedCase{"MovedAndShrunkOntoOneMonitor",
                                    [](Display* display, Window window) {
                                        XMoveResizeWindow(display, window, 1280, 100, 1280, 900);
                                    }},
                      // The border would push the window 30 pixels down and right.
                      MisplacedCase{"GivenABorder", [](Display* display,
                                                       Window window) { XSetWindowBorderWidth(display, window, 30); }}),
    [](const ::testing::TestParamInfo<MisplacedCase>& param_info) { return param_info.param.name; });

TEST_F(ShellTest, CursorIsHiddenWhileItAnimatesAndBackAfterwards) {
    ASSERT_FALSE(session_->cursor_is_invisible()) << "the server's own cursor should show before the saver runs";
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(animates(saver));  // which includes the hidden cursor
    session_->click(1);
    ASSERT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_TRUE(wait_until([&] { return !session_->cursor_is_invisible(); }, 5s));
}

// --- the ways it ends ---

struct ExitCase {
    std::string name;
    std::function<void(XSession&, Window)> act;
};

void PrintTo(const ExitCase& exit_case, std::ostream* out) { *out << exit_case.name; }

class EndsOnInputTest : public ShellTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(EndsOnInputTest, EndsAtOnceWithStatusZeroAndNoOutput) {
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(animates(saver));
    const Window window = saver_window();
    ASSERT_NE(window, Window{0});

    GetParam().act(*session_, window);
    const auto acted_at = std::chrono::steady_clock::now();
    const std::optional<ExitStatus> status = saver.wait_for_exit(exit_deadline);
    ASSERT_TRUE(status) << "still running " << exit_deadline.count() << " s after the input";
    EXPECT_EQ(*status, exited_with(0)) << status->describe();
    EXPECT_EQ(saver.standard_error(), "");
    EXPECT_EQ(saver.standard_output(), "");
    const double milliseconds = std::chrono::duration<double, std::milli>(saver.ended_at() - acted_at).count();
    RecordProperty("exit_milliseconds", std::to_string(milliseconds));
    std::printf("%s: ended %.1f ms after the input\n", GetParam().name.c_str(), milliseconds);
}

const int centre_x = 960;
const int centre_y = 540;

INSTANTIATE_TEST_SUITE_P(
    Inputs, EndsOnInputTest,
    ::testing::Values(
        // The first move only sets where the pointer was; the second jumps 3 pixels.
        ExitCase{"PointerJumpsThreePixels",
                 [](XSession& x, Window) {
                     x.move_pointer(centre_x + 1, centre_y);
                     x.move_pointer(centre_x + 4, centre_y);
                 }},
        ExitCase{"LeftClick", [](XSession& x, Window) { x.click(1); }},
        ExitCase{"RightClick", [](XSession& x, Window) { x.click(3); }},
        ExitCase{"WheelUp", [](XSession& x, Window) { x.click(4); }},
        // Keys go down only: the press must end it, not the release.
        ExitCase{"LetterKey", [](XSession& x, Window) { x.key_down(XK_a); }},
        ExitCase{"ShiftKeyAlone", [](XSession& x, Window) { x.key_down(XK_Shift_L); }},
        ExitCase{"CloseRequest", [](XSession& x, Window window) { x.send_delete_window(window); }}),
    [](const ::testing::TestParamInfo<ExitCase>& param_info) { return param_info.param.name; });

TEST_F(ShellTest, SlowDriftOfThePointerDoesNotEndItButAJumpDoes) {
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(animates(saver));
    for (int step = 1; step <= 100; ++step) session_->move_pointer(centre_x + step, centre_y);
    // Time for the saver to see all 100 moves; it ending here is the fault.
    EXPECT_FALSE(saver.wait_for_exit(500ms)) << "ended by moves of 1 pixel";
    ASSERT_TRUE(animates(saver));

    // Queued behind the drift, so the saver has handled every move of it when this ends it.
    session_->move_pointer(centre_x + 103, centre_y);
    EXPECT_EQ(saver.wait_for_exit(exit_deadline), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

// --- one copy at a time ---

// Whoever starts the second copy: one saver a display, or two windows would
// raise themselves over each other every frame and a key end only one.
// A second copy ends at the one-copy check, before it builds any points: a
// data file it could not draw is never read that far.
struct SecondCopy {
    std::string name;
    bool another_user;             // the tests' user's copy first, then another's (another_user.h)
    bool undrawable_data = false;  // a longitude that is not a number
};
void PrintTo(const SecondCopy& copy, std::ostream* out) { *out << copy.name; }

class SecondCopyTest : public ShellTest, public ::testing::WithParamInterface<SecondCopy> {};

TEST_P(SecondCopyTest, EndsSilentlyAndTheFirstGoesOn) {
    const AnotherUser other = GetParam().another_user ? another_user() : AnotherUser{};
    if (GetParam().another_user && !other.ids) GTEST_SKIP() << other.missing;
    SaverProcess& first = start_saver();
    ASSERT_TRUE(animates(first));

    SaverProcess& second = new_saver();
    if (GetParam().undrawable_data) {
        std::ofstream data(second.folder() / "data.dat");
        data << "east,10\n";
        for (int record = 2; record <= data_file_record_count; ++record) data << "NA,NA\n";
    }
    if (GetParam().another_user)
        second.start_as_user(session_->display_name(), *other.ids);
    else
        second.start(session_->display_name());
    const std::optional<ExitStatus> status = second.wait_for_exit(start_deadline);
    ASSERT_TRUE(status) << "the second copy is still running";
    if (GetParam().another_user) {
        EXPECT_EQ(second.ended_as_uid(), other.ids->uid) << "the second copy's user";
    }
    EXPECT_EQ(*status, exited_with(0)) << status->describe();
    EXPECT_EQ(second.standard_error(), "");
    EXPECT_EQ(second.standard_output(), "");

    EXPECT_TRUE(first.running());
    EXPECT_TRUE(animates(first));
    EXPECT_TRUE(picture_changes()) << "the first copy's picture stopped";
}

INSTANTIATE_TEST_SUITE_P(Copies, SecondCopyTest,
                         ::testing::Values(SecondCopy{"SameUser", false}, SecondCopy{"AnotherUser", true},
                                           SecondCopy{"SameUserWithDataItCannotDraw", false, true}),
                         [](const ::testing::TestParamInfo<SecondCopy>& param_info) { return param_info.param.name; });

class ManyCopiesTest : public ShellTest, public ::testing::WithParamInterface<int> {};

TEST_P(ManyCopiesTest, StartedAtOnceLeaveExactlyOne) {
    const int copies = GetParam();
    std::vector<SaverProcess*> started;
    for (int i = 0; i < copies; ++i) started.push_back(&new_saver());
    for (SaverProcess* saver : started) saver->start(session_->display_name());

    auto running_count = [&] {
        return static_cast<int>(
            std::count_if(started.begin(), started.end(), [](SaverProcess* s) { return s->running(); }));
    };
    ASSERT_TRUE(wait_until([&] { return running_count() <= 1; }, 30s)) << running_count() << " copies still run";
    ASSERT_EQ(running_count(), 1);
    SaverProcess* survivor = nullptr;
    for (SaverProcess* saver : started) {
        if (saver->running()) {
            survivor = saver;
            continue;
        }
        EXPECT_EQ(saver->wait_for_exit(0ms), exited_with(0)) << saver->standard_error();
        EXPECT_EQ(saver->standard_error(), "");
    }
    ASSERT_NE(survivor, nullptr);
    EXPECT_TRUE(animates(*survivor));
    EXPECT_EQ(session_->windows_named(window_name).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Copies, ManyCopiesTest, ::testing::Values(8, 16));

// --- failures ---

// An X server started with -auth: it takes only the key in its authority
// file. Ended (and its folder removed) with the object.
class AuthorisingServer {
public:
    AuthorisingServer() : folder_(make_temporary_folder("wireglobe-auth-")) {
        const std::string server_file = (folder_ / "server").string();
        if (std::system(
                ("xauth -q -f '" + server_file + "' add :0 MIT-MAGIC-COOKIE-1 " + key + " 2>/dev/null").c_str()) != 0)
            throw std::runtime_error("xauth cannot write " + server_file);
        server_ = std::make_unique<XServer>(xvfb_launch({"-auth", server_file, "-screen", "0", "640x480x24"}),
                                            folder_ / "xvfb.log");
    }
    ~AuthorisingServer() {
        server_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    AuthorisingServer(const AuthorisingServer&) = delete;
    AuthorisingServer& operator=(const AuthorisingServer&) = delete;

    const std::string& display() const { return server_->display_name(); }
    // A client's authority file with this key for the display.
    std::string authority_with(const std::string& client_key) const {
        const std::string file = (folder_ / ("client-" + client_key.substr(0, 4))).string();
        if (std::system(
                ("xauth -q -f '" + file + "' add " + display() + " MIT-MAGIC-COOKIE-1 " + client_key + " 2>/dev/null")
                    .c_str()) != 0)
            throw std::runtime_error("xauth cannot write " + file);
        return file;
    }
    // A file name that leads nowhere in the saver's own folder: short, so that the
    // line shows it whole whatever TMPDIR is (a long one is cut).
    static std::string missing_authority() { return "no-such-authority"; }

    static constexpr const char* key = "0123456789abcdef0123456789abcdef";

private:
    std::filesystem::path folder_;
    std::unique_ptr<XServer> server_;
};

// A TCP socket that takes connections and never says a word: DISPLAY=127.0.0.1:N
// names port 6000 + N, and the port the kernel chose is free of any other test.
class SilentServer {
public:
    SilentServer() {
        socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(socket_, 8) != 0 || getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot listen on a loopback port");
        display_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port) - 6000);
    }
    ~SilentServer() { close(socket_); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    const std::string& display() const { return display_; }

private:
    int socket_ = -1;
    std::string display_;
};

// Each way of not reaching an X server, told for what it is: one line naming
// the display and the cause, status 1. Names from the environment come out
// escaped, so that no byte of theirs can act on the terminal.
struct Unreachable {
    std::string name;
    std::string message;                // a part of the one line
    std::string display_suffix = "";    // bytes after the display's own name
    std::string authority_suffix = "";  // bytes after the XAUTHORITY file's name
    rlim_t open_files_limit = 0;
    std::vector<int> blocked_signals = {};  // as the saver inherits them
};
void PrintTo(const Unreachable& c, std::ostream* out) { *out << c.name; }

class UnreachableDisplayTest : public ::testing::TestWithParam<Unreachable> {};

TEST_P(UnreachableDisplayTest, IsOneLineNamingTheDisplayAndTheCause) {
    SaverProcess saver;
    saver.write_data_file();
    std::optional<AuthorisingServer> authorising;
    std::optional<SilentServer> silent;
    std::string display = ":59999";
    SaverLaunch launch;
    launch.open_files_limit = GetParam().open_files_limit;
    launch.blocked_signals = GetParam().blocked_signals;
    if (GetParam().name.rfind("ServerNeverAnswers", 0) == 0) {
        silent.emplace();
        display = silent->display();
    } else if (GetParam().name.rfind("NoServer", 0) != 0) {
        authorising.emplace();
        display = authorising->display();
        const std::string key =
            GetParam().name == "WrongKey" ? "ffffffffffffffffffffffffffffffff" : AuthorisingServer::key;
        launch.environment.push_back("XAUTHORITY=" +
                                     (GetParam().name.rfind("NoKey", 0) == 0 ? authorising->missing_authority()
                                                                             : authorising->authority_with(key)) +
                                     GetParam().authority_suffix);
    }
    display += GetParam().display_suffix;
    saver.start(display, launch);
    // The silent server is given 10 s; the others end at once.
    const std::optional<ExitStatus> status = saver.wait_for_exit(30s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, exited_with(1)) << status->describe();
    const std::string error = saver.standard_error();
    EXPECT_EQ(count_lines(error), 1) << error;
    EXPECT_EQ(error.rfind("wireglobe: ", 0), 0u) << error;
    if (GetParam().display_suffix.empty()) {
        EXPECT_NE(error.find(display), std::string::npos) << error;
    }
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_EQ(std::count_if(error.begin(), error.end() - (error.empty() ? 0 : 1),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
              0)
        << "control bytes reach the terminal: " << error;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, UnreachableDisplayTest,
    ::testing::Values(
        Unreachable{"NoServer", "check that the X server runs and that DISPLAY names it"},
        Unreachable{"ServerNeverAnswers", "did not answer within 10 seconds"},
        Unreachable{"ServerNeverAnswersWithTheAlarmBlocked", "did not answer within 10 seconds", "", "", 0, {SIGALRM}},
        Unreachable{"NoKey", "saying \"Authorization required, but no authorization protocol specified\": it did "
                             "not take our authorisation; check that XAUTHORITY ("},
        Unreachable{"WrongKey", "saying \"Invalid MIT-MAGIC-COOKIE-1 key\": it did not take our authorisation"},
        Unreachable{"NoServerNamedWithControlBytes", "the X display \":59999\\x1b]0;x\\x07\\x7f\": check that",
                    "\x1b]0;x\x07\x7f"},
        Unreachable{"NoKeyInAFileNamedWithControlBytes", "\\x1b[2J\\x7f\") holds this display's current key", "",
                    "\x1b[2J\x7f"},
        // Too few descriptors left for the connection's socket, or for its key file and the server's words.
        Unreachable{"FiveFilesAllowed", "may open no more files (Too many open files): its limit (`ulimit -n`) is 5",
                    "", "", 5},
        Unreachable{"FourFilesAllowed", "may open no more files (Too many open files): its limit (`ulimit -n`) is 4",
                    "", "", 4}),
    [](const ::testing::TestParamInfo<Unreachable>& param_info) { return param_info.param.name; });

// The key a server takes is found: the control for the two rows above.
TEST(AuthorisedDisplay, TheRightKeyLetsTheSaverIn) {
    AuthorisingServer server;
    SaverProcess saver;
    saver.write_data_file();
    saver.start(server.display(), {{}, {"XAUTHORITY=" + server.authority_with(AuthorisingServer::key)}});
    EXPECT_FALSE(saver.wait_for_exit(2s).has_value()) << saver.standard_error();
}

// GNU's two options: the text on stdout, status 0, nothing on stderr and no
// window, whatever the display.
struct GnuOption {
    std::string argument;
    std::string output_begins;
};
void PrintTo(const GnuOption& c, std::ostream* out) { *out << c.argument; }

class GnuOptionTest : public ShellTest, public ::testing::WithParamInterface<GnuOption> {};

TEST_P(GnuOptionTest, PrintsOnStdoutAndEndsWithStatusZero) {
    SaverProcess& saver = new_saver(false);  // needs no data.dat either
    saver.start(session_->display_name(), {{GetParam().argument}, {}});
    const std::optional<ExitStatus> status = saver.wait_for_exit(5s);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, exited_with(0)) << status->describe() << saver.standard_error();
    EXPECT_EQ(saver.standard_output().rfind(GetParam().output_begins, 0), 0u) << saver.standard_output();
    EXPECT_EQ(saver.standard_error(), "");
    EXPECT_TRUE(session_->windows_named(window_name).empty());
}

INSTANTIATE_TEST_SUITE_P(Options, GnuOptionTest,
                         ::testing::Values(GnuOption{"--help", "Usage: wireglobe [-root] [-window-id ID]\n"},
                                           GnuOption{"--version", "wireglobe " WIREGLOBE_VERSION "\n"}),
                         [](const ::testing::TestParamInfo<GnuOption>& param_info) {
                             return param_info.param.argument == "--help" ? std::string("Help") : "Version";
                         });

struct LossCase {
    std::string name;
    std::function<void(XSession&, Window)> break_it;
    std::string message;  // what the one line on stderr must say
};

void PrintTo(const LossCase& loss, std::ostream* out) { *out << loss.name; }

class LossTest : public ShellTest, public ::testing::WithParamInterface<LossCase> {};

TEST_P(LossTest, EndsWithStatusOneAndOneLine) {
    SaverProcess& saver = start_saver();
    ASSERT_TRUE(animates(saver));
    const Window window = saver_window();
    const std::string display_name = session_->display_name();
    GetParam().break_it(*session_, window);
    const auto broken_at = std::chrono::steady_clock::now();

    const std::optional<ExitStatus> status = saver.wait_for_exit(exit_deadline);
    ASSERT_TRUE(status) << "still running " << exit_deadline.count() << " s later";
    std::printf("%s: ended %.1f ms after it\n", GetParam().name.c_str(),
                std::chrono::duration<double, std::milli>(saver.ended_at() - broken_at).count());
    EXPECT_EQ(*status, exited_with(1)) << status->describe();
    const std::string error = saver.standard_error();
    EXPECT_EQ(count_lines(error), 1) << error;
    EXPECT_EQ(error.rfind("wireglobe: " + GetParam().message, 0), 0u) << error;
    EXPECT_NE(error.find(display_name), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Losses, LossTest,
    ::testing::Values(
        LossCase{"ServerGoesAway", [](XSession& x, Window) { x.kill_server(); }, "lost the connection to the X server"},
        LossCase{"WindowDestroyedByAnotherClient", [](XSession& x, Window window) { x.destroy_window(window); },
                 "the window was destroyed"}),
    [](const ::testing::TestParamInfo<LossCase>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace wireglobe::e2e
