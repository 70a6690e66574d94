// The saver's own window: the override-redirect window and its properties,
// showing it, keeping it over the whole screen and above everything while it
// runs, and the Platform calls it answers from its parts.

#include "platform/x11/saver_window.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/x11/ending.h"
#include "platform/x11/errors.h"

namespace wireglobe {

std::unique_ptr<X11SaverWindow> X11SaverWindow::connect(std::string& why_not) {
    Display* display = x11::Connection::open(why_not);
    if (display == nullptr) return nullptr;
    return std::unique_ptr<X11SaverWindow>(new X11SaverWindow(display));
}

X11SaverWindow::X11SaverWindow() : X11SaverWindow(x11::Connection::open_or_exit()) {}

X11SaverWindow::X11SaverWindow(Display* display)
    : connection_(display, x11::Connection::default_screen(display)),
      mapping_{connection_.twips_per_pixel(), connection_.primary_monitor().x, connection_.primary_monitor().y},
      wm_protocols_(connection_.atom("WM_PROTOCOLS")),
      wm_delete_window_(connection_.atom("WM_DELETE_WINDOW")),
      net_wm_ping_(connection_.atom("_NET_WM_PING")),
      window_(create_window()),
      surface_(display, connection_.root(), x11::format_of(*connection_.visual(), connection_.depth()), window_,
               {0, 0, DisplayWidth(display, connection_.screen()), DisplayHeight(display, connection_.screen())},
               mapping_),
      claim_(display, window_),
      round_(connection_, surface_, *this) {
    XSync(display, False);  // any refusal of the set-up is reported here, before the saver starts
}

// Before the surface goes: the window it shows in, and the cursor made on it.
X11SaverWindow::~X11SaverWindow() {
    if (display() == nullptr) return;
    if (invisible_cursor_ != 0) XFreeCursor(display(), invisible_cursor_);
    XDestroyWindow(display(), window_);
}

// At the screen's full size, with its properties.
Window X11SaverWindow::create_window() const {
    const int screen = connection_.screen();
    XSetWindowAttributes attributes{};
    // Black until the first copy from the surface, so the screen never flashes white.
    attributes.background_pixel = BlackPixel(display(), screen);
    attributes.border_pixel = BlackPixel(display(), screen);
    attributes.event_mask =
        KeyPressMask | ButtonPressMask | PointerMotionMask | ExposureMask | StructureNotifyMask | VisibilityChangeMask;
    attributes.colormap = DefaultColormap(display(), screen);
    // No window manager frames, moves, resizes, restacks or iconifies it: a
    // screen saver is undecorated and above everything under every one of
    // them. Created at the screen's full size at its corner, since nobody
    // would act on a full-screen request.
    attributes.override_redirect = True;
    const Window window = XCreateWindow(
        display(), connection_.root(), 0, 0, static_cast<unsigned>(DisplayWidth(display(), screen)),
        static_cast<unsigned>(DisplayHeight(display(), screen)), 0, connection_.depth(), InputOutput,
        connection_.visual(), CWBackPixel | CWBorderPixel | CWEventMask | CWColormap | CWOverrideRedirect, &attributes);
    x11::remember_own_window(window);
    set_window_properties(window);
    return window;
}

void X11SaverWindow::set_window_properties(Window window) const {
    auto atom = [this](const char* name) { return connection_.atom(name); };
    constexpr const char* title = "Form1";
    XStoreName(display(), window, title);
    XChangeProperty(display(), window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), static_cast<int>(std::strlen(title)));

    XClassHint class_hint{};
    char class_name[] = "wireglobe";
    class_hint.res_name = class_name;
    class_hint.res_class = class_name;
    XSetClassHint(display(), window, &class_hint);

    XWMHints wm_hints{};
    wm_hints.flags = InputHint | StateHint;
    wm_hints.input = True;
    wm_hints.initial_state = NormalState;
    XSetWMHints(display(), window, &wm_hints);

    XSizeHints size_hints{};
    size_hints.flags = USPosition | USSize | PPosition | PSize;
    size_hints.width = DisplayWidth(display(), connection_.screen());
    size_hints.height = DisplayHeight(display(), connection_.screen());
    XSetWMNormalHints(display(), window, &size_hints);

    std::array<Atom, 2> protocols{wm_delete_window_, net_wm_ping_};
    XSetWMProtocols(display(), window, protocols.data(), static_cast<int>(protocols.size()));
    // A window manager's ping handling kills a hung client by its pid.
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display(), window, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    char host_name[256] = "";
    if (gethostname(host_name, sizeof host_name - 1) == 0 && host_name[0] != '\0') {
        XChangeProperty(display(), window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(host_name), static_cast<int>(std::strlen(host_name)));
    }

