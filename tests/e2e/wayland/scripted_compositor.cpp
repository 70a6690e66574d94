/*
 * Runs a small Wayland server inside the test process, on a thread of its own, so that a test can
 * decide what its client is told and when. Requests of the client arrive in the handler tables,
 * which keep their results in the objects of State and record each commit of a buffer. The
 * protocol objects belong to the server's thread: once it runs, a test sends events by passing a
 * step to act(), which that thread carries out. Commits, violations and pongs are kept under a
 * mutex and can be read from outside at any time.
 */
#include "tests/e2e/wayland/scripted_compositor.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "fractional-scale-v1-server-protocol.h"
#include "viewporter-server-protocol.h"
#include "xdg-output-unstable-v1-server-protocol.h"
#include "xdg-shell-server-protocol.h"

namespace wireglobe::e2e {

namespace {

struct Window;

// What the client has told about one wl_surface. The struct outlives its resource, because State
// keeps it to the end, so the pointers to it from windows and viewports stay valid.
struct Surface {
    ScriptedCompositor::State* state = nullptr;
    wl_resource* resource = nullptr;
    Window* window = nullptr;
    // Stays set after a commit; buffer_attached says whether it was attached anew.
    wl_resource* pending_buffer = nullptr;
    bool buffer_attached = false;  // since the last commit
    int pending_scale = 1;
    // -1 while no destination has been set; recorded as it is with each commit.
    int viewport_width = -1;
    int viewport_height = -1;
    // Tells an empty box from one whose corners happen to be 0.
    bool damaged = false;
    // One box around all the damage since the last recorded commit, in buffer pixels; right and
    // bottom are exclusive.
    int damage_left = 0, damage_top = 0, damage_right = 0, damage_bottom = 0;
    wl_resource* shown_buffer = nullptr;
    wl_listener shown_buffer_gone{};  // the saver may destroy it while shown
};

// One xdg_surface with its toplevel. Surface and Window point at each other, and whichever
// resource dies first clears both directions.
struct Window {
    ScriptedCompositor::State* state = nullptr;
    // The place in State::windows, in the order of creation; tests name windows by it.
    int index = 0;
    Surface* surface = nullptr;
    wl_resource* shell_surface = nullptr;
    wl_resource* toplevel = nullptr;
    bool configure_sent = false;
    // Set by any ack_configure; until then a buffer on this window is a violation.
    bool acked = false;
};

// One output as announced, with every resource clients have bound to it, so that a later change
// reaches them all. The logical size is kept apart from mode and scale because change_output may
// set one that does not follow from them.
struct OutputGlobal {
    int mode_width = 0, mode_height = 0, scale = 1, logical_width = 0, logical_height = 0;
    wl_global* global = nullptr;
    std::vector<wl_resource*> outputs;
    std::vector<wl_resource*> xdg_outputs;
};

struct Viewport {
    Surface* surface = nullptr;
};

}  // namespace

// Everything outside the mutex is touched by the server's thread alone once it runs. It must
// outlive the display, since the destroy handlers of the resources still reach into it.
struct ScriptedCompositor::State {
    ScriptedOptions options;
    wl_display* display = nullptr;
    // Held by pointer, because libwayland keeps the raw address of each as the data of its global
    // and the vector may move its elements when it grows.
    std::vector<std::unique_ptr<OutputGlobal>> outputs;
    std::vector<std::unique_ptr<Surface>> surfaces;
    // Never shrinks: a closed window keeps its index, so later ones are not renumbered.
    std::vector<std::unique_ptr<Window>> windows;
    std::vector<std::unique_ptr<Viewport>> viewports;
    // Pairs rather than a field of Surface, so that either end can be looked up when its resource
    // goes away.
    std::vector<std::pair<Surface*, wl_resource*>> fractional_scales;
    // Asked for and not yet answered; emptied by answer_frames.
    std::vector<wl_resource*> frame_callbacks;
    std::vector<wl_resource*> wm_bases;
    std::vector<wl_resource*> keyboards;
    std::vector<wl_resource*> pointers;
    // Used up by one with every event that carries a serial.
    std::uint32_t serial = 1;
    // What the tests read, under the mutex.
    std::mutex mutex;
    std::vector<ScriptedCommit> commits;
    std::vector<std::string> violations;
    int pongs = 0;
};

namespace {

using State = ScriptedCompositor::State;

// Serves as the destroy or release entry in the tables below. Destroying the resource runs its
// forget_ handler, where one was set.
void destroy_resource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// The cast is unchecked: T must be the type handed to wl_resource_set_implementation for that kind
// of resource. That is Surface for a wl_surface, Window for xdg_surface and xdg_toplevel, and
// State for the globals other than outputs.
template <typename T>
T& object_of(wl_resource* resource) {
    return *static_cast<T*>(wl_resource_get_user_data(resource));
}

// --- outputs and their logical sizes ---

void send_output_values(OutputGlobal& output, wl_resource* resource) {
    // The refresh rate is in millihertz, so 60000 is 60 Hz.
    wl_output_send_mode(resource, WL_OUTPUT_MODE_CURRENT | WL_OUTPUT_MODE_PREFERRED, output.mode_width,
                        output.mode_height, 60000);
    // Version 1 of wl_output has no scale event, and a client must not get events newer than the
    // version it bound.
    if (wl_resource_get_version(resource) >= WL_OUTPUT_SCALE_SINCE_VERSION)
        wl_output_send_scale(resource, output.scale);
}

// Every output is placed at 0,0, so several of them overlap in the logical space.
void send_logical_size(OutputGlobal& output, wl_resource* xdg_output) {
    zxdg_output_v1_send_logical_position(xdg_output, 0, 0);
    zxdg_output_v1_send_logical_size(xdg_output, output.logical_width, output.logical_height);
    zxdg_output_v1_send_done(xdg_output);
}

// Closes a group of output events, so that the client applies them together; like the scale, it is
// missing from version 1.
void send_output_done(wl_resource* resource) {
    if (wl_resource_get_version(resource) >= WL_OUTPUT_DONE_SINCE_VERSION) wl_output_send_done(resource);
}

const struct wl_output_interface output_implementation = {destroy_resource};

// Runs when the client releases the output and also when it disconnects. Without it change_output
// would send to a resource that no longer exists.
void forget_output(wl_resource* resource) { std::erase(object_of<OutputGlobal>(resource).outputs, resource); }

// Called by libwayland for each bind. The current values go out at once, with done last, so a
// client knows the output after one round trip.
void bind_output(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    auto* output = static_cast<OutputGlobal*>(data);
    wl_resource* resource = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &output_implementation, output, forget_output);
    output->outputs.push_back(resource);
    wl_output_send_geometry(resource, 0, 0, 510, 290, WL_OUTPUT_SUBPIXEL_UNKNOWN, "scripted", "output",
                            WL_OUTPUT_TRANSFORM_NORMAL);
    send_output_values(*output, resource);
    send_output_done(resource);
}

const struct zxdg_output_v1_interface xdg_output_implementation = {destroy_resource};

void forget_xdg_output(wl_resource* resource) { std::erase(object_of<OutputGlobal>(resource).xdg_outputs, resource); }

// The new object shares the OutputGlobal of the wl_output it was asked for, which is how one
// change later reaches both kinds.
void get_xdg_output(wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource* output_resource) {
    auto& output = object_of<OutputGlobal>(output_resource);
    wl_resource* resource = wl_resource_create(client, &zxdg_output_v1_interface, wl_resource_get_version(manager), id);
    wl_resource_set_implementation(resource, &xdg_output_implementation, &output, forget_xdg_output);
    output.xdg_outputs.push_back(resource);
    send_logical_size(output, resource);
}
const struct zxdg_output_manager_v1_interface xdg_output_manager_implementation = {destroy_resource, get_xdg_output};

void bind_xdg_output_manager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource =
        wl_resource_create(client, &zxdg_output_manager_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &xdg_output_manager_implementation, data, nullptr);
}

