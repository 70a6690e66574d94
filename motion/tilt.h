#pragma once
#include "scene/scene.h"

namespace wireglobe {

// Advances the nod angle t by dir / 10, turning back once it has passed
// plus or minus pi / 2, and writes the whole model turned about the X axis
// by t into the tilted tables. The model tables are only read.
void tilt_model(Scene& s);

}  // namespace wireglobe
