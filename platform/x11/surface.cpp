// The drawing surface: an off-screen pixmap of the screen's size, lines
// turned from twips into pixels and sent in batches, and the repaint that
// copies what changed to the window.

#include <X11/Xutil.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/x11/x11_platform.h"

namespace wireglobe {

namespace {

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

// The screen grew or shrank: a new pixmap of the new size, black where
// the old one did not reach, the picture kept where it was.
void X11Platform::resize_surface(int old_width, int old_height) {
    send_lines();
    const Pixmap old_pixmap = pixmap_;
    pixmap_ = XCreatePixmap(display_, window_, static_cast<unsigned>(screen_width_),
                            static_cast<unsigned>(screen_height_), static_cast<unsigned>(depth_));
    XFillRectangle(display_, pixmap_, fill_gc_, 0, 0, static_cast<unsigned>(screen_width_),
                   static_cast<unsigned>(screen_height_));
    XCopyArea(display_, old_pixmap, pixmap_, copy_gc_, 0, 0,
              static_cast<unsigned>(std::min(old_width, screen_width_)),
              static_cast<unsigned>(std::min(old_height, screen_height_)), 0, 0);
    XFreePixmap(display_, old_pixmap);
    picture_ = picture_.inside(screen_width_, screen_height_);
    changed_ = Box{};
    repaint_whole_window_ = true;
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