    // Motif hints: flags = decorations (2), decorations = none.
    const std::array<long, 5> motif_hints{2, 0, 0, 0, 0};
    const Atom motif_atom = atom("_MOTIF_WM_HINTS");
    XChangeProperty(display(), window, motif_atom, motif_atom, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif_hints.data()), static_cast<int>(motif_hints.size()));

    // Nobody manages the window, but pagers and panels read these. Never
    // _NET_WM_STATE_FULLSCREEN: it asks a window manager for what the window
    // already is, and weston 10's aborts on an override-redirect window that
    // carries it, taking the whole desktop down.
    const std::array<Atom, 2> states{atom("_NET_WM_STATE_SKIP_TASKBAR"), atom("_NET_WM_STATE_SKIP_PAGER")};
    XChangeProperty(display(), window, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));

    const long bypass_compositor = 1;
    XChangeProperty(display(), window, atom("_NET_WM_BYPASS_COMPOSITOR"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&bypass_compositor), 1);
}

void X11SaverWindow::show_window() {
    if (shown_) return;  // a second map would bring no MapNotify to wait for
    // A second copy ends at the one-copy check without having shown
    // anything: its map, XResetScreenSaver and grabs would wake a screen
    // the server has blanked, and the first copy with it.
    if (another_instance_running()) return;
    shown_ = true;
    XMapRaised(display(), window_);
    wait_for_map_notify();
    watch_the_desktop();
    // Idle-time launchers start the saver when the server's own blanking
    // turns on; switch that off so the globe is what the user sees, until
    // the server blanks the screen again after its own timeout.
    XResetScreenSaver(display());
    blanking_.watch(display(), connection_.root(), true);
    take_input();
}

bool X11SaverWindow::another_instance_running() {
    if (instance_checked_) return other_instance_running_;
    instance_checked_ = true;
    other_instance_running_ = !claim_.claim();
    return other_instance_running_;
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
    while (!XCheckIfEvent(display(), &event, is_our_map_notify, reinterpret_cast<XPointer>(&window_))) {
        if (!round_.sleep_on_connection(deadline))
            fatal_error("the window was not shown within " + std::to_string(limit_seconds) +
                        " seconds of asking; the X server " + x11::remembered_display_name() + " may be stuck");
    }
}

// Every other top-level window's comings and goings (to stay above them)
// and changes of the screen's size.
void X11SaverWindow::watch_the_desktop() {
    XSelectInput(display(), connection_.root(), SubstructureNotifyMask);
    if (connection_.randr_event_base() >= 0) XRRSelectInput(display(), connection_.root(), RRScreenChangeNotifyMask);
}

// At most once a frame, so that another client that raises itself whenever
// it is covered costs a raise a frame, not a busy loop.
void X11SaverWindow::keep_on_top() {
    if (!raise_wanted_) return;
    raise_wanted_ = false;
    XRaiseWindow(display(), window_);
}

// Only another client moves or resizes the window: it goes back over the
// whole screen, and the picture stays on the primary monitor.
void X11SaverWindow::cover_the_screen_again(const XConfigureEvent& event) {
    const PixelRect screen = surface_.part_of_window();
    if (event.x == 0 && event.y == 0 && event.width == screen.width && event.height == screen.height &&
        event.border_width == 0)
        return;
    XWindowChanges changes{};
    changes.x = 0;
    changes.y = 0;
    changes.width = screen.width;
    changes.height = screen.height;
    changes.border_width = 0;
    XConfigureWindow(display(), window_, CWX | CWY | CWWidth | CWHeight | CWBorderWidth, &changes);
}

// A new screen size (xrandr, a monitor plugged in, a dock): the window and
// its surface follow it. The picture's origin and size stay as at start.
void X11SaverWindow::follow_screen_size(XEvent& event) {
    XRRUpdateConfiguration(&event);
    const int width = DisplayWidth(display(), connection_.screen());
    const int height = DisplayHeight(display(), connection_.screen());
    const PixelRect screen = surface_.part_of_window();
    if (width == screen.width && height == screen.height) return;
    XMoveResizeWindow(display(), window_, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    surface_.follow({0, 0, width, height});
}

// Another client unmapped the window: a saver never runs unseen, so it comes
// back on top and takes the input again (the grabs ended with the map).
void X11SaverWindow::map_again() {
    keyboard_held_ = false;
    pointer_held_ = false;
    XMapRaised(display(), window_);
}

// --- the screen's size and the endings ---

float X11SaverWindow::screen_width_twips() {
    return static_cast<float>(connection_.primary_monitor().width * connection_.twips_per_pixel());
}
float X11SaverWindow::screen_height_twips() {
    return static_cast<float>(connection_.primary_monitor().height * connection_.twips_per_pixel());
}

void X11SaverWindow::end_process() { x11::close_and_exit(connection_, surface_, 0); }

void X11SaverWindow::fatal_error(const std::string& message) { x11::fail_and_close(connection_, surface_, message); }

}  // namespace wireglobe