// --- windows ---

void send_configure(Window& window, int width, int height, bool full_screen) {
    // Sends one state for the size, full screen or maximized, and always activated as the second.
    wl_array states;
    wl_array_init(&states);
    auto* state = static_cast<std::uint32_t*>(wl_array_add(&states, sizeof(std::uint32_t)));
    *state = full_screen ? XDG_TOPLEVEL_STATE_FULLSCREEN : XDG_TOPLEVEL_STATE_MAXIMIZED;
    auto* activated = static_cast<std::uint32_t*>(wl_array_add(&states, sizeof(std::uint32_t)));
    *activated = XDG_TOPLEVEL_STATE_ACTIVATED;
    xdg_toplevel_send_configure(window.toplevel, width, height, &states);
    wl_array_release(&states);
    // Must follow the toplevel's event: the xdg_surface configure closes the sequence, and its
    // serial is what the client acknowledges.
    xdg_surface_send_configure(window.shell_surface, window.state->serial++);
    window.configure_sent = true;
}

// The first configure of a window. Each window takes the output with its own index and the surplus
// ones share the last: with two outputs, window 2 gets min(2, 1) = output 1. There is always one,
// as the constructor adds it before the thread starts. The toplevel must have been created by
// then.
void configure_as_asked(Window& window) {
    const ScriptedOptions& options = window.state->options;
    const OutputGlobal& output =
        *window.state
             ->outputs[std::min<std::size_t>(static_cast<std::size_t>(window.index), window.state->outputs.size() - 1)];
    // Width and height are replaced one by one: an option of 0 leaves that side at the output's
    // logical size.
    send_configure(window, options.window_width > 0 ? options.window_width : output.logical_width,
                   options.window_height > 0 ? options.window_height : output.logical_height, options.full_screen);
}

// --- surfaces ---

void attach(wl_client*, wl_resource* resource, wl_resource* buffer, std::int32_t, std::int32_t) {
    // Only notes the buffer; nothing counts until the commit. A null buffer is noted as well and
    // is sorted out there.
    Surface& surface = object_of<Surface>(resource);
    surface.pending_buffer = buffer;
    surface.buffer_attached = true;
}

// Clients may damage "everything" with huge sizes. A right edge of 2147483647 becomes 16777216,
// which is 1 << 24, so the box always fits an int.
int clamped(long value) { return static_cast<int>(std::clamp<long>(value, -(1L << 24), 1L << 24)); }

