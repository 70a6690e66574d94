/*
 * Gives an end-to-end test a wine prefix of its own and runs Windows programs in it. A prefix is
 * cloned from a template that wineboot fills once under a file lock: files hard-linked, registry
 * files copied. Programs are spawned with the prefix's settings laid over the tests' environment,
 * take commands through a pipe on stdin and write to files that the waiting methods read again on
 * every poll. Those files lie in the prefix's folder, so output can be read only while the
 * WinePrefix exists. An exit status is collected once and kept in status_, which the other process
 * methods rely on.
 */
#include "tests/e2e/wine_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/saver_process.h"
#include "tests/e2e/x_session.h"

extern char** environ;

namespace wireglobe::e2e {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a program to its end, with a bound; its status, or -1 when it had to be killed.
int run_to_end(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
               std::chrono::seconds bound) {
    // Each setting replaces the inherited variable of the same name. The name keeps its '=', so
    // "DISPLAY=:5" removes "DISPLAY=:0" but not "DISPLAY_X=1". A setting must contain '=': without
    // one the name is empty and matches every variable.
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
    for (const std::string& extra : environment) {
        const std::string name = extra.substr(0, extra.find('=') + 1);
        variables.erase(std::remove_if(variables.begin(), variables.end(),
                                       [&](const std::string& v) { return v.rfind(name, 0) == 0; }),
                        variables.end());
        variables.push_back(extra);
    }
    // These arrays point into the strings of argv and variables, so neither may change until the
    // spawn has returned.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself and need not set errno.
    if (error != 0) throw std::runtime_error("cannot run " + argv[0] + ": " + std::strerror(error));
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        // Unlike WineProgram::reap, a program ended by a signal gives -1 too, so callers can only
        // tell a normal exit from the rest.
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon; it collects the process,
            // which would otherwise stay a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// Only the settings that differ from the tests' environment; run_to_end and the WineProgram
// constructor merge them over it.
std::vector<std::string> wine_environment(const fs::path& prefix, const std::string& display_name) {
    // mscoree and mshtml off: no dialog offering to download Mono or Gecko.
    return {"WINEPREFIX=" + prefix.string(), "WINEDEBUG=-all", "DISPLAY=" + display_name,
            "WINEDLLOVERRIDES=mscoree,mshtml=", "WAYLAND_DISPLAY="};
}

// The build's prefix, made once by wineboot (about 10 s) under a lock, as tests run side by side.
const fs::path& template_prefix() {
    // A static local is initialised once per process, even with several threads; if the lambda
    // throws, the next call tries again. The file lock does the same between processes.
    static const fs::path made = [] {
        const fs::path folder = WIREGLOBE_WINE_TEMPLATE;
        const fs::path ready = folder / ".wireglobe-ready";
        // The lock file lies beside the folder, as remove_all below deletes everything within.
        // With O_CLOEXEC the wine processes started here do not inherit the descriptor, which
        // would hold the lock after close().
        const int lock = open((folder.string() + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock < 0) throw std::runtime_error("cannot open the lock of the wine prefix " + folder.string());
        flock(lock, LOCK_EX);
        // The marker is written last, so a folder left half-made by an interrupted run has none
        // and is built afresh.
        if (!fs::exists(ready)) {
            fs::remove_all(folder);
            const std::vector<std::string> environment = wine_environment(folder, "");
            const int booted = run_to_end({"wineboot", "-i"}, environment, 120s);
            // Waits for the wineserver to end, as it writes the registry files that each prefix
            // copies.
            run_to_end({"wineserver", "-w"}, environment, 60s);
            if (booted != 0) {
                close(lock);
                throw std::runtime_error("wineboot -i failed in " + folder.string());
            }
            std::ofstream(ready).put('\n');
        }
        // Closing the only descriptor releases the lock; tests that waited for it then find the
        // marker and skip wineboot.
        close(lock);
        return folder;
    }();
    return made;
}

}  // namespace

WinePrefix::WinePrefix(const std::string& display_name) : display_name_(display_name) {
    const fs::path& from = template_prefix();
    // Beside it, on the same file system, as hard links need.
    std::string pattern = (from.parent_path() / "wine-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the real name.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a wine prefix " + pattern + ": " + std::strerror(errno));
    folder_ = pattern;
    fs::remove(folder_);
    // The system's files linked, not copied (700 MB); the registry, which wineserver rewrites, copied.
    fs::copy(from, folder_, fs::copy_options::recursive | fs::copy_options::create_hard_links |
                                fs::copy_options::copy_symlinks);
    // A linked file is the same file as the template's, and writing into it would change every
    // prefix. Removing the link first leaves the template's file alone, and copy_file would fail
    // on an existing target.
    for (const char* registry : {"system.reg", "user.reg", "userdef.reg"}) {
        fs::remove(folder_ / registry);
        fs::copy_file(from / registry, folder_ / registry);
    }
}

WinePrefix::~WinePrefix() {
    // Ended first, so that no wine process writes into the folder while it is being removed.
    end_every_process();
    std::error_code ignored;
    // The error_code overload reports a failure instead of throwing, which a destructor must not
    // do.
    fs::remove_all(folder_, ignored);
}

std::vector<std::string> WinePrefix::environment() const { return wine_environment(folder_, display_name_); }

// Ends every program running in the prefix, so it belongs before the first one a test starts. The
// result of reg add is checked only after that, so a failure leaves no processes behind either.
void WinePrefix::set_dpi(int dots_per_inch) {
    const int added = run_to_end({"wine", "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                                  "REG_DWORD", "/d", std::to_string(dots_per_inch), "/f"},
                                 environment(), 60s);
    // The DPI is read when the display driver starts: a fresh wineserver for the next program.
    end_every_process();
    if (added != 0) throw std::runtime_error("wine reg add of LogPixels failed");
}

// wineserver finds its server by WINEPREFIX, so other tests' prefixes are untouched.
void WinePrefix::end_every_process() { run_to_end({"wineserver", "-k"}, environment(), 30s); }

std::vector<pid_t> WinePrefix::processes_running(const std::string& program) const {
    std::vector<pid_t> found;
    const std::string ours = "WINEPREFIX=" + folder_.string();
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        const std::string command = read_whole_file(entry.path() / "cmdline");
        if (command.rfind(program, 0) != 0) continue;
        std::string environ_text = read_whole_file(entry.path() / "environ");
        std::replace(environ_text.begin(), environ_text.end(), '\0', '\n');
        // Newlines on both sides make the whole entry match: a prefix ending in "abc" is not found
        // in one ending in "abcd", and the first variable matches as well.
        if (("\n" + environ_text).find("\n" + ours + "\n") == std::string::npos) continue;
        found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// output_ is only the stem of the names, to which ".out" and ".err" are added; the clock's count
// tells the programs of one prefix apart.
WineProgram::WineProgram(const WinePrefix& prefix, const std::vector<std::string>& arguments,
                         const fs::path& folder)
    : output_(prefix.folder() / ("output-" + std::to_string(std::chrono::steady_clock::now()
                                                                .time_since_epoch()
                                                                .count()))) {
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) variables.emplace_back(*variable);
    for (const std::string& extra : prefix.environment()) {
        const std::string name = extra.substr(0, extra.find('=') + 1);
        variables.erase(std::remove_if(variables.begin(), variables.end(),
                                       [&](const std::string& v) { return v.rfind(name, 0) == 0; }),
                        variables.end());
        variables.push_back(extra);
    }
    std::vector<std::string> argv{"wine"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    int pipe_ends[2];
    // O_CLOEXEC closes both original ends in the program, while the duplicate on descriptor 0
    // stays open. If the program kept a write end, it would never see the end of its stdin.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    const std::string out = output_.string() + ".out";
    const std::string err = output_.string() + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Actions run in order, so the output files are opened before the change of folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group with the program's own pid as its id, which lets the destructor
    // signal the group with -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int error = posix_spawnp(&pid_, "wine", &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipe_ends[0]);
    input_ = pipe_ends[1];
    if (error != 0) throw std::runtime_error(std::string("cannot run wine: ") + std::strerror(error));
}

WineProgram::~WineProgram() {
    if (input_ >= 0) close(input_);
    // Once the status is collected the pid may be given to another process, so the group is
    // signalled only before that.
    if (!status_) {
        kill(-pid_, SIGKILL);
        reap(true);
    }
}

// waitpid hands out a status once, so it is kept for later calls. Death by a signal becomes 128
// plus its number, as in a shell: SIGKILL (9) gives 137.
bool WineProgram::reap(bool block) {
    if (status_) return true;
    int status = 0;
    const pid_t got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    if (got != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool WineProgram::running() { return !reap(false); }

std::optional<int> WineProgram::wait_for_exit(std::chrono::milliseconds timeout) {
    // The result of the wait is not needed: status_ stays empty if the time ran out.
    wait_until([&] { return reap(false); }, timeout);
    return status_;
}

void WineProgram::write_line(const std::string& line) {
    const std::string text = line + "\n";
    if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        throw std::runtime_error("cannot write to the wine program's stdin");
}

// A console program's lines under wine end in CR LF.
std::string WineProgram::standard_output() const {
    std::string text = read_whole_file(output_.string() + ".out");
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// Each poll reads the output from its beginning, so a line printed before the call counts, and a
// second call with the same start returns the same line. To wait for a further one, compare
// lines_starting.
std::string WineProgram::wait_for_line(const std::string& start, std::chrono::milliseconds timeout) {
    std::string found;
    wait_until(
        [&] {
            std::istringstream lines(standard_output());
            for (std::string line; std::getline(lines, line);)
                if (line.rfind(start, 0) == 0) {
                    found = line;
                    return true;
                }
            return false;
        },
        timeout);
    return found;
}

int WineProgram::lines_starting(const std::string& start) const {
    std::istringstream lines(standard_output());
    int count = 0;
    for (std::string line; std::getline(lines, line);) count += line.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

double cpu_seconds(pid_t pid) {
    const std::string text = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
    if (text.empty()) return 0;
    // The program name, in parentheses, may itself hold spaces or ')', so fields are counted from
    // the last ')'; adding 2 skips it and the space.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int skipped = 0; skipped < 11; ++skipped) fields >> field;  // state to cmajflt
    long user = 0;
    long system = 0;
    fields >> user >> system;
    // Both times are in clock ticks: 150 user and 50 system at 100 ticks a second give 2.0.
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// /tmp/a becomes Z:\tmp\a; a relative path is first resolved against the tests' current folder.
std::string windows_path(const fs::path& path) {
    std::string text = "Z:" + fs::absolute(path).string();
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

}  // namespace wireglobe::e2e
