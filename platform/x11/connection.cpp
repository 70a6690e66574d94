// The connection and the screen: opening the display, the visual, the
// monitors and the resolution, as either window needs them.

#include "platform/x11/connection.h"

#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>

#include "platform/failure.h"
#include "platform/platform.h"
#include "platform/x11/display_opening.h"
#include "platform/x11/errors.h"

namespace wireglobe::x11 {

namespace {

// Dots per inch from an Xft.dpi resource string, or 0 when it is not usable.
double parse_dots_per_inch(const char* text) {
    if (text == nullptr) return 0.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || !std::isfinite(value) || value < 1.0 || value > 10000.0) return 0.0;
    return value;
}

}  // namespace

Display* Connection::open(std::string& why_not) {
    // A write to a server that has gone must reach the IO error handler, not
    // kill the process silently with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    install_error_handlers();

    const char* display_variable = std::getenv("DISPLAY");
    if (display_variable == nullptr || display_variable[0] == '\0') {
        why_not = "DISPLAY is not set: run wireglobe from a desktop session, or set DISPLAY (e.g. DISPLAY=:0)";
        return nullptr;
    }
    remember_display_name(display_variable);
    return open_display_in_time(display_variable, why_not);
}

Display* Connection::open_or_exit() {
    std::string why_not;
    Display* display = open(why_not);
    if (display == nullptr) exit_with_failure(why_not);
    return display;
}

ScreenChoice Connection::default_screen(Display* display) {
    const int number = DefaultScreen(display);
    return {number, RootWindow(display, number), DefaultVisual(display, number), DefaultDepth(display, number)};
}

Connection::Connection(Display* display, ScreenChoice screen) : display_(display), screen_(screen) {
    remember_display_name(DisplayString(display_));
    check_true_colour_visual();
    find_primary_monitor();
    read_dots_per_inch();
}

Connection::~Connection() {
    if (display_ != nullptr) XCloseDisplay(display_);
}

void Connection::close() {
    if (display_ == nullptr) return;
    XCloseDisplay(display_);
    display_ = nullptr;
}

Atom Connection::atom(const char* name) const { return XInternAtom(display_, name, False); }

SocketWait Connection::wait_readable(SteadyTime deadline) const {
    return wait_on_socket(ConnectionNumber(display_), deadline);
}

void Connection::check_true_colour_visual() const {
    if (screen_.visual->c_class == TrueColor) return;
    static constexpr std::array<const char*, 6> class_names{"StaticGray",  "GrayScale", "StaticColor",
                                                            "PseudoColor", "TrueColor", "DirectColor"};
    const int visual_class = screen_.visual->c_class;
    const char* name =
        visual_class >= 0 && visual_class < 6 ? class_names[static_cast<std::size_t>(visual_class)] : "unknown";
    exit_with_failure("the X display " + remembered_display_name() + " has a " + name +
                      " default visual; wireglobe needs a TrueColor display (24-bit colour)");
}

void Connection::find_primary_monitor() {
    primary_ = {0, 0, DisplayWidth(display_, screen_.number), DisplayHeight(display_, screen_.number)};
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display_, &event_base, &error_base) || !XRRQueryVersion(display_, &major, &minor)) return;
    randr_event_base_ = event_base;                      // for the screen's size changes while it runs
    if (major < 1 || (major == 1 && minor < 5)) return;  // no monitor list: the picture takes the whole screen
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display_, screen_.root, True, &count);
    if (monitors == nullptr) return;
    if (count > 0) {
        int chosen = 0;
        for (int i = 0; i < count; ++i) {
            if (monitors[i].primary) {
                chosen = i;
                break;
            }
        }
        const XRRMonitorInfo& m = monitors[chosen];
        if (m.width > 0 && m.height > 0) primary_ = {m.x, m.y, m.width, m.height};
    }
    XRRFreeMonitors(monitors);
}

void Connection::read_dots_per_inch() {
    double dots_per_inch = 0.0;
    if (const char* resources = XResourceManagerString(display_)) {
        XrmInitialize();
        if (XrmDatabase database = XrmGetStringDatabase(resources)) {
            char* type = nullptr;
            XrmValue value{};
            if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr)
                dots_per_inch = parse_dots_per_inch(value.addr);
            XrmDestroyDatabase(database);
        }
    }
    if (dots_per_inch == 0.0) {
        const int width_mm = DisplayWidthMM(display_, screen_.number);
        // The millimetres are whole numbers worked out from a whole-number
        // setting, so the nearest whole dpi is the one the server was given.
        if (width_mm > 0) dots_per_inch = std::round(DisplayWidth(display_, screen_.number) * 25.4 / width_mm);
        if (!std::isfinite(dots_per_inch) || dots_per_inch < 1.0) dots_per_inch = 0.0;
    }
    if (dots_per_inch == 0.0) dots_per_inch = default_dots_per_inch;
    twips_per_pixel_ = twips_per_inch / dots_per_inch;
}

}  // namespace wireglobe::x11
