/*
 * Runs one X server for a test and acts on it as an ordinary client: it injects input, opens and
 * inspects windows, takes screenshots and can play the window manager. The constructor makes a
 * temporary folder, starts the server, connects and then lays out the monitors, each step needing
 * the one before. After that the methods share the one connection display_, and many end in XSync,
 * so that the server has handled their requests when they return. Programs started by launch get
 * an environment and log files inside the folder. After kill_server the connection is null, and
 * the methods that use it must not be called.
 */
#include "tests/e2e/x11/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <stdexcept>

#include "tests/e2e/common/desktop_user.h"

// The environment of the test process, from which launch() builds the one its programs get.
extern char** environ;

namespace wireglobe::e2e {

namespace {

// The saver's windows come and go while a test looks at them; a BadWindow
// then only means "gone", never the end of the test process.
int ignore_protocol_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Rests wholly on the default values of ScreenSetup: whoever changes those changes this setup too.
ScreenSetup single_full_hd_screen() { return {}; }

// L covers x 0 to 1279 and R 1280 to 2559, so the primary monitor's origin is not the screen's.
// Just one of them takes the output: RandR removes an output from the monitors that had it when
// another monitor claims it, and deletes a monitor left with none that way.
ScreenSetup two_monitors_primary_on_the_right() {
    ScreenSetup setup;
    setup.name = "TwoMonitorsPrimaryRight";
    setup.width = 2560;
    setup.height = 1024;
    setup.monitors = {
        {"R", 1280, 0, 1280, 1024, true, true},
        {"L", 0, 0, 1280, 1024, false, false},
    };
    return setup;
}

// A destructor does not run for an object whose constructor threw, so the catch block does the
// same work before it passes the error on; otherwise the server and the folder would outlive a
// failed setup.
XSession::XSession(const ScreenSetup& setup) : setup_(setup) {
    log_folder_ = make_temporary_folder("wireglobe-xvfb-");
    try {
        home_ = log_folder_ / "home";
        std::filesystem::create_directories(home_ / ".config");
        std::filesystem::permissions(home_, std::filesystem::perms::owner_all);
        start_server();
        connect();
        // The server was started at the larger of the two sizes, so that a test can later grow the
        // screen up to that. With width 1920 and largest_width 2560 it starts 2560 wide and is
        // brought down to 1920 here, before monitors are placed on it.
        if (setup_.largest_width > setup_.width || setup_.largest_height > setup_.height)
            set_screen_size(setup_.width, setup_.height);
        if (setup_.server == XServerKind::xorg_dummy)
            set_up_dummy_outputs();
        else
            set_up_monitors();
    } catch (...) {
        tear_down();
        throw;
    }
}

XSession::~XSession() { tear_down(); }

// Also runs for a half-built session, hence the checks for what was not reached yet. The order
// matters: programs stop while their server still answers, our connection closes before the server
// ends (Xlib ends the process on a lost connection), and the folder goes last because logs are
// written in it.
void XSession::tear_down() {
    for (Program& program : programs_) program.process->stop(std::chrono::seconds(5));
    if (display_ != nullptr) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    server_.reset();
    if (!log_folder_.empty()) {
        // The overload with an error code does not throw on a file that cannot be removed, which
        // in a destructor would end the test process.
        std::error_code ignored;
        std::filesystem::remove_all(log_folder_, ignored);
        log_folder_.clear();
    }
}

void XSession::start_server() {
    // Each dimension is taken on its own: a setup of 1920x1080 with a largest size of 1280x1600
    // gives a server of 1920x1600.
    const int server_width = std::max(setup_.width, setup_.largest_width);
    const int server_height = std::max(setup_.height, setup_.largest_height);
    const std::string dpi = std::to_string(setup_.dots_per_inch);
    if (setup_.server == XServerKind::xvfb) {
        const std::string screen = std::to_string(server_width) + "x" + std::to_string(server_height) + "x24";
        // With -noreset the server keeps its state, such as the root's properties, when its last
        // client disconnects. The screen is 24 bits deep, eight for each colour, which is what
        // screenshot() stores.
        server_ = std::make_unique<XServer>(xvfb_launch({"-screen", "0", screen, "-dpi", dpi, "-noreset"}),
                                            log_folder_ / "xvfb.log");
    } else {
        server_ = std::make_unique<XServer>(
            // -retro: the root a grey weave, as Xvfb's, so that what no window covers is not black.
            xorg_dummy_launch(write_dummy_config(server_width, server_height), xorg_folder(), {"-dpi", dpi, "-retro"}),
            log_folder_ / "xorg.out");
    }
    display_name_ = server_->display_name();
}

// The server's own files, the desktop's user's, as it runs as that user.
std::filesystem::path XSession::xorg_folder() {
    // Called both for the configuration and for the launch, in whichever order the compiler
    // evaluates the arguments, so it has to bear repeating: create_directories accepts a folder
    // that is there already. The parent is handed over too, since a user who may not enter it
    // could not reach the folder within.
    const std::filesystem::path folder = log_folder_ / "xorg";
    std::filesystem::create_directories(folder);
    give_to(desktop_user(), log_folder_);
    give_to(desktop_user(), folder);
    return folder;
}

// A framebuffer of width x height (Virtual), and video memory for it; the
// outputs' modes are set once the server runs (set_up_dummy_outputs).
std::filesystem::path XSession::write_dummy_config(int width, int height) {
    // Four bytes a pixel, in KiB, and 4 MiB to spare: 1920x1080 gives 8100 + 4096 = 12196. The
    // cast comes before the product, so that it is computed as a long.
    const long video_kib = static_cast<long>(width) * height * 4 / 1024 + 4096;
    const std::filesystem::path config = xorg_folder() / "xorg.conf";
    std::ofstream file(config);
    // No input devices are added from the machine: the tests' input comes through XTEST, and the
    // real keyboard and mouse must not disturb it. The wide sync ranges leave room for the modes
    // mode_of_size makes; one 1080 lines high has 1100 lines in total, at 60 Hz a horizontal rate
    // of 66 kHz.
    file << "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n"
            "  Option \"AutoEnableDevices\" \"false\"\n  Option \"DontVTSwitch\" \"true\"\nEndSection\n"
         << "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam " << video_kib
         << "\nEndSection\n"
         << "Section \"Monitor\"\n  Identifier \"monitor\"\n  HorizSync 5.0-1000.0\n  VertRefresh "
            "5.0-200.0\nEndSection\n"
         << "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  Monitor \"monitor\"\n"
            "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Virtual "
         << width << " " << height << "\n  EndSubSection\nEndSection\n";
    // The flush brings a failed write to light before the server reads the file. A failed open
    // ends here as well, as the stream stays in its failed state.
    if (!file.flush()) throw std::runtime_error("cannot write the X server's configuration " + config.string());
    return config;
}

void XSession::connect() {
    // The handler holds for the whole process, not just for this connection. Since it swallows
    // protocol errors, a refused request leaves no trace by itself: the methods here have to look
    // at return values or ask the server afterwards. Lost connections are another matter, which
    // this handler does not cover.
    XSetErrorHandler(ignore_protocol_error);
    display_ = XOpenDisplay(display_name_.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot connect to the test X server " + display_name_);
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    // Pointer, button and key input all go through XTEST, so a server without it is turned down
    // here rather than in the middle of a test.
    if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor))
        throw std::runtime_error("the test X server " + display_name_ + " lacks the XTEST extension");
    if (!XFixesQueryExtension(display_, &event_base, &error_base))
        throw std::runtime_error("the test X server " + display_name_ + " lacks the XFIXES extension");
    // An XFIXES client states the version it speaks before it uses the extension's other requests;
    // cursor_is_invisible depends on it.
    major = 4;
    minor = 0;
    XFixesQueryVersion(display_, &major, &minor);
    // A key held down repeats as release-and-press pairs; without repeats a
    // test sees exactly the presses and releases it made.
    XAutoRepeatOff(display_);
    XSync(display_, False);
}

// Divides the screen into RandR monitor objects, which need no CRTC of their own, so that a server
// with a single output can show several monitors. With no monitors in the setup, the server's own
// view of the screen stays.
void XSession::set_up_monitors() {
    if (setup_.monitors.empty()) return;
    const Window root = DefaultRootWindow(display_);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root);
    if (resources == nullptr || resources->noutput < 1)
        throw std::runtime_error("the test X server " + display_name_ + " reports no RandR output");
    // The output is an id, not a pointer into the resources, so it stays good after they are
    // freed.
    const RROutput output = resources->outputs[0];
    XRRFreeScreenResources(resources);

