// The saver under the real screen saver hosts from Debian, on a private Xvfb:
// xscreensaver 6 (as an unprivileged user, the daemon alone, with only our
// program in its list) and xsecurelock (as root, one saver a monitor).

#include "tests/e2e/hosts/host_checks.h"  // first: gtest before the X headers

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// A folder of the host's user with a copy of the saver, data.dat and a
// launcher that starts it there with the host's arguments, as the installed
// one does (the build and the test's folders may not be readable to that user).
class HostFolder {
public:
    // mkdtemp replaces the X's in pattern's own buffer, so pattern holds the real name afterwards
    // and folder_ is taken from it only then. The new folder is open to its creator alone, so a
    // host running as another user can't enter it before give_to_user().
    explicit HostFolder(const DesktopUser& user) : user_(user) {
        std::string pattern = (std::filesystem::temp_directory_path() / "wireglobe-host-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder " + pattern);
        folder_ = pattern;
        std::filesystem::create_directory(home());
        std::filesystem::copy_file(WIREGLOBE_BINARY, saver());
        std::filesystem::copy_file(WIREGLOBE_DATA_FILE, folder_ / "data.dat");
        // The launcher first changes to its own folder, so ./wireglobe resolves whatever directory
        // the host starts it from. With exec the saver takes over the shell's process, so the pid
        // the host started is the saver's and the host's signals reach it directly. The temporary
        // stream closes at the end of this statement, so the script is complete before chmod.
        std::ofstream(launcher()) << "#!/bin/sh\ncd \"$(dirname \"$0\")\" && exec ./wireglobe \"$@\"\n";
        chmod(launcher().c_str(), 0755);
    }
    ~HostFolder() {
        // The error_code overload reports a failed removal without throwing, as an exception
        // leaving a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // Not copyable: two objects with one folder_ would both remove it, the first while the other
    // still needs it.
    HostFolder(const HostFolder&) = delete;
    HostFolder& operator=(const HostFolder&) = delete;

    // Call once every file is written.
    void give_to_user() {
        if (!user_.switch_to) return;
        // The iterator yields what is inside folder_ but not folder_ itself, which therefore
        // changes hands separately below. lchown acts on a symbolic link itself and not on its
        // target.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_))
            if (lchown(entry.path().c_str(), user_.uid, user_.gid) != 0)
                throw std::runtime_error("cannot give " + entry.path().string() + " to the host's user");
        if (lchown(folder_.c_str(), user_.uid, user_.gid) != 0)
            throw std::runtime_error("cannot give " + folder_.string() + " to the host's user");
    }

    const std::filesystem::path& path() const { return folder_; }
    std::filesystem::path home() const { return folder_ / "home"; }
    std::filesystem::path saver() const { return folder_ / "wireglobe"; }
    std::filesystem::path launcher() const { return folder_ / "run-wireglobe"; }

private:
    DesktopUser user_;
    std::filesystem::path folder_;
};

// HOME is the folder's own home, so xscreensaver reads the .xscreensaver written there and not the
// settings of a real account.
std::vector<std::string> host_environment(const XSession& session, const HostFolder& folder) {
    return {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + folder.home().string(), "DISPLAY=" + session.display_name()};
}

// Runs a command of the host's to its end.
ExitStatus run_to_end(const DesktopUser& user, const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, const HostFolder& folder, const std::string& name,
                      std::string& output) {
    ChildProcess tool;
    tool.start(user, argv, environment, folder.home(), name);
    const std::optional<ExitStatus> status = tool.wait_for_exit(20s);
    // A command still running after 20 s is killed and reported as ended by SIGKILL, which is no
    // normal exit with 0. The output argument then keeps what it held before the call.
    if (!status) {
        tool.kill_now();
        return {false, SIGKILL};
    }
    output = tool.standard_output() + tool.standard_error();
    return *status;
}

TEST(Xscreensaver, ShowsTheGlobeInItsOwnWindowAndLeavesNoSaverWhenDeactivated) {
    XSession session;
    const DesktopUser user = desktop_user();
    HostFolder folder(user);
    // Only our program, at once, no lock, no splash, no fading.
    std::ofstream(folder.home() / ".xscreensaver")
        << "mode: one\nselected: 0\nlock: False\nsplash: False\nfade: False\nunfade: False\n"
        << "timeout: 0:30:00\ndpmsEnabled: False\n"
        << "programs: \"wireglobe\" " << folder.launcher().string() << " --root \\n\n";
    folder.give_to_user();
    const std::vector<std::string> environment = host_environment(session, folder);

    // Declared after session and folder, so it is destroyed before them.
    ChildProcess daemon;
    daemon.start(user, {"xscreensaver", "-no-splash", "-verbose"}, environment, folder.home(), "xscreensaver");
    std::string output;
    // Ready once it answers.
    ASSERT_TRUE(wait_until(
        [&] {
            // A daemon that has died also ends the wait, so the test doesn't sit out the 20 s. The
            // assertion on running() after it tells the two cases apart.
            return !daemon.running() || run_to_end(user, {"xscreensaver-command", "-time"}, environment, folder, "time",
                                                   output) == exited_with(0);
        },
        20s));
    ASSERT_TRUE(daemon.running()) << daemon.standard_error();

    ASSERT_EQ(run_to_end(user, {"xscreensaver-command", "-activate"}, environment, folder, "activate", output),
              exited_with(0))
        << output;
    std::vector<pid_t> savers;
    Screenshot shot;
    const bool shown = wait_until(
        [&] {
            // savers and shot live outside the lambda, so after a timeout the message below
            // describes the last attempt.
            savers = saver_clients(session, folder.saver());
            shot = session.screenshot();
            return savers.size() == 1 && globe_fills_monitor(shot);
        },
        20s);
    EXPECT_TRUE(shown) << savers.size() << " savers; " << globe_fills_monitor(shot).message()
                       << "; xscreensaver says:\n"
                       << daemon.standard_error();
    // Fatal, unlike the check before it, because front() on an empty vector is undefined.
    ASSERT_EQ(savers.size(), 1u);
    EXPECT_TRUE(owns_no_window(session, savers.front()));
    EXPECT_TRUE(session.windows_named("Form1").empty());

    ASSERT_EQ(run_to_end(user, {"xscreensaver-command", "-deactivate"}, environment, folder, "deactivate", output),
              exited_with(0))
        << output;
    const pid_t saver = savers.front();
    // Signal 0 delivers nothing and only asks whether the pid exists. An ended process keeps its
    // pid until its parent reaps it, so this waits for that too; the client search also covers a
    // saver under another pid.
    EXPECT_TRUE(wait_until([&] { return kill(saver, 0) != 0 && saver_clients(session, folder.saver()).empty(); }, 5s))
        << "a saver still runs after -deactivate";
    EXPECT_TRUE(daemon.running()) << daemon.standard_error();
    const std::string log = daemon.standard_output() + daemon.standard_error();
    EXPECT_EQ(log.find("wireglobe:"), std::string::npos) << log;
}

TEST(Xsecurelock, ShowsAGlobeOnEachMonitorWithoutAStackingWarAndLeavesNoSaver) {
    XSession session(two_monitors_primary_on_the_right());
    // The test's own ids with switch_to false: the files already belong to this user, so
    // give_to_user() isn't needed here.
    const DesktopUser root{getuid(), getgid(), false};
    HostFolder folder(root);
    std::vector<std::string> environment = host_environment(session, folder);
    environment.push_back("XSECURELOCK_SAVER=" + folder.launcher().string());

    ChildProcess locker;
    locker.start(root, {"xsecurelock"}, environment, folder.home(), "xsecurelock");
    std::vector<pid_t> savers;
    Screenshot left;
    Screenshot right;
    const bool shown = wait_until(
        [&] {
            // True here means only that waiting is pointless, so shown can be true with no globe
            // seen. The fatal check on locker.running() must therefore come before shown is
            // judged.
            if (!locker.running()) return true;
            savers = saver_clients(session, folder.saver());
            const Screenshot shot = session.screenshot();
            left = shot.crop(0, 0, 1280, 1024);
            // The monitors are side by side, 1280 by 1024 each: the left covers x 0 to 1279, the
            // right 1280 to 2559. Each half must hold a globe by itself.
            right = shot.crop(1280, 0, 1280, 1024);
            return savers.size() == 2 && globe_fills_monitor(left) && globe_fills_monitor(right);
        },
        20s);
    ASSERT_TRUE(locker.running()) << locker.standard_error();
    EXPECT_TRUE(shown) << savers.size() << " savers; left: " << globe_fills_monitor(left).message()
                       << "; right: " << globe_fills_monitor(right).message();
    for (const pid_t saver : savers) EXPECT_TRUE(owns_no_window(session, saver));
    // Long enough for a fight over the top to show in its log.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(saver_clients(session, folder.saver()).size(), 2u) << "a saver ended under the locker";

    locker.send_signal(SIGTERM);
    EXPECT_TRUE(locker.wait_for_exit(10s).has_value()) << "xsecurelock did not end";
    EXPECT_TRUE(wait_until(
        [&] {
            // savers still holds the pids from the last poll above, and a single survivor keeps
            // the wait going.
            for (const pid_t saver : savers)
                if (kill(saver, 0) == 0) return false;
            return saver_clients(session, folder.saver()).empty();
        },
        5s))
        << "a saver still runs after xsecurelock ended";
    // Read after the locker was told to end, so messages from its shutdown count too.
    const std::string log = locker.standard_output() + locker.standard_error();
    EXPECT_EQ(log.find("Someone overlapped"), std::string::npos) << log.substr(0, 2000);
    EXPECT_EQ(log.find("wireglobe:"), std::string::npos) << log.substr(0, 2000);
}

}  // namespace
}  // namespace wireglobe::e2e
