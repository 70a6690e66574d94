#include "platform/x11/x11_platform.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace wireglobe {

namespace {

// The Xlib error handlers are plain functions; this is what they need to know.
std::string g_display_name;      // for the lost-connection message
bool g_exiting = false;          // set while the connection is closed on the way out
int g_exit_status = 0;           // the status that exit was going to have
XID g_window = 0;                // our window, so its destruction is told as such

[[noreturn]] void print_and_exit(const std::string& message) {
    std::string line = "wireglobe: " + message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

int on_io_error(Display*) {
    if (g_exiting) std::_Exit(g_exit_status);
    print_and_exit("lost the connection to the X server " + g_display_name);
}

int on_protocol_error(Display* display, XErrorEvent* error) {
    if (g_exiting) std::_Exit(g_exit_status);
    // A request already on its way when another client destroyed the window.
    if (g_window != 0 && error->resourceid == g_window &&
        (error->error_code == BadWindow || error->error_code == BadDrawable))
        print_and_exit("the window was destroyed by another program on " + g_display_name);
    char error_text[256] = "";
    XGetErrorText(display, error->error_code, error_text, sizeof error_text);
    const std::string major = std::to_string(error->request_code);
    char request_name[256] = "";
    XGetErrorDatabaseText(display, "XRequest", major.c_str(), "", request_name, sizeof request_name);
    std::string request = request_name[0] != '\0'
                              ? std::string(request_name)
                              : "request " + major + "." + std::to_string(error->minor_code);
    print_and_exit("the X server " + g_display_name + " refused " + request + " (" + error_text + ")");
}

// X protocol coordinates are 16-bit. Lines are cut to this box (pixels, in
// the pixmap) first: far outside any screen, with room left for wide lines.
constexpr double coordinate_limit = 30000.0;

struct Point {
    double x;
    double y;
};

// Where the line through a and b crosses x = bound (or y = bound), worked out
// from the end nearer to the crossing so a far-away other end costs no precision.
double y_where_x_is(double bound, Point a, Point b) {
    const Point& near = std::abs(bound - a.x) <= std::abs(bound - b.x) ? a : b;
    return near.y + (bound - near.x) * ((b.y - a.y) / (b.x - a.x));
}
double x_where_y_is(double bound, Point a, Point b) {
    const Point& near = std::abs(bound - a.y) <= std::abs(bound - b.y) ? a : b;
    return near.x + (bound - near.y) * ((b.x - a.x) / (b.y - a.y));
}

// Liang–Barsky against the square |x|, |y| <= coordinate_limit. Keeps the
// line's direction; returns false when nothing of it is inside.
bool clip_to_coordinate_limit(Point& a, Point& b) {
    constexpr double lo = -coordinate_limit;
    constexpr double hi = coordinate_limit;
    auto inside = [](Point p) { return p.x >= lo && p.x <= hi && p.y >= lo && p.y <= hi; };
    if (inside(a) && inside(b)) return true;

    // Infinite ends become far finite ones, so differences stay finite.
    constexpr double far = 1e30;
    for (Point* p : {&a, &b}) {
        p->x = std::clamp(p->x, -far, far);
        p->y = std::clamp(p->y, -far, far);
    }
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const std::array<double, 4> p{-dx, dx, -dy, dy};
    const std::array<double, 4> q{a.x - lo, hi - a.x, a.y - lo, hi - a.y};
    const std::array<double, 4> bound{lo, hi, lo, hi};
    double t_enter = 0.0;
    double t_leave = 1.0;
    int enter_side = -1;
    int leave_side = -1;
    for (int side = 0; side < 4; ++side) {
        if (p[side] == 0.0) {
            if (q[side] < 0.0) return false;  // parallel to this side and outside it
            continue;
        }
        const double t = q[side] / p[side];
        if (p[side] < 0.0) {
            if (t > t_enter) {
                t_enter = t;
                enter_side = side;
            }
        } else if (t < t_leave) {
            t_leave = t;
            leave_side = side;
        }
    }
    if (t_enter > t_leave) return false;

    auto point_on_side = [&](int side) {
        const bool vertical_side = side < 2;
        Point crossing = vertical_side ? Point{bound[side], y_where_x_is(bound[side], a, b)}
                                       : Point{x_where_y_is(bound[side], a, b), bound[side]};
        // Rounding in the far corners must never push a point out of range.
        crossing.x = std::clamp(crossing.x, lo, hi);
        crossing.y = std::clamp(crossing.y, lo, hi);
        return crossing;
    };
    const Point start = enter_side >= 0 ? point_on_side(enter_side) : a;
    const Point end = leave_side >= 0 ? point_on_side(leave_side) : b;
    a = start;
    b = end;
    return true;
}

// floor(value + 0.5) for values well inside the int range, without the long
// floor sequence of plain x86-64 code: a conversion truncates towards zero,
// one step down mends it below zero.
int round_to_pixel(double value) {
    const double half_up = value + 0.5;
    const int truncated = static_cast<int>(half_up);
    return static_cast<double>(truncated) > half_up ? truncated - 1 : truncated;
}

// An XSegment's four shorts as one 64-bit value, x1 in the lowest bits, as
// the segment lies in memory: draw_line keeps it in a register.
using PackedSegment = std::uint64_t;
static_assert(sizeof(XSegment) == sizeof(PackedSegment));

PackedSegment packed(const XSegment& segment) {
    PackedSegment value = 0;
    std::memcpy(&value, &segment, sizeof value);
    return value;
}

// A line's ends in pixels of the pixmap, rounded, when all four coordinates
// are inside the coordinate limit, as nearly every line's are; false sends the
// line down the general path. The same operations as that path, on two
// coordinates at a time where the CPU can.
inline bool ends_in_range(float x1, float y1, float x2, float y2, double twips_per_pixel, int origin_x, int origin_y,
                          PackedSegment& segment) {
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128d scale = _mm_set1_pd(twips_per_pixel);
    const __m128d origin = _mm_set_pd(origin_y, origin_x);
    const __m128d a = _mm_add_pd(_mm_div_pd(_mm_set_pd(y1, x1), scale), origin);
    const __m128d b = _mm_add_pd(_mm_div_pd(_mm_set_pd(y2, x2), scale), origin);
    // |v| <= limit, false for NaN
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d limit = _mm_set1_pd(coordinate_limit);
    const __m128d inside = _mm_and_pd(_mm_cmple_pd(_mm_andnot_pd(sign, a), limit),
                                      _mm_cmple_pd(_mm_andnot_pd(sign, b), limit));
    if (_mm_movemask_pd(inside) != 3) return false;
    // round_to_pixel, lane by lane
    const __m128d half = _mm_set1_pd(0.5);
    auto round_pair = [&](__m128d v) {
        const __m128d half_up = _mm_add_pd(v, half);
        const __m128i truncated = _mm_cvttpd_epi32(half_up);
        const __m128d over = _mm_cmpgt_pd(_mm_cvtepi32_pd(truncated), half_up);
        // the masks' low halves, as two 32-bit lanes of -1 or 0
        const __m128i step_down = _mm_shuffle_epi32(_mm_castpd_si128(over), _MM_SHUFFLE(3, 3, 2, 0));
        return _mm_add_epi32(truncated, step_down);
    };
    const __m128i ends = _mm_unpacklo_epi64(round_pair(a), round_pair(b));
    segment = static_cast<PackedSegment>(_mm_cvtsi128_si64(_mm_packs_epi32(ends, ends)));
    return true;
#else
    const double ax = x1 / twips_per_pixel + origin_x;
    const double ay = y1 / twips_per_pixel + origin_y;
    const double bx = x2 / twips_per_pixel + origin_x;
    const double by = y2 / twips_per_pixel + origin_y;
    auto in = [](double v) { return std::abs(v) <= coordinate_limit; };
    if (!(in(ax) && in(ay) && in(bx) && in(by))) return false;
    segment = packed({static_cast<short>(round_to_pixel(ax)), static_cast<short>(round_to_pixel(ay)),
                      static_cast<short>(round_to_pixel(bx)), static_cast<short>(round_to_pixel(by))});
    return true;
#endif
}

// Any other line: NaN draws nothing, and what lies past the coordinate limit
// is cut off. Kept out of line so the common path stays short.
[[gnu::noinline]] bool clipped_ends(float x1, float y1, float x2, float y2, double twips_per_pixel, int origin_x,
                                    int origin_y, XSegment& segment) {
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return false;
    Point a{x1 / twips_per_pixel + origin_x, y1 / twips_per_pixel + origin_y};
    Point b{x2 / twips_per_pixel + origin_x, y2 / twips_per_pixel + origin_y};
    if (!clip_to_coordinate_limit(a, b)) return false;
    // The clip keeps every end within +-30000, so each fits a short.
    segment = {static_cast<short>(round_to_pixel(a.x)), static_cast<short>(round_to_pixel(a.y)),
               static_cast<short>(round_to_pixel(b.x)), static_cast<short>(round_to_pixel(b.y))};
    return true;
}

// Where the box of a batch of lines starts from.
constexpr XSegment no_segment_low{SHRT_MAX, SHRT_MAX, SHRT_MAX, SHRT_MAX};
constexpr XSegment no_segment_high{SHRT_MIN, SHRT_MIN, SHRT_MIN, SHRT_MIN};

// Each coordinate's lowest and highest so far, for the box of a batch of
// lines: four lanes of shorts, x1, y1, x2, y2.
void widen_to(XSegment& low, XSegment& high, PackedSegment segment) {
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i ends = _mm_cvtsi64_si128(static_cast<long long>(segment));
    const __m128i lows = _mm_min_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&low)), ends);
    const __m128i highs = _mm_max_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&high)), ends);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&low), lows);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&high), highs);
