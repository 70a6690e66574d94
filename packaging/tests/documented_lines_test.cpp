// The lines the README and the manual page give for the screen saver hosts
// and the idle launchers, each read from its page (a Markdown code span or
// block, a roff .EX block) and run as typed, with the installed tree: the
// Debian package (unpacked by the package.unpack fixture) or a /usr/local
// install (cmake --install staged by install.stage). Each test runs in a user
// and mount namespace of its own, so that a normal user may run it, where the
// tree lies at its real place (an overlay on /usr or on /usr/local, and a
// writable one on /usr/libexec/xscreensaver for the line that links into it);
// nothing outside the test sees it. Each row: the globe drawn (pixels), ended
// by the host or by input as that host does, and no saver process left.

#include "tests/e2e/hosts/host_checks.h"  // first: gtest before the X headers

#include <X11/keysym.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
#include "packaging/tests/private_mounts.h"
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

// Every line of the manual page's examples (.EX to .EE) as man shows it:
// roff's \- is a minus, \e a backslash.
std::vector<std::string> manual_snippets() {
    std::istringstream lines(read_text(WIREGLOBE_MANUAL));
    std::vector<std::string> snippets;
    std::string line;
    bool example = false;
    while (std::getline(lines, line)) {
        if (line == ".EX" || line == ".EE") {
            example = line == ".EX";
            continue;
        }
        if (!example) continue;
        std::string shown;
        for (std::size_t at = 0; at < line.size(); ++at) {
            if (line[at] == '\\' && at + 1 < line.size() && (line[at + 1] == '-' || line[at + 1] == 'e')) {
                shown += line[at + 1] == '-' ? '-' : '\\';
                ++at;
            } else {
                shown += line[at];
            }
        }
        snippets.push_back(shown);
    }
    return snippets;
}

// A page a user reads the lines from.
struct Page {
    std::string name;
    std::vector<std::string> (*snippets)();
};
const Page readme{"README.md", readme_snippets};
const Page manual{"man/wireglobe.1", manual_snippets};

