#include "platform/x11/pixmap_surface.h"

#include <X11/Xutil.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "raster/pixel_ends.h"

namespace wireglobe::x11 {

namespace {

// An XSegment's four shorts as they lie in memory: draw_line keeps a
// segment in a register.
using PackedSegment = raster::PackedEnds;
static_assert(sizeof(XSegment) == sizeof(PackedSegment));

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

PixelFormat format_of(const Visual& visual, int depth) {
    return {visual.red_mask, visual.green_mask, visual.blue_mask, 0, depth};
}

PixmapSurface::PixmapSurface(Display* display, Window root, PixelFormat format, Window window, PixelRect part_of_window,
                             PictureMapping mapping)
    : display_(display), root_(root), format_(format), window_(window), part_(part_of_window), mapping_(mapping) {
    book_.resize(part_.width, part_.height);
    pixmap_ = new_pixmap();

    font_ = XLoadQueryFont(display_, "fixed");
    XGCValues values{};
    values.graphics_exposures = False;
    copy_gc_ = XCreateGC(display_, pixmap_, GCGraphicsExposures, &values);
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

PixmapSurface::~PixmapSurface() {
    send_lines();
    if (font_ != nullptr) XFreeFont(display_, font_);
    XFreeGC(display_, copy_gc_);
    XFreeGC(display_, fill_gc_);
    XFreeGC(display_, draw_gc_);
    XFreePixmap(display_, pixmap_);
}

Pixmap PixmapSurface::new_pixmap() const {
    return XCreatePixmap(display_, root_, static_cast<unsigned>(part_.width), static_cast<unsigned>(part_.height),
                         static_cast<unsigned>(format_.depth));
}

unsigned long PixmapSurface::pixel_of(Rgb colour) const {
    return channel_pixel(colour.red, format_.red_mask) | channel_pixel(colour.green, format_.green_mask) |
           channel_pixel(colour.blue, format_.blue_mask) | format_.opaque_bits;
}

void PixmapSurface::follow(PixelRect part_of_window) {
    if (part_of_window == part_) return;
    const bool corner_moved = part_of_window.x != part_.x || part_of_window.y != part_.y;
    const int old_width = part_.width;
    const int old_height = part_.height;
    part_ = part_of_window;
    send_lines();
    const Pixmap old_pixmap = pixmap_;
    pixmap_ = new_pixmap();
    XFillRectangle(display_, pixmap_, fill_gc_, 0, 0, static_cast<unsigned>(part_.width),
                   static_cast<unsigned>(part_.height));
    XCopyArea(display_, old_pixmap, pixmap_, copy_gc_, 0, 0, static_cast<unsigned>(std::min(old_width, part_.width)),
              static_cast<unsigned>(std::min(old_height, part_.height)), 0, 0);
    XFreePixmap(display_, old_pixmap);
    book_.resize(part_.width, part_.height);
    book_.take_changed();
    repaint_whole_window_ = true;
    // What the old pixmap held belongs elsewhere in the new one.
    if (corner_moved) fill_with_background({0, 0, part_.width, part_.height});
}

// Outside what changed the window and the pixmap hold the same pixels
// already, so copying only that leaves the screen as a whole copy would.
void PixmapSurface::repaint_if_needed() {
    send_lines();
    const Box changed = book_.take_changed();
    const Box area = repaint_whole_window_ ? Box{0, 0, part_.width, part_.height} : changed;
    repaint_whole_window_ = false;
    if (!area.empty())
        XCopyArea(display_, pixmap_, window_, copy_gc_, area.left, area.top,
                  static_cast<unsigned>(area.right - area.left), static_cast<unsigned>(area.bottom - area.top),
                  area.left + part_.x, area.top + part_.y);
    XFlush(display_);
}

// The lines drawn so far must have gone out first, or they would land on top.
void PixmapSurface::fill_with_background(Box area) {
    if (!area.empty())
        XFillRectangle(display_, pixmap_, fill_gc_, area.left, area.top, static_cast<unsigned>(area.right - area.left),
                       static_cast<unsigned>(area.bottom - area.top));
}

void PixmapSurface::set_background_colour(Rgb colour) {
    background_ = colour;
    XSetForeground(display_, fill_gc_, pixel_of(colour));
    send_lines();
    fill_with_background(book_.clear_all());  // the repaint copies it all
}

void PixmapSurface::clear() {
    send_lines();  // they belong to the picture being cleared
    fill_with_background(book_.clear_drawn());
}

void PixmapSurface::set_foreground_colour(Rgb colour) {
    foreground_ = colour;
    foreground_pixel_ = pixel_of(colour);
}

void PixmapSurface::set_line_width(int pixels) { x_line_width_ = raster::PictureBookkeeping::segment_width(pixels); }

void PixmapSurface::draw_line(float x1, float y1, float x2, float y2) {
    PackedSegment segment = 0;
    if (!raster::packed_pixel_ends(x1, y1, x2, y2, mapping_.twips_per_pixel, mapping_.origin_x, mapping_.origin_y,
                                   segment)) {
        dot_covered_ = false;
        return;
    }
    if (foreground_pixel_ != gc_foreground_pixel_ || x_line_width_ != gc_line_width_) set_line_gc(x_line_width_);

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

void PixmapSurface::send_lines() {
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
    book_.mark_drawn({std::min(low.x1, low.x2) - reach, std::min(low.y1, low.y2) - reach,
                      std::max(high.x1, high.x2) + 1 + reach, std::max(high.y1, high.y2) + 1 + reach});
    segments_low_ = no_segment_low;
    segments_high_ = no_segment_high;
}

void PixmapSurface::set_line_gc(int x_line_width) {
    use_foreground_pixel();
    if (x_line_width == gc_line_width_) return;
    send_lines();
    XSetLineAttributes(display_, draw_gc_, static_cast<unsigned>(x_line_width), LineSolid, CapButt, JoinMiter);
    gc_line_width_ = x_line_width;
}

void PixmapSurface::use_foreground_pixel() {
    if (foreground_pixel_ == gc_foreground_pixel_) return;
    send_lines();
    XSetForeground(display_, draw_gc_, foreground_pixel_);
    gc_foreground_pixel_ = foreground_pixel_;
}

void PixmapSurface::sync() {
    send_lines();
    XSync(display_, False);
}

void PixmapSurface::write_text(std::string_view line) {
    const int baseline = mapping_.origin_y + book_.next_text_baseline(text_ascent_, text_line_height_);
    if (baseline > static_cast<int>(raster::coordinate_limit) || line.empty()) return;
    use_foreground_pixel();
    send_lines();
    const int length = static_cast<int>(std::min<std::size_t>(line.size(), 32767));
    XDrawString(display_, pixmap_, draw_gc_, mapping_.origin_x, baseline, line.data(), length);
    // Whole rows: the ink's left and right ends depend on every glyph.
    book_.mark_drawn({0, baseline - text_ink_above_, part_.width, baseline + text_ink_below_});
}

}  // namespace wireglobe::x11