#else
    XSegment ends;
    std::memcpy(&ends, &segment, sizeof ends);
    low = {std::min(low.x1, ends.x1), std::min(low.y1, ends.y1), std::min(low.x2, ends.x2), std::min(low.y2, ends.y2)};
    high = {std::max(high.x1, ends.x1), std::max(high.y1, ends.y1), std::max(high.x2, ends.x2),
            std::max(high.y2, ends.y2)};
#endif
}

// Dots per inch from an Xft.dpi resource string, or 0 when it is not usable.
double parse_dots_per_inch(const char* text) {
    if (text == nullptr) return 0.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || !std::isfinite(value) || value < 1.0 || value > 10000.0) return 0.0;
    return value;
}

// The lowest set bit of a visual's colour mask and how many bits it has.
struct MaskShape {
    int shift = 0;
    int bits = 0;
};
MaskShape shape_of(unsigned long mask) {
    MaskShape shape;
    if (mask == 0) return shape;
    while ((mask & 1UL) == 0) {
        mask >>= 1;
        ++shape.shift;
    }
    while ((mask & 1UL) != 0) {
        mask >>= 1;
        ++shape.bits;
    }
    return shape;
}
unsigned long channel_pixel(int value_0_to_255, unsigned long mask) {
    const MaskShape shape = shape_of(mask);
    const unsigned long value = static_cast<unsigned long>(std::clamp(value_0_to_255, 0, 255));
    const unsigned long top = (1UL << shape.bits) - 1UL;
    // Scales 0..255 onto the channel's own range, rounding to nearest.
    const unsigned long scaled = (value * top + 127UL) / 255UL;
    return (scaled << shape.shift) & mask;
}

}  // namespace

