#pragma once
// The Windows saver under wine for the end-to-end tests: a wine prefix of
// each test's own (hard links into one made once for the test build with
// wineboot, the registry copied, never the user's ~/.wine), so that each test
// has its own wineserver and its own settings (the DPI), and the programs it
// runs there, each a ChildProcess: output in files, commands in a file the
// probe reads, status, CPU time. The destructors end every wine process of
// the prefix (wineserver -k) and remove it.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/common/child_process.h"

namespace wireglobe::e2e {

class WinePrefix {
public:
    // On the X display `display_name`.
    explicit WinePrefix(const std::string& display_name);
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // The tests' environment with WINEPREFIX, DISPLAY, WINEDEBUG=-all and wine's dialogs off.
    std::vector<std::string> environment() const;
    // The DPI every program started from now on reads (LogPixels), as a user sets the scale.
    void set_dpi(int dots_per_inch);
    // Every wine process of this prefix ended, and wineserver with them.
    void end_every_process();
    // Unix processes of this prefix running `program` (as wine names it: the
    // Windows command line starts with it).
    std::vector<pid_t> processes_running(const std::string& program) const;

private:
    void start_desktop();

    std::filesystem::path folder_;
    std::string display_name_;
};

// A Windows program run with wine in a prefix: `wine PROGRAM ARGUMENTS...` in
// `folder`, its stdout in a file. {commands} among the arguments becomes the
// Windows path of a file that write_line() appends to (the probe reads it).
class WineProgram {
public:
    WineProgram(const WinePrefix& prefix, const std::vector<std::string>& arguments,
                const std::filesystem::path& folder);

    pid_t pid() const { return process_.pid(); }
    bool running() { return process_.running(); }
    // The exit status once it has ended, nothing if it still runs after `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    void write_line(const std::string& line);
    std::string standard_output() const;
    // The first line of stdout that starts with `start`, waited for up to `timeout`; "" if none came.
    std::string wait_for_line(const std::string& start, std::chrono::milliseconds timeout);
    // The lines starting with `start`, counted.
    int lines_starting(const std::string& start) const;

private:
    std::filesystem::path output_;
    std::filesystem::path commands_;
    ChildProcess process_;
};

// User and system CPU time of a unix process so far, seconds; 0 once it is gone.
double cpu_seconds(pid_t pid);
// Its peak resident size so far (VmHWM), KiB; 0 once it is gone.
long peak_resident_kib_so_far(pid_t pid);

// A path as wine names it for a Windows program (Z: is the root).
std::string windows_path(const std::filesystem::path& path);

}  // namespace wireglobe::e2e
