#include "render/coastline_drawing.h"

#include "render/projection.h"

namespace wireglobe {

namespace {

constexpr Rgb white{255, 255, 255};

}  // namespace

void start_coastlines(DrawingSurface& surface) { surface.set_foreground_colour(white); }

void draw_coastline_segments(const Scene& s, DrawingSurface& surface, const CoastlineRun& run) {
    const std::size_t count = run.brk.size();
    if (run.xr.size() != count || run.yr.size() != count || run.zr.size() != count || run.sx.size() != count ||
        run.sy.size() != count)
        throw FatalError("internal error: draw_coastline_segments was given runs of different lengths");
    const double *const xr = run.xr.data(), *const yr = run.yr.data(), *const zr = run.zr.data();
    const double *const sx = run.sx.data(), *const sy = run.sy.data();
    const unsigned char* const brk = run.brk.data();
    // No segment crosses a break, and none closes a polyline.
    for (std::size_t k = 0; k + 1 < count; ++k) {
        if (!(yr[k] < near_side_y) || brk[k] != 0 || brk[k + 1] != 0) continue;
        surface.set_line_width(segment_width(s, {xr[k], yr[k], zr[k]}, {xr[k + 1], yr[k + 1], zr[k + 1]}));
        surface.draw_line(static_cast<float>(sx[k]), static_cast<float>(sy[k]), static_cast<float>(sx[k + 1]),
                          static_cast<float>(sy[k + 1]));
    }
}

void draw_coastlines(Scene& s, DrawingSurface& surface) {
    start_coastlines(surface);
    // Only a segment that starts on the near side is drawn, so only its two
    // ends need their screen positions: about a quarter of the points.
    project_segment_ends(s, s.cxr, s.cyr, s.czr, s.csx, s.csy, 1, record_count, s.brk);
    // Records 1..record_count: the segments from 1 to record_count - 1.
    draw_coastline_segments(s, surface,
                            {s.cxr.entries(1, record_count), s.cyr.entries(1, record_count),
                             s.czr.entries(1, record_count), s.csx.entries(1, record_count),
                             s.csy.entries(1, record_count), s.brk.entries(1, record_count)});
}

}  // namespace wireglobe
