// How the real saver reaches a Wayland compositor when the way there is
// hostile: a socket whose queue of waiting connections is full (a hung
// compositor) bounds the wait at 10 s and ends with one line, or goes on on
// X11 where DISPLAY is set; a socket handed over in WAYLAND_SOCKET that is
// no socket; names from the environment that hold a terminal's escapes. And
// a run on a real sway that lasts past 11 s before a key ends it, so that
// nothing armed at the start (a timer, an alarm) ends it later.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/desktop_user.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// A compositor that has stopped taking connections: it listens with the
// smallest queue and never accepts, and the queue is already full.
class FullQueueSocket {
public:
    explicit FullQueueSocket(const std::filesystem::path& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listening_ < 0 || bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listening_, 0) != 0)
            throw std::runtime_error("cannot listen at " + path.string() + ": " + std::strerror(errno));
        // Connections wait until the queue takes no more (one, for a queue of 0).
        for (;;) {
            const int waiting = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(waiting);
                break;
            }
            waiting_.push_back(waiting);
            if (waiting_.size() > 64) throw std::runtime_error("the queue at " + path.string() + " never fills");
        }
    }
    ~FullQueueSocket() {
        for (const int fd : waiting_) close(fd);
        close(listening_);
    }
    FullQueueSocket(const FullQueueSocket&) = delete;
    FullQueueSocket& operator=(const FullQueueSocket&) = delete;

private:
    int listening_ = -1;
    std::vector<int> waiting_;
};

// The saver as this user from a private folder with data.dat and a private
// runtime folder, with exactly the environment given (and PATH, HOME).
struct PlainRun {
    PlainRun() {
        place.write_data_file();
        runtime_dir = place.folder() / "runtime";
        std::filesystem::create_directory(runtime_dir);
        chmod(runtime_dir.c_str(), 0700);
    }
    void start(std::vector<std::string> environment) {
        environment.push_back("PATH=/usr/bin:/bin");
        environment.push_back("HOME=" + place.folder().string());
        started_at = std::chrono::steady_clock::now();
        saver.start(DesktopUser{getuid(), getgid(), false}, {WIREGLOBE_BINARY}, with_sanitizer_options(environment),
                    place.folder(), "saver");
    }
    double seconds_to_end() const { return std::chrono::duration<double>(saver.ended_at() - started_at).count(); }
    SaverProcess place;
    std::filesystem::path runtime_dir;
    ChildProcess saver;
    std::chrono::steady_clock::time_point started_at;
};

// connect(2) itself would wait for good; the saver gives the compositor the
// same 10 s as every other wait before its first picture.
TEST(WaylandConnectionTest, ACompositorWhoseQueueIsFullEndsItWithOneLineAfter10Seconds) {
    PlainRun run;
    const FullQueueSocket full(run.runtime_dir / "wayland-full");
    run.start({"WAYLAND_DISPLAY=wayland-full", "XDG_RUNTIME_DIR=" + run.runtime_dir.string()});
    const std::optional<ExitStatus> status = run.saver.wait_for_exit(20s);
    ASSERT_TRUE(status) << "still waiting 20 s after it started";
    std::printf("ended %.2f s after it started\n", run.seconds_to_end());
    EXPECT_EQ(*status, exited_with(1));
    EXPECT_GE(run.seconds_to_end(), 10.0);
    EXPECT_EQ(run.saver.standard_error(),
              "wireglobe: the Wayland compositor wayland-full at " + (run.runtime_dir / "wayland-full").string() +
                  " did not take the connection within 10 seconds; it may be hung, and DISPLAY is not set for X11 "
                  "either\n");
}

// Where DISPLAY is set too, the saver does as it does when no compositor is
// there at all: it goes on on X11, once the compositor has had its 10 s.
TEST(WaylandConnectionTest, ACompositorWhoseQueueIsFullGivesWayToX11WhereDisplayIsSet) {
    XSession x_session;
    PlainRun run;
    const FullQueueSocket full(run.runtime_dir / "wayland-full");
    run.start({"WAYLAND_DISPLAY=wayland-full", "XDG_RUNTIME_DIR=" + run.runtime_dir.string(),
               "DISPLAY=" + x_session.display_name()});
    ASSERT_TRUE(
        wait_until([&] { return !run.saver.running() || !x_session.viewable_windows_named("Form1").empty(); }, 30s))
        << run.saver.standard_error();
    ASSERT_TRUE(run.saver.running()) << run.saver.standard_error();
    const double shown_after = std::chrono::duration<double>(std::chrono::steady_clock::now() - run.started_at).count();
    std::printf("on X11 %.2f s after it started\n", shown_after);
    EXPECT_GE(shown_after, 10.0);
    x_session.key_down(0x61);  // XK_a
    x_session.key_up(0x61);
    EXPECT_EQ(run.saver.wait_for_exit(1s), exited_with(0));
    EXPECT_EQ(run.saver.standard_error(), "");
}

