// Faults around the saver on Wayland: the compositor killed or silent, a
// runtime folder others can write, no font at all.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/globe_census.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/wayland/wayland_checks.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// --- faults ---

TEST(WaylandFaultTest, TheCompositorKilledEndsItWithOneLineAndStatus1) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    saver.start();
    // The kill waits until the saver animates, so this case is a connection lost in mid-run, not
    // one that never answered.
    ASSERT_TRUE(starts_animating(session, saver));
    // Taken before the kill, so the printed time includes the kill itself.
    const auto killed_at = std::chrono::steady_clock::now();
    session.kill_compositor();
    const std::optional<ExitStatus> status = saver.wait_for_exit(1s);
    ASSERT_TRUE(status) << "still running a second after the compositor went";
    std::printf("ended %.1f ms after the compositor was killed\n",
                std::chrono::duration<double, std::milli>(saver.process().ended_at() - killed_at).count());
    EXPECT_EQ(*status, exited_with(1));
    expect_one_line(saver.standard_error(), "lost the connection to the Wayland compositor " + session.display_name());
    EXPECT_EQ(saver_lock_files(session.runtime_dir()), std::vector<std::string>{}) << "the lock file stayed behind";
}

// A compositor that hangs: it accepts connections and never says a word.
class SilentCompositor {
public:
    // The socket is bound, listening and given to the user before the thread starts, so once the
    // constructor returns a client can connect at once.
    SilentCompositor(const std::filesystem::path& path, const DesktopUser& user) {
        listening_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // On Linux sun_path holds 108 bytes: a path of 107 characters fits with its closing zero,
        // one of 108 is refused. The strcpy below has no length check of its own and relies on
        // this one.
        if (listening_ < 0 || path.string().size() >= sizeof address.sun_path)
            throw std::runtime_error("cannot make a socket at " + path.string());
        std::strcpy(address.sun_path, path.c_str());
        if (bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listening_, 8) != 0)
            throw std::runtime_error("cannot listen at " + path.string() + ": " + std::strerror(errno));
        // Connecting to a Unix socket on Linux needs write permission on its file, which bind has
        // just made as the test's own user.
        give_to(user, path);
        acceptor_ = std::thread([this] {
            while (!stopping_) {
                pollfd incoming{listening_, POLLIN, 0};
                // The wait is cut into 50 ms pieces so that the loop sees stopping_ soon after it
                // is set; a plain blocking accept would leave the destructor's join waiting for a
                // client that may never come. A timeout (0) or an error (-1) just goes round
                // again.
                if (poll(&incoming, 1, 50) > 0) {
                    const int accepted = accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
                    if (accepted >= 0) {
                        // The descriptor is kept open and never read or written: closing it would
                        // tell the client that the compositor had gone, which is a different fault
                        // from silence.
                        accepted_.push_back(accepted);
                        ++connections_;
                    }
                }
            }
        });
    }
    // The order matters: the flag lets the loop end, and only after the join are the descriptors
    // closed, as until then the thread may still poll listening_ or add to accepted_, which has no
    // lock.
    ~SilentCompositor() {
        stopping_ = true;
        acceptor_.join();
        for (const int fd : accepted_) close(fd);
        close(listening_);
    }
    // The thread holds this object's address and the object owns its descriptors, so it must stay
    // where it was built; the test makes it in place with emplace.
    SilentCompositor(const SilentCompositor&) = delete;
    SilentCompositor& operator=(const SilentCompositor&) = delete;
    // May be called while the acceptor runs, since the count is atomic.
    int connections() const { return connections_; }

private:
    int listening_ = -1;
    std::atomic<bool> stopping_{false};
    std::vector<int> accepted_;  // the acceptor's until it has stopped
    std::atomic<int> connections_{0};
    std::thread acceptor_;
};

// A compositor that never answers: the saver gives it 10 s for each wait
// before its first picture, then ends with one line that names the socket.
struct Unanswering {
    std::string name;
    std::string socket_name;  // "" for the session's own
    // The session's own sway is stopped before the saver starts and continued once the wait for
    // its end is over.
    bool sway_stopped;
};
// GoogleTest finds this by the argument's type and prints the name in its messages; without it a
// parameter would show as raw bytes.
void PrintTo(const Unanswering& unanswering, std::ostream* out) { *out << unanswering.name; }

class WaylandUnansweringTest : public ::testing::TestWithParam<Unanswering> {};

