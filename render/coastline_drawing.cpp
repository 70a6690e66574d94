#include "render/coastline_drawing.h"

#include "render/projection.h"

namespace wireglobe {

namespace {

constexpr Rgb white{255, 255, 255};

}  // namespace

void draw_coastlines(Scene& s, DrawingSurface& surface) {
    surface.set_foreground_colour(white);
    // Only the two ends of a segment that starts on the near side are
    // projected, about a quarter of the points; the other entries keep what
    // an earlier frame left, and the breaks' stay 0. Projecting every point
    // that is not a break made the whole frame (saver and X server) 13 %
    // dearer, 1.93 against 1.70 ms (docs/performance.md); nothing reads the
    // entries skipped.
    project_segment_ends(s, s.cxr, s.cyr, s.czr, s.csx, s.csy, 1, record_count, s.brk);
    // The tables' ranges are checked once; the loop reads entries 1..record_count.
    const double* const xr = s.cxr.entries(1, record_count).data() - 1;
    const double* const yr = s.cyr.entries(1, record_count).data() - 1;
    const double* const zr = s.czr.entries(1, record_count).data() - 1;
    const double* const sx = s.csx.entries(1, record_count).data() - 1;
    const double* const sy = s.csy.entries(1, record_count).data() - 1;
    const unsigned char* const brk = s.brk.entries(1, record_count).data() - 1;
    // No segment crosses a break, and none closes a polyline.
    for (int k = 1; k <= record_count - 1; ++k) {
        if (!(yr[k] < near_side_y) || brk[k] != 0 || brk[k + 1] != 0) continue;
        surface.set_line_width(segment_width(s, {xr[k], yr[k], zr[k]}, {xr[k + 1], yr[k + 1], zr[k + 1]}));
        surface.draw_line(static_cast<float>(sx[k]), static_cast<float>(sy[k]), static_cast<float>(sx[k + 1]),
                          static_cast<float>(sy[k + 1]));
    }
}

}  // namespace wireglobe
