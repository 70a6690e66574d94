#pragma once
// One xdg toplevel per output, titled "Form1" and asked to be full screen on
// its output, so that nothing of the desktop shows on any monitor. The
// compositor's configure gives each its size; a close request on any of them
// is reported. Each is drawn in its output's own device pixels, by the one
// rule of window_density.h, so the compositor never rescales it.

#include <wayland-client.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/wayland/display_connection.h"
#include "platform/wayland/shm_buffers.h"
#include "platform/wayland/window_density.h"

struct xdg_surface;
struct xdg_toplevel;
struct wp_viewport;
struct wp_fractional_scale_v1;

namespace wireglobe::wayland {

struct OutputWindow {
    Output* output = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* shell_surface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wp_viewport* viewport = nullptr;                     // where the compositor offers wp_viewporter
    wp_fractional_scale_v1* fractional_scale = nullptr;  // where it offers that too
    int preferred_scale_120ths = 0;                      // the compositor's preferred scale for it, once it has said
    // The size of the last configure, in the output's logical pixels; 0
    // where the compositor leaves it to the client.
    int width = 0;
    int height = 0;
    bool full_screen = false;  // the last configure says so
    int configure_count = 0;
    // A window without the picture shows this all-black buffer.
    std::unique_ptr<ShmBuffer> black;
    // Repaints left at which the black buffer is damaged again.
    int black_redraws_left = 0;

    // --- for the listeners ---
    int pending_width = 0;
    int pending_height = 0;
    bool pending_full_screen = false;
    std::function<void(OutputWindow&)> configured;
    std::function<void(OutputWindow&)> rescaled;
    std::function<void(OutputWindow&)> entered_output;
    std::function<void()> close_requested;
};

class OutputWindows {
public:
    explicit OutputWindows(DisplayConnection& connection) : connection_(connection) {}
    ~OutputWindows();
    OutputWindows(const OutputWindows&) = delete;
    OutputWindows& operator=(const OutputWindows&) = delete;

    // Called after each configure has been acknowledged, when the
    // compositor's preferred scale for a window changes, when the window
    // comes onto an output, and on a close request.
    std::function<void(OutputWindow&)> on_configure;
    std::function<void(OutputWindow&)> on_rescale;
    std::function<void(OutputWindow&)> on_enter_output;
    std::function<void()> on_close_request;

    // Makes the output's window and commits it without a buffer, which asks
    // the compositor for its first configure; nothing shows until a buffer
    // is attached.
    void open_on(Output& output);
    void close_on(const Output& output);
    OutputWindow* window_of(const wl_surface* surface);
    const std::vector<std::unique_ptr<OutputWindow>>& windows() const { return windows_; }

private:
    DisplayConnection& connection_;
    std::vector<std::unique_ptr<OutputWindow>> windows_;
};

// The window's buffer size and density now, by the rule of window_density.h.
WindowPixels pixels_of(const OutputWindow& window);
// Makes the window's next commit show a buffer of pixels_of(window)'s size
// pixel for pixel on its output.
void fit_buffer(OutputWindow& window);

}  // namespace wireglobe::wayland
