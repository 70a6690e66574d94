#pragma once
// The X11 back end's drawing surface: an off-screen pixmap of what of the
// window can be on the screen, lines turned from twips into pixels and sent
// in batches without the dots the line before them already lit, and the
// repaint that copies what changed since the last one to the window.
// It draws where it is told: the twips a pixel and the picture's origin in
// the pixmap come by value, and change only when its window's role says.

#include <X11/Xlib.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/drawing_surface.h"
#include "platform/picture_fit.h"
#include "raster/box.h"
#include "raster/picture_bookkeeping.h"

namespace wireglobe::x11 {

// How a colour becomes a pixel of the window's visual. A host's window may
// have a visual with alpha: opaque_bits are set in every pixel, or the
// picture would be see-through.
struct PixelFormat {
    unsigned long red_mask = 0;
    unsigned long green_mask = 0;
    unsigned long blue_mask = 0;
    unsigned long opaque_bits = 0;
    int depth = 0;
};

// A visual's colours at that depth, no other bits set.
PixelFormat format_of(const Visual& visual, int depth);

class PixmapSurface final : public DrawingSurface {
public:
    // A pixmap of part_of_window's size, made on the root (a host may destroy
    // its window at any time, and a pixmap asked for on it then would fail),
    // black, white lines one pixel wide. The repaint copies it to `window`,
    // its corner at part_of_window's; `mapping` takes twips to its pixels.
    PixmapSurface(Display* display, Window root, PixelFormat format, Window window, PixelRect part_of_window,
                  PictureMapping mapping);
    ~PixmapSurface() override;
    PixmapSurface(const PixmapSurface&) = delete;
    PixmapSurface& operator=(const PixmapSurface&) = delete;

    void set_background_colour(Rgb colour) override;
    void clear() override;
    void set_foreground_colour(Rgb colour) override;
    void set_line_width(int pixels) override;
    void draw_line(float x1, float y1, float x2, float y2) override;
    void write_text(std::string_view line) override;

    // The lines go out in the order drawn, before anything that has to come
    // after them: a change of the GC, text, a clear, the repaint, a wait.
    void send_lines();
    // Copies to the window what changed since the last copy (all of it
    // after repaint_whole_window()).
    void repaint_if_needed();
    // The window lost what it showed (an Expose, a move, a dark screen).
    void repaint_whole_window() { repaint_whole_window_ = true; }
    // Returns once the server has handled everything asked of it so far, the
    // lines and the repaint included.
    void sync();

    // What of the window the pixmap holds now (the screen grew or shrank, a
    // host's window moved): a new pixmap of the new size, black where the
    // old one did not reach, the picture kept where it was when the corner
    // stays, all background when it moved.
    void follow(PixelRect part_of_window);
    // New twips a pixel and origin (a host's window resized).
    void map(PictureMapping mapping) { mapping_ = mapping; }

    PixelRect part_of_window() const { return part_; }
    PictureMapping mapping() const { return mapping_; }
    Pixmap pixmap() const { return pixmap_; }

private:
    using Box = raster::Box;

    void fill_with_background(Box area);
    void use_foreground_pixel();
    // Out of line: a line seldom changes the GC, and the common path stays short.
    [[gnu::noinline]] void set_line_gc(int x_line_width);
    unsigned long pixel_of(Rgb colour) const;
    Pixmap new_pixmap() const;

    Display* display_;
    Window root_;
    PixelFormat format_;
    Window window_;  // the window the picture is shown in
    // The pixmap's size and where its corner lies in the window: 0, 0 but
    // in a host's window that reaches past the screen.
    PixelRect part_;
    // From twips to the pixmap's pixels.
    PictureMapping mapping_;

    Pixmap pixmap_ = 0;
    GC draw_gc_ = nullptr;  // lines and text, in the foreground colour
    GC fill_gc_ = nullptr;  // clears, in the background colour
    GC copy_gc_ = nullptr;  // pixmap to window, and old pixmap to new
    XFontStruct* font_ = nullptr;

    Rgb background_{0, 0, 0};
    Rgb foreground_{255, 255, 255};
    unsigned long foreground_pixel_ = 0;
    int x_line_width_ = 0;  // as a segment goes out: 0 for width 1
    // What draw_gc_ holds now, so redundant GC changes never split a batch
    // of lines.
    unsigned long gc_foreground_pixel_ = 0;
    int gc_line_width_ = 0;
    // Lines drawn since the last send, all for draw_gc_ as it is now; they
    // go out as one PolySegment request instead of one Xlib call (and lock)
    // each. Sized once, to as many as one request may carry.
    std::vector<XSegment> segments_;
    std::size_t segment_count_ = 0;
    // Their coordinates' lowest and highest values, lane by lane: the box of
    // their ends, before the line width.
    XSegment segments_low_{};
    XSegment segments_high_{};
    // The end of the last thin line drawn: a thin line lights both its
    // end pixels, so a line of length 0 on that pixel adds nothing and is
    // left out. Nearly half a globe's segments are that short.
    bool dot_covered_ = false;
    std::uint32_t covered_end_ = 0;  // x2 and y2 as they lie in an XSegment
    // The window shows the pixmap as it was at the last repaint; the repaint
    // copies only what changed since (everything after an Expose, a move or
    // a new background colour), a clear fills only what was drawn since the
    // last one.
    raster::PictureBookkeeping book_{0, 0};
    bool repaint_whole_window_ = true;
    int text_line_height_ = 13;
    int text_ascent_ = 10;
    // How far a glyph's ink can reach above and below the baseline; without
    // font metrics, a line of text may have changed any row.
    int text_ink_above_ = INT_MAX / 4;
    int text_ink_below_ = INT_MAX / 4;
};

}  // namespace wireglobe::x11
