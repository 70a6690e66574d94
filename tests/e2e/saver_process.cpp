#include "tests/e2e/saver_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace wireglobe::e2e {

std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<CoastlineRecord> sample_coastline() {
    std::vector<CoastlineRecord> records;
    // Three arcs: along the equator, across the northern mid-latitudes and
    // down a meridian, so some part always faces the viewer.
    for (int i = 0; i <= 40; ++i) records.push_back(coastline_point(-100.0 + 5.0 * i, 0.0));
    records.push_back(coastline_break());
    for (int i = 0; i <= 40; ++i) records.push_back(coastline_point(-180.0 + 9.0 * i, 45.0 + 10.0 * std::sin(i * 0.5)));
    records.push_back(coastline_break());
    for (int i = 0; i <= 30; ++i) records.push_back(coastline_point(30.0, -75.0 + 5.0 * i));
    records.push_back(coastline_break());
    return records;
}

void write_data_file(const std::filesystem::path& path, const std::vector<CoastlineRecord>& records) {
    if (records.size() > static_cast<std::size_t>(data_file_record_count))
        throw std::invalid_argument("write_data_file: " + std::to_string(records.size()) +
                                    " records do not fit in data.dat's " + std::to_string(data_file_record_count));
    std::string text;
    text.reserve(static_cast<std::size_t>(data_file_record_count) * 20);
    char line[80];
    for (int n = 0; n < data_file_record_count; ++n) {
        const std::size_t i = static_cast<std::size_t>(n);
        if (i < records.size() && records[i].longitude && records[i].latitude) {
            std::snprintf(line, sizeof line, "%.6f,%.6f\n", *records[i].longitude, *records[i].latitude);
            text += line;
        } else {
            text += "NA,NA\n";
        }
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ExitStatus::describe() const {
    return exited ? "exit status " + std::to_string(code) : "killed by signal " + std::to_string(code);
}

SaverProcess::SaverProcess() {
    std::string pattern = (std::filesystem::temp_directory_path() / "wireglobe-run-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder " + pattern + ": " + std::strerror(errno));
    folder_ = pattern;
}

SaverProcess::~SaverProcess() {
    kill_now();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void SaverProcess::write_data_file(const std::vector<CoastlineRecord>& records) {
    e2e::write_data_file(folder_ / "data.dat", records);
}

void SaverProcess::start(const std::string& display_name) { spawn(display_name, false, {}); }

void SaverProcess::start(const std::string& display_name, const SaverLaunch& launch) {
    spawn(display_name, false, launch);
}

void SaverProcess::start_bound_by_permissions(const std::string& display_name) { spawn(display_name, true, {}); }

void SaverProcess::start_as_user(const std::string& display_name, uid_t uid, gid_t gid) {
    // The build folder may be private to the user running the tests (a clone
    // in a mode-0700 folder): the other user runs a copy in its own folder.
    std::filesystem::copy_file(WIREGLOBE_BINARY, folder_ / "wireglobe");
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
        if (lchown(entry.path().c_str(), uid, gid) != 0)
            throw std::runtime_error("cannot give " + entry.path().string() + " to the user " + std::to_string(uid));
    if (lchown(folder_.c_str(), uid, gid) != 0)
        throw std::runtime_error("cannot give " + folder_.string() + " to the user " + std::to_string(uid));
    user_ = {uid, gid};
    spawn(display_name, false, {});
}

void SaverProcess::spawn(const std::string& display_name, bool bound_by_permissions, const SaverLaunch& launch) {
    if (pid_ > 0) throw std::logic_error("SaverProcess::start: the saver was already started");

    // A Wayland compositor of the session running the tests would take the
    // saver away from the test's X server; a host's window of the session
    // would be drawn into. What the launch sets replaces the test's own.
    std::vector<std::string> left_out{"DISPLAY", "WAYLAND_DISPLAY", "XSCREENSAVER_WINDOW"};
    for (const std::string& variable : launch.environment) left_out.push_back(variable.substr(0, variable.find('=')));
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        if (std::find(left_out.begin(), left_out.end(), entry.substr(0, entry.find('='))) == left_out.end())
            environment.push_back(entry);
    }
    environment.push_back("DISPLAY=" + display_name);
    environment.insert(environment.end(), launch.environment.begin(), launch.environment.end());
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::string program = user_ ? (folder_ / "wireglobe").string() : std::string(WIREGLOBE_BINARY);
    std::vector<std::string> arguments = launch.arguments;
    std::vector<char*> argv_list{program.data()};
    for (std::string& argument : arguments) argv_list.push_back(argument.data());
    argv_list.push_back(nullptr);
    char** argv = argv_list.data();
    const std::string out_path = (folder_ / "stdout.txt").string();
    const std::string err_path = (folder_ / "stderr.txt").string();

    if (bound_by_permissions || user_ || launch.open_files_limit > 0) {
        // posix_spawn can neither drop capabilities nor change the user:
        // fork, and in the child only calls that are safe between fork and
        // exec. Out of the bounding set, the exec cannot give them back, not
        // even to root.
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (pid == 0) {
            if (user_ && (setgroups(0, nullptr) != 0 || setgid(user_->second) != 0 || setuid(user_->first) != 0))
                _exit(126);
            const int in = open("/dev/null", O_RDONLY);
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || out < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0 ||
                dup2(err, STDERR_FILENO) < 0 || chdir(folder_.c_str()) != 0)
                _exit(127);
            for (const int fd : {in, out, err})
                if (fd > STDERR_FILENO) close(fd);
            for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
                if (!bound_by_permissions) break;
                // A user other than root may not drop them, but has neither.
                if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EINVAL && geteuid() == 0) {
                    const char message[] = "cannot drop CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH\n";
                    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
                    _exit(127);
                }
            }
            // A user's shell hands over no more than these three: whatever the
            // test runner left open must not count against a limit.
            close_range(STDERR_FILENO + 1, ~0U, 0);
            const rlimit files{launch.open_files_limit, launch.open_files_limit};
            if (launch.open_files_limit > 0 && setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(126);
            execve(program.c_str(), argv, envp.data());
            _exit(127);
        }
        pid_ = pid;
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // An ignored signal stays ignored across the exec: ignored here for the spawn.
    std::vector<struct sigaction> dispositions(launch.ignored_signals.size());
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    for (std::size_t i = 0; i < launch.ignored_signals.size(); ++i)
        sigaction(launch.ignored_signals[i], &ignore, &dispositions[i]);
    pid_t pid = -1;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (!launch.blocked_signals.empty()) {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal_number : launch.blocked_signals) sigaddset(&blocked, signal_number);
        posix_spawnattr_setsigmask(&attributes, &blocked);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    }
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    for (std::size_t i = 0; i < launch.ignored_signals.size(); ++i)
        sigaction(launch.ignored_signals[i], &dispositions[i], nullptr);
    if (error != 0) throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    pid_ = pid;
}

