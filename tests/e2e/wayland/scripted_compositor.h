#pragma once
// A Wayland compositor of our own, on a thread of the test, for what the real
// ones never do on cue: a window never configured, or configured late, an
// output that changes its mode and scale with its logical size the same, a
// preferred scale that changes under a window that is not full screen, a
// nonsense preferred scale, a second output whose window gets a scale change
// before its first configure, a key before the window has a size, and a
// compositor that reads its socket in fits (the saver's sends then meet a full
// socket). It offers wl_compositor, wl_shm (libwayland's own), xdg_wm_base,
// its outputs with xdg-output, and where asked wp_viewporter,
// wp_fractional_scale_manager_v1 and a seat with a keyboard; it records
// every commit of a buffer, and refuses a buffer committed before its
// window's first configure as every compositor must (xdg_surface error
// unconfigured_buffer). Everything it does runs on its own thread; act()
// hands it a step to run there.

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct wl_display;
struct wl_client;

namespace wireglobe::e2e {

struct ScriptedOptions {
    int mode_width = 1920;
    int mode_height = 1080;
    int scale = 1;
    bool viewporter = false;
    bool fractional_scale = false;
    int preferred_scale_120ths = 0;  // sent to each window's fractional scale object, where offered
    bool keyboard = false;
    bool pointer = false;
    bool configures = true;   // each window configured as soon as it asks (else only by act())
    bool full_screen = true;  // the configure's state: full screen, else maximised
    int window_width = 0;     // the configure's size; 0 for the output's logical size
    int window_height = 0;
};

// What the saver committed with a buffer attached.
struct ScriptedCommit {
    int window = 0;  // the order its toplevel was made in, from 0
    int buffer_width = 0;
    int buffer_height = 0;
    int buffer_scale = 1;
    int viewport_width = -1;  // the destination, -1 where unset
    int viewport_height = -1;
    int damage_left = 0, damage_top = 0, damage_right = 0, damage_bottom = 0;  // the union, buffer pixels
};

class ScriptedCompositor {
public:
    // Listens at `runtime_dir`/`socket_name`.
    ScriptedCompositor(const std::filesystem::path& runtime_dir, const std::string& socket_name,
                       ScriptedOptions options);
    ~ScriptedCompositor();
    ScriptedCompositor(const ScriptedCompositor&) = delete;
    ScriptedCompositor& operator=(const ScriptedCompositor&) = delete;

    // One end of a new socket pair, a client of this compositor, for
    // WAYLAND_SOCKET (close-on-exec: the child that is to keep it says so);
    // the saver's end sends into a socket buffer of `send_buffer_bytes`
    // where that is above 0. The caller closes it once the child has it.
    int socket_pair_client(int send_buffer_bytes = 0);

    // Runs `step` on the compositor's thread and returns once it has run.
    void act(const std::function<void(ScriptedCompositor&)>& step);

    // --- steps, for act() ---
    // Output `output`'s (from 0) mode and scale, and its logical size, told
    // again, each with its "done"; no configure follows.
    void change_output(int output, int mode_width, int mode_height, int scale, int logical_width, int logical_height);
    void add_output(int mode_width, int mode_height, int scale);
    // Configures window `window` (from 0) at the size and state given.
    void configure(int window, int width, int height, bool full_screen);
    void send_preferred_scale(int window, int scale_120ths);
    void press_key();
    // The pointer over window `window` (from 0) at (x, y) logical pixels,
    // moved there, and gone from it.
    void pointer_enter(int window, double x, double y);
    void pointer_motion(double x, double y);
    void pointer_leave(int window);
    // Stops reading the client's requests for `milliseconds` after sending
    // `pings` xdg_wm_base pings, `bursts` times over, reading in between.
    void ping_without_reading(int pings, int bursts, int milliseconds);
    // From now on a new window waits for configure() (or is configured as
    // soon as it asks).
    void set_configures(bool configures);

    // --- what it saw, from any thread ---
    std::vector<ScriptedCommit> commits();
    std::vector<std::string> violations();
    int windows();
    int pongs();

    // --- for the protocol's handlers, on its thread ---
    struct State;
    State& state() { return *state_; }

private:
    void run();

    std::unique_ptr<State> state_;
    wl_display* display_ = nullptr;
    int wake_[2] = {-1, -1};
    std::mutex steps_mutex_;
    std::vector<std::function<void(ScriptedCompositor&)>> steps_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace wireglobe::e2e
