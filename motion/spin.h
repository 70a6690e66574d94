#pragma once
#include "scene/scene.h"

namespace wireglobe {

// Turns the graticule and coastline models in place about the polar axis by
// a * 1.5 radians, eastward, so the spin accumulates from frame to frame.
void spin_model(Scene& s);

// spin_model in parts, for a pass that moves a run of points at a time:
// frame_turn sets the centre and gives the frame's turn, and turn_points
// turns entries first..last of two model tables by it, as spin_model does.
struct Turn {
    double cos_theta;
    double sin_theta;
    double x0;
    double y0;
};
Turn frame_turn(Scene& s);
void turn_points(const Turn& turn, RealTable& x_table, RealTable& y_table, int first, int last);

}  // namespace wireglobe