bool SaverProcess::reap(bool block) {
    if (status_) return true;
    if (pid_ <= 0) return false;
    int raw = 0;
    rusage usage{};
    const pid_t got = wait4(pid_, &raw, block ? 0 : WNOHANG, &usage);
    if (got != pid_) return false;
    ended_at_ = std::chrono::steady_clock::now();
    peak_resident_kib_ = usage.ru_maxrss;
    status_ = WIFEXITED(raw) ? ExitStatus{true, WEXITSTATUS(raw)} : ExitStatus{false, WTERMSIG(raw)};
    return true;
}

bool SaverProcess::running() { return pid_ > 0 && !reap(false); }

std::optional<ExitStatus> SaverProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) throw std::logic_error("SaverProcess::wait_for_exit: the saver was never started");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status_;
}

void SaverProcess::send_signal(int signal_number) {
    if (pid_ <= 0 || status_) throw std::logic_error("SaverProcess::send_signal: the saver does not run");
    kill(pid_, signal_number);
}

void SaverProcess::kill_now() {
    if (pid_ <= 0 || status_) return;
    kill(pid_, SIGKILL);
    reap(true);
}

std::string SaverProcess::standard_output() const { return read_whole_file(folder_ / "stdout.txt"); }
std::string SaverProcess::standard_error() const { return read_whole_file(folder_ / "stderr.txt"); }

}  // namespace wireglobe::e2e
