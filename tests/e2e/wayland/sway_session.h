#pragma once
// A private headless sway for end-to-end tests (or one nested in another on
// the wayland back end, whose outputs can go), and the saver and tools run
// as its clients, all as the desktop's user in a folder of its own (see
// desktop_user.h). A headless sway has no input devices, so the session
// gives its seat a virtual keyboard and a virtual pointer that last as long
// as it does, as a desktop's own would: a device that comes while a client
// runs reaches it only once it has handled the news, and input sent in
// between is lost. The session's folder holds sway's config and a copy of
// the saver. No Xwayland, so no X display exists. Everything is torn down by
// the destructor, so a failed assertion leaves no compositor behind.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/data_file.h"
#include "tests/e2e/common/desktop_user.h"
#include "tests/e2e/common/screenshot.h"

namespace wireglobe::e2e {

struct SwayOutput {
    int width = 1920;  // device pixels
    int height = 1080;
    double scale = 1;   // 1.5 shows the mode as a logical size two thirds of it
    int transform = 0;  // degrees clockwise: 0, 90, 180, 270
    int refresh = 0;    // Hz; 0 for the compositor's own (60 on the headless back end)
};

class SwaySession;

struct SwaySetup {
    std::string name = "1920x1080";
    std::vector<SwayOutput> outputs{SwayOutput{}};  // side by side, left to right
    // Where set, this sway runs on the wayland back end as a client of the
    // host, each output a window of the host's (kept at the output's size),
    // so that closing that window removes the output, as unplugging a
    // monitor does: headless outputs cannot be removed.
    SwaySession* host = nullptr;
};

class SwaySession {
public:
    explicit SwaySession(const SwaySetup& setup = {});
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    const DesktopUser& user() const { return folder_.user(); }
    const std::filesystem::path& folder() const { return folder_.path(); }
    const std::filesystem::path& runtime_dir() const { return folder_.runtime_dir(); }
    const std::string& display_name() const { return display_name_; }
    // What a client of this compositor gets: WAYLAND_DISPLAY, XDG_RUNTIME_DIR,
    // SWAYSOCK, HOME, PATH and the sanitizers' options, and no DISPLAY.
    std::vector<std::string> client_environment() const;
    // A new folder inside the session's, owned by the desktop's user.
    std::filesystem::path make_user_folder(const std::string& prefix);
    // The copy of the saver the user can run.
    const std::filesystem::path& saver_binary() const { return saver_binary_; }

    // Runs a tool as the user and returns what it printed; throws when it
    // does not end within `timeout`.
    ToolResult run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string swaymsg(const std::vector<std::string>& arguments);
    // grim's binary PPM of one output (HEADLESS-1, ...), or of all.
    Screenshot screenshot(const std::string& output = "");
    // A rectangle of the screen in logical pixels with the cursor drawn in.
    Screenshot screenshot_with_cursor(int x, int y, int width, int height);
    void press_key(const std::string& key = "space");  // wtype -k
    void move_pointer(int dx, int dy);                 // relative, in logical pixels
    void put_pointer(int x, int y);                    // absolute
    void press_button(const std::string& button);      // press and release
    // The seat's virtual keyboard or pointer taken away, as unplugging the
    // last one does, or a new one plugged in; each returns once sway's
    // inputs show the change.
    void unplug_keyboard();
    void plug_keyboard();
    void unplug_pointer();
    void plug_pointer();
    // The tree's views (windows) of a process, or of every process when
    // pid is 0, each as its JSON object text.
    std::vector<std::string> views_of(pid_t pid);

    // Of a sway nested in a host: closes the host's window of the output
    // (WL-1, ...), which removes the output, as unplugging a monitor does.
    void unplug_output(const std::string& output);

    // Ends the compositor at once, as a crash would.
    void kill_compositor();
    // Stops the compositor (SIGSTOP) or lets it go on (SIGCONT). No tool
    // of the session answers while it is stopped.
    void stop_compositor();
    void continue_compositor();
    bool compositor_running() { return compositor_.running(); }
    pid_t compositor_pid() const { return compositor_.pid(); }
    std::string compositor_log() const { return compositor_.standard_error(); }

private:
    void write_config(const SwaySetup& setup);
    void wait_for_sockets();
    void add_input_devices();
    bool seat_has(const std::string& type);  // "keyboard", "pointer"

    // Declared first, so that it goes last, once the processes in it have ended.
    DesktopFolder folder_;
    std::filesystem::path saver_binary_;
    std::string display_name_;
    std::string sway_socket_;
    SwaySession* host_ = nullptr;
    ChildProcess compositor_;
    ChildProcess keyboard_;
    ChildProcess pointer_;
};

// The saver as the session's user would start it: in a folder of its own
// holding data.dat, with the session's environment.
class WaylandSaver {
public:
    explicit WaylandSaver(SwaySession& session);
    const std::filesystem::path& folder() const { return folder_; }
    void write_data_file(const std::vector<CoastlineRecord>& records = sample_coastline());
    void copy_shipped_data_file();
    // Extra "NAME=value" entries replace the session's.
    void start(const std::vector<std::string>& extra_environment = {});
    ChildProcess& process() { return process_; }
    bool running() { return process_.running(); }
    std::optional<ExitStatus> wait_for_exit(std::chrono::milliseconds timeout) {
        return process_.wait_for_exit(timeout);
    }
    std::string standard_error() const { return process_.standard_error(); }

private:
    SwaySession& session_;
    std::filesystem::path folder_;
    ChildProcess process_;
};

// The saver's one-copy lock file for the compositor process `compositor`,
// named after its process id and start time; empty when it is gone.
std::filesystem::path saver_lock_file(const std::filesystem::path& runtime_dir, pid_t compositor);
// Whether some process holds a one-copy lock of the saver in the session's
// runtime folder, whatever it is named after.
bool display_lock_held(const SwaySession& session);
// The saver's lock files in a runtime folder, held or not, named after a
// compositor process (not a compositor's own socket lock): what a saver
// that ended left behind.
std::vector<std::string> saver_lock_files(const std::filesystem::path& runtime_dir);

}  // namespace wireglobe::e2e