    for (const MonitorLayout& layout : setup_.monitors) {
        // The outputs array is allocated together with the structure, for as many outputs as are
        // asked for here. A monitor allocated with 0 has no outputs[0] to write, so the same
        // condition guards the assignment below.
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display_, layout.takes_the_output ? 1 : 0);
        monitor->name = XInternAtom(display_, layout.name.c_str(), False);
        monitor->primary = layout.primary ? True : False;
        monitor->automatic = False;
        monitor->x = layout.x;
        monitor->y = layout.y;
        monitor->width = layout.width;
        monitor->height = layout.height;
        // An inch is 25.4 mm, written as 254/960 to stay in integers: 1280 pixels become 338 mm
        // and 1024 become 270, rounded down.
        monitor->mwidth = layout.width * 254 / 960;  // 96 dpi
        monitor->mheight = layout.height * 254 / 960;
        if (layout.takes_the_output) monitor->outputs[0] = output;
        XRRSetMonitor(display_, root, monitor);
        XRRFreeMonitors(monitor);
    }
    XSync(display_, False);

    // The error handler hides a refused XRRSetMonitor, so the count is what shows it. It also
    // catches a layout in which no monitor takes the output: the server then adds a monitor of its
    // own for it, and two wanted monitors would be reported as three.
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display_, root, True, &count);
    XRRFreeMonitors(monitors);
    if (count != static_cast<int>(setup_.monitors.size()))
        throw std::runtime_error("the test X server " + display_name_ + " reports " + std::to_string(count) +
                                 " monitors after setting up " + std::to_string(setup_.monitors.size()));
}