void add_damage(Surface& surface, long left, long top, long right, long bottom) {
    // The first rectangle replaces the box instead of joining it. Joined to the zeros left by the
    // last commit, damage from 100,100 to 200,200 would grow to 0,0 to 200,200.
    if (!surface.damaged) {
        surface.damaged = true;
        surface.damage_left = clamped(left);
        surface.damage_top = clamped(top);
        surface.damage_right = clamped(right);
        surface.damage_bottom = clamped(bottom);
        return;
    }
    surface.damage_left = std::min(surface.damage_left, clamped(left));
    surface.damage_top = std::min(surface.damage_top, clamped(top));
    surface.damage_right = std::max(surface.damage_right, clamped(right));
    surface.damage_bottom = std::max(surface.damage_bottom, clamped(bottom));
}

void damage(wl_client*, wl_resource* resource, std::int32_t x, std::int32_t y, std::int32_t width,
            std::int32_t height) {
    // This request counts in surface units, so it is multiplied by the buffer scale to match
    // damage_buffer: at scale 2, x 10 and width 5 become left 20 and right 30. The sum is made in
    // long, as x + width may exceed 32 bits.
    Surface& surface = object_of<Surface>(resource);
    const long scale = surface.pending_scale;
    add_damage(surface, x * scale, y * scale, (static_cast<long>(x) + width) * scale,
               (static_cast<long>(y) + height) * scale);
}

void damage_buffer(wl_client*, wl_resource* resource, std::int32_t x, std::int32_t y, std::int32_t width,
                   std::int32_t height) {
    // Already in buffer pixels, so no scale is applied.
    add_damage(object_of<Surface>(resource), x, y, static_cast<long>(x) + width, static_cast<long>(y) + height);
}

// Needed for a client that disconnects with frames outstanding: answer_frames would otherwise send
// to dead callbacks.
void forget_callback(wl_resource* resource) {
    State& state = object_of<State>(resource);
    std::erase(state.frame_callbacks, resource);
}

// The callback is queued as soon as it is asked for and answered at the next tick of the timer,
// without waiting for the commit.
void frame(wl_client* client, wl_resource* resource, std::uint32_t id) {
    State& state = *object_of<Surface>(resource).state;
    wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
    wl_resource_set_implementation(callback, nullptr, &state, forget_callback);
    state.frame_callbacks.push_back(callback);
}

void set_region(wl_client*, wl_resource*, wl_resource*) {}
void set_buffer_transform(wl_client*, wl_resource*, std::int32_t) {}
void set_buffer_scale(wl_client*, wl_resource* resource, std::int32_t scale) {
    // Kept from commit to commit until the client sets another.
    object_of<Surface>(resource).pending_scale = scale;
}

// Handles a commit in this order: refuse a buffer that comes too early, send the first configure,
// record the commit, then give back the buffer shown before.
void commit(wl_client*, wl_resource* resource) {
    Surface& surface = object_of<Surface>(resource);
    State& state = *surface.state;
    Window* window = surface.window;
    // False for a commit that attached nothing and for one that attached null; neither is
    // recorded.
    const bool with_buffer = surface.buffer_attached && surface.pending_buffer != nullptr;
    surface.buffer_attached = false;
    // xdg-shell wants a first commit without a buffer, then a configure and its ack, and only then
    // a buffer. The violation is kept for the test, as the posted error ends the client's
    // connection.
    if (window != nullptr && with_buffer && !window->acked) {
        {
            const std::lock_guard<std::mutex> lock(state.mutex);
            state.violations.push_back("window " + std::to_string(window->index) +
                                       ": a buffer committed before its first configure");
        }
        wl_resource_post_error(window->shell_surface, XDG_SURFACE_ERROR_UNCONFIGURED_BUFFER,
                               "a buffer committed before the first configure");
        return;
    }
    // Happens once per window. With configures switched off the client is left waiting, until a
    // test calls configure() itself.
    if (window != nullptr && !window->configure_sent && state.options.configures) configure_as_asked(*window);
    if (!with_buffer) return;
    // Null when the buffer is not from wl_shm; the size is then recorded as 0 by 0.
    wl_shm_buffer* buffer = wl_shm_buffer_get(surface.pending_buffer);
    ScriptedCommit seen;
    // -1 marks a surface that is no window, a cursor for example.
    seen.window = window != nullptr ? window->index : -1;
    seen.buffer_width = buffer != nullptr ? wl_shm_buffer_get_width(buffer) : 0;
    seen.buffer_height = buffer != nullptr ? wl_shm_buffer_get_height(buffer) : 0;
    seen.buffer_scale = surface.pending_scale;
    seen.viewport_width = surface.viewport_width;
    seen.viewport_height = surface.viewport_height;
    seen.damage_left = surface.damage_left;
    seen.damage_top = surface.damage_top;
    seen.damage_right = surface.damage_right;
    seen.damage_bottom = surface.damage_bottom;
    // Starts the next box afresh. Commits without a buffer return before this, so their damage is
    // carried over into the next recorded commit.
    surface.damaged = false;
    surface.damage_left = surface.damage_top = surface.damage_right = surface.damage_bottom = 0;
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.commits.push_back(seen);
    }
    // The buffer shown before is the saver's again.
    if (surface.shown_buffer == surface.pending_buffer) return;
    // The listener has a single link, so it must leave the old buffer's list before it is added to
    // the new one's. The release tells the client that it may draw in the old buffer again.
    if (surface.shown_buffer != nullptr) {
        wl_list_remove(&surface.shown_buffer_gone.link);
        wl_buffer_send_release(surface.shown_buffer);
    }
    surface.shown_buffer = surface.pending_buffer;
    // If the client destroys the buffer while it is shown, the pointer is cleared here, so the
    // next commit sends no release to a dead resource.
    surface.shown_buffer_gone.notify = [](wl_listener* listener, void*) {
        Surface* gone_from = wl_container_of(listener, gone_from, shown_buffer_gone);
        wl_list_remove(&listener->link);
        gone_from->shown_buffer = nullptr;
    };
    wl_resource_add_destroy_listener(surface.shown_buffer, &surface.shown_buffer_gone);
}

