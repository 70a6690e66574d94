#include "render/graticule_drawing.h"

#include "render/projection.h"

namespace wireglobe {

namespace {

constexpr Rgb dark_grey{55, 55, 55};

ScenePoint tilted_point(const Scene& s, int n) { return {s.gxr(n), s.gyr(n), s.gzr(n)}; }

// Only the start point's depth decides: a segment that leaves the near side
// is drawn whole, one that enters it is not drawn at all.
void draw_segment_if_visible(Scene& s, DrawingSurface& surface, int n, int q) {
    if (!(s.gyr(n) > s.ey && s.gyr(q) > s.ey && s.gyr(n) < near_side_y)) return;
    surface.set_line_width(segment_width(s, tilted_point(s, n), tilted_point(s, q)));
    surface.draw_line(static_cast<float>(s.gsx(n)), static_cast<float>(s.gsy(n)), static_cast<float>(s.gsx(q)),
                      static_cast<float>(s.gsy(q)));
}

}  // namespace

void draw_graticule(Scene& s, DrawingSurface& surface) {
    surface.set_foreground_colour(dark_grey);
    // n = 36 j + k for j = 0..18, k = 1..36 runs through 1..684.
    project_range(s, s.gxr, s.gyr, s.gzr, s.gsx, s.gsy, 1, graticule_point_count, nullptr);
    // Parallels: each ring closes from its last point back to its first.
    for (int j = 0; j <= parallel_count - 1; ++j) {
        for (int k = 1; k <= meridian_count; ++k) {
            const int n = meridian_count * j + k;
            const int q = n % meridian_count == 0 ? n - (meridian_count - 1) : n + 1;
            draw_segment_if_visible(s, surface, n, q);
        }
    }
    // Meridians: from each parallel to the next one to the north.
    for (int j = 0; j <= parallel_count - 2; ++j) {
        for (int k = 1; k <= meridian_count; ++k) {
            const int n = meridian_count * j + k;
            draw_segment_if_visible(s, surface, n, n + meridian_count);
        }
    }
}

}  // namespace wireglobe
