#include "platform/wayland/output_windows.h"

#include <algorithm>

#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace wireglobe::wayland {

namespace {

void on_toplevel_configure(void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
    auto* window = static_cast<OutputWindow*>(data);
    window->pending_width = std::max(0, width);
    window->pending_height = std::max(0, height);
    window->pending_full_screen = false;
    const auto* state = static_cast<const std::uint32_t*>(states->data);
    for (std::size_t i = 0; i < states->size / sizeof *state; ++i)
        if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) window->pending_full_screen = true;
}
void on_toplevel_close(void* data, xdg_toplevel*) { static_cast<OutputWindow*>(data)->close_requested(); }
// Sent only to clients that bind xdg_wm_base version 4 or 5.
void on_configure_bounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void on_wm_capabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener toplevel_listener{on_toplevel_configure, on_toplevel_close, on_configure_bounds,
                                              on_wm_capabilities};

void on_surface_configure(void* data, xdg_surface* shell_surface, std::uint32_t serial) {
    auto* window = static_cast<OutputWindow*>(data);
    xdg_surface_ack_configure(shell_surface, serial);
    window->width = window->pending_width;
    window->height = window->pending_height;
    window->full_screen = window->pending_full_screen;
    ++window->configure_count;
    window->configured(*window);
}
const xdg_surface_listener surface_listener{on_surface_configure};

void on_enter(void* data, wl_surface*, wl_output*) {
    auto* window = static_cast<OutputWindow*>(data);
    window->entered_output(*window);
}
void on_leave(void*, wl_surface*, wl_output*) {}
const wl_surface_listener output_listener{on_enter, on_leave};

// The compositor says it also when the output's scale changes, with no configure.
void on_preferred_scale(void* data, wp_fractional_scale_v1*, std::uint32_t scale) {
    auto* window = static_cast<OutputWindow*>(data);
    if (window->preferred_scale_120ths == static_cast<int>(scale)) return;
    window->output->connection->layout_changed();
    window->preferred_scale_120ths = static_cast<int>(scale);
    window->rescaled(*window);
}
const wp_fractional_scale_v1_listener fractional_scale_listener{on_preferred_scale};

}  // namespace

OutputWindows::~OutputWindows() {
    while (!windows_.empty()) close_on(*windows_.back()->output);
}

void OutputWindows::open_on(Output& output) {
    auto window = std::make_unique<OutputWindow>();
    window->output = &output;
    window->configured = [this](OutputWindow& configured) {
        if (on_configure) on_configure(configured);
    };
    window->rescaled = [this](OutputWindow& rescaled) {
        if (on_rescale) on_rescale(rescaled);
    };
    window->entered_output = [this](OutputWindow& entered) {
        if (on_enter_output) on_enter_output(entered);
    };
    window->close_requested = [this] {
        if (on_close_request) on_close_request();
    };
    window->surface = wl_compositor_create_surface(connection_.compositor());
    wl_surface_add_listener(window->surface, &output_listener, window.get());
    if (connection_.viewporter() != nullptr) {
        window->viewport = wp_viewporter_get_viewport(connection_.viewporter(), window->surface);
        if (connection_.fractional_scale_manager() != nullptr) {
            window->fractional_scale = wp_fractional_scale_manager_v1_get_fractional_scale(
                connection_.fractional_scale_manager(), window->surface);
            wp_fractional_scale_v1_add_listener(window->fractional_scale, &fractional_scale_listener, window.get());
        }
    }
    window->shell_surface = xdg_wm_base_get_xdg_surface(connection_.wm_base(), window->surface);
    xdg_surface_add_listener(window->shell_surface, &surface_listener, window.get());
    window->toplevel = xdg_surface_get_toplevel(window->shell_surface);
    xdg_toplevel_add_listener(window->toplevel, &toplevel_listener, window.get());
    xdg_toplevel_set_title(window->toplevel, "Form1");
    xdg_toplevel_set_app_id(window->toplevel, "wireglobe");
    xdg_toplevel_set_fullscreen(window->toplevel, output.output);
    wl_surface_commit(window->surface);
    windows_.push_back(std::move(window));
}

void OutputWindows::close_on(const Output& output) {
    const auto found =
        std::find_if(windows_.begin(), windows_.end(), [&](const auto& window) { return window->output == &output; });
    if (found == windows_.end()) return;
    OutputWindow& window = **found;
    xdg_toplevel_destroy(window.toplevel);
    xdg_surface_destroy(window.shell_surface);
    if (window.fractional_scale != nullptr) wp_fractional_scale_v1_destroy(window.fractional_scale);
    if (window.viewport != nullptr) wp_viewport_destroy(window.viewport);
    wl_surface_destroy(window.surface);
    windows_.erase(found);
}

OutputWindow* OutputWindows::window_of(const wl_surface* surface) {
    for (const auto& window : windows_)
        if (window->surface == surface) return window.get();
    return nullptr;
}

WindowPixels pixels_of(const OutputWindow& window) {
    const Output& output = *window.output;
    WindowFacts facts;
    facts.preferred_scale_120ths = window.fractional_scale != nullptr ? window.preferred_scale_120ths : 0;
    facts.output_width = output.turned ? output.mode_height : output.mode_width;
    facts.output_height = output.turned ? output.mode_width : output.mode_height;
    facts.whole_scale = output.scale;
    facts.window_width = window.width;
    facts.window_height = window.height;
    facts.full_screen = window.full_screen;
    facts.viewport = window.viewport != nullptr;
    return window_pixels(facts);
}

// At a whole density the buffer scale says it, and the compositor can show
// the buffer as it is (sway scans it out); only a fractional one needs the
// viewport.
void fit_buffer(OutputWindow& window) {
    const WindowPixels pixels = pixels_of(window);
    wl_surface_set_buffer_scale(window.surface, pixels.buffer_scale);
    if (window.viewport == nullptr) return;
    if (pixels.viewport_width > 0)
        wp_viewport_set_destination(window.viewport, pixels.viewport_width, pixels.viewport_height);
    else
        wp_viewport_set_destination(window.viewport, -1, -1);
}

}  // namespace wireglobe::wayland