// What a launching compositor hands over must be an open socket; anything
// else is named for what it is, and WAYLAND_DISPLAY is not blamed.
struct HandedOver {
    std::string name;
    std::string value;
    std::string error;  // after "wireglobe: ", before ", and DISPLAY is not set for X11 either"
};
void PrintTo(const HandedOver& handed, std::ostream* out) { *out << handed.name; }

class WaylandSocketTest : public ::testing::TestWithParam<HandedOver> {};

TEST_P(WaylandSocketTest, OneThatIsNoSocketEndsItWithOneLineThatSaysWhy) {
    PlainRun run;
    run.start({"WAYLAND_SOCKET=" + GetParam().value, "WAYLAND_DISPLAY=wayland-1",
               "XDG_RUNTIME_DIR=" + run.runtime_dir.string()});
    const std::optional<ExitStatus> status = run.saver.wait_for_exit(10s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, exited_with(1));
    EXPECT_EQ(run.saver.standard_error(),
              "wireglobe: " + GetParam().error + ", and DISPLAY is not set for X11 either\n");
}

INSTANTIATE_TEST_SUITE_P(
    Values, WaylandSocketTest,
    ::testing::Values(
        HandedOver{"NotANumber", "abc",
                   "WAYLAND_SOCKET is \"abc\", which is not the number of a socket handed over by a Wayland "
                   "compositor; unset it to reach the compositor through WAYLAND_DISPLAY"},
        HandedOver{"Empty", "",
                   "WAYLAND_SOCKET is \"\", which is not the number of a socket handed over by a Wayland compositor; "
                   "unset it to reach the compositor through WAYLAND_DISPLAY"},
        HandedOver{"WithAnEscape", "7\x1b[2J",
                   "WAYLAND_SOCKET is \"7\\x1b[2J\", which is not the number of a socket handed over by a Wayland "
                   "compositor; unset it to reach the compositor through WAYLAND_DISPLAY"},
        HandedOver{"NotOpen", "77",
                   "WAYLAND_SOCKET is 77, but file descriptor 77 is not open: the program that started the saver did "
                   "not hand it a Wayland connection"},
        // Standard input is /dev/null.
        HandedOver{"NotASocket", "0",
                   "WAYLAND_SOCKET is 0, but file descriptor 0 is not a socket: the program that started the saver did "
                   "not hand it a Wayland connection"}),
    [](const ::testing::TestParamInfo<HandedOver>& param_info) { return param_info.param.name; });

// A display's name reaches the terminal quoted, its escapes as \xNN.
TEST(WaylandConnectionTest, ADisplayNameWithATerminalsEscapesIsQuoted) {
    PlainRun run;
    run.start({"WAYLAND_DISPLAY=wayland\x1b]0;owned\x07", "XDG_RUNTIME_DIR=" + run.runtime_dir.string()});
    ASSERT_TRUE(run.saver.wait_for_exit(10s));
    EXPECT_EQ(run.saver.standard_error(),
              "wireglobe: cannot connect to the Wayland compositor \"wayland\\x1b]0;owned\\x07\" (No such file or "
              "directory), and DISPLAY is not set for X11 either\n");
}

// Past 11 s on a real sway it still animates, and a key ends it with status
// 0 and nothing on stderr.
TEST(WaylandLongRunTest, StillRunningAfter12SecondsThenAKeyEndsIt) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    ASSERT_TRUE(wait_until([&] { return !saver.running() || display_lock_held(session); }, 20s))
        << saver.standard_error();
    const std::optional<ExitStatus> early = saver.wait_for_exit(12s);
    ASSERT_FALSE(early) << "ended by itself (" << early->describe() << "): " << saver.standard_error();
    session.press_key();
    EXPECT_EQ(saver.wait_for_exit(1s), exited_with(0));
    EXPECT_EQ(saver.standard_error(), "");
}

}  // namespace
}  // namespace wireglobe::e2e
