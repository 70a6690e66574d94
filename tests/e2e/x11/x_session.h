#pragma once
// A private X server for end-to-end tests: a fresh Xvfb (or Xorg with its
// dummy driver) on a free display, one connection to it, and what a test does through that connection — fake
// input with XTest, screenshots, finding and inspecting the saver's window,
// reading the cursor. Everything is torn down by the destructor, so a failed
// assertion leaves no server behind.

#include <X11/Xlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/common/child_process.h"
#include "tests/e2e/common/files.h"
#include "tests/e2e/common/screenshot.h"
#include "tests/e2e/common/waiting.h"
#include "tests/e2e/x11/x_server.h"

namespace wireglobe::e2e {

// A RandR monitor made with XRRSetMonitor, as `xrandr --setmonitor` does.
struct MonitorLayout {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool primary = false;
    bool takes_the_output = false;  // replaces the monitor Xvfb makes for its one output
};

// Xvfb draws one output and fakes other monitors (RandR monitors); Xorg's
// dummy driver has outputs and CRTCs of its own, which wine reads as monitors.
enum class XServerKind { xvfb, xorg_dummy };

struct ScreenSetup {
    std::string name = "1920x1080";  // for test names
    XServerKind server = XServerKind::xvfb;
    int width = 1920;
    int height = 1080;
    int dots_per_inch = 96;  // the server's -dpi
    // Empty: the server's own single monitor. For xorg_dummy, its outputs
    // DUMMY0, DUMMY1, ... in this order, each showing a mode of its size at
    // its place (name and takes_the_output unused); width x height must hold them.
    std::vector<MonitorLayout> monitors;
    // xorg_dummy: outputs after those plugged in but off, as a monitor the
    // desktop is yet to be extended to (the dummy driver calls an output
    // connected once it has shown a mode).
    int spare_outputs = 0;
    // Room to grow: Xvfb starts at this size and is shrunk to width x height
    // before the test, so that set_screen_size() can make it larger again.
    int largest_width = 0;
    int largest_height = 0;
};

// Test names print the setup by its name.
inline void PrintTo(const ScreenSetup& setup, std::ostream* out) { *out << setup.name; }

ScreenSetup single_full_hd_screen();
// 2560x1024: monitor L at +0+0 and the primary monitor R at +1280+0.
ScreenSetup two_monitors_primary_on_the_right();

struct WindowState {
    int x = 0;  // relative to the root
    int y = 0;
    int width = 0;
    int height = 0;
    int border_width = 0;
    bool viewable = false;
};

// A client message sent to the root window, as a window manager gets it.
struct RootMessage {
    std::string type;
    Window window = 0;
    long data[5] = {0, 0, 0, 0, 0};
};

class XSession {
public:
    explicit XSession(const ScreenSetup& setup = single_full_hd_screen());
    ~XSession();
    XSession(const XSession&) = delete;
    XSession& operator=(const XSession&) = delete;

    const std::string& display_name() const { return display_name_; }
    // The server's process, whose own size shows what clients made it hold.
    pid_t server_pid() const { return server_->pid(); }
    Display* display() { return display_; }
    int width() const { return setup_.width; }
    int height() const { return setup_.height; }

    // --- input, through XTest; each call waits until the server has it ---
    void move_pointer(int x, int y);
    void click(unsigned button);
    void key_down(unsigned long keysym);
    void key_up(unsigned long keysym);
    void send_delete_window(Window window);

    // --- reading the screen ---
    Screenshot screenshot();
    // Windows whose WM_NAME is `name`, viewable or not: the root's children
    // and, under a window manager, the clients inside its frames.
    std::vector<Window> windows_named(const std::string& name);
    std::vector<Window> viewable_windows_named(const std::string& name);
    std::optional<WindowState> window_state(Window window);
    // Names of the atoms in an ATOM-typed property (WM_PROTOCOLS, _NET_WM_STATE).
    std::vector<std::string> atom_names(Window window, const std::string& property);
    // A property of 32-bit items as numbers (_MOTIF_WM_HINTS, cardinals).
    std::vector<long> numbers(Window window, const std::string& property);
    // The active RandR monitors, in the server's order.
    std::vector<MonitorLayout> monitors();
    // Whether the cursor the pointer shows now is fully transparent.
    bool cursor_is_invisible();

