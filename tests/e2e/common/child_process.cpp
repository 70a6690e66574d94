/*
 * Starts, watches and ends one child process at a time. start prepares strings, pointer arrays and
 * id mappers in the parent, then forks; the child runs become, which ends in execve or _exit, so a
 * failed setup shows as exit status 126 or 127 and not as an exception. reap is the one place that
 * collects the child and fills status_. The other methods read a positive pid_ with an empty
 * status_ as a child not yet collected, whose pid still belongs to it.
 */
#include "tests/e2e/common/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/common/desktop_user.h"
#include "tests/e2e/common/files.h"
#include "tests/e2e/common/user_namespace.h"
#include "tests/e2e/common/waiting.h"

namespace wireglobe::e2e {

std::string ExitStatus::describe() const {
    return exited ? "exit status " + std::to_string(code) : "killed by signal " + std::to_string(code);
}

namespace {

// Its own PATH first, then the tests' (which execvp would search), then the usual folders.
std::string program_path(const ChildLaunch& launch) {
    const std::string& name = launch.argv.at(0);
    if (name.find('/') != std::string::npos) return name;
    std::string path;
    // Each match replaces the one before, so the last PATH entry of the environment counts.
    for (const std::string& variable : launch.environment)
        if (variable.rfind("PATH=", 0) == 0) path = variable.substr(5);
    if (const char* own = std::getenv("PATH")) path += std::string(":") + own;
    path += ":/usr/local/bin:/usr/bin:/bin:/usr/sbin";
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        // A shell takes an empty entry as the current folder; here it is skipped, as is the one
        // before the leading colon when the launch has no PATH.
        if (folder.empty()) continue;
        const std::string candidate = folder + "/" + name;
        // This asks for the tests' own user. A file that only launch.user may not run fails later,
        // at execve.
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;  // the exec fails, and the child ends with status 127
}

// Only calls that are safe in the child of a threaded process, before the exec.
[[noreturn]] void become(const ChildLaunch& launch, const std::optional<IdMappers>& mappers, const char* program,
                         char* const* argv, char* const* envp, const char* output, const char* error,
                         const char* folder) {
    // The namespace comes first, since it maps the ids that setgid and setuid then take. mappers
    // is set only together with launch.user, so reading the user here is valid.
    if (mappers && !enter_user_namespace(*mappers, launch.user->uid, launch.user->gid)) _exit(126);
    // The uid goes last: once it is no longer root, the process may not change its groups.
    if (launch.user && (setgroups(0, nullptr) != 0 || setgid(launch.user->gid) != 0 || setuid(launch.user->uid) != 0))
        _exit(126);
    // Set after the change of user, which clears it.
    if (launch.ends_with_the_tests) prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (launch.own_process_group) setpgid(0, 0);
    const int in_fd = open("/dev/null", O_RDONLY);
    // Opened after the change of user and before chdir: a new file belongs to that user, and a
    // relative path counts from the tests' folder.
    const int out_fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // One shared descriptor means one file offset. Two separate opens of the same path would
    // overwrite each other's output.
    const int err_fd = std::strcmp(output, error) == 0 ? out_fd : open(error, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || dup2(in_fd, STDIN_FILENO) < 0 || dup2(out_fd, STDOUT_FILENO) < 0 ||
        dup2(err_fd, STDERR_FILENO) < 0 || (folder[0] != '\0' && chdir(folder) != 0))
        _exit(127);
    for (const int fd : {in_fd, out_fd, err_fd})
        if (fd > STDERR_FILENO) close(fd);
    if (launch.kept_descriptor >= 0) fcntl(launch.kept_descriptor, F_SETFD, 0);
    // Dropping them from the bounding set takes effect at execve, where root's new capabilities
    // are limited to that set.
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        if (!launch.bound_by_permissions) break;
        // A user other than root may not drop them, but has neither.
        if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0 && errno != EINVAL && geteuid() == 0) {
            const char message[] = "cannot drop CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH\n";
            [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
            _exit(127);
        }
    }
    // execve resets caught signals but keeps ignored ones, so both are set back here.
    // ignored_signals follows, so a launch can still have SIGINT ignored.
    signal(SIGINT, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    for (const int signal_number : launch.ignored_signals) signal(signal_number, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal_number : launch.blocked_signals) sigaddset(&blocked, signal_number);
    // The mask survives execve too. It is replaced, not extended, so nothing the forking thread
    // had blocked is passed on.
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    if (launch.open_files_limit > 0) {
        // Lowering the limit closes nothing by itself, so open descriptors go first,
        // kept_descriptor among them.
        close_range(STDERR_FILENO + 1, ~0U, 0);
        const rlimit files{launch.open_files_limit, launch.open_files_limit};
        if (setrlimit(RLIMIT_NOFILE, &files) != 0) _exit(126);
    }
    execve(program, argv, envp);
    _exit(127);
}

}  // namespace

ChildProcess::~ChildProcess() { kill_now(); }

void ChildProcess::start(const ChildLaunch& launch) {
    // A child that has ended but was not yet reaped still counts as running here; overwriting pid_
    // would leave it uncollected.
    if (pid_ > 0 && !status_) throw std::logic_error("ChildProcess::start: " + launch.argv.at(0) + " still runs");
    // Everything the child needs is made before the fork.
    const std::string program = program_path(launch);
    // execve takes char*, and launch is const, so argv and envp point into these copies, which
    // must stay unchanged until the fork.
    std::vector<std::string> arguments = launch.argv;
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = launch.environment;
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string output = launch.output.string();
    const std::string error = launch.error.string();
    const std::string folder = launch.folder.string();
    std::optional<IdMappers> mappers;
    // Root changes ids directly and needs no mappers. A missing one is reported here, where an
    // exception can still carry the reason.
    if (launch.user && geteuid() != 0) {
        std::string missing;
        mappers = find_id_mappers(missing);
        if (!mappers)
            throw std::runtime_error("cannot start " + program + " as uid " + std::to_string(launch.user->uid) + ": " +
                                     missing);
    }

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("cannot start " + program + ": fork: " + std::strerror(errno));
    if (pid == 0)
        become(launch, mappers, program.c_str(), argv.data(), envp.data(), output.c_str(), error.c_str(),
               folder.c_str());
    // Without the parent's call, a kill right after start could miss a group that does not exist
    // yet. If the child has already reached its exec this call fails, but by then the child has
    // made the group itself.
    if (launch.own_process_group) setpgid(pid, pid);  // either side may get there first
    pid_ = pid;
    leads_group_ = launch.own_process_group;
    status_.reset();
    peak_resident_kib_ = 0;
    output_ = launch.output;
    error_ = launch.error;
}

void ChildProcess::start(const DesktopUser& user, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const std::filesystem::path& folder,
                         const std::string& log_name) {
    ChildLaunch launch;
    launch.argv = argv;
    launch.environment = environment;
    launch.folder = folder;
    launch.output = folder / (log_name + ".out");
    launch.error = folder / (log_name + ".err");
    if (user.switch_to) launch.user = UserIds{user.uid, user.gid};
    launch.own_process_group = true;
    start(launch);
}

bool ChildProcess::reap(bool block) {
    if (status_) return true;
    if (pid_ <= 0) return false;
    siginfo_t ended{};
    // WNOWAIT leaves the child to be collected, so waitid can supply the uid and wait4 the
    // resource usage. While the child runs, WNOHANG returns 0 with si_pid still 0, which the
    // comparison with pid_ catches.
    if (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0 ||
        ended.si_pid != pid_)
        return false;
    ended_as_uid_ = ended.si_uid;
    int raw = 0;
    rusage usage{};
    const pid_t got = wait4(pid_, &raw, block ? 0 : WNOHANG, &usage);
    if (got != pid_) return false;
    // This is when the end was noticed; under wait_for_exit's polling, about a millisecond late.
    ended_at_ = std::chrono::steady_clock::now();
    peak_resident_kib_ = usage.ru_maxrss;
    status_ = WIFEXITED(raw) ? ExitStatus{true, WEXITSTATUS(raw)} : ExitStatus{false, WTERMSIG(raw)};
    return true;
}

bool ChildProcess::running() { return pid_ > 0 && !reap(false); }

std::optional<ExitStatus> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) throw std::logic_error("ChildProcess::wait_for_exit: never started");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The child is checked before the clock, so a timeout of 0 still reports one that has ended.
    while (!reap(false)) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return status_;
}

void ChildProcess::send_signal(int signal_number) {
    if (pid_ <= 0 || status_) throw std::logic_error("ChildProcess::send_signal: not running");
    kill(pid_, signal_number);
}

void ChildProcess::kill_now() {
    if (pid_ <= 0 || status_) return;
    if (leads_group_) kill(-pid_, SIGKILL);  // with whatever it started
    kill(pid_, SIGKILL);
    // Blocking is fine here, as SIGKILL cannot be caught or ignored.
    reap(true);
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return;
    // For a child already reaped, only the group's leftovers remain to be killed.
    if (!status_) {
        kill(leads_group_ ? -pid_ : pid_, SIGTERM);
        if (!wait_for_exit(grace)) kill_now();
    }
    // What the group's leader left behind (a D-Bus daemon, say).
    if (leads_group_) kill(-pid_, SIGKILL);
}

std::string ChildProcess::standard_output() const { return read_whole_file(output_); }
std::string ChildProcess::standard_error() const { return read_whole_file(error_); }

}  // namespace wireglobe::e2e