// Cuts every pointer that leads to this surface. When a client disconnects, its resources die one
// after another, and a window or viewport may well outlive its surface.
void forget_surface(wl_resource* resource) {
    Surface& surface = object_of<Surface>(resource);
    surface.resource = nullptr;
    // The link is in a list only while a buffer is shown; removing it otherwise would follow null
    // pointers.
    if (surface.shown_buffer != nullptr) wl_list_remove(&surface.shown_buffer_gone.link);
    surface.shown_buffer = nullptr;
    if (surface.window != nullptr) surface.window->surface = nullptr;
    for (auto& viewport : surface.state->viewports)
        if (viewport->surface == &surface) viewport->surface = nullptr;
    std::erase_if(surface.state->fractional_scales, [&](const auto& entry) { return entry.first == &surface; });
}

// The order is that of the protocol's requests; set_region serves both the opaque and the input
// region. The last entry, offset, came with version 5 and may be null because the global is
// announced at version 4.
const struct wl_surface_interface surface_implementation = {
    destroy_resource,     attach,           damage,        frame,  set_region, set_region, commit,
    set_buffer_transform, set_buffer_scale, damage_buffer, nullptr};

void create_surface(wl_client* client, wl_resource* compositor, std::uint32_t id) {
    State& state = object_of<State>(compositor);
    auto surface = std::make_unique<Surface>();
    surface->state = &state;
    surface->resource = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(compositor), id);
    wl_resource_set_implementation(surface->resource, &surface_implementation, surface.get(), forget_surface);
    // Moving the unique_ptr leaves the Surface where it is, so the address given to the resource
    // above stays right.
    state.surfaces.push_back(std::move(surface));
}

// Stands for both add and subtract: regions are accepted and ignored, as set_region is.
void region_add(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
const struct wl_region_interface region_implementation = {destroy_resource, region_add, region_add};

void create_region(wl_client* client, wl_resource* compositor, std::uint32_t id) {
    wl_resource* region = wl_resource_create(client, &wl_region_interface, 1, id);
    wl_resource_set_implementation(region, &region_implementation, wl_resource_get_user_data(compositor), nullptr);
}

const struct wl_compositor_interface compositor_implementation = {create_surface, create_region};

void bind_compositor(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &compositor_implementation, data, nullptr);
}

// --- xdg-shell ---

void toplevel_set_parent(wl_client*, wl_resource*, wl_resource*) {}
// Serves both title and application id. These empty handlers exist because libwayland cannot
// dispatch a request whose table entry is null.
void toplevel_set_text(wl_client*, wl_resource*, const char*) {}
void toplevel_show_window_menu(wl_client*, wl_resource*, wl_resource*, std::uint32_t, std::int32_t, std::int32_t) {}
void toplevel_move(wl_client*, wl_resource*, wl_resource*, std::uint32_t) {}
void toplevel_resize(wl_client*, wl_resource*, wl_resource*, std::uint32_t, std::uint32_t) {}
void toplevel_set_size(wl_client*, wl_resource*, std::int32_t, std::int32_t) {}
void toplevel_plain(wl_client*, wl_resource*) {}
// The wish is ignored: whether a window is told that it is full screen depends on the options or
// on the test's own configure().
void toplevel_set_fullscreen(wl_client*, wl_resource*, wl_resource*) {}

const struct xdg_toplevel_interface toplevel_implementation = {
    destroy_resource, toplevel_set_parent,     toplevel_set_text, toplevel_set_text, toplevel_show_window_menu,
    toplevel_move,    toplevel_resize,         toplevel_set_size, toplevel_set_size, toplevel_plain,
    toplevel_plain,   toplevel_set_fullscreen, toplevel_plain,    toplevel_plain};

// After this configure() passes the window over, as there is nothing left to send to.
void forget_toplevel(wl_resource* resource) { object_of<Window>(resource).toplevel = nullptr; }

void get_toplevel(wl_client* client, wl_resource* shell_surface, std::uint32_t id) {
    Window& window = object_of<Window>(shell_surface);
    window.toplevel = wl_resource_create(client, &xdg_toplevel_interface, wl_resource_get_version(shell_surface), id);
    wl_resource_set_implementation(window.toplevel, &toplevel_implementation, &window, forget_toplevel);
}

