// The saver's own window: the override-redirect window and its properties,
// showing it, and keeping it over the whole screen and above everything while
// it runs.

#include "platform/x11/saver_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/x11/errors.h"

namespace wireglobe {

std::unique_ptr<X11SaverWindow> X11SaverWindow::connect(std::string& why_not) {
    Display* display = open_display(why_not);
    if (display == nullptr) return nullptr;
    return std::unique_ptr<X11SaverWindow>(new X11SaverWindow(display));
}

X11SaverWindow::X11SaverWindow() : X11SaverWindow(open_display_or_exit()) {}

X11SaverWindow::X11SaverWindow(Display* display) : X11Platform(display) {
    screen_ = DefaultScreen(display_);
    root_ = RootWindow(display_, screen_);
    visual_ = DefaultVisual(display_, screen_);
    depth_ = DefaultDepth(display_, screen_);
    screen_width_ = DisplayWidth(display_, screen_);
    screen_height_ = DisplayHeight(display_, screen_);
    check_true_colour_visual();
    find_primary_monitor();
    origin_x_ = primary_.x;
    origin_y_ = primary_.y;
    read_dots_per_inch();
    twips_per_pixel_ = screen_twips_per_pixel_;

    wm_protocols_ = atom("WM_PROTOCOLS");
    wm_delete_window_ = atom("WM_DELETE_WINDOW");
    net_wm_ping_ = atom("_NET_WM_PING");

    create_window();
    set_window_properties();
    create_surface();
    claim_.emplace(display_, window_);
    XSync(display_, False);  // any refusal of the set-up is reported here, before the saver starts
}

// Before the surface goes: the window it shows in, and the cursor made on it.
X11SaverWindow::~X11SaverWindow() {
    if (display_ == nullptr) return;
    if (invisible_cursor_ != 0) XFreeCursor(display_, invisible_cursor_);
    XDestroyWindow(display_, window_);
}

void X11SaverWindow::create_window() {
    XSetWindowAttributes attributes{};
    // Black until the first copy from the surface, so the screen never flashes white.
    attributes.background_pixel = BlackPixel(display_, screen_);
    attributes.border_pixel = BlackPixel(display_, screen_);
    attributes.event_mask = KeyPressMask | ButtonPressMask | PointerMotionMask | ExposureMask | StructureNotifyMask |
                            VisibilityChangeMask;
    attributes.colormap = DefaultColormap(display_, screen_);
    // No window manager frames, moves, resizes, restacks or iconifies it: a
    // screen saver is undecorated and above everything under every one of
    // them. Created at the screen's full size at its corner, since nobody
    // would act on a full-screen request.
    attributes.override_redirect = True;
    window_ = XCreateWindow(display_, root_, 0, 0, static_cast<unsigned>(screen_width_),
                            static_cast<unsigned>(screen_height_), 0, depth_, InputOutput, visual_,
                            CWBackPixel | CWBorderPixel | CWEventMask | CWColormap | CWOverrideRedirect, &attributes);
    x11::remember_own_window(window_);
}

void X11SaverWindow::set_window_properties() {
    constexpr const char* title = "Form1";
    XStoreName(display_, window_, title);
    XChangeProperty(display_, window_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));

    XClassHint class_hint{};
    char class_name[] = "wireglobe";
    class_hint.res_name = class_name;
    class_hint.res_class = class_name;
    XSetClassHint(display_, window_, &class_hint);

    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(display_, window_, &wm_hints);

    XSizeHints size_hints{};
    size_hints.flags = USPosition | USSize | PPosition | PSize;
    size_hints.width = screen_width_;
    size_hints.height = screen_height_;
    XSetWMNormalHints(display_, window_, &size_hints);

    std::array<Atom, 2> protocols{wm_delete_window_, net_wm_ping_};
    XSetWMProtocols(display_, window_, protocols.data(), static_cast<int>(protocols.size()));
    // A window manager's ping handling kills a hung client by its pid.
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display_, window_, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    char host_name[256] = "";
    if (gethostname(host_name, sizeof host_name - 1) == 0 && host_name[0] != '\0') {
        XChangeProperty(display_, window_, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(host_name), static_cast<int>(std::strlen(host_name)));
    }