// The one snippet of `page` that begins with `start` and holds `part`;
// throws when there is none or more than one, so that an edit shows here.
std::string line_of(const Page& page, const std::string& start, const std::string& part = "") {
    std::vector<std::string> found;
    for (const std::string& snippet : page.snippets())
        if (snippet.rfind(start, 0) == 0 && snippet.find(part) != std::string::npos) found.push_back(snippet);
    if (found.size() != 1)
        throw std::runtime_error(page.name + " has " + std::to_string(found.size()) + " lines that begin with \"" +
                                 start + "\" and hold \"" + part + "\"");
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

// Puts the tree in place for this process and everything it starts, inside
// the private mounts it has entered, and makes a folder with `sudo` for a
// user that types the README's sudo lines.
void enter_installed_tree(const InstalledTree& tree, const std::filesystem::path& scratch) {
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
    DocumentedLine(const InstalledTree& tree, const Page& page)
        : tree_(tree), page_(page), scratch_(make_temporary_folder("wireglobe-lines-")), user_(desktop_user()) {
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
    // The page's one line that begins with `start` and holds `part`.
    std::string typed(const std::string& start, const std::string& part = "") const {
        return line_of(page_, start, part);
    }
    const DesktopUser& user() const { return user_; }
    const std::filesystem::path& home() const { return home_; }
    std::filesystem::path saver() const { return saver_of(tree_); }
    std::filesystem::path config_file() const {
        return std::string(tree_.package ? "/usr" : "/usr/local") + "/share/xscreensaver/config/wireglobe.xml";
    }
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
        if (status != exited_with(0)) throw std::runtime_error("\"" + line + "\" failed: " + shell.standard_error());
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
    Page page_;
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

// The paragraphs between <_description> and </_description> of an
// xscreensaver config file, each one line, as the settings show them (the
// description, then who wrote it).
std::vector<std::string> settings_description(const std::filesystem::path& config) {
    const std::string text = read_text(config);
    const std::size_t open = text.find("<_description>");
    const std::size_t close = text.find("</_description>");
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    std::istringstream lines(text.substr(open + 14, close - open - 14));
    std::vector<std::string> paragraphs{""};
    for (std::string entry; std::getline(lines, entry);) {
        std::istringstream words(entry);
        bool blank = true;
        for (std::string word; words >> word; blank = false)
            paragraphs.back() += (paragraphs.back().empty() ? "" : " ") + word;
        if (blank && !paragraphs.back().empty()) paragraphs.emplace_back();
    }
    if (paragraphs.back().empty()) paragraphs.pop_back();
    return paragraphs;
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
    line.type_as_user(line.typed("printf 'mode: one"), line.user_environment(session));
    ChildProcess daemon;
    ASSERT_NO_FATAL_FAILURE(start_xscreensaver(line, session, daemon));
    ASSERT_NO_FATAL_FAILURE(xscreensaver_command(line, session, "-activate"));
    EXPECT_TRUE(line.globe_shown(session, 1)) << daemon.standard_error();
    user_input(session);
    EXPECT_TRUE(line.no_saver_left()) << daemon.standard_error();
    EXPECT_TRUE(daemon.running());
    expect_clean_xscreensaver_log(daemon);
}

// The savers xscreensaver started, in order, as its log names them.
std::vector<std::string> forked_savers(const ChildProcess& daemon) {
    std::istringstream log(daemon.standard_output() + daemon.standard_error());
    std::vector<std::string> savers;
    std::string entry;
    while (std::getline(log, entry)) {
        const std::size_t at = entry.find(": forked \"");
        if (at == std::string::npos || entry.find("xscreensaver-gl-visual") != std::string::npos) continue;
        const std::size_t start = at + std::string(": forked \"").size();
        savers.push_back(entry.substr(start, entry.find('"', start) - start));
    }
    return savers;
}

// What the pages say of -cycle and -next: in the list the line made, -cycle
// starts wireglobe anew; xscreensaver adds its own savers to that list, and
// -next switches from wireglobe to one of them.
void xscreensaver_cycle_and_next(DocumentedLine& line) {
    XSession session;
    line.type_as_user(line.typed("printf 'mode: one"), line.user_environment(session));
    ChildProcess daemon;
    ASSERT_NO_FATAL_FAILURE(start_xscreensaver(line, session, daemon));
    ASSERT_NO_FATAL_FAILURE(xscreensaver_command(line, session, "-activate"));
    ASSERT_TRUE(line.globe_shown(session, 1)) << daemon.standard_error();
    for (const char* command : {"-cycle", "-next"}) {
        SCOPED_TRACE(command);
        const std::vector<pid_t> before = line.savers();
        const std::size_t forked_before = forked_savers(daemon).size();
        ASSERT_NO_FATAL_FAILURE(xscreensaver_command(line, session, command));
        EXPECT_TRUE(wait_until([&] { return forked_savers(daemon).size() > forked_before; }, 10s))
            << daemon.standard_error();
        const std::vector<std::string> forked = forked_savers(daemon);
        ASSERT_GT(forked.size(), forked_before);
        const bool wireglobe_again = forked.back().rfind("wireglobe", 0) == 0;
        EXPECT_EQ(wireglobe_again, std::string(command) == "-cycle") << command << " started " << forked.back();
        if (wireglobe_again) {
            EXPECT_TRUE(wait_until([&] { return line.savers().size() == 1 && line.savers() != before; }, 10s));
            EXPECT_TRUE(line.globe_shown(session, 1)) << daemon.standard_error();
        } else {
            EXPECT_TRUE(line.no_saver_left()) << daemon.standard_error();
        }
    }
    ASSERT_NO_FATAL_FAILURE(xscreensaver_command(line, session, "-deactivate"));
    EXPECT_TRUE(line.no_saver_left());
    EXPECT_TRUE(daemon.running());
}

// The README's programs: entry in a list of two, picked in the settings:
// the settings dialog's preview shows it, and closing the dialog ends it.
void xscreensaver_settings_preview(DocumentedLine& line) {
    XSession session;
    std::ofstream(line.home() / ".xscreensaver")
        << "mode: one\nselected: 0\nlock: False\nprograms: \\\n  " << line.typed("\"Wireglobe\"") << "\n"
        << "  \"CWaves\" cwaves --root \\n\n";
    give_to(line.user(), line.home() / ".xscreensaver");
    // A session bus of its own, as a desktop gives it (else GTK starts one
    // that outlives the test), with the accessibility bus on it.
    const std::string bus = "unix:path=" + (line.home() / "bus").string();
    std::vector<std::string> environment =
        with_environment(line.user_environment(session), {"NO_AT_BRIDGE", "DBUS_SESSION_BUS_ADDRESS=" + bus});
    ChildProcess session_bus;
    session_bus.start(line.user(), {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus},
                      environment, line.home(), "bus");
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(line.home() / "bus"); }, 10s))
        << session_bus.standard_error();
    ChildProcess accessibility;
    accessibility.start(line.user(), {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, environment,
                        line.home(), "at-spi");
    ChildProcess settings;
    settings.start(line.user(), {"xscreensaver-settings", "--debug"}, environment, line.home(), "settings");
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
    // The description the settings show, and the arguments they pass, from
    // the installed config file; the settings read it from their own folder,
    // which is the package's.
    const std::filesystem::path config = line.config_file();
    const std::vector<std::string> description = settings_description(config);
    ASSERT_EQ(description.size(), 2u) << config << ": the description and who wrote it";
    EXPECT_NE(description.front().find("wireframe globe"), std::string::npos) << description.front();
    EXPECT_NE(read_text(config).find("<command arg=\"--root\"/>"), std::string::npos) << read_text(config);
    if (line.tree().package) {
        const std::string log = settings.standard_error();
        EXPECT_NE(log.find("reading /usr/share/xscreensaver/config/wireglobe.xml"), std::string::npos) << log;
        EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
        // What the dialog shows, as a screen reader reads it.
        const std::filesystem::path reader = line.home() / "settings_texts.py";
        std::filesystem::copy_file(WIREGLOBE_SETTINGS_TEXTS, reader);
        give_to(line.user(), reader);
        ChildProcess texts;
        texts.start(line.user(), {"/usr/bin/python3", reader.string()}, environment, line.home(), "texts");
        EXPECT_EQ(texts.wait_for_exit(30s), exited_with(0)) << texts.standard_error();
        for (const std::string& paragraph : description)
            EXPECT_NE(texts.standard_output().find(paragraph), std::string::npos)
                << "the settings do not show \"" << paragraph << "\"; they show:\n"
                << texts.standard_output();
    }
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
    const std::string typed = line.typed("XSECURELOCK_SAVER=", line.tree().package ? "=wireglobe" : "/usr/local/");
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
        const pid_t link = session.launch({"env", line.root_path(), "sh", "-c", line.typed("sudo ln -s")}, "link");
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
    bare_session_launcher(line, {"DBUS_SYSTEM_BUS_ADDRESS=" + bus}, line.typed("", "xss-lock -- wireglobe"),
                          [](XSession& session) {
                              // What 300 idle seconds do: the server's screen saver turns on
                              // (off first, so that each try is a new activation).
                              XForceScreenSaver(session.display(), ScreenSaverReset);
                              XForceScreenSaver(session.display(), ScreenSaverActive);
                              XSync(session.display(), False);
                          });
}

void xautolock(DocumentedLine& line) {
    bare_session_launcher(line, {}, line.typed("xautolock "), [&](XSession& session) {
        std::system(("DISPLAY='" + session.display_name() + "' xautolock -locknow >/dev/null 2>&1").c_str());
    });
}

// swayidle as sway's exec runs it (sh -c), fired at once by SIGUSR1 instead
// of 300 idle seconds; a key ends the saver and swayidle waits on.
void swayidle(DocumentedLine& line) {
    SwaySession sway;
    // sway's config line runs what follows its exec as sh -c would.
    std::string typed = line.typed("", "swayidle -w timeout 300 wireglobe");
    if (typed.rfind("exec ", 0) == 0) typed.erase(0, std::string("exec ").size());
    ChildProcess idle;
    idle.start(sway.user(), {"sh", "-c", typed}, sway.client_environment(), sway.make_user_folder("swayidle"),
               "swayidle");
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

// One table: each page's lines and what running them shows.
struct Row {
    const Page* page;
    std::string name;
    void (*run)(DocumentedLine&);
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.page->name << " " << row.name; }

const Row rows[] = {
    {&readme, "XscreensaverNewAccount", xscreensaver_new_account},
    {&readme, "XscreensaverCycleAndNext", xscreensaver_cycle_and_next},
    {&readme, "XscreensaverSettingsPreview", xscreensaver_settings_preview},
    {&readme, "XsecurelockOneMonitor", xsecurelock_one_monitor},
    {&readme, "XsecurelockTwoMonitors", xsecurelock_two_monitors},
    {&readme, "MateTheme", mate_theme},
    {&readme, "XssLock", xss_lock},
    {&readme, "Xautolock", xautolock},
    {&readme, "Swayidle", swayidle},
    {&manual, "XscreensaverNewAccount", xscreensaver_new_account},
    {&manual, "XscreensaverCycleAndNext", xscreensaver_cycle_and_next},
    {&manual, "XscreensaverSettingsPreview", xscreensaver_settings_preview},
    {&manual, "XsecurelockOneMonitor", xsecurelock_one_monitor},
    {&manual, "XsecurelockTwoMonitors", xsecurelock_two_monitors},
    {&manual, "XssLock", xss_lock},
    {&manual, "Xautolock", xautolock},
    {&manual, "Swayidle", swayidle},
};

class DocumentedLinesTest : public ::testing::TestWithParam<std::tuple<InstalledTree, Row>> {};

TEST_P(DocumentedLinesTest, ShowsTheGlobeEndsAsTheHostDoesAndLeavesNoSaver) {
    // First, while the test has no thread.
    const std::string refused = enter_private_mounts();
    if (!refused.empty()) GTEST_SKIP() << refused;
    const Row& row = std::get<1>(GetParam());
    DocumentedLine line(std::get<0>(GetParam()), *row.page);
    ASSERT_TRUE(line.savers().empty()) << "a saver of this tree already runs";
    row.run(line);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, DocumentedLinesTest,
    ::testing::Combine(::testing::Values(InstalledTree{"Package", true}, InstalledTree{"UsrLocal", false}),
                       ::testing::ValuesIn(rows)),
    [](const ::testing::TestParamInfo<std::tuple<InstalledTree, Row>>& param_info) {
        const Row& row = std::get<1>(param_info.param);
        return std::get<0>(param_info.param).name + "_" + (row.page == &readme ? "Readme" : "Manual") + "_" + row.name;
    });

}  // namespace
}  // namespace wireglobe::e2e