void get_popup(wl_client*, wl_resource*, std::uint32_t, wl_resource*, wl_resource*) {}
void set_window_geometry(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}
// The serial is not compared, so an ack of any configure makes buffers acceptable.
void ack_configure(wl_client*, wl_resource* resource, std::uint32_t) { object_of<Window>(resource).acked = true; }

const struct xdg_surface_interface shell_surface_implementation = {destroy_resource, get_toplevel, get_popup,
                                                                   set_window_geometry, ack_configure};

// The Window itself stays in State. Only the links go, so a later commit on the surface counts as
// one without a window.
void forget_shell_surface(wl_resource* resource) {
    Window& window = object_of<Window>(resource);
    window.shell_surface = nullptr;
    if (window.surface != nullptr) window.surface->window = nullptr;
    window.surface = nullptr;
}

void get_xdg_surface(wl_client* client, wl_resource* wm_base, std::uint32_t id, wl_resource* surface_resource) {
    State& state = object_of<State>(wm_base);
    Surface& surface = object_of<Surface>(surface_resource);
    auto window = std::make_unique<Window>();
    window->state = &state;
    // Taken before the window is added, so the first one gets 0.
    window->index = static_cast<int>(state.windows.size());
    window->surface = &surface;
    surface.window = window.get();
    window->shell_surface = wl_resource_create(client, &xdg_surface_interface, wl_resource_get_version(wm_base), id);
    wl_resource_set_implementation(window->shell_surface, &shell_surface_implementation, window.get(),
                                   forget_shell_surface);
    state.windows.push_back(std::move(window));
}

void create_positioner(wl_client*, wl_resource*, std::uint32_t) {}
// Counts the answers without matching their serials; under the mutex, because tests read the count
// from their own thread.
void pong(wl_client*, wl_resource* wm_base, std::uint32_t) {
    State& state = object_of<State>(wm_base);
    const std::lock_guard<std::mutex> lock(state.mutex);
    ++state.pongs;
}

const struct xdg_wm_base_interface wm_base_implementation = {destroy_resource, create_positioner, get_xdg_surface,
                                                             pong};

void forget_wm_base(wl_resource* resource) { std::erase(object_of<State>(resource).wm_bases, resource); }

void bind_wm_base(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &xdg_wm_base_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &wm_base_implementation, data, forget_wm_base);
    static_cast<State*>(data)->wm_bases.push_back(resource);
}

// --- viewporter and fractional-scale ---

void set_source(wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {}
// Applied at once and not held for the commit, which copies whatever is set at that moment. Once
// the surface is gone the request does nothing.
void set_destination(wl_client*, wl_resource* resource, std::int32_t width, std::int32_t height) {
    Viewport& viewport = object_of<Viewport>(resource);
    if (viewport.surface == nullptr) return;
    viewport.surface->viewport_width = width;
    viewport.surface->viewport_height = height;
}
const struct wp_viewport_interface viewport_implementation = {destroy_resource, set_source, set_destination};

void get_viewport(wl_client* client, wl_resource* viewporter, std::uint32_t id, wl_resource* surface) {
    State& state = object_of<State>(viewporter);
    auto viewport = std::make_unique<Viewport>();
    viewport->surface = &object_of<Surface>(surface);
    wl_resource* resource = wl_resource_create(client, &wp_viewport_interface, 1, id);
    wl_resource_set_implementation(resource, &viewport_implementation, viewport.get(), nullptr);
    state.viewports.push_back(std::move(viewport));
}
const struct wp_viewporter_interface viewporter_implementation = {destroy_resource, get_viewport};

void bind_viewporter(wl_client* client, void* data, std::uint32_t, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &wp_viewporter_interface, 1, id);
    wl_resource_set_implementation(resource, &viewporter_implementation, data, nullptr);
}

const struct wp_fractional_scale_v1_interface fractional_scale_implementation = {destroy_resource};

// The user data is State and not the entry, so the entry is found by its resource. forget_surface
// may have removed it already, and then this erases nothing.
void forget_fractional_scale(wl_resource* resource) {
    State& state = object_of<State>(resource);
    std::erase_if(state.fractional_scales, [&](const auto& entry) { return entry.second == resource; });
}

void get_fractional_scale(wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource* surface) {
    State& state = object_of<State>(manager);
    wl_resource* resource = wl_resource_create(client, &wp_fractional_scale_v1_interface, 1, id);
    wl_resource_set_implementation(resource, &fractional_scale_implementation, &state, forget_fractional_scale);
    state.fractional_scales.emplace_back(&object_of<Surface>(surface), resource);
    // Sent right on creation, so the client can know its scale before its first buffer. The unit
    // is 1/120: 180 means 1.5. With 0 no event is sent, as from a compositor that has not decided.
    if (state.options.preferred_scale_120ths > 0)
        wp_fractional_scale_v1_send_preferred_scale(resource,
                                                    static_cast<std::uint32_t>(state.options.preferred_scale_120ths));
}
const struct wp_fractional_scale_manager_v1_interface fractional_scale_manager_implementation = {destroy_resource,
                                                                                                 get_fractional_scale};