TEST_P(WaylandUnansweringTest, EndsWithOneLineNamingTheSocketAfter10Seconds) {
    SwaySession session;
    // Declared after the session and before the saver, so it is destroyed after the saver and
    // before the session whose runtime folder holds its socket.
    std::optional<SilentCompositor> silent;
    std::string socket_name = session.display_name();
    // With "wayland-silent" a second socket appears beside sway's, and sway itself keeps running;
    // with "" the saver is sent to sway's own socket.
    if (!GetParam().socket_name.empty()) {
        socket_name = GetParam().socket_name;
        silent.emplace(session.runtime_dir() / socket_name, session.user());
    }
    // A stopped process still has its listening socket, and the kernel queues connections to it,
    // so the saver can connect but gets no reply.
    if (GetParam().sway_stopped) session.stop_compositor();
    WaylandSaver saver(session);
    saver.write_data_file();
    // Read before the start, so the measured time includes the launch and cannot come out shorter
    // than the saver's own wait.
    const auto started_at = std::chrono::steady_clock::now();
    saver.start({"WAYLAND_DISPLAY=" + socket_name});
    const std::optional<ExitStatus> status = saver.wait_for_exit(20s);
    const double after = std::chrono::duration<double>(saver.process().ended_at() - started_at).count();
    // Comes before the ASSERT, which returns from the test when it fails and would leave sway
    // stopped while the session is torn down.
    if (GetParam().sway_stopped) session.continue_compositor();
    ASSERT_TRUE(status) << "still waiting 20 s after it started";
    std::printf("ended %.2f s after it started\n", after);
    EXPECT_EQ(*status, exited_with(1));
    EXPECT_GE(after, 10.0) << "gave up before the compositor had its 10 s";
    expect_one_line(saver.standard_error(), "the Wayland compositor " + socket_name + " at " +
                                                (session.runtime_dir() / socket_name).string() +
                                                " did not answer within 10 seconds; it may be hung");
    // Exactly one: 0 would mean the saver ended for some other reason than the silence, 2 that it
    // connected again. Without a silent socket there is nothing to count.
    if (silent) {
        EXPECT_EQ(silent->connections(), 1) << "the saver never reached the silent socket";
    }
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandUnansweringTest,
                         ::testing::Values(Unanswering{"ASocketThatAcceptsAndStaysSilent", "wayland-silent", false},
                                           Unanswering{"SwayStoppedBeforeItStarts", "", true}),
                         [](const ::testing::TestParamInfo<Unanswering>& param_info) { return param_info.param.name; });

// A runtime folder that others can write is no place for the one-copy lock:
// another user holding it would end the saver at once, showing nothing. The
// saver reaches the compositor by its socket's whole path.
struct SharedFolder {
    std::string name;
    std::function<std::filesystem::path(SwaySession&)> make;
};
void PrintTo(const SharedFolder& folder, std::ostream* out) { *out << folder.name; }

class WaylandRuntimeFolderTest : public ::testing::TestWithParam<SharedFolder> {};

TEST_P(WaylandRuntimeFolderTest, OneOthersCanWriteEndsItWithOneLineAndNoWindow) {
    SwaySession session;
    const std::filesystem::path folder = GetParam().make(session);
    WaylandSaver saver(session);
    saver.write_data_file();
    // libwayland takes a WAYLAND_DISPLAY that begins with a slash as the whole path. A bare name
    // would be looked for under the changed XDG_RUNTIME_DIR, for example in /tmp, and the saver
    // would fail for want of a compositor instead of for the folder.
    saver.start({"XDG_RUNTIME_DIR=" + folder.string(),
                 "WAYLAND_DISPLAY=" + (session.runtime_dir() / session.display_name()).string()});
    const std::optional<ExitStatus> status = saver.wait_for_exit(start_deadline);
    ASSERT_TRUE(status) << "still running with XDG_RUNTIME_DIR=" << folder;
    EXPECT_EQ(*status, exited_with(1));
    expect_one_line(saver.standard_error(), "XDG_RUNTIME_DIR " + folder.string() + " is not a private folder of yours");
    EXPECT_EQ(form_windows(session), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, WaylandRuntimeFolderTest,
    ::testing::Values(SharedFolder{"Tmp", [](SwaySession&) { return std::filesystem::path("/tmp"); }},
                      SharedFolder{"WritableByItsGroup",
                                   [](SwaySession& s) {
                                       const std::filesystem::path folder = s.make_user_folder("shared");
                                       // 0770 gives the group write permission and others none, so
                                       // the group's bit alone has to be enough for the refusal.
                                       // An explicit chmod is not cut down by the umask, as a mode
                                       // given at creation would be.
                                       chmod(folder.c_str(), 0770);
                                       return folder;
                                   }}),
    [](const ::testing::TestParamInfo<SharedFolder>& param_info) { return param_info.param.name; });

// The text of data.dat's last record needs a font: without one the user is
// told which package to install, not shown an internal error.
TEST(WaylandFaultTest, WithoutAnyFontItEndsWithOneLineThatNamesThePackage) {
    SwaySession session;
    WaylandSaver saver(session);
    saver.write_data_file();
    const std::filesystem::path no_fonts = saver.folder() / "no-fonts";
    std::filesystem::create_directory(no_fonts);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the saver starts. Fontconfig reads the file named by FONTCONFIG_FILE in place of the
    // system's configuration, and the one folder listed here is empty.
    std::ofstream(saver.folder() / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig>\n  <dir>" << no_fonts.string() << "</dir>\n</fontconfig>\n";
    saver.start({"FONTCONFIG_FILE=" + (saver.folder() / "fonts.conf").string()});
    const std::optional<ExitStatus> status = saver.wait_for_exit(start_deadline);
    ASSERT_TRUE(status) << "still running without a font";
    EXPECT_EQ(*status, exited_with(1));
    expect_one_line(saver.standard_error(), "no monospace font for the saver's text: ");
    // Looked for apart from the line's opening words, so what stands between the two is left open.
    EXPECT_NE(saver.standard_error().find("(Debian: fonts-dejavu-core)"), std::string::npos) << saver.standard_error();
}

}  // namespace
}  // namespace wireglobe::e2e
