#pragma once
// Angular projection: a point's azimuth and elevation seen from the eye, in
// radians, times f twips per radian, centred on the screen.

#include "app/scene.h"

namespace wireglobe {

struct ScreenPoint {
    double x;
    double y;
};

struct ScenePoint {
    double x;
    double y;
    double z;
};

// Points with y below this face the eye: a globe of radius 10 seen from 20
// units away is touched by the lines of sight on the plane 10^2 / 20 in front
// of its centre.
constexpr double near_side_y = -5;

// Sets the angular scale f and the eye position ex, ey, ez.
void set_view(Scene& s);

ScreenPoint project(const Scene& s, double x, double y, double z);

// Line width in pixels for the segment between p and q: 1 for anything on the
// globe, wider only for a segment within 3 units of the eye.
int segment_width(const Scene& s, ScenePoint p, ScenePoint q);

}  // namespace wireglobe
