#include "platform/wayland/wayland_platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/failure.h"
#include "platform/steady_time.h"
#include "platform/wayland/compositor_socket.h"
#include "platform/wayland/event_wait.h"

namespace wireglobe {

namespace {

// Enough for one on screen, one the compositor may still read and one to draw into.
constexpr std::size_t most_buffers = 3;
// sway 1.7 may also drop the damage of a black window's first buffer on an
// output it has just added; the first repaints after it say it again.
constexpr int black_redraws = 100;
// How long a shown window may take to be given a size before the saver goes
// on at the size it has. The globe's size and centre are read once, so a
// busy compositor gets ample time; the size normally comes within a few
// milliseconds of the first buffer, and the wait ends then.
constexpr double first_size_wait_seconds = 5.0;

bool has_size(const wayland::OutputWindow& window) { return window.width > 0 && window.height > 0; }

}  // namespace

std::unique_ptr<WaylandPlatform> WaylandPlatform::connect(std::string& why_not) {
    wayland::CompositorSocket socket = wayland::open_compositor_socket(wayland::DisplayConnection::answer_wait_seconds);
    if (socket.fd < 0) {
        why_not = socket.why_not;
        return nullptr;
    }
    wayland::keep_libwayland_lines();
    wl_display* display = wl_display_connect_to_fd(socket.fd);
    if (display == nullptr) {
        why_not = "cannot set up the connection to the Wayland compositor " + socket.shown_name + " (" +
                  std::strerror(errno) + ")";
        return nullptr;
    }
    return std::make_unique<WaylandPlatform>(display, socket.shown_name, socket.lock_name);
}

WaylandPlatform::WaylandPlatform(wl_display* display, const std::string& shown_name, const std::string& lock_name)
    : connection_(std::make_unique<wayland::DisplayConnection>(display, shown_name)),
      lock_(wl_display_get_fd(display), lock_name),
      input_(*connection_),
      windows_(*connection_) {
    input_.on_key_press = [this] { inputs_.push_back({InputKind::key}); };
    input_.on_button_or_wheel = [this] { inputs_.push_back({InputKind::click}); };
    input_.on_pointer_at = [this](wl_surface* surface, double x, double y, bool returned) {
        pointer_at(surface, x, y, returned);
    };
    windows_.on_configure = [this](wayland::OutputWindow& window) { window_configured(window); };
    windows_.on_rescale = [this](wayland::OutputWindow& window) { window_rescaled(window); };
    windows_.on_enter_output = [this](wayland::OutputWindow& window) { redraw_black(window); };
    windows_.on_close_request = [this] { inputs_.push_back({InputKind::close}); };
    connection_->on_output_ready = [this](wayland::Output& output) { output_ready(output); };
    connection_->on_output_changed = [this](wayland::Output& output) {
        for (const auto& window : windows_.windows())
            if (window->output == &output) window_rescaled(*window);
    };
    connection_->on_output_removed = [this](wayland::Output& output) { output_removed(output); };
    frames_.on_done = [this] { surface_.buffers().set_compositor_ready(true); };

    if (!lock_.held()) {
        // Another copy runs and this one ends at the one-copy check: its
        // windows would only push the running copy's aside for a moment.
        surface_.make(*connection_, 1, 1, twips_per_pixel_, 0);
        return;
    }
    for (const auto& output : connection_->outputs())
        if (output->ready) windows_.open_on(*output);
    wayland::wait_on_connection(*connection_, wayland::DisplayConnection::answer_wait_seconds,
                                [this] { return surface_.made(); });
    if (!surface_.made()) connection_->fail_unanswered("configure the saver's window");
}

// The members go in the reverse of their order, the connection last.
WaylandPlatform::~WaylandPlatform() = default;

// --- windows and outputs ---

void WaylandPlatform::window_configured(wayland::OutputWindow& window) {
    if (picture_window_ == nullptr) {
        // The first window, or the first to come after every output went.
        make_picture(window);
        if (shown_) surface_.buffers().damage_all();
        return;
    }
    if (&window == picture_window_) {
        follow_window(window);
        return;
    }
    // A black window follows its output.
    if (shown_) show_black(window);
}

// Its output's mode or scale changed, or the compositor's preferred scale
// for it, with no configure: it follows as it would a configure, once it has
// had one (before that nothing may be committed).
void WaylandPlatform::window_rescaled(wayland::OutputWindow& window) {
    if (window.configure_count > 0) window_configured(window);
}

// The picture's density, and so the globe's size, is that of the first
// configure that gives its window a size. From then on its buffers follow
// every change of the window's size, of the output's scale or mode: drawn
// at the density read then, the same frame shows pixel for pixel as before
// where the output's device pixels stay, and the globe keeps its size and
// centre, as on X11 a change of resolution keeps them.
void WaylandPlatform::follow_window(wayland::OutputWindow& window) {
    if (!picture_sized_) {
        if (has_size(window)) {
            make_picture(window);
            if (shown_) surface_.buffers().damage_all();
        }
        return;
    }
    // The sizes copied out first: GCC 12's -O3 takes the stores below for a use
    // of `pixels` past its end (-Wdangling-pointer) once make_buffers is inlined.
    const wayland::WindowPixels pixels = wayland::pixels_of(window);
    const int width = pixels.width;
    const int height = pixels.height;
    if (width != picture_width_ || height != picture_height_) {
        picture_width_ = width;
        picture_height_ = height;
        make_buffers();
    }
    wayland::fit_buffer(window);
    surface_.buffers().damage_all();
}

void WaylandPlatform::make_picture(wayland::OutputWindow& window) {
    const wayland::WindowPixels pixels = wayland::pixels_of(window);
    picture_window_ = &window;
    picture_output_ = window.output;
    picture_density_ = pixels.density;
    twips_per_pixel_ = twips_per_inch / (default_dots_per_inch * picture_density_);
    picture_width_ = pixels.width;
    picture_height_ = pixels.height;
    picture_sized_ = has_size(window);
    if (picture_width_ <= 0 || picture_height_ <= 0)
        fatal_error("the Wayland compositor " + connection_->name() + " gave the saver's window no size");
    wayland::fit_buffer(window);
    make_buffers();
}

// Black, white lines one pixel wide, as a new picture; the buffers of the
// picture before, if any, go first, and so does the frame callback of the
// window it had, which may never come. A picture made again draws on in the
// colours it had.
void WaylandPlatform::make_buffers() {
    frames_.forget();
    surface_.make(*connection_, picture_width_, picture_height_, twips_per_pixel_, most_buffers);
}

void WaylandPlatform::show_black(wayland::OutputWindow& window) {
    const wayland::WindowPixels pixels = wayland::pixels_of(window);
    const int width = pixels.width;
    const int height = pixels.height;
    wayland::fit_buffer(window);
    if (window.black != nullptr && window.black->width() == width && window.black->height() == height) {
        wl_surface_commit(window.surface);  // acknowledges the configure; the buffer stays
        return;
    }
    window.black = std::make_unique<wayland::ShmBuffer>(*connection_, width, height);
    window.black_redraws_left = black_redraws;
    window.black->attach_to(window.surface);
    wl_surface_damage_buffer(window.surface, 0, 0, width, height);
    wl_surface_commit(window.surface);
}

// sway 1.7 may leave a window on an output it has just added undrawn, having
// taken the damage before the output was ready; the window's arrival on the
// output is late enough to say it again.
void WaylandPlatform::redraw_black(wayland::OutputWindow& window) {
    if (&window == picture_window_ || window.black == nullptr) return;
    wl_surface_damage_buffer(window.surface, 0, 0, window.black->width(), window.black->height());
    wl_surface_commit(window.surface);
}

void WaylandPlatform::output_ready(wayland::Output& output) {
    if (lock_.held()) windows_.open_on(output);
}

// The saver goes on when an output goes (a monitor unplugged, a laptop
// undocked), as on X11 a change of screens keeps the globe. The compositor
// moves the workspaces of the output that went to one left, may show one of
// them in front of the saver's window there, and may leave the keyboard's
// focus nowhere: each window left is made anew, which puts it in front and
// gives one the keyboard, as when the saver started. The picture goes to the
// first of them to be configured, or to the first window of an output that
// comes later when none is left.
void WaylandPlatform::output_removed(wayland::Output& output) {
    windows_.close_on(output);
    std::vector<wayland::Output*> left;
    for (const auto& window : windows_.windows()) left.push_back(window->output);
    picture_window_ = nullptr;
    picture_output_ = nullptr;
    for (wayland::Output* remaining : left) {
        windows_.close_on(*remaining);
        windows_.open_on(*remaining);
    }
}

// Every window shows black until the first repaint, as on X11, so what the
// load wrote never flashes up. Some compositors (sway, cage) give a window
// its size only once it shows something: the picture is made again at the
// first size given, full screen (sway) or maximised (cage) alike.
void WaylandPlatform::show_window() {
    if (shown_ || !lock_.held()) return;
    shown_ = true;
    for (const auto& window : windows_.windows())
        if (window->configure_count > 0) show_black(*window);
    surface_.buffers().damage_all();
    // Input that comes meanwhile is handed on as in any other wait: a key
    // ends the saver at once, a pointer's first position is recorded.
    auto sized = [&] { return picture_window_ == nullptr || picture_sized_; };
    const SteadyTime deadline = later_by(steady_now(), first_size_wait_seconds);
    while (!sized() && steady_now() < deadline) {
        wayland::wait_on_connection(*connection_, std::chrono::duration<double>(deadline - steady_now()).count(),
                                    [&] { return sized() || !inputs_.empty(); });
        hand_on_input();
    }
    connection_->roundtrip();
}

float WaylandPlatform::screen_width_twips() { return static_cast<float>(picture_width_ * twips_per_pixel_); }
float WaylandPlatform::screen_height_twips() { return static_cast<float>(picture_height_ * twips_per_pixel_); }

// --- events ---

// Positions in the layout's logical pixels, from the picture output's
// corner, so that the pointer passing from one output to the next moves as
// far as it went; in twips at the density in force for the window it is
// over, so that a device pixel is as many twips as the picture's. When the
// layout changes (an output gone, the others moved up, the picture moved,
// an output's scale, mode or logical size changed, or the preferred scale)
// the compositor puts the pointer somewhere new without the hand moving it,
// and the density may only follow at the next configure: the first position
// after either continues from the last one. So does one where the pointer
// comes back to the window it left, which the compositor may send at any
// time after such a change.
void WaylandPlatform::pointer_at(wl_surface* surface, double x, double y, bool returned) {
    const wayland::OutputWindow* window = windows_.window_of(surface);
    if (window == nullptr || picture_output_ == nullptr) return;
    const double from_left = wayland::layout_x(*window->output) - wayland::layout_x(*picture_output_) + x;
    const double from_top = wayland::layout_y(*window->output) - wayland::layout_y(*picture_output_) + y;
    const double twips_per_logical_pixel = twips_per_pixel_ * wayland::pixels_of(*window).density;
    const double x_twips = from_left * twips_per_logical_pixel;
    const double y_twips = from_top * twips_per_logical_pixel;
    if (returned || pointer_layout_ != connection_->layout_changes() ||
        pointer_twips_per_logical_pixel_ != twips_per_logical_pixel) {
        pointer_layout_ = connection_->layout_changes();
        pointer_twips_per_logical_pixel_ = twips_per_logical_pixel;
        if (pointer_reported_) {
            pointer_offset_x_ = last_pointer_x_ - x_twips;
            pointer_offset_y_ = last_pointer_y_ - y_twips;
        }
    }
    last_pointer_x_ = x_twips + pointer_offset_x_;
    last_pointer_y_ = y_twips + pointer_offset_y_;
    pointer_reported_ = true;
    inputs_.push_back({InputKind::motion, static_cast<float>(last_pointer_x_), static_cast<float>(last_pointer_y_)});
}

void WaylandPlatform::process_events() {
    wayland::dispatch_arrived(*connection_);
    hand_on_input();
    if (frames_.unseen()) rest_while_unseen();
    repaint();
}

void WaylandPlatform::hand_on_input() {
    while (!inputs_.empty()) {
        const Input input = inputs_.front();
        inputs_.pop_front();
        if (handlers_ == nullptr) continue;
        switch (input.kind) {
        case InputKind::key: handlers_->on_key_down(); break;
        case InputKind::click: handlers_->on_click(); break;
        case InputKind::motion: handlers_->on_mouse_move(input.x_twips, input.y_twips); break;
        case InputKind::close: handlers_->on_close_request(); break;
        }
    }
}

// The compositor has not asked for a frame for longer than it would while
// the picture shows: nothing of it can be seen. The frame loop rests here,
// asleep on the connection, until the compositor asks again; input is handed
// on as it comes, so it still ends the saver at once. A picture that moves
// to another window (its output gone) awaits nothing there.
void WaylandPlatform::rest_while_unseen() {
    constexpr double until_it_comes = 1e9;
    while (frames_.awaited()) {
        wayland::wait_on_connection(*connection_, until_it_comes,
                                    [this] { return !inputs_.empty() || !frames_.awaited(); });
        hand_on_input();
    }
}

void WaylandPlatform::wait_for_events(double seconds) {
    wayland::wait_on_connection(*connection_, seconds, [this] { return !inputs_.empty(); });
}

// --- repaint ---

void WaylandPlatform::repaint() {
    if (!shown_ || picture_window_ == nullptr) return;
    for (const auto& window : windows_.windows())
        if (window->black_redraws_left > 0) {
            --window->black_redraws_left;
            redraw_black(*window);
        }
    const wayland::PictureBuffers::Commit commit = surface_.buffers().take_commit();
    if (commit.buffer == nullptr) return;
    commit.buffer->attach_to(picture_window_->surface);
    const raster::Box& area = commit.damage;
    wl_surface_damage_buffer(picture_window_->surface, area.left, area.top, area.right - area.left,
                             area.bottom - area.top);
    frames_.ask(picture_window_->surface);
    surface_.buffers().set_compositor_ready(false);
    wl_surface_commit(picture_window_->surface);
    picture_window_->black.reset();  // the compositor keeps its own mapping while it needs one
    connection_->flush();
}

// --- cursor, one copy, ending ---

int WaylandPlatform::show_cursor(bool show) {
    cursor_count_ += show ? 1 : -1;
    input_.hide_cursor(cursor_count_ < 0);
    connection_->flush();
    return cursor_count_;
}

bool WaylandPlatform::another_instance_running() { return !lock_.held(); }

// The compositor drops the windows and gives the pointer its own cursor back
// when the connection closes; quick_exit removes the lock file, still held.
void WaylandPlatform::end_process() {
    wl_display_flush(connection_->display());
    std::quick_exit(0);
}

void WaylandPlatform::fatal_error(const std::string& message) { exit_with_failure(message); }

}  // namespace wireglobe
