#pragma once
// The built saver run as a user would: in a fresh temporary folder that holds
// its data.dat, with DISPLAY naming the test server and its stdout and stderr
// caught in files. The destructor kills a saver still running and removes
// the folder, so a failed assertion leaves nothing behind.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace wireglobe::e2e {

// data.dat holds exactly this many "longitude,latitude" records.
inline constexpr int data_file_record_count = 61656;

// One record of data.dat; a break between polylines when it has no point.
struct CoastlineRecord {
    std::optional<double> longitude;
    std::optional<double> latitude;
};
inline CoastlineRecord coastline_point(double longitude, double latitude) { return {longitude, latitude}; }
inline CoastlineRecord coastline_break() { return {}; }

// A few short polylines around the globe, each ended by a break.
std::vector<CoastlineRecord> sample_coastline();

// Writes `records` one per line ("lon,lat", or "NA,NA" for a break) and pads
// with breaks up to the full record count.
void write_data_file(const std::filesystem::path& path, const std::vector<CoastlineRecord>& records);
// The whole of a file, empty where it cannot be read.
std::string read_whole_file(const std::filesystem::path& path);

struct ExitStatus {
    bool exited = false;  // false: ended by a signal
    int code = 0;         // exit status, or the signal number
    std::string describe() const;
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};
inline ExitStatus exited_with(int code) { return {true, code}; }
inline void PrintTo(const ExitStatus& status, std::ostream* out) { *out << status.describe(); }

// How a screen saver host starts the saver: its command line and what it
// puts in the environment ("XSCREENSAVER_WINDOW=0x600008").
struct SaverLaunch {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // "NAME=value", over the test's own
    std::vector<int> ignored_signals = {};  // ignored from the start, as a shell's background job has SIGINT
    std::vector<int> blocked_signals = {};  // in the signal mask it starts with
    rlim_t open_files_limit = 0;  // RLIMIT_NOFILE, as `ulimit -n` sets it; 0 leaves the test's own
};

class SaverProcess {
public:
    SaverProcess();  // makes the folder; the saver is not started yet
    ~SaverProcess();
    SaverProcess(const SaverProcess&) = delete;
    SaverProcess& operator=(const SaverProcess&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    void write_data_file(const std::vector<CoastlineRecord>& records = sample_coastline());

    // Starts the saver with DISPLAY=display_name and no WAYLAND_DISPLAY; throws
    // if it cannot be started.
    void start(const std::string& display_name);
    // As a host starts it, into a window the test made.
    void start(const std::string& display_name, const SaverLaunch& launch);
    // Starts it without the capabilities that let root read any file
    // (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), so that permission bits hold
    // for it even when the tests run as root.
    void start_bound_by_permissions(const std::string& display_name);
    // As another user (the tests running as root), its folder given to that user.
    void start_as_user(const std::string& display_name, uid_t uid, gid_t gid);
    bool running();
    pid_t pid() const { return pid_; }
    void send_signal(int signal_number);
    // The exit status once the saver has ended, or nothing if it still runs
    // after `timeout`.
    std::optional<ExitStatus> wait_for_exit(std::chrono::milliseconds timeout);
    // When wait_for_exit saw it end.
    std::chrono::steady_clock::time_point ended_at() const { return ended_at_; }
    // Its peak resident size in KiB once it has ended (getrusage's ru_maxrss),
    // an upper bound: the kernel counts the size of this process up to the exec.
    long peak_resident_kib() const { return peak_resident_kib_; }
    void kill_now();

    std::string standard_output() const;
    std::string standard_error() const;

private:
    bool reap(bool block);
    void spawn(const std::string& display_name, bool bound_by_permissions, const SaverLaunch& launch);

    std::filesystem::path folder_;
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    std::chrono::steady_clock::time_point ended_at_{};
    long peak_resident_kib_ = 0;
    std::optional<std::pair<uid_t, gid_t>> user_;  // uid and gid
};

}  // namespace wireglobe::e2e
