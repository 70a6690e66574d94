// The drawing surface: an off-screen pixmap of the screen's size, lines
// turned from twips into pixels and drawn into its shared pixels or sent to
// the server in batches, and the repaint that copies what changed to the
// window.

#include <X11/Xutil.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/x11/x11_platform.h"
#include "raster/pixel_ends.h"

namespace wireglobe {

namespace {

// An XSegment's four shorts as one 64-bit value, x1 in the lowest bits, as
// the segment lies in memory: draw_line keeps it in a register.
using PackedSegment = std::uint64_t;
static_assert(sizeof(XSegment) == sizeof(PackedSegment));

PackedSegment packed(const XSegment& segment) {
    PackedSegment value = 0;
    std::memcpy(&value, &segment, sizeof value);
    return value;
}

// A far end, an infinite one or NaN. Out of line so the common path stays short.
[[gnu::noinline]] [[maybe_unused]] bool far_segment_ends(float x1, float y1, float x2, float y2, double twips_per_pixel,
                                                         int origin_x, int origin_y, PackedSegment& segment) {
    raster::PixelEnds ends;
    if (!raster::clipped_pixel_ends(x1, y1, x2, y2, twips_per_pixel, origin_x, origin_y, ends)) return false;
    segment = packed({static_cast<short>(ends.x1), static_cast<short>(ends.y1), static_cast<short>(ends.x2),
                      static_cast<short>(ends.y2)});
    return true;
}

// A line's ends in pixels of the pixmap as one packed segment; false when
// nothing of it is left. Nearly every line takes the first branch, which
// stays in registers; the ends always fit a short (the cut keeps them within
// +-30000).
inline bool segment_ends(float x1, float y1, float x2, float y2, double twips_per_pixel, int origin_x, int origin_y,
                         PackedSegment& segment) {
#if defined(__SSE2__) && defined(__x86_64__)
    __m128i ends;
    if (raster::pixel_ends_within_limit(x1, y1, x2, y2, twips_per_pixel, origin_x, origin_y, ends)) {
        segment = static_cast<PackedSegment>(_mm_cvtsi128_si64(_mm_packs_epi32(ends, ends)));
        return true;
    }
    return far_segment_ends(x1, y1, x2, y2, twips_per_pixel, origin_x, origin_y, segment);
#else
    raster::PixelEnds ends;
    if (!raster::pixel_ends(x1, y1, x2, y2, twips_per_pixel, origin_x, origin_y, ends)) return false;
    segment = packed({static_cast<short>(ends.x1), static_cast<short>(ends.y1), static_cast<short>(ends.x2),
                      static_cast<short>(ends.y2)});
    return true;
#endif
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

// A thin line whose ends are neighbours, or one pixel: it lights just its
// two ends. Most of a globe's lines are that short; done without the line
// loop, whose trip count no branch predictor guesses.
inline bool draw_short_thin_line(raster::Canvas& canvas, const XSegment& ends, std::uint32_t pixel, raster::Box& box) {
    const int dx = ends.x2 - ends.x1;
    const int dy = ends.y2 - ends.y1;
    const bool short_line = static_cast<unsigned>(dx + 1) <= 2 && static_cast<unsigned>(dy + 1) <= 2;
    const bool on_canvas = static_cast<unsigned>(std::min(ends.x1, ends.x2)) < static_cast<unsigned>(canvas.width() - 1) &&
                           static_cast<unsigned>(std::min(ends.y1, ends.y2)) < static_cast<unsigned>(canvas.height() - 1) &&
                           std::max(ends.x1, ends.x2) >= 1 && std::max(ends.y1, ends.y2) >= 1;
    if (!(short_line && on_canvas)) return false;
    canvas.row(ends.y1)[ends.x1] = pixel;
    canvas.row(ends.y2)[ends.x2] = pixel;
    box.add({std::min(ends.x1, ends.x2), std::min(ends.y1, ends.y2), std::max(ends.x1, ends.x2) + 1,
             std::max(ends.y1, ends.y2) + 1});
    return true;
}

}  // namespace

// Shared with the server where it can be: the server then never draws a
// line nor fills, and the saver draws the same pixels with less work for the
// two together.
void X11Platform::create_pixmap() {
    if (drawing_ == X11Drawing::in_shared_memory_where_possible)
        shared_ = x11::SharedPixmap::create(display_, window_, screen_width_, screen_height_, depth_);
    if (shared_) {
        pixmap_ = shared_->pixmap();
        canvas_.emplace(shared_->pixels(), shared_->width(), shared_->height(), shared_->stride_bytes());
        shared_pixels_all_zero_ = true;
        server_uses_shared_pixels_ = false;
        return;
    }
    canvas_.reset();
    pixmap_ = XCreatePixmap(display_, window_, static_cast<unsigned>(screen_width_),
                            static_cast<unsigned>(screen_height_), static_cast<unsigned>(depth_));
}

void X11Platform::create_surface() {
    create_pixmap();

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
    if (canvas_) {
        resize_shared_surface(old_width, old_height);
        return;
    }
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

void X11Platform::resize_shared_surface(int old_width, int old_height) {
    wait_until_server_is_done_with_pixels();
    std::unique_ptr<x11::SharedPixmap> old_shared = std::move(shared_);
    const raster::Canvas old_canvas = *canvas_;
    create_pixmap();
    const Box kept{0, 0, std::min(old_width, screen_width_), std::min(old_height, screen_height_)};
    if (canvas_) {
        // Fresh memory is black already.
        const auto pixel = static_cast<std::uint32_t>(pixel_of(background_));
        if (pixel != 0) canvas_->fill({0, 0, screen_width_, screen_height_}, pixel);
        raster::copy_area(old_canvas, *canvas_, kept);
        shared_pixels_all_zero_ = false;
    } else {
        // The server would not share the new size: it draws from here on.
        XFillRectangle(display_, pixmap_, fill_gc_, 0, 0, static_cast<unsigned>(screen_width_),
                       static_cast<unsigned>(screen_height_));
        XCopyArea(display_, old_shared->pixmap(), pixmap_, copy_gc_, 0, 0, static_cast<unsigned>(kept.right),
                  static_cast<unsigned>(kept.bottom), 0, 0);
    }
    old_shared.reset();
    forget_lit_segments(false);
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
    if (!area.empty()) {
        XCopyArea(display_, pixmap_, window_, copy_gc_, area.left, area.top,
                  static_cast<unsigned>(area.right - area.left), static_cast<unsigned>(area.bottom - area.top),
                  area.left, area.top);
        server_uses_shared_pixels_ = canvas_.has_value();
    }
    XFlush(display_);
}

void X11Platform::mark_drawn(const Box& area) {
    const Box on_pixmap = area.inside(screen_width_, screen_height_);
    if (on_pixmap.empty()) return;
    shared_pixels_all_zero_ = false;
    picture_.add(on_pixmap);
    changed_.add(on_pixmap);
}

// The lines drawn so far must have gone out first, or they would land on top.
void X11Platform::fill_with_background(Box area) {
    const auto pixel = static_cast<std::uint32_t>(pixel_of(background_));
    if (canvas_) {
        wait_until_server_is_done_with_pixels();
        if (!(shared_pixels_all_zero_ && pixel == 0)) canvas_->fill(area, pixel);
        forget_lit_segments(true);
    } else if (!area.empty())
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
    if (canvas_ && lit_segments_complete_) {
        wait_until_server_is_done_with_pixels();
        erase_lit_segments();
        forget_lit_segments(true);
        changed_.add(picture_);
        picture_ = Box{};
        text_y_ = 0;
        return;
    }
    fill_with_background(picture_);
}

void X11Platform::set_foreground_colour(Rgb colour) {
    foreground_ = colour;
    foreground_pixel_ = pixel_of(colour);
}

void X11Platform::set_line_width(int pixels) { line_width_ = std::clamp(pixels, 1, 32767); }

void X11Platform::draw_line(float x1, float y1, float x2, float y2) {
    PackedSegment segment = 0;
    if (!segment_ends(x1, y1, x2, y2, twips_per_pixel_, origin_x_, origin_y_, segment)) {
        dot_covered_ = false;
        return;
    }
    if (canvas_) {
        draw_line_in_memory(segment);
        return;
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

// Drawn at once, as the server would draw the same segment with the same GC;
// the server only learns of it through the repaint.
// A dot on the end of the thin line before it, in the same colour, changes
// nothing and is left out.
inline void X11Platform::draw_line_in_memory(std::uint64_t segment) {
    wait_until_server_is_done_with_pixels();
    const int x_line_width = line_width_ == 1 ? 0 : line_width_;
    const auto pixel = static_cast<std::uint32_t>(foreground_pixel_);
    const auto start = static_cast<std::uint32_t>(segment);
    const auto end = static_cast<std::uint32_t>(segment >> 32);
    const bool covered_dot = (start == end) & dot_covered_ & (start == covered_end_) & (pixel == covered_pixel_) &
                             (x_line_width == 0);
    dot_covered_ = x_line_width == 0;
    covered_end_ = end;
    covered_pixel_ = pixel;
    if (covered_dot) return;
    XSegment ends;
    std::memcpy(&ends, &segment, sizeof ends);
    if (x_line_width != 0 || !draw_short_thin_line(*canvas_, ends, pixel, memory_lines_box_))
        memory_lines_box_.add(canvas_->draw_segment(ends.x1, ends.y1, ends.x2, ends.y2, x_line_width, pixel));
    if (!lit_segments_complete_) return;
    if (lit_widths_.empty() || lit_widths_.back().x_line_width != x_line_width)
        lit_widths_.push_back({lit_segments_.size(), x_line_width});
    lit_segments_.push_back(segment);
    // Past a few frames' worth the fill is the cheaper clear.
    if (lit_segments_.size() > (1u << 18)) forget_lit_segments(false);
}

void X11Platform::erase_lit_segments() {
    const auto pixel = static_cast<std::uint32_t>(pixel_of(background_));
    for (std::size_t run = 0; run < lit_widths_.size(); ++run) {
        const std::size_t last = run + 1 < lit_widths_.size() ? lit_widths_[run + 1].first_segment : lit_segments_.size();
        const int x_line_width = lit_widths_[run].x_line_width;
        for (std::size_t i = lit_widths_[run].first_segment; i < last; ++i) {
            // The pixels come from memory after the wait: asked for well ahead.
            if (i + 16 < lit_segments_.size()) {
                XSegment ahead;
                std::memcpy(&ahead, &lit_segments_[i + 16], sizeof ahead);
                if (static_cast<unsigned>(ahead.x1) < static_cast<unsigned>(canvas_->width()) &&
                    static_cast<unsigned>(ahead.y1) < static_cast<unsigned>(canvas_->height()))
                    __builtin_prefetch(canvas_->row(ahead.y1) + ahead.x1, 1);
            }
            XSegment ends;
            std::memcpy(&ends, &lit_segments_[i], sizeof ends);
            raster::Box ignored;
            if (x_line_width != 0 || !draw_short_thin_line(*canvas_, ends, pixel, ignored))
                canvas_->draw_segment(ends.x1, ends.y1, ends.x2, ends.y2, x_line_width, pixel);
        }
    }
}

void X11Platform::forget_lit_segments(bool complete) {
    lit_segments_.clear();
    lit_widths_.clear();
    lit_segments_complete_ = complete;
}

// The lines go out in the order drawn, before anything that has to come
// after them: a change of the GC, text, a clear, the repaint, a wait.
void X11Platform::send_lines() {
    // What comes next may change the pixels under the last end.
    dot_covered_ = false;
    if (canvas_) {
        mark_drawn(memory_lines_box_);
        memory_lines_box_ = Box{};
        return;
    }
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
    if (baseline > static_cast<int>(raster::coordinate_limit) || line.empty()) return;
    use_foreground_pixel();
    send_lines();
    const int length = static_cast<int>(std::min<std::size_t>(line.size(), 32767));
    XDrawString(display_, pixmap_, draw_gc_, origin_x_, baseline, line.data(), length);
    server_uses_shared_pixels_ = canvas_.has_value();
    forget_lit_segments(false);
    // Whole rows: the ink's left and right ends depend on every glyph.
    mark_drawn({0, baseline - text_ink_above_, screen_width_, baseline + text_ink_below_});
}

}  // namespace wireglobe