X11Platform::X11Platform() {
    // A write to a server that has gone must reach the IO error handler, not
    // kill the process silently with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    XSetIOErrorHandler(on_io_error);
    XSetErrorHandler(on_protocol_error);

    const char* display_variable = std::getenv("DISPLAY");
    if (display_variable == nullptr || display_variable[0] == '\0')
        print_and_exit("DISPLAY is not set: run wireglobe from a desktop session, or set DISPLAY (e.g. DISPLAY=:0)");
    g_display_name = display_variable;
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr)
        print_and_exit("cannot open the X display " + g_display_name +
                       ": check that the X server runs and that DISPLAY names it");
    g_display_name = DisplayString(display_);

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

    wm_protocols_ = atom("WM_PROTOCOLS");
    wm_delete_window_ = atom("WM_DELETE_WINDOW");
    net_wm_ping_ = atom("_NET_WM_PING");
    instance_selection_ = atom(("_WIREGLOBE_RUNNING_" + std::to_string(getuid())).c_str());

    create_window();
    set_window_properties();
    create_surface();
    XSync(display_, False);  // any refusal of the set-up is reported here, before the saver starts
}

X11Platform::~X11Platform() {
    if (display_ == nullptr) return;
    send_lines();
    if (font_ != nullptr) XFreeFont(display_, font_);
    if (invisible_cursor_ != 0) XFreeCursor(display_, invisible_cursor_);
    XFreeGC(display_, copy_gc_);
    XFreeGC(display_, fill_gc_);
    XFreeGC(display_, draw_gc_);
    XFreePixmap(display_, pixmap_);
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

Atom X11Platform::atom(const char* name) const { return XInternAtom(display_, name, False); }

void X11Platform::check_true_colour_visual() {
    if (visual_->c_class == TrueColor) return;
    static constexpr std::array<const char*, 6> class_names{"StaticGray", "GrayScale",  "StaticColor",
                                                            "PseudoColor", "TrueColor", "DirectColor"};
    const int visual_class = visual_->c_class;
    const char* name = visual_class >= 0 && visual_class < 6 ? class_names[static_cast<std::size_t>(visual_class)]
                                                             : "unknown";
    print_and_exit("the X display " + g_display_name + " has a " + name +
                   " default visual; wireglobe needs a TrueColor display (24-bit colour)");
}

void X11Platform::find_primary_monitor() {
    primary_ = {0, 0, screen_width_, screen_height_};
    monitor_count_ = 1;
    int event_base = 0;
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display_, &event_base, &error_base) || !XRRQueryVersion(display_, &major, &minor) ||
        major < 1 || (major == 1 && minor < 5))
        return;  // no monitor list: the picture takes the whole screen
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display_, root_, True, &count);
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
        monitor_count_ = count;
        for (int i = 0; i < count; ++i) {
            if (monitors[i].y < monitors[top_monitor_].y) top_monitor_ = i;
            if (monitors[i].y + monitors[i].height > monitors[bottom_monitor_].y + monitors[bottom_monitor_].height)
                bottom_monitor_ = i;
            if (monitors[i].x < monitors[left_monitor_].x) left_monitor_ = i;
            if (monitors[i].x + monitors[i].width > monitors[right_monitor_].x + monitors[right_monitor_].width)
                right_monitor_ = i;
        }
    }
    XRRFreeMonitors(monitors);
}

