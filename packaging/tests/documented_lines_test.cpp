// The README's lines for the screen saver hosts and the idle launchers, taken
// from README.md itself and run as typed, with the installed tree: the Debian
// package (unpacked by the package.unpack fixture) or a /usr/local install
// (cmake --install staged by install.stage). Each test runs in a mount
// namespace of its own where the tree lies at its real place (an overlay on
// /usr or on /usr/local, and a writable one on /usr/libexec/xscreensaver for
// the line that links into it), so nothing outside the test sees it.
// Each row: the globe drawn (pixels), ended by the host or by input as that
// host does, and no saver process left.

#include "tests/e2e/hosts/host_checks.h"  // first: gtest before the X headers

#include <X11/keysym.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "packaging/tests/mate_screensaver.h"
#include "tests/e2e/common/saver_process.h"
#include "tests/e2e/wayland/sway_session.h"
#include "tests/e2e/x11/x_session.h"

namespace wireglobe::e2e {
namespace {

using namespace std::chrono_literals;

// --- the README's lines ---

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every `code span` of the README as Markdown shows it (a line break inside
// one is a space), and every line of an indented code block.
std::vector<std::string> readme_snippets() {
    const std::string text = read_text(WIREGLOBE_README);
    std::vector<std::string> snippets;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("    ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos)
            snippets.push_back(line.substr(line.find_first_not_of(' ')));
    for (std::size_t open = text.find('`'); open != std::string::npos;) {
        const std::size_t close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        std::string span = text.substr(open + 1, close - open - 1);
        for (char& c : span)
            if (c == '\n') c = ' ';
        snippets.push_back(span);
        open = text.find('`', close + 1);
    }
    return snippets;
}

// The one snippet that begins with `start` and holds `part`; throws when
// there is none or more than one, so that a README edit shows here.
std::string readme_line(const std::string& start, const std::string& part = "") {
    std::vector<std::string> found;
    for (const std::string& snippet : readme_snippets())
        if (snippet.rfind(start, 0) == 0 && snippet.find(part) != std::string::npos) found.push_back(snippet);
    if (found.size() != 1)
        throw std::runtime_error("README.md has " + std::to_string(found.size()) + " lines that begin with \"" + start +
                                 "\" and hold \"" + part + "\"");
    return found.front();
}

// --- the installed tree ---

struct InstalledTree {
    std::string name;
    bool package = false;  // else a /usr/local install
};
void PrintTo(const InstalledTree& tree, std::ostream* out) { *out << tree.name; }

std::filesystem::path saver_of(const InstalledTree& tree) {
    return tree.package ? "/usr/libexec/wireglobe/wireglobe" : "/usr/local/libexec/wireglobe/wireglobe";
}

void mount_or_throw(const std::string& type, const std::string& target, const std::string& options) {
    if (mount(type.c_str(), target.c_str(), type.c_str(), 0, options.c_str()) != 0)
        throw std::runtime_error("cannot mount " + type + " on " + target + " (" + options +
                                 "): " + std::strerror(errno));
}

// Puts the tree in place for this process and everything it starts, and
// makes a folder with `sudo` for a root that types the README's sudo lines.
// Must run before the test starts a thread.
void enter_installed_tree(const InstalledTree& tree, const std::filesystem::path& scratch) {
    if (unshare(CLONE_NEWNS) != 0) throw std::runtime_error(std::string("unshare: ") + std::strerror(errno));
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        throw std::runtime_error(std::string("cannot make / private: ") + std::strerror(errno));
    if (tree.package) {
        const std::filesystem::path root = WIREGLOBE_PACKAGE_ROOT;
        if (!std::filesystem::exists(root / "usr/bin/wireglobe"))
            throw std::runtime_error("no unpacked package in " + root.string() + " (the package.unpack fixture)");
        mount_or_throw("overlay", "/usr", "lowerdir=" + (root / "usr").string() + ":/usr");
    } else {
        const std::filesystem::path local = std::filesystem::path(WIREGLOBE_STAGE_DIR) / "usr/local";
        if (!std::filesystem::exists(local / "bin/wireglobe"))
            throw std::runtime_error("no /usr/local install staged in " + local.string() +
                                     " (install.stage, with the default prefix)");
        mount_or_throw("overlay", "/usr/local", "lowerdir=" + local.string() + ":/usr/local");
    }
    for (const char* folder : {"upper", "work"}) std::filesystem::create_directory(scratch / folder);
    mount_or_throw("overlay", "/usr/libexec/xscreensaver",
                   "lowerdir=/usr/libexec/xscreensaver,upperdir=" + (scratch / "upper").string() +
                       ",workdir=" + (scratch / "work").string());
    std::filesystem::create_directory(scratch / "sudo");
    std::ofstream(scratch / "sudo/sudo") << "#!/bin/sh\nexec \"$@\"\n";
    chmod((scratch / "sudo/sudo").c_str(), 0755);
}

// The processes that run the installed saver, X clients or not, in this
// test's mount namespace (other tests run the same paths in theirs).
std::vector<pid_t> saver_processes(const std::filesystem::path& saver) {
    std::vector<pid_t> found;
    std::error_code ignored;
    const std::filesystem::path own_namespace = std::filesystem::read_symlink("/proc/self/ns/mnt", ignored);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (std::filesystem::read_symlink(entry.path() / "ns/mnt", ignored) != own_namespace) continue;
        const std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", ignored);
        if (!exe.empty() && std::filesystem::equivalent(exe, saver, ignored)) found.push_back(std::stoi(name));
    }
    return found;
}

// The process in `group` whose command is `command`, or -1.
pid_t process_in_group(pid_t group, const std::string& command) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (read_text(entry.path() / "comm") != command + "\n") continue;
        const pid_t pid = std::stoi(name);
        if (getpgid(pid) == group) return pid;
    }
    return -1;
}

// Whether the process has its own way with the signal yet (a handler, or
// blocked for a signalfd), so that sending it does not end the process.
bool takes_signal(pid_t pid, int signal_number) {
    std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
    std::string line;
    unsigned long long handled = 0;
    while (std::getline(status, line))
        if (line.rfind("SigBlk:", 0) == 0 || line.rfind("SigCgt:", 0) == 0)
            handled |= std::stoull(line.substr(7), nullptr, 16);
    return (handled >> (signal_number - 1) & 1) != 0;
}

std::string environment_value(pid_t pid, const std::string& name) {
    const std::string text = read_text("/proc/" + std::to_string(pid) + "/environ");
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\0', at);
        const std::string entry = text.substr(at, end - at);
        if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return "";
}

// --- the rows ---

// What each row has: the tree in place, a private scratch folder, and the
// user the desktop runs as (nobody under root).
class DocumentedLine {
public:
    explicit DocumentedLine(const InstalledTree& tree)
        : tree_(tree), scratch_(make_temporary_folder("wireglobe-lines-")), user_(desktop_user()) {
        enter_installed_tree(tree, scratch_);
        home_ = scratch_ / "home";
        std::filesystem::create_directory(home_);
        give_to(user_, home_);
        chmod(scratch_.c_str(), 0755);
    }
    ~DocumentedLine() {
        umount2("/usr/libexec/xscreensaver", MNT_DETACH);  // its upper folder lies in scratch_
        std::error_code ignored;
        std::filesystem::remove_all(scratch_, ignored);
    }
    DocumentedLine(const DocumentedLine&) = delete;
    DocumentedLine& operator=(const DocumentedLine&) = delete;

