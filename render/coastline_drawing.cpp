#include "render/coastline_drawing.h"

#include <span>

#include "render/projection.h"

namespace wireglobe {

namespace {

constexpr Rgb white{255, 255, 255};

}  // namespace

void draw_coastlines(Scene& s, DrawingSurface& surface) {
    surface.set_foreground_colour(white);
    // Only a segment that starts on the near side is drawn, so only its two
    // ends need their screen positions: about a quarter of the points.
    project_segment_ends(s, s.cxr, s.cyr, s.czr, s.csx, s.csy, 1, record_count, s.brk);
    // The tables' ranges are checked once here; k and k + 1 stay within them.
    const std::span<const unsigned char> brk = s.brk.entries(0, record_count);
    const std::span<const double> xr = s.cxr.entries(0, record_count), yr = s.cyr.entries(0, record_count),
                                  zr = s.czr.entries(0, record_count);
    const std::span<const double> sx = s.csx.entries(0, record_count), sy = s.csy.entries(0, record_count);
    // No segment crosses a break, and none closes a polyline.
    for (int k = 1; k <= record_count - 1; ++k) {
        if (!(yr[k] < near_side_y) || brk[k] != 0 || brk[k + 1] != 0) continue;
        surface.set_line_width(segment_width(s, {xr[k], yr[k], zr[k]}, {xr[k + 1], yr[k + 1], zr[k + 1]}));
        surface.draw_line(static_cast<float>(sx[k]), static_cast<float>(sy[k]), static_cast<float>(sx[k + 1]),
                          static_cast<float>(sy[k + 1]));
    }
}

}  // namespace wireglobe