void X11Platform::read_dots_per_inch() {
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
        const int width_mm = DisplayWidthMM(display_, screen_);
        // The millimetres are whole numbers worked out from a whole-number
        // setting, so the nearest whole dpi is the one the server was given.
        if (width_mm > 0) dots_per_inch = std::round(screen_width_ * 25.4 / width_mm);
        if (!std::isfinite(dots_per_inch) || dots_per_inch < 1.0) dots_per_inch = 0.0;
    }
    if (dots_per_inch == 0.0) dots_per_inch = 96.0;
    twips_per_pixel_ = 1440.0 / dots_per_inch;
}

void X11Platform::create_window() {
    XSetWindowAttributes attributes{};
    // Black until the first copy from the surface, so the screen never flashes white.
    attributes.background_pixel = BlackPixel(display_, screen_);
    attributes.border_pixel = BlackPixel(display_, screen_);
    attributes.event_mask = KeyPressMask | ButtonPressMask | PointerMotionMask | ExposureMask | StructureNotifyMask;
    attributes.colormap = DefaultColormap(display_, screen_);
    // Created at the screen's full size at (0,0): without a window manager
    // nobody acts on the full-screen hints.
    window_ = XCreateWindow(display_, root_, 0, 0, static_cast<unsigned>(screen_width_),
                            static_cast<unsigned>(screen_height_), 0, depth_, InputOutput, visual_,
                            CWBackPixel | CWBorderPixel | CWEventMask | CWColormap, &attributes);
    g_window = window_;
}

void X11Platform::set_window_properties() {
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

    const std::array<Atom, 3> states{atom("_NET_WM_STATE_FULLSCREEN"), atom("_NET_WM_STATE_SKIP_TASKBAR"),
                                     atom("_NET_WM_STATE_SKIP_PAGER")};
    XChangeProperty(display_, window_, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));

    const long bypass_compositor = 1;
    XChangeProperty(display_, window_, atom("_NET_WM_BYPASS_COMPOSITOR"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&bypass_compositor), 1);
}