    // Motif hints: flags = decorations (2), decorations = none.
    const std::array<long, 5> motif_hints{2, 0, 0, 0, 0};
    const Atom motif_atom = atom("_MOTIF_WM_HINTS");
    XChangeProperty(display_, window_, motif_atom, motif_atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif_hints.data()), static_cast<int>(motif_hints.size()));

    // Nobody manages the window, but pagers and panels read these. Never
    // _NET_WM_STATE_FULLSCREEN: it asks a window manager for what the window
    // already is, and weston 10's aborts on an override-redirect window that
    // carries it, taking the whole desktop down.
    const std::array<Atom, 2> states{atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER")};
    XChangeProperty(display_, window_, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));

    const long bypass_compositor = 1;
    XChangeProperty(display_, window_, atom("_NET_WM_BYPASS_COMPOSITOR"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&bypass_compositor), 1);
}

void X11SaverWindow::show_window() {
    if (shown_) return;  // a second map would bring no MapNotify to wait for
    // A second copy ends at the one-copy check without having shown
    // anything: its map, XResetScreenSaver and grabs would wake a screen
    // the server has blanked, and the first copy with it.
    if (another_instance_running()) return;
    shown_ = true;
    XMapRaised(display_, window_);
    wait_for_map_notify();
    watch_the_desktop();
    // Idle-time launchers start the saver when the server's own blanking
    // turns on; switch that off so the globe is what the user sees, until
    // the server blanks the screen again after its own timeout.
    XResetScreenSaver(display_);
    blanking_.watch(display_, root_, true);
    take_input();
}

void X11SaverWindow::wait_for_map_notify() {
    // Takes only our MapNotify out of the queue; input queued meanwhile stays for process_events().
    auto is_our_map_notify = [](Display*, XEvent* event, XPointer window) -> Bool {
        return event->type == MapNotify && !event->xany.send_event &&
               event->xmap.window == *reinterpret_cast<Window*>(window);
    };
    constexpr int limit_seconds = 10;
    const SteadyTime deadline = later_by(steady_now(), limit_seconds);
    XEvent event;
    while (!XCheckIfEvent(display_, &event, is_our_map_notify, reinterpret_cast<XPointer>(&window_))) {
        if (!sleep_on_connection(deadline))
            fatal_error("the window was not shown within " + std::to_string(limit_seconds) +
                        " seconds of asking; the X server " +
                        x11::remembered_display_name() + " may be stuck");
    }
}


// Every other top-level window's comings and goings (to stay above them)
// and changes of the screen's size.
void X11SaverWindow::watch_the_desktop() {
    XSelectInput(display_, root_, SubstructureNotifyMask);
    if (randr_event_base_ >= 0) XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
}

// At most once a frame, so that another client that raises itself whenever
// it is covered costs a raise a frame, not a busy loop.
void X11SaverWindow::keep_on_top() {
    if (!raise_wanted_) return;
    raise_wanted_ = false;
    XRaiseWindow(display_, window_);
}

// Only another client moves or resizes the window: it goes back over the
// whole screen, and the picture stays on the primary monitor.
void X11SaverWindow::cover_the_screen_again(const XConfigureEvent& event) {
    if (event.x == 0 && event.y == 0 && event.width == screen_width_ && event.height == screen_height_ &&
        event.border_width == 0)
        return;
    XWindowChanges changes{};
    changes.x = 0;
    changes.y = 0;
    changes.width = screen_width_;
    changes.height = screen_height_;
    changes.border_width = 0;
    XConfigureWindow(display_, window_, CWX | CWY | CWWidth | CWHeight | CWBorderWidth, &changes);
}

// A new screen size (xrandr, a monitor plugged in, a dock): the window and
// its surface follow it. The picture's origin and size stay as at start.
void X11SaverWindow::follow_screen_size(XEvent& event) {
    XRRUpdateConfiguration(&event);
    const int width = DisplayWidth(display_, screen_);
    const int height = DisplayHeight(display_, screen_);
    if (width == screen_width_ && height == screen_height_) return;
    const int old_width = screen_width_;
    const int old_height = screen_height_;
    screen_width_ = width;
    screen_height_ = height;
    XMoveResizeWindow(display_, window_, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    resize_surface(old_width, old_height);
}

// Another client unmapped the window: a saver never runs unseen, so it comes
// back on top and takes the input again (the grabs ended with the map).
void X11SaverWindow::map_again() {
    keyboard_held_ = false;
    pointer_held_ = false;
    XMapRaised(display_, window_);
}

}  // namespace wireglobe