namespace {

// A mode of this size among the server's, else a new one (60 Hz, no blanking to speak of).
RRMode mode_of_size(Display* display, Window root, XRRScreenResources* resources, int width, int height) {
    // Compares the size alone; the refresh rate of a mode found this way may be any.
    for (int i = 0; i < resources->nmode; ++i)
        if (static_cast<int>(resources->modes[i].width) == width &&
            static_cast<int>(resources->modes[i].height) == height)
            return resources->modes[i].id;
    const std::string name = std::to_string(width) + "x" + std::to_string(height) + "_test";
    XRRModeInfo mode{};
    mode.width = static_cast<unsigned>(width);
    mode.height = static_cast<unsigned>(height);
    // Sync start, sync end and total must rise in this order beyond the visible size. For
    // 1920x1080 the totals are 2000 and 1100, and the dot clock is 2000 * 1100 * 60 = 132 MHz.
    mode.hSyncStart = mode.width + 8;
    mode.hSyncEnd = mode.width + 40;
    mode.hTotal = mode.width + 80;
    mode.vSyncStart = mode.height + 3;
    mode.vSyncEnd = mode.height + 8;
    mode.vTotal = mode.height + 20;
    mode.dotClock = static_cast<unsigned long>(mode.hTotal) * mode.vTotal * 60;
    // The field is not const, but the name is merely read for the request, and the string lives
    // until the call has returned.
    mode.name = const_cast<char*>(name.c_str());
    mode.nameLength = static_cast<unsigned>(name.size());
    return XRRCreateMode(display, root, &mode);
}

}  // namespace

// Every output off, the screen made the setup's size, then each monitor's
// output on its own CRTC at its place; the spare ones shown a mode once and
// turned off. A probe of the outputs then reports those connected.
void XSession::set_up_dummy_outputs() {
    // Without monitors in the setup, one primary monitor fills the screen. Outputs are given out
    // by position in this list: the names and takes_the_output of the layouts play no part here.
    const std::vector<MonitorLayout> wanted =
        setup_.monitors.empty() ? std::vector<MonitorLayout>{{"DUMMY0", 0, 0, setup_.width, setup_.height, true, false}}
                                : setup_.monitors;
    const Window root = DefaultRootWindow(display_);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root);
    // Monitor i uses output i and CRTC i, spares included, so two monitors and one spare need
    // three of both.
    const int outputs = static_cast<int>(wanted.size()) + setup_.spare_outputs;
    if (resources == nullptr || resources->noutput < outputs || resources->ncrtc < outputs) {
        if (resources != nullptr) XRRFreeScreenResources(resources);
        throw std::runtime_error("the dummy X server " + display_name_ + " has fewer outputs or CRTCs than the " +
                                 std::to_string(outputs) + " outputs of the test");
    }
    // All CRTCs go off first: the server refuses a screen size that a running CRTC does not fit
    // in, and an output still driven by one CRTC could not simply be given to another.
    for (int i = 0; i < resources->ncrtc; ++i)
        XRRSetCrtcConfig(display_, resources, resources->crtcs[i], CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
    // The size in millimetres is what programs derive the dpi from: 1920x1080 at 96 dpi becomes
    // 508x285 mm.
    XRRSetScreenSize(display_, root, setup_.width, setup_.height, setup_.width * 254 / (setup_.dots_per_inch * 10),
                     setup_.height * 254 / (setup_.dots_per_inch * 10));
    // The spares follow the wanted monitors, so that an index from wanted.size() on means a spare.
    // Their mode is held to the screen's size, as a CRTC reaching beyond the screen would be
    // refused.
    std::vector<MonitorLayout> shown = wanted;
    for (int spare = 0; spare < setup_.spare_outputs; ++spare)
        shown.push_back({"", 0, 0, std::min(setup_.width, 640), std::min(setup_.height, 480), false, false});
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const MonitorLayout& monitor = shown[i];
        RROutput output = resources->outputs[i];
        const RRMode mode = mode_of_size(display_, root, resources, monitor.width, monitor.height);
        // A CRTC can drive an output just with a mode from that output's list, so the mode has to
        // be added before the CRTC is configured.
        XRRAddOutputMode(display_, output, mode);
        const Status set = XRRSetCrtcConfig(display_, resources, resources->crtcs[i], CurrentTime, monitor.x, monitor.y,
                                            mode, RR_Rotate_0, &output, 1);
        if (set != RRSetConfigSuccess) {
            XRRFreeScreenResources(resources);
            throw std::runtime_error("the dummy X server " + display_name_ + " refused the monitor " +
                                     std::to_string(monitor.width) + "x" + std::to_string(monitor.height) + "+" +
                                     std::to_string(monitor.x) + "+" + std::to_string(monitor.y));
        }
        if (monitor.primary) XRRSetOutputPrimary(display_, root, output);
        // A spare has had its mode by now; its CRTC goes off again at once, before the next
        // monitor is set.
        if (i >= wanted.size())
            XRRSetCrtcConfig(display_, resources, resources->crtcs[i], CurrentTime, 0, 0, None, RR_Rotate_0, nullptr,
                             0);
    }
    XRRFreeScreenResources(resources);
    // Unlike the Current variant above, this call makes the server look at its outputs anew. The
    // answer itself is not needed.
    if (XRRScreenResources* probed = XRRGetScreenResources(display_, root)) XRRFreeScreenResources(probed);
    XSync(display_, False);
}