void X11Platform::create_surface() {
    pixmap_ = XCreatePixmap(display_, window_, static_cast<unsigned>(screen_width_),
                            static_cast<unsigned>(screen_height_), static_cast<unsigned>(depth_));

    font_ = XLoadQueryFont(display_, "fixed");
    XGCValues values{};
    values.graphics_exposures = False;
    copy_gc_ = XCreateGC(display_, window_, GCGraphicsExposures, &values);
    fill_gc_ = XCreateGC(display_, pixmap_, GCGraphicsExposures, &values);
    unsigned long draw_mask = GCGraphicsExposures | GCLineWidth | GCForeground;
    foreground_pixel_ = pixel_of(foreground_);
    values.foreground = foreground_pixel_;
    values.line_width = 0;
    if (font_ != nullptr) {
        values.font = font_->fid;
        draw_mask |= GCFont;
    }
    draw_gc_ = XCreateGC(display_, pixmap_, draw_mask, &values);
    gc_foreground_pixel_ = foreground_pixel_;
    gc_line_width_ = 0;

    // A PolySegment request takes 3 units of 4 bytes (4 as a big request)
    // and 2 a segment; beyond the server's limit it would be refused, and
    // Xlib only splits lists for servers without big requests.
    const long request_units =
        XExtendedMaxRequestSize(display_) > 0 ? XExtendedMaxRequestSize(display_) : XMaxRequestSize(display_);
    constexpr long batch_limit = 16384;
    segments_.resize(static_cast<std::size_t>(std::clamp((request_units - 4) / 2, 1L, batch_limit)));
    segments_low_ = no_segment_low;
    segments_high_ = no_segment_high;

    // Without "fixed" the text goes out in the server's default font.
    const XFontStruct* metrics = font_;
    XFontStruct* default_font = nullptr;
    if (metrics == nullptr) {
        default_font = XQueryFont(display_, XGContextFromGC(draw_gc_));
        metrics = default_font;
    }
    if (metrics != nullptr) {
        text_ascent_ = metrics->ascent;
        text_line_height_ = std::max(1, metrics->ascent + metrics->descent);
        text_ink_above_ = std::max(metrics->ascent, int{metrics->max_bounds.ascent});
        text_ink_below_ = std::max(metrics->descent, int{metrics->max_bounds.descent});
    }
    if (default_font != nullptr) XFreeFontInfo(nullptr, default_font, 0);

    set_background_colour(background_);
}

unsigned long X11Platform::pixel_of(Rgb colour) const {
    return channel_pixel(colour.red, visual_->red_mask) | channel_pixel(colour.green, visual_->green_mask) |
           channel_pixel(colour.blue, visual_->blue_mask);
}

// --- showing the window ---

void X11Platform::show_window() {
    if (shown_) return;  // a second map would bring no MapNotify to wait for
    shown_ = true;
    XMapRaised(display_, window_);
    wait_for_map_notify();
    ask_window_manager_for_full_screen();
    grab_keyboard();
    // Idle-time launchers start the saver when the server's own blanking
    // turns on; switch that off so the globe is what the user sees.
    XResetScreenSaver(display_);
}

void X11Platform::wait_for_map_notify() {
    // Takes only our MapNotify out of the queue; input queued meanwhile stays for process_events().
    auto is_our_map_notify = [](Display*, XEvent* event, XPointer window) -> Bool {
        return event->type == MapNotify && event->xmap.window == *reinterpret_cast<Window*>(window);
    };
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    constexpr double limit_seconds = 10.0;
    XEvent event;
    while (!XCheckIfEvent(display_, &event, is_our_map_notify, reinterpret_cast<XPointer>(&window_))) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const double waited = static_cast<double>(now.tv_sec - start.tv_sec) +
                              static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
        if (waited >= limit_seconds)
            fatal_error("the window was not shown within 10 seconds of asking; the window manager of " +
                        g_display_name + " may be stuck");
        pollfd connection{ConnectionNumber(display_), POLLIN, 0};
        const double left = limit_seconds - waited;
        const timespec timeout{static_cast<time_t>(left),
                               static_cast<long>((left - std::floor(left)) * 1e9)};
        ppoll(&connection, 1, &timeout, nullptr);
    }
}

void X11Platform::ask_window_manager_for_full_screen() {
    const long event_mask = SubstructureRedirectMask | SubstructureNotifyMask;
    auto send_to_root = [&](Atom type, std::array<long, 5> data) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window_;
        event.xclient.message_type = type;
        event.xclient.format = 32;
        for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
        XSendEvent(display_, root_, False, event_mask, &event);
    };
    constexpr long add = 1;
    constexpr long from_application = 1;
    const Atom net_wm_state = atom("_NET_WM_STATE");
    send_to_root(net_wm_state, {add, static_cast<long>(atom("_NET_WM_STATE_FULLSCREEN")),
                                static_cast<long>(atom("_NET_WM_STATE_SKIP_TASKBAR")), from_application, 0});
    send_to_root(net_wm_state, {add, static_cast<long>(atom("_NET_WM_STATE_SKIP_PAGER")), 0, from_application, 0});
    if (monitor_count_ > 1)
        send_to_root(atom("_NET_WM_FULLSCREEN_MONITORS"),
                     {top_monitor_, bottom_monitor_, left_monitor_, right_monitor_, from_application});
    XFlush(display_);
}

