#pragma once
// The built saver run as a user would: in a fresh temporary folder that holds
// its data.dat, with DISPLAY naming the test server and its stdout and stderr
// caught in files. The destructor kills a saver still running and removes
// the folder, so a failed assertion leaves nothing behind.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/data_file.h"
#include "tests/e2e/common/files.h"

namespace wireglobe::e2e {

// How a screen saver host starts the saver: its command line and what it
// puts in the environment ("XSCREENSAVER_WINDOW=0x600008").
struct SaverLaunch {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;   // "NAME=value", over the test's own
    std::vector<int> ignored_signals = {};  // ignored from the start, as a shell's background job has SIGINT
    std::vector<int> blocked_signals = {};  // in the signal mask it starts with
    rlim_t open_files_limit = 0;            // as `ulimit -n` sets it; 0 leaves the test's own
};

class SaverProcess {
public:
    // Makes the folder; the saver is not started yet. It runs the built
    // saver, or `program` (an installed launcher).
    SaverProcess();
    explicit SaverProcess(std::filesystem::path program);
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
    // As another user (another_user.h), in its folder, which that user may
    // read, and writing to output files this process made.
    void start_as_user(const std::string& display_name, const UserIds& user);
    // The saver's process, as a ChildProcess is.
    bool running() { return process_.running(); }
    pid_t pid() const { return process_.pid(); }
    void send_signal(int signal_number) { process_.send_signal(signal_number); }
    std::optional<ExitStatus> wait_for_exit(std::chrono::milliseconds timeout) {
        return process_.wait_for_exit(timeout);
    }
    std::chrono::steady_clock::time_point ended_at() const { return process_.ended_at(); }
    long peak_resident_kib() const { return process_.peak_resident_kib(); }
    uid_t ended_as_uid() const { return process_.ended_as_uid(); }
    void kill_now() { process_.kill_now(); }
    std::string standard_output() const { return process_.standard_output(); }
    std::string standard_error() const { return process_.standard_error(); }

private:
    void spawn(const std::string& display_name, bool bound_by_permissions, const SaverLaunch& launch);

    std::filesystem::path program_;
    std::filesystem::path folder_;
    std::optional<UserIds> user_;
    ChildProcess process_;
};

}  // namespace wireglobe::e2e
