// The installed saver, as a user starts it: the `wireglobe` launcher from a
// staged install (cmake --install with DESTDIR), run from a folder that has
// no data.dat, on a private Xvfb. WIREGLOBE_STAGED_LAUNCHER is that launcher.
// And as a screen saver host starts it: through the launcher into a window of the
// host's, and by MATE's screen saver from the staged .desktop entry.

#include "tests/e2e/hosts/host_checks.h"  // first: gtest before the X headers

#include <X11/keysym.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "packaging/tests/mate_screensaver.h"
#include "packaging/tests/private_mounts.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

bool shows(const Screenshot& shot, Rgb8 colour) {
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (shot.at(x, y) == colour) return true;
    return false;
}

TEST(InstalledSaver, TheLauncherShowsTheGlobeFromAnyFolderAndAKeyEndsIt) {
    XSession session;
    SaverProcess saver{WIREGLOBE_STAGED_LAUNCHER};  // its folder holds no data.dat
    saver.start(session.display_name());

    const Rgb8 graticule{55, 55, 55}, coastline{255, 255, 255};
    bool globe = false;
    wait_until(
        [&] {
            const Screenshot shot = session.screenshot();
            globe = shows(shot, graticule) && shows(shot, coastline);
            return globe || !saver.running();
        },
        20s);
    ASSERT_TRUE(globe) << "no grey graticule and white coastline on screen; stderr: " << saver.standard_error();

    session.key_down(XK_space);
    session.key_up(XK_space);
    const auto status = saver.wait_for_exit(5s);
    ASSERT_TRUE(status.has_value()) << "still running after a key press";
    EXPECT_EQ(*status, exited_with(0)) << status->describe() << "; stderr: " << saver.standard_error();
    EXPECT_EQ(saver.standard_error(), "");
}

TEST(InstalledSaver, TheLauncherPassesOnTheSaversFailure) {
    // With no display the saver itself fails; the launcher must not hide that.
    const std::string command =
        std::string("cd / && env -u DISPLAY -u WAYLAND_DISPLAY '") + WIREGLOBE_STAGED_LAUNCHER + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    const int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_EQ(output.rfind("wireglobe: no desktop to show the saver on", 0), 0u) << output;
}

TEST(InstalledSaver, TheLauncherPassesAHostsArgumentsAndWindowOn) {
    XSession session;
    const Window preview =
        session.open_child_window(DefaultRootWindow(session.display()), 100, 100, 400, 300, Rgb8{0, 0, 0});
    SaverProcess saver{WIREGLOBE_STAGED_LAUNCHER};
    saver.start(session.display_name(), {{"-root"}, {"XSCREENSAVER_WINDOW=" + decimal_id(preview)}});
    const double scale = preview_scale(session, 400, 300);
    WindowGlobe globe;
    EXPECT_TRUE(wait_until(
        [&] {
            globe = look_at_globe(session, preview, scale);
            return !saver.running() || shows_globe(globe, scale);
        },
        20s))
        << "no globe in the host's window; stderr: " << saver.standard_error();
    EXPECT_EQ(globe.census.other, 0);
    saver.send_signal(SIGTERM);
    const auto status = saver.wait_for_exit(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, (ExitStatus{false, SIGTERM})) << "the launcher is not the saver itself (exec)";
    EXPECT_EQ(saver.standard_error(), "");

    SaverProcess refused{WIREGLOBE_STAGED_LAUNCHER};
    refused.start(session.display_name(), {{"--demo"}, {}});
    const auto refusal = refused.wait_for_exit(5s);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(*refusal, exited_with(1));
    EXPECT_EQ(refused.standard_error().rfind("wireglobe: unknown argument \"--demo\"", 0), 0u)
        << refused.standard_error();
}