// The position is in root coordinates, and -1 means the screen the pointer is on. The last
// argument of the XTest calls is a delay in milliseconds, not a time: CurrentTime is 0, so the
// event happens at once. Programs receive it as they would a device's, without the mark XSendEvent
// leaves.
void XSession::move_pointer(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XSync(display_, False);
}

// Press and release follow each other without a pause, at the place where the pointer is: call
// move_pointer first.
void XSession::click(unsigned button) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    XSync(display_, False);
}

namespace {
// Finds the key, not the modifiers that go with it: on a usual keymap the keysyms of "a" and "A"
// give the same key, and a test that wants the capital holds Shift down itself. Code 0 means no
// key; sent on, it would be an error that the handler swallows, and the test would wait for input
// that does not come.
KeyCode key_code(Display* display, unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (code == 0)
        throw std::runtime_error("the test X server's keymap has no key for keysym " + std::to_string(keysym));
    return code;
}
}  // namespace

// The key stays down until key_up is called with the same keysym, so combinations are made by
// nesting calls: Control down, key down, key up, Control up.
void XSession::key_down(unsigned long keysym) {
    XTestFakeKeyEvent(display_, key_code(display_, keysym), True, CurrentTime);
    XSync(display_, False);
}

void XSession::key_up(unsigned long keysym) {
    XTestFakeKeyEvent(display_, key_code(display_, keysym), False, CurrentTime);
    XSync(display_, False);
}

namespace {

// A 32-bit client message about `window` of type `message_type`, sent to
// `to` with `mask` (none: to the window's owner), as a window manager or a
// pager sends one.
void send_client_message(Display* display, Window to, long mask, Window window, const char* message_type,
                         std::initializer_list<long> data) {
    // The event starts zeroed, so values not given are sent as 0. The message has room for five
    // longs: `data` must not hold more.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, message_type, False);
    event.xclient.format = 32;
    int i = 0;
    for (const long value : data) event.xclient.data.l[i++] = value;
    XSendEvent(display, to, False, mask, &event);
    XSync(display, False);
}

}  // namespace

// Asks the program to close the window, as a title bar's close button does; the program may ask
// back or ignore it. Whether the window lists this protocol is not checked. destroy_window is the
// way that leaves the program no choice.
void XSession::send_delete_window(Window window) {
    send_client_message(display_, window, NoEventMask, window, "WM_PROTOCOLS",
                        {static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False)), CurrentTime});
}

Screenshot XSession::screenshot() {
    const Window root = DefaultRootWindow(display_);
    // The screen as it is now: a client (wine's display settings) may have changed its size.
    Window unused_root = 0;
    int root_x = 0;
    int root_y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    // The size is kept in setup_, where screenshot_of finds it for its crop. XGetImage fails on an
    // area larger than the root, so a stale size would cost the picture after the screen shrank.
    if (XGetGeometry(display_, root, &unused_root, &root_x, &root_y, &width, &height, &border, &depth)) {
        setup_.width = static_cast<int>(width);
        setup_.height = static_cast<int>(height);
    }
    XImage* image = XGetImage(display_, root, 0, 0, static_cast<unsigned>(setup_.width),
                              static_cast<unsigned>(setup_.height), AllPlanes, ZPixmap);
    if (image == nullptr) throw std::runtime_error("XGetImage of the root window failed on " + display_name_);
    Screenshot shot;
    shot.width = image->width;
    shot.height = image->height;
    shot.rgb.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height) * 3);
    // Counts the zero bits below a colour's mask: 0xff0000 gives 16, 0x00ff00 gives 8 and 0x0000ff
    // gives 0. With those masks the pixel 0x336699 is taken apart into 0x33, 0x66 and 0x99. An
    // empty mask ends the loop at once.
    auto shift_of = [](unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1UL) == 0) {
            mask >>= 1;
            ++shift;
        }
        return shift;
    };
    const int red_shift = shift_of(image->red_mask);
    const int green_shift = shift_of(image->green_mask);
    const int blue_shift = shift_of(image->blue_mask);
    // Runs through the buffer in step with the pixels: rows from the top, three bytes a pixel, no
    // padding between rows. XGetPixel deals with the image's own byte order and row padding.
    std::size_t i = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            shot.rgb[i++] = static_cast<std::uint8_t>((pixel & image->red_mask) >> red_shift);
            shot.rgb[i++] = static_cast<std::uint8_t>((pixel & image->green_mask) >> green_shift);
            shot.rgb[i++] = static_cast<std::uint8_t>((pixel & image->blue_mask) >> blue_shift);
        }
    }
    XDestroyImage(image);
    return shot;
}

