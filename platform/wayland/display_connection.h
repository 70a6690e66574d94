#pragma once
// The connection to the Wayland compositor and what it offers: the globals
// the saver binds (wl_compositor, wl_shm, xdg_wm_base, the first wl_seat;
// wp_viewporter, wp_fractional_scale_manager_v1 and zxdg_output_manager_v1
// where offered) and every wl_output with its mode, scale, and place and
// logical size in the compositor's layout, as they come and go. Any failure
// of the connection ends the process with one line.

#include <wayland-client.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct xdg_wm_base;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace wireglobe::wayland {

class DisplayConnection;

struct Output {
    DisplayConnection* connection = nullptr;
    std::uint32_t global_name = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg_output = nullptr;  // where the compositor offers xdg-output
    int scale = 1;                         // wl_output's whole scale: the next one up at a fractional scale
    int mode_width = 0;                    // device pixels of the current mode
    int mode_height = 0;
    int x = 0;  // position in the compositor's space, as wl_output tells it
    int y = 0;
    // From xdg-output: its place in the layout and its size, in logical pixels.
    bool has_logical_size = false;
    int logical_x = 0;
    int logical_y = 0;
    int logical_width = 0;
    int logical_height = 0;
    bool turned = false;  // a quarter turn: the mode's width is the output's height
    bool ready = false;   // its first "done" has come (and xdg-output's): the values above hold

    // --- for the listeners ---
    bool output_done = false;
    bool xdg_output_done = false;
};

// From now on libwayland's own lines about a failure are kept for the
// saver's one line (fail()), not written to stderr.
void keep_libwayland_lines();

// The output's top-left corner in the layout, in logical pixels: xdg-output's
// place where known (wl_output's is 0,0 on some compositors, wlroots' among them).
int layout_x(const Output& output);
int layout_y(const Output& output);

class DisplayConnection {
public:
    // Takes a connected display, which it disconnects when it goes; binds the
    // globals and learns the outputs (two round trips). Ends the process with
    // one line when the compositor lacks what the saver needs or does not answer.
    DisplayConnection(wl_display* display, std::string name);
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    wl_display* display() const { return display_; }
    const std::string& name() const { return name_; }
    wl_registry* registry() const { return registry_; }
    wl_compositor* compositor() const { return compositor_; }
    wl_shm* shm() const { return shm_; }
    xdg_wm_base* wm_base() const { return wm_base_; }
    // Null where the compositor does not offer them.
    wp_viewporter* viewporter() const { return viewporter_; }
    wp_fractional_scale_manager_v1* fractional_scale_manager() const { return fractional_scale_manager_; }
    // The first seat's global, for the input to bind with its own listener
    // at once (a seat says its capabilities only once, right after binding).
    std::uint32_t seat_global() const { return seat_global_; }
    std::uint32_t seat_version() const { return seat_version_; }

    const std::vector<std::unique_ptr<Output>>& outputs() const { return outputs_; }
    // Counts the changes of the layout: an output gone, one moved in it, or one
    // whose scale, mode or logical size changed, or a window's preferred
    // scale. Each is told before the output's "done", and the compositor may
    // re-report the pointer in between.
    unsigned layout_changes() const { return layout_changes_; }
    // Called when an output added while the saver runs is ready, when one
    // that is ready tells a change (of its mode or scale), and just before
    // an output goes away.
    std::function<void(Output&)> on_output_ready;
    std::function<void(Output&)> on_output_changed;
    std::function<void(Output&)> on_output_removed;

    // Sends what is queued; a full socket is not an error (the rest goes next time).
    void flush();
    // Waits until the compositor has handled everything sent before; ends the
    // process with one line naming its socket when it does not answer within
    // answer_wait_seconds.
    void roundtrip();
    static constexpr int answer_wait_seconds = 10;
    // Ends the process with one line: the compositor, named by its socket, did
    // not do `what` ("answer", "configure the saver's window") within that time.
    [[noreturn]] void fail_unanswered(const std::string& what) const;
    void dispatch_pending();
    // Tells why the connection failed and ends the process with status 1.
    [[noreturn]] void fail() const;

    // --- for the listeners ---
    void add_global(std::uint32_t global_name, const char* interface, std::uint32_t version);
    void remove_global(std::uint32_t global_name);
    void output_done(Output& output);
    void xdg_output_done(Output& output);
    void layout_changed() { ++layout_changes_; }

private:
    void follow_logical_size(Output& output);
    void check_ready(Output& output);

    wl_display* display_;
    std::string name_;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    xdg_wm_base* wm_base_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractional_scale_manager_ = nullptr;
    zxdg_output_manager_v1* xdg_output_manager_ = nullptr;
    std::uint32_t seat_global_ = 0;
    std::uint32_t seat_version_ = 0;
    std::vector<std::unique_ptr<Output>> outputs_;
    unsigned layout_changes_ = 0;
};

}  // namespace wireglobe::wayland
