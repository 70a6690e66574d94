#pragma once
// Pixels in memory the caller owns, and the few ways the saver changes them:
// fill a box, draw a segment, copy a box from another canvas.
//
// Segments light exactly the pixels the X.Org server's framebuffer code
// lights for the same PolySegment request on a pixmap of the same size (held
// against Xvfb of Debian 12 pixel for pixel): thin lines (width 0) with its
// Bresenham, its tie-breaking and its clipping, which keeps the error term of
// the whole line; wide lines as the butt-ended rectangle whose edges it walks
// row by row in whole numbers.
// Lacks: dashes, caps and joins other than CapButt and JoinMiter (a segment
// has no join), raster operations other than copy, clip rectangles other than
// the canvas's own edges, pixel formats other than 32 bits a pixel.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "raster/box.h"

namespace wireglobe::raster {

class Canvas {
public:
    // XRGB8888: one std::uint32_t a pixel, 0x00RRGGBB (what wl_shm XRGB8888 and
    // ARGB8888 and a 24-bit TrueColor X image hold on a little-endian machine).
    // stride_bytes is the distance between rows and a multiple of 4.
    Canvas(std::uint32_t* pixels, int width, int height, int stride_bytes);

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t* row(int y) { return pixels_ + static_cast<std::ptrdiff_t>(y) * stride_; }
    const std::uint32_t* row(int y) const { return pixels_ + static_cast<std::ptrdiff_t>(y) * stride_; }
    // Pixels from one row to the next.
    std::ptrdiff_t stride_pixels() const { return stride_; }

    // Clipped to the canvas.
    void fill(Box area, std::uint32_t pixel);

    // The pixels an X server lights for XDrawSegments of this one segment with
    // this GC line width (0 = thin line; CapButt, JoinMiter, LineSolid),
    // clipped to the canvas. Coordinates are the X protocol's: 16-bit pixels,
    // wrapped as a 16-bit request would carry them. Returns a box that holds
    // every pixel it changed (empty when it changed none).
    Box draw_segment(int x1, int y1, int x2, int y2, int x_line_width, std::uint32_t pixel);

private:
    // Which way a line goes when its exact path passes midway between two
    // pixels: 0 takes the diagonal step, in every octant. The X server's
    // sources name a default bias that would take the axial step in four
    // octants, but the X.Org server of Debian 12 (Xvfb, the fb code) applies
    // none: measured.
    static constexpr int tie_bias = 0;
    // As a 16-bit field of an X request carries it.
    static int wrapped16(int value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xffff)); }
    Box draw_thin(int x1, int y1, int x2, int y2, std::uint32_t pixel);
    Box draw_thin_clipped(int x1, int y1, int x2, int y2, std::uint32_t pixel);
    Box draw_wide(int x1, int y1, int x2, int y2, int line_width, std::uint32_t pixel);

    std::uint32_t* pixels_;
    int width_;
    int height_;
    std::ptrdiff_t stride_;  // in pixels
};

// In the header, so that a caller's loop over a frame's lines reaches the
// common case, a thin line with both ends on the canvas, without a call.
inline Box Canvas::draw_segment(int x1, int y1, int x2, int y2, int x_line_width, std::uint32_t pixel) {
    x1 = wrapped16(x1);
    y1 = wrapped16(y1);
    x2 = wrapped16(x2);
    y2 = wrapped16(y2);
    if (x_line_width <= 0) return draw_thin(x1, y1, x2, y2, pixel);
    return draw_wide(x1, y1, x2, y2, x_line_width, pixel);
}

// Both ends on the canvas, as nearly every line of a frame is: the X server's
// own loop. The error term starts at -major (less the bias) and every step
// adds twice the minor delta; at zero or more the line takes its minor step.
inline Box Canvas::draw_thin(int x1, int y1, int x2, int y2, std::uint32_t pixel) {
    const bool on_canvas = static_cast<unsigned>(x1) < static_cast<unsigned>(width_) &&
                           static_cast<unsigned>(x2) < static_cast<unsigned>(width_) &&
                           static_cast<unsigned>(y1) < static_cast<unsigned>(height_) &&
                           static_cast<unsigned>(y2) < static_cast<unsigned>(height_);
    if (!on_canvas) return draw_thin_clipped(x1, y1, x2, y2, pixel);

    int major = x2 - x1;
    int minor = y2 - y1;
    std::ptrdiff_t major_step = 1;
    std::ptrdiff_t minor_step = stride_;
    if (major < 0) {
        major = -major;
        major_step = -1;
    }
    if (minor < 0) {
        minor = -minor;
        minor_step = -stride_;
    }
    if (major < minor) {
        std::swap(major, minor);
        std::swap(major_step, minor_step);
    }
    int error = -major - tie_bias;
    const int error_step = 2 * minor;
    const int error_back = -2 * major;
    std::uint32_t* at = row(y1) + x1;
    for (int left = major + 1; left > 0; --left) {
        *at = pixel;
        at += major_step;
        error += error_step;
        // All ones when the line takes its minor step, without a branch.
        const int take = ~(error >> 31);
        at += minor_step & take;
        error += error_back & take;
    }
    return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
}

// Copies area of from into to, clipped to both, for a back end that keeps one
// picture and hands out several buffers.
void copy_area(const Canvas& from, Canvas& to, Box area);

}  // namespace wireglobe::raster
