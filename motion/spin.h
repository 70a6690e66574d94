#pragma once
#include "scene/scene.h"

namespace wireglobe {

// Turns the graticule and coastline models in place about the polar axis by
// a * 1.5 radians, eastward, so the spin accumulates from frame to frame.
void spin_model(Scene& s);

}  // namespace wireglobe