// Compares the whole WM_NAME, and finds unmapped windows too; viewable_windows_named leaves those
// out.
std::vector<Window> XSession::windows_named(const std::string& name) {
    std::vector<Window> found;
    // Breadth first: the root's children, then what window managers' frames hold.
    std::vector<Window> level{DefaultRootWindow(display_)};
    // Four rounds reach the root's children and three levels below them; a window nested deeper is
    // not found.
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (Window parent_window : level) {
            Window root_return = 0;
            Window parent = 0;
            Window* children = nullptr;
            unsigned count = 0;
            // A window that has gone since the round before is passed over, with what it held.
            if (!XQueryTree(display_, parent_window, &root_return, &parent, &children, &count)) continue;
            for (unsigned i = 0; i < count; ++i) {
                char* window_name = nullptr;
                if (XFetchName(display_, children[i], &window_name) && window_name != nullptr) {
                    if (name == window_name) found.push_back(children[i]);
                    XFree(window_name);
                }
                next.push_back(children[i]);
            }
            if (children != nullptr) XFree(children);
        }
        level = std::move(next);
    }
    return found;
}

// Viewable means that the window and all its ancestors are mapped; it may still be covered by
// others. A window that vanishes between the two queries has no state and is left out.
std::vector<Window> XSession::viewable_windows_named(const std::string& name) {
    std::vector<Window> viewable;
    for (Window window : windows_named(name)) {
        const std::optional<WindowState> state = window_state(window);
        if (state && state->viewable) viewable.push_back(window);
    }
    return viewable;
}

// Empty when the window is gone, which callers treat as an ordinary answer.
std::optional<WindowState> XSession::window_state(Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
    WindowState state;
    Window child = 0;
    // The attributes give a position relative to the parent, which may be a window manager's
    // frame. Translating the window's own (0, 0) gives root coordinates, those of the screenshot;
    // they mark the corner inside the border.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &state.x, &state.y, &child);
    state.width = attributes.width;
    state.height = attributes.height;
    state.border_width = attributes.border_width;
    state.viewable = attributes.map_state == IsViewable;
    return state;
}

// Reads a list of atoms such as _NET_WM_STATE. An atom the server cannot name is dropped, so the
// result may be shorter than the property.
std::vector<std::string> XSession::atom_names(Window window, const std::string& property) {
    std::vector<std::string> names;
    for (long value : numbers(window, property)) {
        char* name = XGetAtomName(display_, static_cast<Atom>(value));
        if (name == nullptr) continue;
        names.emplace_back(name);
        XFree(name);
    }
    return names;
}

// Empty for a missing property, for one that is not in 32-bit format and for a window that is gone
// alike: a caller cannot tell these apart.
std::vector<long> XSession::numbers(Window window, const std::string& property) {
    std::vector<long> values;
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long bytes_after = 0;
    unsigned char* data = nullptr;
    const Atom property_atom = XInternAtom(display_, property.c_str(), False);
    // Reads the first 1024 items at most; what lies beyond them is left out. A missing property
    // also returns Success, but with format 0, which the test below turns away.
    if (XGetWindowProperty(display_, window, property_atom, 0, 1024, False, AnyPropertyType, &actual_type,
                           &actual_format, &count, &bytes_after, &data) != Success)
        return values;
    if (actual_format == 32 && data != nullptr) {
        const long* items = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items out as longs
        values.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}

// Reads the monitors back in the form set_up_monitors takes them, with takes_the_output true for
// one that has any output. The order is the server's, so compare by name or place rather than by
// index.
std::vector<MonitorLayout> XSession::monitors() {
    std::vector<MonitorLayout> layouts;
    int count = 0;
    XRRMonitorInfo* list = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count);
    for (int i = 0; i < count; ++i) {
        char* name = XGetAtomName(display_, list[i].name);
        layouts.push_back({name != nullptr ? name : "", list[i].x, list[i].y, list[i].width, list[i].height,
                           list[i].primary != 0, list[i].noutput > 0});
        if (name != nullptr) XFree(name);
    }
    if (list != nullptr) XRRFreeMonitors(list);
    return layouts;
}

// Invisible means that no pixel has any opacity, which is how programs commonly hide a cursor. If
// the image cannot be had, the cursor counts as visible.
bool XSession::cursor_is_invisible() {
    XFixesCursorImage* image = XFixesGetCursorImage(display_);
    if (image == nullptr) return false;
    bool transparent = true;
    const std::size_t count = static_cast<std::size_t>(image->width) * image->height;
    for (std::size_t i = 0; i < count; ++i) {
        // Each pixel is an ARGB value with the alpha in bits 24 to 31: 0xff000000 is opaque black
        // and visible, 0x00000000 shows nothing.
        if (((image->pixels[i] >> 24) & 0xffUL) != 0) transparent = false;
    }
    XFree(image);
    return transparent;
}

// The launched programs are not stopped here, so a test can watch how they take the loss of their
// display; tear_down stops them later and copes with the closed connection.
void XSession::kill_server() {
    // Our own connection goes first, or its IO error would end the test process.
    if (display_ != nullptr) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    if (server_) server_->kill_now();
}

// From here on the server hands the map and configure requests of other clients for top-level
// windows to this session instead of carrying them out. The test must therefore keep calling
// serve_window_manager, or new windows do not appear. One client at a time can hold the redirect;
// if another has it, the refusal goes unseen. With `place` set, each window that asks to be mapped
// is put there; without it, windows get what they ask for.
void XSession::act_as_window_manager(std::optional<MonitorLayout> place) {
    window_place_ = std::move(place);
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(display_, False);
}

