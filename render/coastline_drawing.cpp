#include "render/coastline_drawing.h"

#include "render/projection.h"

namespace wireglobe {

namespace {

constexpr Rgb white{255, 255, 255};

ScenePoint tilted_point(const Scene& s, int k) { return {s.cxr(k), s.cyr(k), s.czr(k)}; }

}  // namespace

void draw_coastlines(Scene& s, DrawingSurface& surface) {
    surface.set_foreground_colour(white);
    for (int k = 1; k <= record_count; ++k) {
        if (s.dat.is_break(k)) continue;
        const ScreenPoint screen = project(s, s.cxr(k), s.cyr(k), s.czr(k));
        s.csx(k) = screen.x;
        s.csy(k) = screen.y;
    }
    // No segment crosses a break, and none closes a polyline.
    for (int k = 1; k <= record_count - 1; ++k) {
        if (s.dat.is_break(k) || s.dat.is_break(k + 1) || !(s.cyr(k) < near_side_y)) continue;
        surface.set_line_width(segment_width(s, tilted_point(s, k), tilted_point(s, k + 1)));
        surface.draw_line(static_cast<float>(s.csx(k)), static_cast<float>(s.csy(k)), static_cast<float>(s.csx(k + 1)),
                          static_cast<float>(s.csy(k + 1)));
    }
}

}  // namespace wireglobe
