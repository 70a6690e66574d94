#pragma once
#include <span>

#include "scene/scene.h"
#include "platform/platform.h"

namespace wireglobe {

// Projects every coastline point that is not a break into csx, csy and draws,
// in white, each segment between two consecutive non-break records whose
// start point faces the eye. The breaks are those marked in brk.
void draw_coastlines(Scene& s, DrawingSurface& surface);

// draw_coastlines in parts, for a pass that moves and draws the coastlines a
// run of points at a time: the colour, then, run by run in order, the
// segments between consecutive points of a run of tilted points with their
// screen positions and break flags (entry i of each, for i < brk.size()).
struct CoastlineRun {
    std::span<const double> xr, yr, zr;
    std::span<const double> sx, sy;
    std::span<const unsigned char> brk;
};
void start_coastlines(DrawingSurface& surface);
void draw_coastline_segments(const Scene& s, DrawingSurface& surface, const CoastlineRun& run);

}  // namespace wireglobe