// Handles what has arrived and returns without waiting for more, so a test calls it repeatedly
// while it waits for something else.
void XSession::serve_window_manager() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        switch (event.type) {
        case MapRequest:
            // Moved and sized before it is mapped, so that the window does not first show up
            // elsewhere.
            if (window_place_)
                XMoveResizeWindow(display_, event.xmaprequest.window, window_place_->x, window_place_->y,
                                  static_cast<unsigned>(window_place_->width),
                                  static_cast<unsigned>(window_place_->height));
            XMapWindow(display_, event.xmaprequest.window);
            break;
        case ConfigureRequest: {
            if (window_place_) break;  // the window stays where it was put
            // The request is passed on as it came: value_mask says which fields the program set,
            // and the server ignores the others in `changes`.
            const XConfigureRequestEvent& request = event.xconfigurerequest;
            XWindowChanges changes{};
            changes.x = request.x;
            changes.y = request.y;
            changes.width = request.width;
            changes.height = request.height;
            changes.border_width = request.border_width;
            changes.sibling = request.above;
            changes.stack_mode = request.detail;
            XConfigureWindow(display_, request.window, static_cast<unsigned>(request.value_mask), &changes);
            break;
        }
        // Messages sent to the root, such as a request for another window state or the answer to
        // send_ping, are kept in order of arrival for the test to examine.
        case ClientMessage: {
            RootMessage message;
            char* name = XGetAtomName(display_, event.xclient.message_type);
            if (name != nullptr) {
                message.type = name;
                XFree(name);
            }
            message.window = event.xclient.window;
            for (int i = 0; i < 5; ++i) message.data[i] = event.xclient.data.l[i];
            root_messages_.push_back(message);
            break;
        }
        default: break;
        }
    }
    XFlush(display_);
}

// A program that supports the protocol answers by sending the same message to the root. It is
// recorded in root_messages_ if act_as_window_manager was called before and serve_window_manager
// runs after; the timestamp tells which ping it answers.
void XSession::send_ping(Window window, long timestamp) {
    send_client_message(
        display_, window, NoEventMask, window, "WM_PROTOCOLS",
        {static_cast<long>(XInternAtom(display_, "_NET_WM_PING", False)), timestamp, static_cast<long>(window)});
}