void bind_fractional_scale_manager(wl_client* client, void* data, std::uint32_t, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &wp_fractional_scale_manager_v1_interface, 1, id);
    wl_resource_set_implementation(resource, &fractional_scale_manager_implementation, data, nullptr);
}

// --- a seat with a keyboard ---

const struct wl_keyboard_interface keyboard_implementation = {destroy_resource};

void forget_keyboard(wl_resource* resource) { std::erase(object_of<State>(resource).keyboards, resource); }

void get_keyboard(wl_client* client, wl_resource* seat, std::uint32_t id) {
    State& state = object_of<State>(seat);
    wl_resource* keyboard = wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(seat), id);
    wl_resource_set_implementation(keyboard, &keyboard_implementation, &state, forget_keyboard);
    state.keyboards.push_back(keyboard);
    // Any keymap will do: the saver reads none.
    const int fd = memfd_create("scripted-keymap", MFD_CLOEXEC);
    const char text[] = "xkb_keymap {};";
    // The size includes the terminating zero: 14 characters and 1 make 15 bytes.
    if (fd >= 0 && write(fd, text, sizeof text) == static_cast<ssize_t>(sizeof text))
        wl_keyboard_send_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, sizeof text);
    // libwayland duplicates the descriptor for the event, so ours can be closed at once.
    if (fd >= 0) close(fd);
}
void set_cursor(wl_client*, wl_resource*, std::uint32_t, wl_resource*, std::int32_t, std::int32_t) {}
const struct wl_pointer_interface pointer_implementation = {set_cursor, destroy_resource};

void forget_pointer(wl_resource* resource) { std::erase(object_of<State>(resource).pointers, resource); }

void get_pointer(wl_client* client, wl_resource* seat, std::uint32_t id) {
    State& state = object_of<State>(seat);
    wl_resource* pointer = wl_resource_create(client, &wl_pointer_interface, wl_resource_get_version(seat), id);
    wl_resource_set_implementation(pointer, &pointer_implementation, &state, forget_pointer);
    state.pointers.push_back(pointer);
}
void get_touch(wl_client* client, wl_resource* seat, std::uint32_t id) {
    // No touch was announced; an object that never speaks.
    wl_resource* resource = wl_resource_create(client, &wl_touch_interface, wl_resource_get_version(seat), id);
    wl_resource_set_implementation(resource, nullptr, nullptr, nullptr);
}
const struct wl_seat_interface seat_implementation = {get_pointer, get_keyboard, get_touch, destroy_resource};

void bind_seat(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
    wl_resource* resource = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(resource, &seat_implementation, data, nullptr);
    const State& state = *static_cast<State*>(data);
    // Only what the options ask for is announced, though the seat hands out any of the three
    // devices on request.
    wl_seat_send_capabilities(resource, (state.options.keyboard ? WL_SEAT_CAPABILITY_KEYBOARD : 0) |
                                            (state.options.pointer ? WL_SEAT_CAPABILITY_POINTER : 0));
    if (version >= WL_SEAT_NAME_SINCE_VERSION) wl_seat_send_name(resource, "seat0");
}

// --- its thread ---

int answer_frames(void* data) {
    State& state = *static_cast<State*>(data);
    // Works on a copy with the list already empty, because destroying a callback runs
    // forget_callback, which erases from that same list and would upset a loop over it.
    const std::vector<wl_resource*> due = state.frame_callbacks;
    state.frame_callbacks.clear();
    for (wl_resource* callback : due) {
        wl_callback_send_done(callback, 0);
        wl_resource_destroy(callback);
    }
    return 0;
}

}  // namespace

// Everything a client may find is set up before the thread starts, so nothing here needs a lock.
// The socket listens by the time this returns, so a client started right afterwards can connect.
ScriptedCompositor::ScriptedCompositor(const std::filesystem::path& runtime_dir, const std::string& socket_name,
                                       ScriptedOptions options)
    : state_(std::make_unique<State>()) {
    state_->options = options;
    display_ = wl_display_create();
    state_->display = display_;
    wl_display_init_shm(display_);
    // Version 4 brings damage_buffer. The versions given to the globals are upper limits: a client
    // may bind a lower one, which is why some senders check the resource's version.
    wl_global_create(display_, &wl_compositor_interface, 4, state_.get(), bind_compositor);
    wl_global_create(display_, &xdg_wm_base_interface, 1, state_.get(), bind_wm_base);
    wl_global_create(display_, &zxdg_output_manager_v1_interface, 2, state_.get(), bind_xdg_output_manager);
    // Optional globals are left out altogether when not wanted, and the client then sees a
    // compositor without that extension.
    if (options.viewporter) wl_global_create(display_, &wp_viewporter_interface, 1, state_.get(), bind_viewporter);
    if (options.fractional_scale)
        wl_global_create(display_, &wp_fractional_scale_manager_v1_interface, 1, state_.get(),
                         bind_fractional_scale_manager);
    if (options.keyboard || options.pointer) wl_global_create(display_, &wl_seat_interface, 5, state_.get(), bind_seat);
    add_output(options.mode_width, options.mode_height, options.scale);

    const std::filesystem::path path = runtime_dir / socket_name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const int listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // >= and not >, since the terminating zero needs a place too: a field of 108 bytes takes a
    // path of 107.
    if (listening < 0 || path.string().size() >= sizeof address.sun_path)
        throw std::runtime_error("cannot make a socket at " + path.string());
    std::strcpy(address.sun_path, path.c_str());
    if (bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listening, 8) != 0 ||
        wl_display_add_socket_fd(display_, listening) != 0)
        throw std::runtime_error("cannot listen at " + path.string() + ": " + std::strerror(errno));
    // Non-blocking, so that the handler in run() can read the pipe until it is empty without
    // getting stuck.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
    thread_ = std::thread([this] { run(); });
}

