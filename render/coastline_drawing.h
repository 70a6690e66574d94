#pragma once
#include "platform/drawing_surface.h"
#include "scene/scene.h"

namespace wireglobe {

// Projects into csx, csy the coastline points that a drawn segment uses and
// draws, in white, each segment between two consecutive non-break records
// whose start point faces the eye. The breaks are those marked in brk.
void draw_coastlines(Scene& s, DrawingSurface& surface);

}  // namespace wireglobe
