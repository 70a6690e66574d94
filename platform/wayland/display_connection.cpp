#include "platform/wayland/display_connection.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "fractional-scale-v1-client-protocol.h"
#include "platform/failure.h"
#include "platform/wayland/event_wait.h"
#include "scene/quoted_text.h"
#include "viewporter-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace wireglobe::wayland {

namespace {

void on_global(void* data, wl_registry*, std::uint32_t global_name, const char* interface, std::uint32_t version) {
    static_cast<DisplayConnection*>(data)->add_global(global_name, interface, version);
}
void on_global_remove(void* data, wl_registry*, std::uint32_t global_name) {
    static_cast<DisplayConnection*>(data)->remove_global(global_name);
}
const wl_registry_listener registry_listener{on_global, on_global_remove};

void on_ping(void*, xdg_wm_base* wm_base, std::uint32_t serial) { xdg_wm_base_pong(wm_base, serial); }
const xdg_wm_base_listener wm_base_listener{on_ping};

void on_geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
                 const char*, const char*, std::int32_t transform) {
    auto* output = static_cast<Output*>(data);
    if (output->x != x || output->y != y) output->connection->layout_changed();
    output->x = x;
    output->y = y;
    output->turned = transform == WL_OUTPUT_TRANSFORM_90 || transform == WL_OUTPUT_TRANSFORM_270 ||
                     transform == WL_OUTPUT_TRANSFORM_FLIPPED_90 || transform == WL_OUTPUT_TRANSFORM_FLIPPED_270;
}
void on_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    auto* output = static_cast<Output*>(data);
    if (output->mode_width != width || output->mode_height != height) output->connection->layout_changed();
    output->mode_width = width;
    output->mode_height = height;
}
void on_done(void* data, wl_output*) {
    auto* output = static_cast<Output*>(data);
    output->connection->output_done(*output);
}
void on_scale(void* data, wl_output*, std::int32_t factor) {
    auto* output = static_cast<Output*>(data);
    if (output->scale != std::max(1, factor)) output->connection->layout_changed();
    output->scale = std::max(1, factor);
}
void on_name(void*, wl_output*, const char*) {}
void on_description(void*, wl_output*, const char*) {}
const wl_output_listener output_listener{on_geometry, on_mode, on_done, on_scale, on_name, on_description};

void on_logical_position(void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
    auto* output = static_cast<Output*>(data);
    if (output->logical_x != x || output->logical_y != y) output->connection->layout_changed();
    output->logical_x = x;
    output->logical_y = y;
}
void on_logical_size(void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
    auto* output = static_cast<Output*>(data);
    if (output->logical_width != width || output->logical_height != height) output->connection->layout_changed();
    output->logical_width = width;
    output->logical_height = height;
    output->has_logical_size = width > 0 && height > 0;
}
void on_xdg_output_done(void* data, zxdg_output_v1*) {
    auto* output = static_cast<Output*>(data);
    output->connection->xdg_output_done(*output);
}
void on_xdg_output_name(void*, zxdg_output_v1*, const char*) {}
void on_xdg_output_description(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener xdg_output_listener{on_logical_position, on_logical_size, on_xdg_output_done,
                                                  on_xdg_output_name, on_xdg_output_description};

void on_answer(void* data, wl_callback* callback, std::uint32_t) {
    *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}
const wl_callback_listener answer_listener{on_answer};

// Where the compositor's socket was bound, as the kernel names the other end
// of ours; "" for a socket without a path (one handed over in WAYLAND_SOCKET).
std::string socket_path(int connection_fd) {
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    if (getpeername(connection_fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sun_family != AF_UNIX ||
        length <= offsetof(sockaddr_un, sun_path) || peer.sun_path[0] == '\0')
        return "";
    // A path as long as sun_path itself comes without its terminating zero.
    const std::size_t room = std::min<std::size_t>(length, sizeof peer) - offsetof(sockaddr_un, sun_path);
    return std::string(peer.sun_path, strnlen(peer.sun_path, room));
}

// libwayland writes its own lines about a failure to stderr; the saver
// keeps the last one instead, for its own line.
std::string g_libwayland_said;

void keep_libwayland_line(const char* format, va_list arguments) {
    char line[512];
    std::vsnprintf(line, sizeof line, format, arguments);
    g_libwayland_said = line;
    while (!g_libwayland_said.empty() && g_libwayland_said.back() == '\n') g_libwayland_said.pop_back();
}

}  // namespace

void keep_libwayland_lines() { wl_log_set_handler_client(keep_libwayland_line); }

int layout_x(const Output& output) { return output.has_logical_size ? output.logical_x : output.x; }
int layout_y(const Output& output) { return output.has_logical_size ? output.logical_y : output.y; }

DisplayConnection::DisplayConnection(wl_display* display, std::string name)
    : display_(display), name_(std::move(name)) {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &registry_listener, this);
    roundtrip();  // the globals
    roundtrip();  // each output's mode, scale, logical size and done
    auto lacks = [&](const char* what) {
        exit_with_failure("the Wayland compositor " + name_ + " does not offer " + what +
                          ", which the saver needs to show a full-screen window");
    };
    if (compositor_ == nullptr) lacks("wl_compositor version 4");
    if (shm_ == nullptr) lacks("wl_shm");
    if (wm_base_ == nullptr) lacks("xdg_wm_base (xdg-shell)");
    if (outputs_.empty()) exit_with_failure("the Wayland compositor " + name_ + " has no output to show the saver on");
}