    const InstalledTree& tree() const { return tree_; }
    const DesktopUser& user() const { return user_; }
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path saver() const { return saver_of(tree_); }
    std::vector<pid_t> savers() const { return saver_processes(saver()); }
    std::string root_path() const { return "PATH=" + (scratch_ / "sudo").string() + ":/usr/local/bin:/usr/bin:/bin"; }
    std::vector<std::string> user_environment(const XSession& session) const {
        return {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home_.string(), "DISPLAY=" + session.display_name(),
                "NO_AT_BRIDGE=1"};
    }

    // A line typed at the user's shell, to its end.
    void type_as_user(const std::string& line, const std::vector<std::string>& environment) {
        ChildProcess shell;
        shell.start(user_, {"sh", "-c", line}, environment, home_, "typed");
        const std::optional<ExitStatus> status = shell.wait_for_exit(10s);
        if (status != exited_with(0))
            throw std::runtime_error("\"" + line + "\" failed: " + shell.standard_error());
    }

    // The globe on every monitor of `session`, drawn by `count` savers.
    ::testing::AssertionResult globe_shown(XSession& session, std::size_t count) {
        const std::vector<MonitorLayout> monitors = session.monitors();
        std::string why;
        const bool shown = wait_until(
            [&] {
                if (saver_clients(session, saver()).size() != count) {
                    why = std::to_string(saver_clients(session, saver()).size()) + " savers on the display";
                    return false;
                }
                const Screenshot shot = session.screenshot();
                for (const MonitorLayout& monitor : monitors) {
                    const ::testing::AssertionResult drawn =
                        globe_fills_monitor(shot.crop(monitor.x, monitor.y, monitor.width, monitor.height));
                    if (!drawn) {
                        why = "monitor " + monitor.name + ": " + drawn.message();
                        return false;
                    }
                }
                return true;
            },
            30s);
        if (!shown) return ::testing::AssertionFailure() << why;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult no_saver_left() {
        if (wait_until([&] { return savers().empty(); }, 10s)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << savers().size() << " saver processes still run";
    }

private:
    InstalledTree tree_;
    std::filesystem::path scratch_;
    std::filesystem::path home_;
    DesktopUser user_;
};

// Input as a user gives it: the mouse moved, then a key.
void user_input(XSession& session) {
    session.move_pointer(10, 10);
    session.move_pointer(400, 300);
    session.key_down(XK_space);
    session.key_up(XK_space);
}

// xscreensaver, started as a session starts it, ready once it answers.
void start_xscreensaver(DocumentedLine& line, XSession& session, ChildProcess& daemon) {
    const std::vector<std::string> environment = line.user_environment(session);
    daemon.start(line.user(), {"xscreensaver", "-no-splash", "-verbose"}, environment, line.home(), "xscreensaver");
    ASSERT_TRUE(wait_until(
        [&] {
            if (!daemon.running()) return true;
            ChildProcess ask;
            ask.start(line.user(), {"xscreensaver-command", "-time"}, environment, line.home(), "time");
            return ask.wait_for_exit(10s) == exited_with(0);
        },
        30s));
    ASSERT_TRUE(daemon.running()) << daemon.standard_error();
}

void xscreensaver_command(DocumentedLine& line, XSession& session, const std::string& command) {
    ChildProcess tool;
    tool.start(line.user(), {"xscreensaver-command", command}, line.user_environment(session), line.home(), "command");
    ASSERT_EQ(tool.wait_for_exit(10s), exited_with(0)) << tool.standard_error();
}

void expect_clean_xscreensaver_log(const ChildProcess& daemon) {
    std::string log;
    // Logged once xscreensaver has reaped it.
    EXPECT_TRUE(wait_until(
        [&] {
            log = daemon.standard_output() + daemon.standard_error();
            return log.find("(wireglobe) exited ") != std::string::npos;
        },
        10s));
    EXPECT_NE(log.find("(wireglobe) exited normally with SIGTERM"), std::string::npos) << log;
    EXPECT_EQ(log.find("abnormally"), std::string::npos) << log;
    EXPECT_EQ(log.find("wireglobe:"), std::string::npos) << log;
}

// A new account: the README's line makes ~/.xscreensaver; the daemon's
// activation shows the globe and input ends it.
void xscreensaver_new_account(DocumentedLine& line) {
    XSession session;
    ASSERT_FALSE(std::filesystem::exists(line.home() / ".xscreensaver"));
    line.type_as_user(readme_line("printf 'mode: one"), line.user_environment(session));
    ChildProcess daemon;
    ASSERT_NO_FATAL_FAILURE(start_xscreensaver(line, session, daemon));
    ASSERT_NO_FATAL_FAILURE(xscreensaver_command(line, session, "-activate"));
    EXPECT_TRUE(line.globe_shown(session, 1)) << daemon.standard_error();
    user_input(session);
    EXPECT_TRUE(line.no_saver_left()) << daemon.standard_error();
    EXPECT_TRUE(daemon.running());
    expect_clean_xscreensaver_log(daemon);
}

// The README's programs: entry in a list of two, picked in the settings:
// the settings dialog's preview shows it, and closing the dialog ends it.
void xscreensaver_settings_preview(DocumentedLine& line) {
    XSession session;
    std::ofstream(line.home() / ".xscreensaver")
        << "mode: one\nselected: 0\nlock: False\nprograms: \\\n  " << readme_line("\"Wireglobe\"") << "\n"
        << "  \"CWaves\" cwaves --root \\n\n";
    give_to(line.user(), line.home() / ".xscreensaver");
    ChildProcess settings;
    settings.start(line.user(), {"xscreensaver-settings"}, line.user_environment(session), line.home(), "settings");
    Window preview = 0;
    WindowGlobe globe;
    const bool shown = wait_until(
        [&] {
            if (!settings.running()) return true;
            const std::vector<Window> previews = session.viewable_windows_named("XScreenSaver Settings Preview");
            if (previews.size() != 1 || saver_clients(session, line.saver()).size() != 1) return false;
            preview = previews.front();
            const std::optional<WindowState> state = session.window_state(preview);
            if (!state) return false;
            const double scale = preview_scale(session, state->width, state->height);
            globe = look_at_globe(session, preview, scale);
            return shows_globe(globe, scale) && globe.census.other == 0;
        },
        30s);
    ASSERT_TRUE(settings.running()) << settings.standard_error();
    EXPECT_TRUE(shown) << "no globe in the settings' preview: grey " << globe.census.grey << ", white "
                       << globe.census.white << ", other " << globe.census.other;
    settings.send_signal(SIGTERM);
    EXPECT_TRUE(settings.wait_for_exit(10s).has_value());
    EXPECT_TRUE(line.no_saver_left());
}

// xsecurelock as root, one saver a monitor. 50 other clients come first, so
// that its windows' ids have 9 decimal digits, as on a busy desktop.
void xsecurelock_on(DocumentedLine& line, const ScreenSetup& setup) {
    XSession session(setup);
    std::vector<Display*> other_clients;
    for (int i = 0; i < 50; ++i)
        if (Display* client = XOpenDisplay(session.display_name().c_str())) other_clients.push_back(client);
    const std::string typed = readme_line("XSECURELOCK_SAVER=", line.tree().package ? "=wireglobe" : "/usr/local/");
    const pid_t shell = session.launch({"env", line.root_path(), "sh", "-c", typed}, "xsecurelock");
    const std::size_t monitors = session.monitors().size();
    EXPECT_TRUE(line.globe_shown(session, monitors)) << session.program_log("xsecurelock");
    for (const pid_t saver : line.savers()) {
        const std::string window = environment_value(saver, "XSCREENSAVER_WINDOW");
        EXPECT_GE(window.size(), 9u) << "xsecurelock's window " << window << ": not past client slot 48";
    }
    const pid_t locker = process_in_group(shell, "xsecurelock");
    ASSERT_GT(locker, 0) << "no xsecurelock runs: " << session.program_log("xsecurelock");
    kill(locker, SIGTERM);
    EXPECT_TRUE(line.no_saver_left());
    const std::string log = session.program_log("xsecurelock");
    EXPECT_EQ(log.find("must be"), std::string::npos) << log;
    EXPECT_EQ(log.find("wireglobe:"), std::string::npos) << log;
    for (Display* client : other_clients) XCloseDisplay(client);
}

void xsecurelock_one_monitor(DocumentedLine& line) { xsecurelock_on(line, single_full_hd_screen()); }
void xsecurelock_two_monitors(DocumentedLine& line) { xsecurelock_on(line, two_monitors_primary_on_the_right()); }

// MATE's screen saver with the theme chosen, as its preferences save it, on
// a private session bus; after a /usr/local install the README's link first.
void mate_theme(DocumentedLine& line) {
    XSession session;
    if (!line.tree().package) {
        const pid_t link = session.launch({"env", line.root_path(), "sh", "-c", readme_line("sudo ln -s")}, "link");
        ASSERT_TRUE(wait_until([&] { return !session.program_running("link"); }, 10s));
        (void)link;
    }
    ASSERT_TRUE(std::filesystem::exists("/usr/libexec/xscreensaver/wireglobe")) << session.program_log("link");
    MateScreenSaver mate(session);
    ASSERT_TRUE(mate.start({"PATH=/usr/bin:/bin"}, {"mate-screensaver", "--no-daemon", "--debug"}));
    ASSERT_TRUE(mate.tell("--activate"));
    EXPECT_TRUE(line.globe_shown(session, 1)) << mate.log().substr(0, 4000);
    // Without a lock, MATE's screen saver ends on input.
    user_input(session);
    EXPECT_TRUE(line.no_saver_left());
    EXPECT_EQ(mate.log().find("wireglobe:"), std::string::npos);
}

// An idle launcher's line on a bare session: started as the user's start-up
// would, made to fire by `trigger` instead of minutes of idling, and the
// saver's own window ended by input.
void bare_session_launcher(DocumentedLine& line, const std::vector<std::string>& session_environment,
                           const std::string& typed, const std::function<void(XSession&)>& trigger) {
    XSession session;
    std::vector<std::string> command{"env", line.root_path()};
    command.insert(command.end(), session_environment.begin(), session_environment.end());
    command.insert(command.end(), {"sh", "-c", typed});
    session.launch(command, "launcher");
    // Fired once the launcher watches: again until the saver shows.
    std::vector<Window> windows;
    EXPECT_TRUE(wait_until(
        [&] {
            trigger(session);
            return wait_until([&] { return !session.viewable_windows_named("Form1").empty(); }, 2s);
        },
        30s))
        << session.program_log("launcher");
    EXPECT_TRUE(line.globe_shown(session, 1)) << session.program_log("launcher");
    user_input(session);
    EXPECT_TRUE(line.no_saver_left());
    EXPECT_EQ(session.program_log("launcher").find("wireglobe:"), std::string::npos) << session.program_log("launcher");
}

// xss-lock needs systemd-logind, which a desktop has and a test machine has
// not: a stand-in answers on a private bus in its place.
void xss_lock(DocumentedLine& line) {
    XSession bus_holder;  // only for its home, launch and teardown
    const std::filesystem::path bus_socket = bus_holder.home() / "system-bus";
    const std::string bus = "unix:path=" + bus_socket.string();
    bus_holder.launch({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus}, "bus");
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(bus_socket); }, 10s)) << bus_holder.program_log("bus");
    const std::filesystem::path ready = bus_holder.home() / "logind-ready";
    bus_holder.launch({"/usr/bin/python3", WIREGLOBE_LOGIND_STAND_IN, bus, ready.string()}, "logind");
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(ready); }, 20s)) << bus_holder.program_log("logind");
    bare_session_launcher(line, {"DBUS_SYSTEM_BUS_ADDRESS=" + bus}, readme_line("xset s 300; xss-lock"),
                          [](XSession& session) {
        // What 300 idle seconds do: the server's screen saver turns on
        // (off first, so that each try is a new activation).
        XForceScreenSaver(session.display(), ScreenSaverReset);
        XForceScreenSaver(session.display(), ScreenSaverActive);
        XSync(session.display(), False);
    });
}

