// A screen saver host's window: taking it over for the picture, fitting the
// picture into it, and the Platform calls it answers from its parts. The host
// owns the window; the saver only draws into it and watches it.

#include "platform/x11/host_window.h"

#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstdio>

#include "platform/failure.h"
#include "platform/x11/ending.h"
#include "platform/x11/errors.h"

namespace wireglobe {

namespace {

std::string window_name(unsigned long window) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", window);
    return text;
}

// Every bit of the depth that no colour uses, so that a visual with alpha is drawn opaque.
x11::PixelFormat opaque_format_of(const Visual& visual, int depth) {
    x11::PixelFormat format = x11::format_of(visual, depth);
    const unsigned long colour_bits = visual.red_mask | visual.green_mask | visual.blue_mask;
    const unsigned long depth_bits = depth >= 32 ? 0xFFFFFFFFUL : (1UL << depth) - 1UL;
    format.opaque_bits = depth_bits & ~colour_bits;
    return format;
}

}  // namespace

std::unique_ptr<X11HostWindow> X11HostWindow::connect(std::string& why_not, const HostRequest& host) {
    Display* display = x11::Connection::open(why_not);
    if (display == nullptr) return nullptr;
    return std::unique_ptr<X11HostWindow>(new X11HostWindow(take_over(display, host)));
}

X11HostWindow::X11HostWindow(const HostRequest& host)
    : X11HostWindow(take_over(x11::Connection::open_or_exit(), host)) {}

X11HostWindow::HostTarget X11HostWindow::take_over(Display* display, const HostRequest& host) {
    // The messages below name the display as the connection does.
    x11::remember_display_name(DisplayString(display));
    x11::end_by_termination_signals();
    HostTarget target;
    target.display = display;
    target.window = host.target == HostRequest::Target::root_window ? DefaultRootWindow(display) : host.window;
    // Selected before the window is read, so that its destruction from here
    // on comes as an event. Any client may select these on another's window.
    XSelectInput(display, target.window, ExposureMask | StructureNotifyMask | VisibilityChangeMask);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, target.window, &attributes))
        exit_with_failure("the window " + window_name(target.window) + " that " + host.named_by +
                          " names does not exist on the X display " + x11::remembered_display_name());
    if (attributes.c_class == InputOnly)
        exit_with_failure("the window " + window_name(target.window) + " that " + host.named_by +
                          " names is an input-only window, which nothing can be drawn in");
    target.screen = {XScreenNumberOfScreen(attributes.screen), attributes.root, attributes.visual, attributes.depth};
    target.size = {attributes.width, attributes.height};
    target.seen_part = seen_part_of_window(display, target.screen, target.window, target.size);
    target.viewable = attributes.map_state == IsViewable;
    return target;
}

X11HostWindow::X11HostWindow(const HostTarget& target)
    : connection_(target.display, target.screen),
      window_(target.window),
      window_size_(target.size),
      host_window_seen_(target.viewable),
      picture_(picture_place()),
      surface_(target.display, connection_.root(), opaque_format_of(*connection_.visual(), connection_.depth()),
               window_, target.seen_part, mapping_for(target.seen_part)),
      round_(connection_, surface_, *this) {
    XSync(display(), False);  // any refusal of the set-up is reported here, before the saver starts
}

// The monitors' sizes; without RandR 1.5, the screen's.
std::vector<PixelSize> X11HostWindow::monitor_sizes() const {
    std::vector<PixelSize> sizes;
    int major = 0;
    int minor = 0;
    if (connection_.randr_event_base() >= 0 && XRRQueryVersion(display(), &major, &minor) &&
        (major > 1 || minor >= 5)) {
        int count = 0;
        if (XRRMonitorInfo* monitors = XRRGetMonitors(display(), connection_.root(), True, &count)) {
            for (int i = 0; i < count; ++i) sizes.push_back({monitors[i].width, monitors[i].height});
            XRRFreeMonitors(monitors);
        }
    }
    const int screen = connection_.screen();
    if (sizes.empty()) sizes.push_back({DisplayWidth(display(), screen), DisplayHeight(display(), screen)});
    return sizes;
}

// The root spans every monitor: its picture is the primary monitor's, in its
// place, as the saver's own window shows it. Another window shows what
// picture_fit chooses.
x11::Monitor X11HostWindow::picture_place() const {
    const x11::Monitor& primary = connection_.primary_monitor();
    if (window_ == connection_.root()) return primary;
    const PixelSize picture = picture_size_for(window_size_, monitor_sizes(), {primary.width, primary.height});
    return {0, 0, picture.width, picture.height};
}

// Into the whole window, or on the root into the primary monitor as at start;
// in the pixels of a pixmap whose corner lies at seen_part's corner of the window.
PictureMapping X11HostWindow::mapping_for(PixelRect seen_part) const {
    const x11::Monitor frame =
        window_ == connection_.root() ? picture_ : x11::Monitor{0, 0, window_size_.width, window_size_.height};
    const PictureMapping mapping =
        fit_picture({picture_.width, picture_.height}, {frame.width, frame.height}, connection_.twips_per_pixel());
    return {mapping.twips_per_pixel, frame.x + mapping.origin_x - seen_part.x,
            frame.y + mapping.origin_y - seen_part.y};
}

PixelRect X11HostWindow::seen_part_of_window(Display* display, const x11::ScreenChoice& screen, Window window,
                                             PixelSize size) {
    Window root = 0;
    int root_x = 0;
    int root_y = 0;
    unsigned root_width = 0;
    unsigned root_height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    if (!XGetGeometry(display, screen.root, &root, &root_x, &root_y, &root_width, &root_height, &border, &depth)) {
        root_width = static_cast<unsigned>(DisplayWidth(display, screen.number));
        root_height = static_cast<unsigned>(DisplayHeight(display, screen.number));
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // A window just destroyed reads as at the root's corner; its DestroyNotify follows.
    if (!XTranslateCoordinates(display, window, screen.root, 0, 0, &x, &y, &child)) x = y = 0;
    return part_on_screen(x, y, size, {static_cast<int>(root_width), static_cast<int>(root_height)});
}

void X11HostWindow::show_window() { blanking_.watch(display(), connection_.root(), false); }

float X11HostWindow::screen_width_twips() { return static_cast<float>(picture_.width * connection_.twips_per_pixel()); }
float X11HostWindow::screen_height_twips() {
    return static_cast<float>(picture_.height * connection_.twips_per_pixel());
}

void X11HostWindow::end_process() { x11::close_and_exit(connection_, surface_, 0); }

void X11HostWindow::fatal_error(const std::string& message) { x11::fail_and_close(connection_, surface_, message); }

}  // namespace wireglobe