DisplayConnection::~DisplayConnection() {
    for (const auto& output : outputs_) {
        if (output->xdg_output != nullptr) zxdg_output_v1_destroy(output->xdg_output);
        if (output->output != nullptr) wl_output_destroy(output->output);
    }
    if (xdg_output_manager_ != nullptr) zxdg_output_manager_v1_destroy(xdg_output_manager_);
    if (fractional_scale_manager_ != nullptr) wp_fractional_scale_manager_v1_destroy(fractional_scale_manager_);
    if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
    if (wm_base_ != nullptr) xdg_wm_base_destroy(wm_base_);
    if (shm_ != nullptr) wl_shm_destroy(shm_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

void DisplayConnection::add_global(std::uint32_t global_name, const char* interface, std::uint32_t version) {
    const std::string_view kind(interface);
    if (kind == wl_compositor_interface.name && version >= 4 && compositor_ == nullptr) {
        compositor_ =
            static_cast<wl_compositor*>(wl_registry_bind(registry_, global_name, &wl_compositor_interface, 4));
    } else if (kind == wl_shm_interface.name && shm_ == nullptr) {
        shm_ = static_cast<wl_shm*>(wl_registry_bind(registry_, global_name, &wl_shm_interface, 1));
    } else if (kind == xdg_wm_base_interface.name && wm_base_ == nullptr) {
        wm_base_ = static_cast<xdg_wm_base*>(wl_registry_bind(registry_, global_name, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(wm_base_, &wm_base_listener, this);
    } else if (kind == wp_viewporter_interface.name && viewporter_ == nullptr) {
        viewporter_ =
            static_cast<wp_viewporter*>(wl_registry_bind(registry_, global_name, &wp_viewporter_interface, 1));
    } else if (kind == wp_fractional_scale_manager_v1_interface.name && fractional_scale_manager_ == nullptr) {
        fractional_scale_manager_ = static_cast<wp_fractional_scale_manager_v1*>(
            wl_registry_bind(registry_, global_name, &wp_fractional_scale_manager_v1_interface, 1));
    } else if (kind == zxdg_output_manager_v1_interface.name && version >= 2 && xdg_output_manager_ == nullptr) {
        // Version 2 sends its own "done"; that is all the saver needs of it.
        xdg_output_manager_ = static_cast<zxdg_output_manager_v1*>(
            wl_registry_bind(registry_, global_name, &zxdg_output_manager_v1_interface, 2));
        for (const auto& output : outputs_) follow_logical_size(*output);
    } else if (kind == wl_seat_interface.name && seat_global_ == 0) {
        seat_global_ = global_name;
        seat_version_ = std::min<std::uint32_t>(version, 5);
    } else if (kind == wl_output_interface.name && version >= 2) {
        auto output = std::make_unique<Output>();
        output->global_name = global_name;
        output->output = static_cast<wl_output*>(
            wl_registry_bind(registry_, global_name, &wl_output_interface, std::min<std::uint32_t>(version, 3)));
        output->connection = this;
        wl_output_add_listener(output->output, &output_listener, output.get());
        follow_logical_size(*output);
        outputs_.push_back(std::move(output));
    }
}

void DisplayConnection::follow_logical_size(Output& output) {
    if (xdg_output_manager_ == nullptr || output.xdg_output != nullptr) return;
    output.xdg_output = zxdg_output_manager_v1_get_xdg_output(xdg_output_manager_, output.output);
    zxdg_output_v1_add_listener(output.xdg_output, &xdg_output_listener, &output);
}

void DisplayConnection::remove_global(std::uint32_t global_name) {
    const auto found = std::find_if(outputs_.begin(), outputs_.end(),
                                    [&](const auto& output) { return output->global_name == global_name; });
    if (found == outputs_.end()) return;
    layout_changed();
    if ((*found)->ready && on_output_removed) on_output_removed(**found);
    if ((*found)->xdg_output != nullptr) zxdg_output_v1_destroy((*found)->xdg_output);
    if (wl_output_get_version((*found)->output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release((*found)->output);
    else
        wl_output_destroy((*found)->output);
    outputs_.erase(found);
}

void DisplayConnection::output_done(Output& output) {
    if (output.ready && on_output_changed) on_output_changed(output);
    output.output_done = true;
    check_ready(output);
}

void DisplayConnection::xdg_output_done(Output& output) {
    output.xdg_output_done = true;
    check_ready(output);
}

// An output is ready once both have told their first values: a window on it
// needs its logical size to have its density.
void DisplayConnection::check_ready(Output& output) {
    if (output.ready || !output.output_done || (output.xdg_output != nullptr && !output.xdg_output_done)) return;
    output.ready = true;
    if (on_output_ready) on_output_ready(output);
}

void DisplayConnection::flush() {
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) fail();
}

// A compositor that accepts the connection and then hangs would keep a
// plain round trip waiting for ever.
void DisplayConnection::roundtrip() {
    bool answered = false;
    wl_callback* answer = wl_display_sync(display_);
    wl_callback_add_listener(answer, &answer_listener, &answered);
    wait_on_connection(*this, answer_wait_seconds, [&] { return answered; });
    if (!answered) fail_unanswered("answer");
}

void DisplayConnection::fail_unanswered(const std::string& what) const {
    const std::string socket = socket_path(wl_display_get_fd(display_));
    const std::string shown_socket = plain_or_quoted_text(socket, whole_path);
    exit_with_failure("the Wayland compositor " + name_ +
                      (socket.empty() || shown_socket == name_ ? "" : " at " + shown_socket) + " did not " + what +
                      " within " + std::to_string(answer_wait_seconds) + " seconds; it may be hung");
}

void DisplayConnection::dispatch_pending() {
    if (wl_display_dispatch_pending(display_) < 0) fail();
}

void DisplayConnection::fail() const {
    const int error = wl_display_get_error(display_);
    const std::string said =
        g_libwayland_said.empty() ? "" : ": libwayland says " + quoted_text(g_libwayland_said, 160);
    if (error == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t object = 0;
        const std::uint32_t code = wl_display_get_protocol_error(display_, &interface, &object);
        exit_with_failure("the Wayland compositor " + name_ + " closed the connection for a protocol error (" +
                          (interface != nullptr ? interface->name : "unknown interface") + " error " +
                          std::to_string(code) + ")" + said);
    }
    const int cause = error != 0 ? error : errno;
    if (cause == EMFILE || cause == ENFILE) {
        rlimit files{};
        const std::string limit = getrlimit(RLIMIT_NOFILE, &files) == 0 && cause == EMFILE
                                      ? ": the saver may have only " + std::to_string(files.rlim_cur) +
                                            " open at once (ulimit -n); raise the limit"
                                      : "";
        exit_with_failure("ran out of open files while talking to the Wayland compositor " + name_ + " (" +
                          std::strerror(cause) + limit + ")");
    }
    exit_with_failure("lost the connection to the Wayland compositor " + name_ + " (" + std::strerror(cause) + ")" +
                      said);
}

}  // namespace wireglobe::wayland
