#pragma once
// A child process of the tests: the saver, an X server, a compositor, a
// window manager, a tool. Started from a fork in the one way every test
// needs (its output in files, a folder, a user, signals, a process group),
// reaped once; the destructor kills one still running, with what it started
// when it leads a group, so a failed assertion leaves nothing behind.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace wireglobe::e2e {

struct DesktopUser;

struct ExitStatus {
    bool exited = false;  // false: ended by a signal
    int code = 0;         // exit status, or the signal number
    std::string describe() const;
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
inline ExitStatus exited_with(int code) { return {true, code}; }
inline void PrintTo(const ExitStatus& status, std::ostream* out) { *out << status.describe(); }

// Who a child runs as, when not as the tests' own user: root switches to
// it; any other user enters a user namespace that maps it (user_namespace.h).
struct UserIds {
    uid_t uid = 0;
    gid_t gid = 0;
};

// Everything about how a child starts.
struct ChildLaunch {
    // argv[0] without a slash is looked up in the PATH of `environment`,
    // then in the tests' own, then in /usr/local/bin, /usr/bin, /bin, /usr/sbin.
    std::vector<std::string> argv;
    std::vector<std::string> environment;  // all of it, "NAME=value"
    std::filesystem::path folder;          // where it runs; empty: where the tests run
    // Its stdout and stderr; the same path twice makes one log of both.
    std::filesystem::path output = "/dev/null";
    std::filesystem::path error = "/dev/null";
    std::optional<UserIds> user;
    // A group of its own, so that what it starts ends with it.
    bool own_process_group = false;
    // Killed when the tests end, even on a timeout (PR_SET_PDEATHSIG).
    bool ends_with_the_tests = true;
    // Without the capabilities that let root read any file (CAP_DAC_OVERRIDE,
    // CAP_DAC_READ_SEARCH), so that permission bits hold for it as root.
    bool bound_by_permissions = false;
    std::vector<int> ignored_signals = {};  // ignored from the start, as a shell's background job has SIGINT
    std::vector<int> blocked_signals = {};  // in the signal mask it starts with
    int kept_descriptor = -1;               // one descriptor of the tests it keeps across the exec
    // RLIMIT_NOFILE as `ulimit -n` sets it, with no descriptor beyond stdin,
    // stdout and stderr, as a shell hands them over; 0 leaves the tests' own.
    rlim_t open_files_limit = 0;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Throws if it cannot be started. One that has ended may be started again.
    void start(const ChildLaunch& launch);
    // As the desktop's user, in `folder`, which must belong to that user;
    // stdout and stderr go to LOG_NAME.out and LOG_NAME.err there.
    void start(const DesktopUser& user, const std::vector<std::string>& argv,
               const std::vector<std::string>& environment, const std::filesystem::path& folder,
               const std::string& log_name);
    bool running();
    pid_t pid() const { return pid_; }
    void send_signal(int signal_number);
    // The exit status once it has ended, or nothing if it still runs after `timeout`.
    std::optional<ExitStatus> wait_for_exit(std::chrono::milliseconds timeout);
    // When wait_for_exit (or running) saw it end.
    std::chrono::steady_clock::time_point ended_at() const { return ended_at_; }
    // Its peak resident size in KiB once it has ended (getrusage's ru_maxrss),
    // an upper bound: the kernel counts the size of the tests up to the exec.
    long peak_resident_kib() const { return peak_resident_kib_; }
    // The real user id it ended as, as this process sees it (waitid's si_uid).
    uid_t ended_as_uid() const { return ended_as_uid_; }
    // SIGKILL, to its group too when it leads one.
    void kill_now();
    // SIGTERM, then SIGKILL after `grace`; a group's leftovers are killed either way.
    void stop(std::chrono::milliseconds grace);

    std::string standard_output() const;
    std::string standard_error() const;

private:
    bool reap(bool block);

    pid_t pid_ = -1;
    bool leads_group_ = false;
    std::optional<ExitStatus> status_;
    std::chrono::steady_clock::time_point ended_at_{};
    long peak_resident_kib_ = 0;
    uid_t ended_as_uid_ = 0;
    std::filesystem::path output_;
    std::filesystem::path error_;
};

}  // namespace wireglobe::e2e