// Replaces the whole resource string, so pass all entries at once, one a line, as in "Xft.dpi:
// 192". Xlib reads it when a program connects: set it before launch(), as a running program
// notices just if it watches the property.
void XSession::set_resources(const std::string& resources) {
    XChangeProperty(display_, DefaultRootWindow(display_), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
    XSync(display_, False);
}

// Works on other programs' windows too, and its owner is not asked first.
void XSession::destroy_window(Window window) {
    XDestroyWindow(display_, window);
    XSync(display_, False);
}

Window XSession::open_child_window(Window parent, int x, int y, int width, int height, Rgb8 background) {
    const int screen = DefaultScreen(display_);
    XColor colour{};
    // Stretches 8 bits to the 16 of an XColor so that both ends meet: 255 * 257 = 65535, and 128
    // becomes 32896.
    colour.red = static_cast<unsigned short>(background.red * 257);
    colour.green = static_cast<unsigned short>(background.green * 257);
    colour.blue = static_cast<unsigned short>(background.blue * 257);
    if (!XAllocColor(display_, DefaultColormap(display_, screen), &colour))
        throw std::runtime_error("cannot allocate a window colour on " + display_name_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour.pixel;
    // Directly under the root the window would be a top-level one, which a window manager would
    // frame or move; override_redirect keeps it where it is put. Inside another window there is no
    // such danger.
    attributes.override_redirect = parent == DefaultRootWindow(display_) ? True : False;
    attributes.event_mask = KeyPressMask | ButtonPressMask;
    const Window window = XCreateWindow(display_, parent, x, y, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XMapWindow(display_, window);
    XSync(display_, False);
    return window;
}

// If another client is the window manager and this is a managed top-level window, the request goes
// to that client. XSync then does not wait for the new size: check window_state until it is there.
void XSession::resize_window(Window window, int width, int height) {
    XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(display_, False);
}

// As with resize_window, a window manager may stand in between, and the window then becomes
// viewable some time after the return.
void XSession::map_window(Window window) {
    XMapWindow(display_, window);
    XSync(display_, False);
}

// Unlike mapping, unmapping is not redirected to a window manager, so it is done on return.
void XSession::unmap_window(Window window) {
    XUnmapWindow(display_, window);
    XSync(display_, False);
}

// Cut out of a picture of the whole screen, so whatever covers the window is in it too.
Screenshot XSession::screenshot_of(Window window) {
    const std::optional<WindowState> state = window_state(window);
    if (!state) throw std::runtime_error("XSession::screenshot_of: the window is gone");
    const int left = std::max(state->x, 0);
    const int top = std::max(state->y, 0);
    // screenshot() is evaluated before the arguments of crop, so setup_ holds the size of this
    // very picture. A window 300 wide at x 1800 on a screen 1920 wide gives a crop of 120.
    return screenshot().crop(left, top, std::min(state->width, setup_.width - left),
                             std::min(state->height, setup_.height - top));
}

}  // namespace wireglobe::e2e

namespace wireglobe::e2e {

// `log_name` is both the name of the log file and the key by which program_log and program_running
// find the program again, so give each program its own.
pid_t XSession::launch(const std::vector<std::string>& argv, const std::string& log_name) {
    const std::filesystem::path runtime = home_ / "runtime";
    std::filesystem::create_directories(runtime);
    // XDG_RUNTIME_DIR has to be accessible to its owner alone; programs may refuse one that others
    // can enter.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string entry = *variable;
        const std::string key = entry.substr(0, entry.find('='));
        // Drops what ties a program to the desktop the tests run on: its display, home, XDG
        // folders, session bus and session manager. Otherwise it could read the developer's
        // settings or talk to programs outside the test. The values pushed below replace most of
        // these, and leaving the old ones in would give some names twice.
        if (key == "DISPLAY" || key == "HOME" || key.rfind("XDG_", 0) == 0 || key == "DBUS_SESSION_BUS_ADDRESS" ||
            key == "SESSION_MANAGER")
            continue;
        environment.push_back(entry);
    }
    environment.push_back("DISPLAY=" + display_name_);
    environment.push_back("HOME=" + home_.string());
    environment.push_back("XDG_CONFIG_HOME=" + (home_ / ".config").string());
    environment.push_back("XDG_CACHE_HOME=" + (home_ / ".cache").string());
    environment.push_back("XDG_DATA_HOME=" + (home_ / ".local/share").string());
    environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    environment.push_back("NO_AT_BRIDGE=1");  // no accessibility bus for GTK programs
    ChildLaunch launch;
    launch.argv = argv;
    launch.environment = std::move(environment);
    launch.folder = home_;
    launch.output = log_folder_ / (log_name + ".log");
    // Errors go into the same file as the output, so that program_log shows both.
    launch.error = launch.output;
    launch.own_process_group = true;
    programs_.push_back({log_name, std::make_unique<ChildProcess>()});
    programs_.back().process->start(launch);
    return programs_.back().process->pid();
}

// Can be read while the program runs, and then holds what it has written so far; output still in
// the program's own buffer is missing.
std::string XSession::program_log(const std::string& log_name) const {
    return read_whole_file(log_folder_ / (log_name + ".log"));
}

// False both for a program that has ended and for a name that was not launched. With a name used
// twice, the first program answers.
bool XSession::program_running(const std::string& log_name) {
    for (Program& program : programs_)
        if (program.log_name == log_name) return program.process->running();
    return false;
}

bool XSession::window_manager_running() {
    // The union of every client's event masks on the root; taking the
    // redirect to find out would make a window manager starting meanwhile fail.
    XWindowAttributes attributes{};
    // This session's own mask is part of the union, so after a successful act_as_window_manager
    // the answer is true as well.
    if (!XGetWindowAttributes(display_, DefaultRootWindow(display_), &attributes)) return false;
    return (attributes.all_event_masks & SubstructureRedirectMask) != 0;
}

// Sets all properties before mapping, because a window manager reads them when it is asked to map
// the window. If one is running, the window may not be viewable yet on return.
Window XSession::open_window(const std::string& name, int x, int y, int width, int height, bool always_on_top,
                             bool override_redirect) {
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(display_, screen);
    attributes.override_redirect = override_redirect ? True : False;
    attributes.event_mask = KeyPressMask | ButtonPressMask;
    const Window window = XCreateWindow(display_, DefaultRootWindow(display_), x, y, static_cast<unsigned>(width),
                                        static_cast<unsigned>(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                        CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
    XStoreName(display_, window, name.c_str());
    XSizeHints size_hints{};
    // Marks place and size as the user's choice, which window managers respect more readily than a
    // program's own wish.
    size_hints.flags = USPosition | USSize;
    size_hints.x = x;
    size_hints.y = y;
    size_hints.width = width;
    size_hints.height = height;
    XSetWMNormalHints(display_, window, &size_hints);
    XWMHints wm_hints{};
    wm_hints.flags = InputHint;
    wm_hints.input = True;
    XSetWMHints(display_, window, &wm_hints);
    // A program writes this property itself just before its window is mapped; afterwards a change
    // has to be asked of the window manager by message. The atom is passed as it is since Xlib
    // takes 32-bit items as longs.
    if (always_on_top) {
        const Atom above = XInternAtom(display_, "_NET_WM_STATE_ABOVE", False);
        XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&above), 1);
    }
    XMapRaised(display_, window);
    XSync(display_, False);
    return window;
}

// The window must be viewable: otherwise the server refuses, the handler swallows the error and
// the focus stays where it was. Confirm with input_focus. If the window goes away later, the focus
// follows the pointer.
void XSession::focus(Window window) {
    XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
    XSync(display_, False);
}

// Leaves the work to the window manager, which may raise the window or give it the focus in its
// own time; without one nothing happens. focus() sets the focus directly.
void XSession::activate(Window window) {
    // 2: from a pager
    send_client_message(display_, DefaultRootWindow(display_), SubstructureRedirectMask | SubstructureNotifyMask,
                        window, "_NET_ACTIVE_WINDOW", {2, CurrentTime});
}

// May also be None (0) or PointerRoot (1), which are not windows.
Window XSession::input_focus() {
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(display_, &focused, &revert);
    return focused;
}

// Tries the grab itself, as the server has no request that asks for its state. A success is undone
// at once, but it would also succeed over this session's own grab and so end it: do not call it
// between grab_keyboard_and_pointer and release_keyboard_and_pointer.
bool XSession::keyboard_grabbed_by_another_client() {
    const int result =
        XGrabKeyboard(display_, DefaultRootWindow(display_), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (result == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
    return result == AlreadyGrabbed;
}

// The pointer is grabbed separately from the keyboard, so one may be taken while the other is
// free. The same caution about this session's own grab applies.
bool XSession::pointer_grabbed_by_another_client() {
    const int result = XGrabPointer(display_, DefaultRootWindow(display_), False, ButtonPressMask, GrabModeAsync,
                                    GrabModeAsync, None, None, CurrentTime);
    if (result == GrabSuccess) XUngrabPointer(display_, CurrentTime);
    XSync(display_, False);
    return result == AlreadyGrabbed;
}

// Both are tried even if the first fails, so a false result may leave one of them held;
// release_keyboard_and_pointer lets go of either.
bool XSession::grab_keyboard_and_pointer() {
    const Window root = DefaultRootWindow(display_);
    const bool keyboard =
        XGrabKeyboard(display_, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    const bool pointer = XGrabPointer(display_, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None,
                                      CurrentTime) == GrabSuccess;
    XSync(display_, False);
    return keyboard && pointer;
}

// Releasing a grab this session does not hold has no effect, so it can be called whatever the grab
// returned.
void XSession::release_keyboard_and_pointer() {
    XUngrabKeyboard(display_, CurrentTime);
    XUngrabPointer(display_, CurrentTime);
    XSync(display_, False);
}

// Relies on XQueryTree listing children in stacking order, the lowest first: the last entry is on
// top. Under a window manager that frames windows these are the frames; top_level_of leads from a
// program's window to its frame.
std::vector<Window> XSession::mapped_top_levels_bottom_to_top() {
    std::vector<Window> mapped;
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root_return, &parent, &children, &count)) return mapped;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
            mapped.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return mapped;
}

std::vector<std::pair<Window, WindowState>> XSession::viewable_windows() {
    std::vector<std::pair<Window, WindowState>> found;
    std::vector<Window> pending{DefaultRootWindow(display_)};
    // Goes down to any depth, taking the window added last first, so the result does not follow
    // the stacking order.
    while (!pending.empty()) {
        const Window parent_window = pending.back();
        pending.pop_back();
        Window root_return = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, parent_window, &root_return, &parent, &children, &count)) continue;
        for (unsigned i = 0; i < count; ++i) {
            const std::optional<WindowState> state = window_state(children[i]);
            // What lies inside a window that is not viewable cannot be viewable either, so the
            // whole branch is left out.
            if (!state || !state->viewable) continue;
            found.emplace_back(children[i], *state);
            pending.push_back(children[i]);
        }
        if (children != nullptr) XFree(children);
    }
    return found;
}

// Climbs until the parent is the root: a window without a frame is returned itself, a framed one
// gives the outermost frame.
Window XSession::top_level_of(Window window) {
    const Window root = DefaultRootWindow(display_);
    for (int depth = 0; depth < 64; ++depth) {
        Window root_return = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        // 0 stands for a window that is gone. The root ends here too: its parent is None, and the
        // next query for None fails.
        if (!XQueryTree(display_, window, &root_return, &parent, &children, &count)) return 0;
        if (children != nullptr) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
    return 0;
}

void XSession::set_screen_size(int width, int height) {
    const Window root = DefaultRootWindow(display_);
    // A CRTC larger than the new size would make the server refuse it; Xvfb
    // draws its framebuffer without one.
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display_, root)) {
        // Turns off just the CRTCs that would reach past the new edges: one of 1920x1080 at 0,0
        // goes off for a screen of 1280x1024, while one of 1024x768 there stays on.
        for (int i = 0; i < resources->ncrtc; ++i) {
            XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, resources->crtcs[i]);
            if (crtc != nullptr && crtc->mode != None &&
                (crtc->x + static_cast<int>(crtc->width) > width || crtc->y + static_cast<int>(crtc->height) > height))
                XRRSetCrtcConfig(display_, resources, resources->crtcs[i], CurrentTime, 0, 0, None, RR_Rotate_0,
                                 nullptr, 0);
            if (crtc != nullptr) XRRFreeCrtcInfo(crtc);
        }
        XRRFreeScreenResources(resources);
    }
    const int dots_per_inch = setup_.dots_per_inch;
    // The millimetres change along with the pixels so that the dpi stays the setup's: at 96 dpi a
    // width of 1280 is 338 mm, 1920 is 508.
    XRRSetScreenSize(display_, root, width, height, width * 254 / (dots_per_inch * 10),
                     height * 254 / (dots_per_inch * 10));
    XSync(display_, False);
    setup_.width = width;
    setup_.height = height;
}

}  // namespace wireglobe::e2e