    // A minimal window manager on this connection: it maps and configures
    // whatever asks — or, given a place, puts every window there instead —
    // and keeps the client messages sent to the root. Its requests are served
    // by serve_window_manager(), called while polling.
    void act_as_window_manager(std::optional<MonitorLayout> place = std::nullopt);
    void serve_window_manager();
    const std::vector<RootMessage>& root_messages() const { return root_messages_; }
    void send_ping(Window window, long timestamp);

    // Replaces the root's RESOURCE_MANAGER property, as xrdb does; a client
    // reads it when it connects.
    void set_resources(const std::string& resources);

    // Ends the server at once, as a crash or a logout would.
    void kill_server();
    void destroy_window(Window window);

    // --- a screen saver host's windows ---
    // A mapped window inside `parent` (the root for a top-level one that no
    // window manager manages), of one colour, as a host makes for its saver:
    // this connection selects its keys and buttons, as a host does, so no
    // other client may select the buttons.
    Window open_child_window(Window parent, int x, int y, int width, int height, Rgb8 background);
    void resize_window(Window window, int width, int height);
    void map_window(Window window);
    void unmap_window(Window window);
    // The screen inside a window, as a crop of the root.
    Screenshot screenshot_of(Window window);

    // --- a desktop around the saver ---
    // A private home for the programs this session starts (HOME,
    // XDG_CONFIG_HOME and XDG_RUNTIME_DIR point into it).
    const std::filesystem::path& home() const { return home_; }
    // Starts a program on this display in its own process group, its output
    // in a log; the destructor ends the whole group before the server.
    // Returns its pid, which names the group too.
    pid_t launch(const std::vector<std::string>& argv, const std::string& log_name);
    std::string program_log(const std::string& log_name) const;
    bool program_running(const std::string& log_name);
    // Whether some client holds the root's SubstructureRedirect, as a window
    // manager does.
    bool window_manager_running();
    // A plain managed window of this connection, white, mapped; with
    // always_on_top it asks for _NET_WM_STATE_ABOVE before mapping.
    Window open_window(const std::string& name, int x, int y, int width, int height, bool always_on_top = false,
                       bool override_redirect = false);
    void focus(Window window);
    // Asks the window manager to activate (raise and focus) a window, as a
    // pager does (_NET_ACTIVE_WINDOW).
    void activate(Window window);
    Window input_focus();
    // Whether another client holds the keyboard (or the pointer): this
    // connection's own grab would fail. A grab this probe gets is let go at once.
    bool keyboard_grabbed_by_another_client();
    bool pointer_grabbed_by_another_client();
    // This connection's own grabs, as a menu or a game holds them.
    bool grab_keyboard_and_pointer();
    void release_keyboard_and_pointer();
    // The root's children that are mapped, bottom to top.
    std::vector<Window> mapped_top_levels_bottom_to_top();
    // Viewable windows anywhere below the root (frames included), with
    // their places on the root.
    std::vector<std::pair<Window, WindowState>> viewable_windows();
    // The root window's parent-of chain: the top-level (root child) holding `window`.
    Window top_level_of(Window window);
    // Changes the screen's size as `xrandr --fb` does.
    void set_screen_size(int width, int height);

private:
    void start_server();
    void connect();
    void set_up_monitors();
    void set_up_dummy_outputs();
    std::filesystem::path xorg_folder();
    std::filesystem::path write_dummy_config(int width, int height);
    void tear_down();

    ScreenSetup setup_;
    std::filesystem::path log_folder_;
    std::unique_ptr<XServer> server_;
    std::string display_name_;
    Display* display_ = nullptr;
    std::vector<RootMessage> root_messages_;
    std::optional<MonitorLayout> window_place_;
    std::filesystem::path home_;
    struct Program {
        std::string log_name;
        std::unique_ptr<ChildProcess> process;
    };
    std::vector<Program> programs_;
};

}  // namespace wireglobe::e2e