void xautolock(DocumentedLine& line) {
    bare_session_launcher(line, {}, readme_line("xautolock "), [&](XSession& session) {
        std::system(("DISPLAY='" + session.display_name() + "' xautolock -locknow >/dev/null 2>&1").c_str());
    });
}

// swayidle as sway's exec runs it (sh -c), fired at once by SIGUSR1 instead
// of 300 idle seconds; a key ends the saver and swayidle waits on.
void swayidle(DocumentedLine& line) {
    SwaySession sway;
    const std::string config_line = readme_line("exec swayidle");
    ChildProcess idle;
    idle.start(sway.user(), {"sh", "-c", config_line.substr(std::string("exec ").size())}, sway.client_environment(),
               sway.make_user_folder("swayidle"), "swayidle");
    std::string why;
    const bool shown = wait_until(
        [&] {
            if (!idle.running()) return true;
            const pid_t watcher = process_in_group(idle.pid(), "swayidle");
            if (line.savers().empty() && watcher > 0 && takes_signal(watcher, SIGUSR1)) kill(watcher, SIGUSR1);
            if (line.savers().size() != 1) return false;
            const ::testing::AssertionResult drawn = globe_fills_monitor(sway.screenshot("HEADLESS-1"));
            why = drawn.message();
            return static_cast<bool>(drawn);
        },
        30s);
    ASSERT_TRUE(idle.running()) << idle.standard_error();
    EXPECT_TRUE(shown) << line.savers().size() << " savers; " << why << "; " << idle.standard_error();
    sway.press_key();
    EXPECT_TRUE(line.no_saver_left());
    EXPECT_TRUE(idle.running()) << idle.standard_error();
    EXPECT_EQ(idle.standard_error().find("wireglobe:"), std::string::npos) << idle.standard_error();
}

