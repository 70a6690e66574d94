#pragma once
#include "scene/scene.h"

namespace wireglobe {

// Turns every record of dat that is not a break into its point on the sphere
// of radius 10 (longitude 0 on +Y, 90 east on -X, north on +Z) in cx, cy, cz,
// and marks in brk which records are breaks.
// A field that is not a number where an angle is needed is a FatalError.
void build_coastline_points(Scene& s);

}  // namespace wireglobe
