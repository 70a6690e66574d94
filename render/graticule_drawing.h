#pragma once
#include "platform/drawing_surface.h"
#include "scene/scene.h"

namespace wireglobe {

// Projects the tilted graticule into gsx, gsy and draws, in dark grey, every
// parallel and meridian segment whose start point faces the eye.
void draw_graticule(Scene& s, DrawingSurface& surface);

}  // namespace wireglobe