std::string desktop_entry_value(const std::string& entry, const std::string& key) {
    std::istringstream lines(entry);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

TEST(InstalledSaver, TheScreenSaverEntryStartsTheLauncher) {
    std::ifstream file(std::filesystem::path(WIREGLOBE_STAGED_DATA_DIRS) /
                       "applications/screensavers/wireglobe.desktop");
    ASSERT_TRUE(file) << "no share/applications/screensavers/wireglobe.desktop in the install";
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str().rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_EQ(desktop_entry_value(text.str(), "Exec"), "wireglobe");
    EXPECT_EQ(desktop_entry_value(text.str(), "TryExec"), "wireglobe");
    EXPECT_NE(desktop_entry_value(text.str(), "Name"), "");
    EXPECT_NE(desktop_entry_value(text.str(), "Comment"), "");
    EXPECT_NE(desktop_entry_value(text.str(), "Categories").find("Screensaver;"), std::string::npos);
    // Where MATE's screen saver looks for an entry's program, a link to the launcher.
    const std::filesystem::path hack = std::filesystem::path(WIREGLOBE_STAGED_HACK_DIR) / "wireglobe";
    ASSERT_TRUE(std::filesystem::is_symlink(hack));
    EXPECT_TRUE(std::filesystem::equivalent(hack, WIREGLOBE_STAGED_LAUNCHER));
    // Started through the link, the launcher still finds the saver: the
    // saver's own message, not the launcher's.
    const std::string command = "cd / && env -u DISPLAY -u WAYLAND_DISPLAY '" + hack.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ::pclose(pipe);
    EXPECT_EQ(output.rfind("wireglobe: no desktop to show the saver on", 0), 0u) << output;
}

// MATE's screen saver, headless on a private session bus, with the staged
// entry as its one theme. It runs an entry's program only from a few fixed
// folders (/usr/libexec/xscreensaver among them), so it runs in a user and
// mount namespace of its own where that folder holds a link to the staged
// launcher, as a /usr install makes it (the installed link is relative to
// /usr/bin); nothing outside the namespace sees the change. The namespace's
// capabilities serve the mount alone: MATE's runs without them, as the user.
TEST(InstalledSaver, MatesScreenSaverShowsTheGlobeFromTheEntryAndEndsIt) {
    const std::string refused = private_mounts_refused();
    if (!refused.empty()) GTEST_SKIP() << refused;
    XSession session;
    const std::filesystem::path home = session.home();
    const std::filesystem::path hack_dir = home / "xscreensaver";
    std::filesystem::create_directory(hack_dir);
    std::filesystem::create_symlink(std::filesystem::absolute(WIREGLOBE_STAGED_LAUNCHER), hack_dir / "wireglobe");
    MateScreenSaver mate(session);
    // The staged bin is not on its PATH: the entry's wireglobe is the link.
    ASSERT_TRUE(mate.start({"XDG_DATA_DIRS=" WIREGLOBE_STAGED_DATA_DIRS ":/usr/share", "PATH=/usr/bin:/bin"},
                           {"unshare", "--user", "--map-current-user", "--keep-caps", "--mount", "--propagation",
                            "private", "sh", "-c",
                            "mount --bind \"$0\" /usr/libexec/xscreensaver && "
                            "exec setpriv --inh-caps=-all --ambient-caps=-all mate-screensaver --no-daemon --debug",
                            hack_dir.string()}));

    ASSERT_TRUE(mate.tell("--activate"));
    std::vector<pid_t> savers;
    Screenshot shot;
    const bool shown = wait_until(
        [&] {
            savers = saver_clients(session, WIREGLOBE_STAGED_SAVER);
            shot = session.screenshot();
            return savers.size() == 1 && globe_fills_monitor(shot);
        },
        20s);
    EXPECT_TRUE(shown) << savers.size() << " savers; " << globe_fills_monitor(shot).message() << "; its log:\n"
                       << mate.log();
    ASSERT_EQ(savers.size(), 1u);
    EXPECT_TRUE(owns_no_window(session, savers.front()));

    ASSERT_TRUE(mate.tell("--deactivate"));
    const pid_t saver = savers.front();
    EXPECT_TRUE(
        wait_until([&] { return kill(saver, 0) != 0 && saver_clients(session, WIREGLOBE_STAGED_SAVER).empty(); }, 5s))
        << "a saver still runs after --deactivate";
    EXPECT_EQ(mate.log().find("wireglobe:"), std::string::npos);
}

}  // namespace
}  // namespace wireglobe::e2e