void X11Platform::grab_keyboard() {
    // A window manager may still hold the keyboard for a moment after mapping.
    // Without the grab keys still arrive through focus or PointerRoot.
    constexpr int attempts = 100;
    const timespec pause{0, 10'000'000};
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (XGrabKeyboard(display_, window_, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess)
            return;
        // Another copy holds the keyboard and this one is about to end: no use waiting.
        if (!instance_checked_ && XGetSelectionOwner(display_, instance_selection_) != None) return;
        nanosleep(&pause, nullptr);
    }
}

float X11Platform::screen_width_twips() { return static_cast<float>(primary_.width * twips_per_pixel_); }
float X11Platform::screen_height_twips() { return static_cast<float>(primary_.height * twips_per_pixel_); }

// --- events ---

void X11Platform::process_events() {
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle_event(event);
    }
    repaint_if_needed();
}

void X11Platform::handle_event(XEvent& event) {
    switch (event.type) {
    case KeyPress:
        if (handlers_ != nullptr) handlers_->on_key_down();
        break;
    case ButtonPress:
        if (handlers_ != nullptr) handlers_->on_click();
        break;
    case MotionNotify:
        if (handlers_ != nullptr)
            handlers_->on_mouse_move(static_cast<float>((event.xmotion.x - origin_x_) * twips_per_pixel_),
                                     static_cast<float>((event.xmotion.y - origin_y_) * twips_per_pixel_));
        break;
    case ClientMessage:
        if (event.xclient.message_type == wm_protocols_ && event.xclient.format == 32) {
            const Atom protocol = static_cast<Atom>(event.xclient.data.l[0]);
            if (protocol == wm_delete_window_) {
                if (handlers_ != nullptr) handlers_->on_close_request();
            } else if (protocol == net_wm_ping_) {
                event.xclient.window = root_;
                XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
            }
        }
        break;
    case MapNotify:
        if (event.xmap.window == window_ && handlers_ != nullptr) handlers_->on_activate();
        break;
    case DestroyNotify:
        if (event.xdestroywindow.window == window_) {
            window_ = 0;
            fatal_error("the window was destroyed by another program on " + g_display_name);
        }
        break;
    case Expose:
        repaint_whole_window_ = true;
        break;
    case ConfigureNotify:
        if (event.xconfigure.window == window_) follow_window_position(event.xconfigure);
        break;
    case SelectionRequest:
        answer_selection_request(event.xselectionrequest);
        break;
    case MappingNotify:
        if (event.xmapping.request == MappingKeyboard || event.xmapping.request == MappingModifier)
            XRefreshKeyboardMapping(&event.xmapping);
        break;
    default:
        break;
    }
}

// A window manager that puts the window elsewhere than the screen's corner
// (one monitor only, say) moves the picture with it: the primary monitor's
// corner stays the origin, wherever that falls in the window.
void X11Platform::follow_window_position(const XConfigureEvent& event) {
    int x = event.x;
    int y = event.y;
    if (!event.send_event) {
        // A real ConfigureNotify is relative to the parent, which a window manager may have put in between.
        Window child = 0;
        XTranslateCoordinates(display_, window_, root_, 0, 0, &x, &y, &child);
    }
    origin_x_ = primary_.x - x;
    origin_y_ = primary_.y - y;
    repaint_whole_window_ = true;
}

// The instance selection only marks that a copy runs; it holds no data, so
// every request is refused at once and nobody waits on us.
void X11Platform::answer_selection_request(const XSelectionRequestEvent& request) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = None;
    reply.xselection.time = request.time;
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
}

// Outside what changed the window and the pixmap hold the same pixels
// already, so copying only that leaves the screen as a whole copy would.
void X11Platform::repaint_if_needed() {
    send_lines();
    const Box area = repaint_whole_window_ ? Box{0, 0, screen_width_, screen_height_}
                                           : changed_.inside(screen_width_, screen_height_);
    repaint_whole_window_ = false;
    changed_ = Box{};
    if (!area.empty())
        XCopyArea(display_, pixmap_, window_, copy_gc_, area.left, area.top,
                  static_cast<unsigned>(area.right - area.left), static_cast<unsigned>(area.bottom - area.top),
                  area.left, area.top);
    XFlush(display_);
}

