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

#include <cstddef>
#include <cstdint>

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
    Box draw_thin(int x1, int y1, int x2, int y2, std::uint32_t pixel);
    Box draw_thin_clipped(int x1, int y1, int x2, int y2, std::uint32_t pixel);
    Box draw_wide(int x1, int y1, int x2, int y2, int line_width, std::uint32_t pixel);

    std::uint32_t* pixels_;
    int width_;
    int height_;
    std::ptrdiff_t stride_;  // in pixels
};

// Copies area of from into to, clipped to both, for a back end that keeps one
// picture and hands out several buffers.
void copy_area(const Canvas& from, Canvas& to, Box area);

}  // namespace wireglobe::raster
