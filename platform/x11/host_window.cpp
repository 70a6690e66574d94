// A screen saver host's window: taking it over for the picture, fitting the
// picture into it, and following what the host does with it. The host owns
// the window; the saver only draws into it and watches it.

#include "platform/x11/host_window.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>

#include "platform/failure.h"
#include "platform/x11/errors.h"

namespace wireglobe {

namespace {

std::string window_name(unsigned long window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

}  // namespace

std::unique_ptr<X11HostWindow> X11HostWindow::connect(std::string& why_not, const HostRequest& host) {
    Display* display = open_display(why_not);
    if (display == nullptr) return nullptr;
    return std::unique_ptr<X11HostWindow>(new X11HostWindow(display, host));
}

X11HostWindow::X11HostWindow(const HostRequest& host) : X11HostWindow(open_display_or_exit(), host) {}

X11HostWindow::X11HostWindow(Display* display, const HostRequest& host) : X11Platform(display) {
    x11::end_by_termination_signals();
    window_ = host.target == HostRequest::Target::root_window ? DefaultRootWindow(display_) : host.window;
    // Selected before the window is read, so that its destruction from here
    // on comes as an event. Any client may select these on another's window.
    XSelectInput(display_, window_, ExposureMask | StructureNotifyMask | VisibilityChangeMask);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window_, &attributes))
        exit_with_failure("the window " + window_name(window_) + " that " + host.named_by +
                            " names does not exist on the X display " + x11::remembered_display_name());
    if (attributes.c_class == InputOnly)
        exit_with_failure("the window " + window_name(window_) + " that " + host.named_by +
                            " names is an input-only window, which nothing can be drawn in");
    screen_ = XScreenNumberOfScreen(attributes.screen);
    root_ = attributes.root;
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    check_true_colour_visual();
    const unsigned long colour_bits = visual_->red_mask | visual_->green_mask | visual_->blue_mask;
    const unsigned long depth_bits = depth_ >= 32 ? 0xFFFFFFFFUL : (1UL << depth_) - 1UL;
    opaque_bits_ = depth_bits & ~colour_bits;
    window_width_ = attributes.width;
    window_height_ = attributes.height;
    const PixelRect part = seen_part_of_window();
    surface_x_ = part.x;
    surface_y_ = part.y;
    screen_width_ = part.width;
    screen_height_ = part.height;
    host_window_seen_ = attributes.map_state == IsViewable;
    read_dots_per_inch();

    find_primary_monitor();
    // The root spans every monitor: its picture is the primary monitor's, in
    // its place, as the saver's own window shows it.
    if (window_ != root_) {
        const PixelSize picture =
            picture_size_for({window_width_, window_height_}, monitor_sizes(), {primary_.width, primary_.height});
        primary_ = {0, 0, picture.width, picture.height};
    }
    fit_picture_to_window();
    create_surface();
    XSync(display_, False);  // any refusal of the set-up is reported here, before the saver starts
}

// The monitors' sizes; without RandR 1.5, the screen's.
std::vector<PixelSize> X11HostWindow::monitor_sizes() {
    std::vector<PixelSize> sizes;
    int major = 0;
    int minor = 0;
    if (randr_event_base_ >= 0 && XRRQueryVersion(display_, &major, &minor) && (major > 1 || minor >= 5)) {
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(display_, root_, True, &count)) {
            for (int i = 0; i < count; ++i) sizes.push_back({monitors[i].width, monitors[i].height});
            XRRFreeMonitors(monitors);
        }
    }
    if (sizes.empty()) sizes.push_back({DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)});
    return sizes;
}

// Into the whole window, or on the root into the primary monitor as at start.
void X11HostWindow::fit_picture_to_window() {
    const Monitor frame = window_ == root_ ? primary_ : Monitor{0, 0, window_width_, window_height_};
    const PictureMapping mapping =
        fit_picture({primary_.width, primary_.height}, {frame.width, frame.height}, screen_twips_per_pixel_);
    twips_per_pixel_ = mapping.twips_per_pixel;
    // In the pixmap's pixels, whose corner lies at surface_x_, surface_y_ of the window.
    origin_x_ = frame.x + mapping.origin_x - surface_x_;
    origin_y_ = frame.y + mapping.origin_y - surface_y_;
}

// What of the host's window lies on the screen now: the root's size is read
// afresh, since a hosted saver follows no RandR events.
PixelRect X11HostWindow::seen_part_of_window() {
    Window root = 0;
    int root_x = 0;
    int root_y = 0;
    unsigned root_width = 0;
    unsigned root_height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(display_, root_, &root, &root_x, &root_y, &root_width, &root_height, &border, &depth)) {
        root_width = static_cast<unsigned>(DisplayWidth(display_, screen_));
        root_height = static_cast<unsigned>(DisplayHeight(display_, screen_));
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // A window just destroyed reads as at the root's corner; its DestroyNotify follows.
    if (!XTranslateCoordinates(display_, window_, root_, 0, 0, &x, &y, &child)) x = y = 0;
    return part_on_screen(x, y, {window_width_, window_height_},
                          {static_cast<int>(root_width), static_cast<int>(root_height)});
}

// What the host does with its window. Input is the host's: none is selected.
void X11HostWindow::handle_host_window_event(const XEvent& event) {
    switch (event.type) {
    case MapNotify:
        host_window_seen_ = true;
        repaint_whole_window_ = true;
        if (handlers_ != nullptr) handlers_->on_activate();
        break;
    case UnmapNotify:
        host_window_seen_ = false;
        break;
    case VisibilityNotify:
        host_window_seen_ = event.xvisibility.state != VisibilityFullyObscured;
        break;
    case Expose:
        repaint_whole_window_ = true;
        break;
    case ConfigureNotify:
        follow_host_window(event.xconfigure.width, event.xconfigure.height);
        break;
    case DestroyNotify:
        // The host is done with the saver.
        end_process();
    default:
        break;
    }
}

// Resized or moved: the picture stays the same, scaled and centred anew, and
// the pixmap follows what of the window can be seen; the next frame draws
// the picture there.
void X11HostWindow::follow_host_window(int width, int height) {
    const bool same_size = width == window_width_ && height == window_height_;
    window_width_ = width;
    window_height_ = height;
    const PixelRect part = seen_part_of_window();
    const bool same_part = part == PixelRect{surface_x_, surface_y_, screen_width_, screen_height_};
    if (same_size && same_part) return;
    if (!same_part) {
        const int old_width = screen_width_;
        const int old_height = screen_height_;
        const bool corner_moved = part.x != surface_x_ || part.y != surface_y_;
        surface_x_ = part.x;
        surface_y_ = part.y;
        screen_width_ = part.width;
        screen_height_ = part.height;
        resize_surface(old_width, old_height);
        // What the old pixmap held belongs elsewhere in the new one.
        if (corner_moved) fill_with_background({0, 0, screen_width_, screen_height_});
    }
    fit_picture_to_window();
    repaint_whole_window_ = true;
}

void X11HostWindow::show_window() { blanking_.watch(display_, root_, false); }

int X11HostWindow::show_cursor(bool show) { return cursor_count_ += show ? 1 : -1; }

void X11HostWindow::handle_event(XEvent& event) {
    if (event.xany.window != window_)
        handle_server_event(event);
    else
        handle_host_window_event(event);
}

bool X11HostWindow::picture_unseen() { return !host_window_seen_ || blanking_.screen_dark(); }

}  // namespace wireglobe