// The thread has to be gone before anything else is torn down, as the display may be used by one
// thread only.
ScriptedCompositor::~ScriptedCompositor() {
    // Set before the byte is written, so the loop that the byte wakes sees it at its next check.
    stopping_ = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
    thread_.join();
    // Comes while state_ is still alive, because the destroy handlers of all remaining resources
    // use it. The display can go only after its clients.
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
    close(wake_[0]);
    close(wake_[1]);
}

void ScriptedCompositor::run() {
    wl_event_loop* loop = wl_display_get_event_loop(display_);
    wl_event_source* frames = wl_event_loop_add_timer(loop, answer_frames, state_.get());
    wl_event_source* wake = wl_event_loop_add_fd(
        loop, wake_[0], WL_EVENT_READABLE,
        [](int fd, std::uint32_t, void* data) {
            // The byte only wakes the loop; the work is in steps_. The pipe is drained fully, or
            // the loop would find it readable again on every pass, and several bytes at once are
            // answered by one round.
            char bytes[64];
            while (read(fd, bytes, sizeof bytes) > 0) {
            }
            auto& compositor = *static_cast<ScriptedCompositor*>(data);
            std::vector<std::function<void(ScriptedCompositor&)>> steps;
            {
                const std::lock_guard<std::mutex> lock(compositor.steps_mutex_);
                // The steps are taken out under the lock and run without it, so a test thread can
                // queue another while one runs.
                steps.swap(compositor.steps_);
            }
            for (auto& step : steps) step(compositor);
            return 0;
        },
        this);
    while (!stopping_) {
        // A 60 Hz output: the frames asked for are answered each 16 ms.
        wl_event_source_timer_update(frames, 16);
        // Returns after 16 ms even when nothing happens, which also bounds the time until
        // stopping_ is looked at.
        wl_event_loop_dispatch(loop, 16);
        // Events sent by handlers are only buffered by libwayland; this writes them to the
        // sockets.
        wl_display_flush_clients(display_);
    }
    wl_event_source_remove(wake);
    wl_event_source_remove(frames);
}

// Runs the step on the server's thread and returns when it is done. It must not be called from
// within a step, nor may anything that uses it, such as windows(): the thread would wait for
// itself.
void ScriptedCompositor::act(const std::function<void(ScriptedCompositor&)>& step) {
    std::mutex done_mutex;
    std::condition_variable done_signal;
    bool done = false;
    {
        const std::lock_guard<std::mutex> lock(steps_mutex_);
        // Capturing the locals by reference is sound because act() does not return before done is
        // set.
        steps_.push_back([&](ScriptedCompositor& compositor) {
            step(compositor);
            // Flushed before the signal, so the step's events are on their way when the caller
            // goes on.
            wl_display_flush_clients(compositor.display_);
            const std::lock_guard<std::mutex> done_lock(done_mutex);
            done = true;
            // Notified with the lock held: the waiter cannot leave act() and destroy the condition
            // variable until this lambda lets go of the mutex.
            done_signal.notify_one();
        });
    }
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
    std::unique_lock<std::mutex> lock(done_mutex);
    done_signal.wait(lock, [&] { return done; });
}

// Makes a client connection without the listening socket. The server's end belongs to the
// wl_client from then on, while the returned end is the caller's to close or pass on.
int ScriptedCompositor::socket_pair_client(int send_buffer_bytes) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair failed");
    // Limits the client's end, so that its requests fill the socket early when the server does not
    // read; 0 keeps the system's default.
    if (send_buffer_bytes > 0) setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &send_buffer_bytes, sizeof send_buffer_bytes);
    act([&](ScriptedCompositor& compositor) { wl_client_create(compositor.display_, pair[0]); });
    return pair[1];
}

// Called by the constructor before the thread runs; afterwards it belongs in a step. The scale
// must not be 0.
void ScriptedCompositor::add_output(int mode_width, int mode_height, int scale) {
    auto output = std::make_unique<OutputGlobal>();
    output->mode_width = mode_width;
    output->mode_height = mode_height;
    output->scale = scale;
    // Whole division: a mode of 3840x2160 at scale 2 gives 1920x1080, and an odd remainder is
    // dropped.
    output->logical_width = mode_width / scale;
    output->logical_height = mode_height / scale;
    output->global = wl_global_create(display_, &wl_output_interface, 3, output.get(), bind_output);
    state_->outputs.push_back(std::move(output));
}

