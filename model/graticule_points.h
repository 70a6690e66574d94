#pragma once
#include "scene/scene.h"

namespace wireglobe {

// Fills gx, gy, gz at entries n = 36 j + k (j = 0..18 south to north,
// k = 1..36 by longitude) with the graticule on the sphere of radius 10.
void build_graticule_points(Scene& s);

}  // namespace wireglobe