struct Row {
    std::string name;
    void (*run)(DocumentedLine&);
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class DocumentedLinesTest : public ::testing::TestWithParam<std::tuple<InstalledTree, Row>> {};

TEST_P(DocumentedLinesTest, ShowsTheGlobeEndsAsTheHostDoesAndLeavesNoSaver) {
    DocumentedLine line(std::get<0>(GetParam()));
    ASSERT_TRUE(line.savers().empty()) << "a saver of this tree already runs";
    std::get<1>(GetParam()).run(line);
}

INSTANTIATE_TEST_SUITE_P(
    Readme, DocumentedLinesTest,
    ::testing::Combine(::testing::Values(InstalledTree{"Package", true}, InstalledTree{"UsrLocal", false}),
                       ::testing::Values(Row{"XscreensaverNewAccount", xscreensaver_new_account},
                                         Row{"XscreensaverSettingsPreview", xscreensaver_settings_preview},
                                         Row{"XsecurelockOneMonitor", xsecurelock_one_monitor},
                                         Row{"XsecurelockTwoMonitors", xsecurelock_two_monitors},
                                         Row{"MateTheme", mate_theme}, Row{"XssLock", xss_lock},
                                         Row{"Xautolock", xautolock}, Row{"Swayidle", swayidle})),
    [](const ::testing::TestParamInfo<std::tuple<InstalledTree, Row>>& param_info) {
        return std::get<0>(param_info.param).name + "_" + std::get<1>(param_info.param).name;
    });

}  // namespace
}  // namespace wireglobe::e2e