void X11Platform::wait_for_events(double seconds) {
    send_lines();
    if (XPending(display_) > 0) return;
    XFlush(display_);
    if (!(seconds > 0.0)) return;  // zero, negative or NaN: nothing to wait for

    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    constexpr double longest_wait = 1e9;  // beyond this, wait until an event comes
    const bool forever = seconds >= longest_wait;
    if (!forever) {
        const double whole = std::floor(seconds);
        deadline.tv_sec += static_cast<time_t>(whole);
        deadline.tv_nsec += static_cast<long>((seconds - whole) * 1e9);
        if (deadline.tv_nsec >= 1'000'000'000L) {
            deadline.tv_nsec -= 1'000'000'000L;
            ++deadline.tv_sec;
        }
    }
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    for (;;) {
        timespec left{};
        if (!forever) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            left.tv_sec = deadline.tv_sec - now.tv_sec;
            left.tv_nsec = deadline.tv_nsec - now.tv_nsec;
            if (left.tv_nsec < 0) {
                left.tv_nsec += 1'000'000'000L;
                --left.tv_sec;
            }
            if (left.tv_sec < 0) return;
        }
        const int ready = ppoll(&connection, 1, forever ? nullptr : &left, nullptr);
        if (ready >= 0 || errno != EINTR) return;
    }
}

// --- clock, cursor, one copy ---

float X11Platform::clock_seconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
                           static_cast<double>(now.tv_nsec) * 1e-9;
    return static_cast<float>(seconds);
}

void X11Platform::define_invisible_cursor() {
    if (invisible_cursor_ == 0) {
        const char zero = 0;
        const Pixmap blank = XCreateBitmapFromData(display_, window_, &zero, 1, 1);
        XColor black{};
        invisible_cursor_ = XCreatePixmapCursor(display_, blank, blank, &black, &black, 0, 0);
        XFreePixmap(display_, blank);
    }
    XDefineCursor(display_, window_, invisible_cursor_);
}

int X11Platform::show_cursor(bool show) {
    cursor_count_ += show ? 1 : -1;
    if (cursor_count_ < 0)
        define_invisible_cursor();
    else
        XUndefineCursor(display_, window_);
    XFlush(display_);
    return cursor_count_;
}

bool X11Platform::another_instance_running() {
    if (instance_checked_) return other_instance_running_;
    instance_checked_ = true;
    // The check and the claim must be one step: under the grab no other copy
    // can look in between. The server drops the claim when our connection
    // closes, however this process ends.
    XGrabServer(display_);
    other_instance_running_ = XGetSelectionOwner(display_, instance_selection_) != None;
    if (!other_instance_running_) XSetSelectionOwner(display_, instance_selection_, window_, CurrentTime);
    XUngrabServer(display_);
    XSync(display_, False);
    if (!other_instance_running_ && XGetSelectionOwner(display_, instance_selection_) != window_)
        other_instance_running_ = true;  // another client took it from us at once
    return other_instance_running_;
}

// --- ending ---

void X11Platform::close_and_exit(int status) {
    if (display_ != nullptr) {
        g_exiting = true;
        g_exit_status = status;
        send_lines();
        XCloseDisplay(display_);  // gives the cursor and the keyboard back at once
        display_ = nullptr;
    }
    std::_Exit(status);
}

void X11Platform::end_process() { close_and_exit(0); }

void X11Platform::fatal_error(const std::string& message) {
    std::string line = "wireglobe: " + message;
    std::replace(line.begin(), line.end(), '\n', ' ');
    line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    close_and_exit(1);
}

// --- drawing surface ---

void X11Platform::mark_drawn(const Box& area) {
    const Box on_pixmap = area.inside(screen_width_, screen_height_);
    if (on_pixmap.empty()) return;
    picture_.add(on_pixmap);
    changed_.add(on_pixmap);
}

// The lines drawn so far must have gone out first, or they would land on top.
void X11Platform::fill_with_background(Box area) {
    if (!area.empty())
        XFillRectangle(display_, pixmap_, fill_gc_, area.left, area.top, static_cast<unsigned>(area.right - area.left),
                       static_cast<unsigned>(area.bottom - area.top));
    changed_.add(area);
    picture_ = Box{};
    text_y_ = 0;
}