// Sends all new values before any wl_output done, so a client that waits for done never mixes an
// old mode with a new logical size. An unknown output number makes at() throw.
void ScriptedCompositor::change_output(int which, int mode_width, int mode_height, int scale, int logical_width,
                                       int logical_height) {
    OutputGlobal& output = *state_->outputs.at(static_cast<std::size_t>(which));
    output.mode_width = mode_width;
    output.mode_height = mode_height;
    output.scale = scale;
    output.logical_width = logical_width;
    output.logical_height = logical_height;
    for (wl_resource* resource : output.outputs) send_output_values(output, resource);
    for (wl_resource* xdg_output : output.xdg_outputs) send_logical_size(output, xdg_output);
    for (wl_resource* resource : output.outputs) send_output_done(resource);
}

// Sends a configure of the test's choosing, in a step. A window not yet created, or one without a
// toplevel, is passed over silently.
void ScriptedCompositor::configure(int window, int width, int height, bool full_screen) {
    if (window < static_cast<int>(state_->windows.size()) && state_->windows[window]->toplevel != nullptr)
        send_configure(*state_->windows[window], width, height, full_screen);
}

// The scale is in 120ths, as in the options. A window whose surface is gone matches no entry,
// since forget_surface has removed them, so nothing is sent.
void ScriptedCompositor::send_preferred_scale(int window, int scale_120ths) {
    if (window >= static_cast<int>(state_->windows.size())) return;
    const Surface* surface = state_->windows[window]->surface;
    for (const auto& [of, resource] : state_->fractional_scales)
        if (of == surface)
            wp_fractional_scale_v1_send_preferred_scale(resource, static_cast<std::uint32_t>(scale_120ths));
}

// Needs a first window with a living surface, otherwise nothing is sent. The key is pressed and
// never released.
void ScriptedCompositor::press_key() {
    if (state_->windows.empty() || state_->windows.front()->surface == nullptr) return;
    wl_array keys;
    wl_array_init(&keys);
    for (wl_resource* keyboard : state_->keyboards) {
        // Enter goes first, because a key event names no surface and goes to the one that has the
        // focus. The empty array says that no keys were held already.
        wl_keyboard_send_enter(keyboard, state_->serial++, state_->windows.front()->surface->resource, &keys);
        wl_keyboard_send_key(keyboard, state_->serial++, 0, 30, WL_KEYBOARD_KEY_STATE_PRESSED);
    }
    wl_array_release(&keys);
}

void ScriptedCompositor::pointer_enter(int window, double x, double y) {
    if (window >= static_cast<int>(state_->windows.size()) || state_->windows[window]->surface == nullptr) return;
    for (wl_resource* pointer : state_->pointers) {
        wl_pointer_send_enter(pointer, state_->serial++, state_->windows[window]->surface->resource,
                              wl_fixed_from_double(x), wl_fixed_from_double(y));
        // Ends a group of pointer events; a client may hold them back until it arrives.
        wl_pointer_send_frame(pointer);
    }
}

// Names no window: the motion belongs to the surface last entered, so pointer_enter must come
// first.
void ScriptedCompositor::pointer_motion(double x, double y) {
    for (wl_resource* pointer : state_->pointers) {
        wl_pointer_send_motion(pointer, 0, wl_fixed_from_double(x), wl_fixed_from_double(y));
        wl_pointer_send_frame(pointer);
    }
}

void ScriptedCompositor::pointer_leave(int window) {
    if (window >= static_cast<int>(state_->windows.size()) || state_->windows[window]->surface == nullptr) return;
    for (wl_resource* pointer : state_->pointers) {
        wl_pointer_send_leave(pointer, state_->serial++, state_->windows[window]->surface->resource);
        wl_pointer_send_frame(pointer);
    }
}

// Meant for a step: the sleep then holds up the event loop, so the client's pongs pile up unread
// in the socket. Each wm_base gets pings times bursts, so 3 pings in 2 bursts make 6, and the
// pongs are counted only after this returns.
void ScriptedCompositor::ping_without_reading(int pings, int bursts, int milliseconds) {
    for (int burst = 0; burst < bursts; ++burst) {
        for (int ping = 0; ping < pings; ++ping)
            for (wl_resource* wm_base : state_->wm_bases) xdg_wm_base_send_ping(wm_base, state_->serial++);
        wl_display_flush_clients(display_);
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
    }
}

// Belongs in a step, as commit() reads the option on the server's thread. It affects only windows
// that have not had their first configure.
void ScriptedCompositor::set_configures(bool configures) { state_->options.configures = configures; }

// Returns a copy made under the lock, so the caller can go through it while the client commits
// more.
std::vector<ScriptedCommit> ScriptedCompositor::commits() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->commits;
}

std::vector<std::string> ScriptedCompositor::violations() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->violations;
}

// Goes through act() because the list of windows is not under the mutex. It counts all windows
// ever made, closed ones too.
int ScriptedCompositor::windows() {
    int count = 0;
    act([&](ScriptedCompositor& compositor) { count = static_cast<int>(compositor.state_->windows.size()); });
    return count;
}

int ScriptedCompositor::pongs() {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->pongs;
}

}  // namespace wireglobe::e2e