void X11Platform::set_background_colour(Rgb colour) {
    background_ = colour;
    XSetForeground(display_, fill_gc_, pixel_of(colour));
    send_lines();
    fill_with_background({0, 0, screen_width_, screen_height_});  // the repaint copies it all
}

void X11Platform::clear() {
    send_lines();  // they belong to the picture being cleared
    fill_with_background(picture_);
}

void X11Platform::set_foreground_colour(Rgb colour) {
    foreground_ = colour;
    foreground_pixel_ = pixel_of(colour);
}

void X11Platform::set_line_width(int pixels) { line_width_ = std::clamp(pixels, 1, 32767); }

void X11Platform::draw_line(float x1, float y1, float x2, float y2) {
    PackedSegment segment = 0;
    if (!ends_in_range(x1, y1, x2, y2, twips_per_pixel_, origin_x_, origin_y_, segment)) {
        XSegment cut;
        if (!clipped_ends(x1, y1, x2, y2, twips_per_pixel_, origin_x_, origin_y_, cut)) {
            dot_covered_ = false;
            return;
        }
        segment = packed(cut);
    }

    // Width 1 goes out as a thin (0) line: the server's wide-line code is
    // several times slower and lights nearly the same pixels.
    const int x_line_width = line_width_ == 1 ? 0 : line_width_;
    if (foreground_pixel_ != gc_foreground_pixel_ || x_line_width != gc_line_width_) set_line_gc(x_line_width);

    const auto start = static_cast<std::uint32_t>(segment);
    const auto end = static_cast<std::uint32_t>(segment >> 32);
    // Without branches: whether a line is a dot follows no pattern.
    const bool covered_dot = (start == end) & dot_covered_ & (start == covered_end_);
    dot_covered_ = gc_line_width_ == 0;
    covered_end_ = end;
    std::memcpy(&segments_[segment_count_], &segment, sizeof segment);
    widen_to(segments_low_, segments_high_, segment);
    segment_count_ += covered_dot ? 0 : 1;
    if (segment_count_ == segments_.size()) send_lines();
}

// The lines go out in the order drawn, before anything that has to come
// after them: a change of the GC, text, a clear, the repaint, a wait.
void X11Platform::send_lines() {
    // What comes next may change the pixels under the last end.
    dot_covered_ = false;
    if (segment_count_ == 0) return;
    XDrawSegments(display_, pixmap_, draw_gc_, segments_.data(), static_cast<int>(segment_count_));
    segment_count_ = 0;
    // A thin line lights pixels between its ends only; a wide one reaches
    // less than its width past them.
    const int reach = gc_line_width_;
    const XSegment& low = segments_low_;
    const XSegment& high = segments_high_;
    mark_drawn({std::min(low.x1, low.x2) - reach, std::min(low.y1, low.y2) - reach,
                std::max(high.x1, high.x2) + 1 + reach, std::max(high.y1, high.y2) + 1 + reach});
    segments_low_ = no_segment_low;
    segments_high_ = no_segment_high;
}

void X11Platform::set_line_gc(int x_line_width) {
    use_foreground_pixel();
    if (x_line_width == gc_line_width_) return;
    send_lines();
    XSetLineAttributes(display_, draw_gc_, static_cast<unsigned>(x_line_width), LineSolid, CapButt, JoinMiter);
    gc_line_width_ = x_line_width;
}

void X11Platform::use_foreground_pixel() {
    if (foreground_pixel_ == gc_foreground_pixel_) return;
    send_lines();
    XSetForeground(display_, draw_gc_, foreground_pixel_);
    gc_foreground_pixel_ = foreground_pixel_;
}

void X11Platform::sync() {
    send_lines();
    XSync(display_, False);
}

void X11Platform::write_text(std::string_view line) {
    const int baseline = origin_y_ + text_y_ + text_ascent_;
    text_y_ += text_line_height_;
    if (baseline > static_cast<int>(coordinate_limit) || line.empty()) return;
    use_foreground_pixel();
    send_lines();
    const int length = static_cast<int>(std::min<std::size_t>(line.size(), 32767));
    XDrawString(display_, pixmap_, draw_gc_, origin_x_, baseline, line.data(), length);
    // Whole rows: the ink's left and right ends depend on every glyph.
    mark_drawn({0, baseline - text_ink_above_, screen_width_, baseline + text_ink_below_});
}

}  // namespace wireglobe
