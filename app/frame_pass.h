#pragma once
// A frame's motion and picture in one pass over the tables: what spin_model,
// tilt_model, the clear, draw_graticule and draw_coastlines do one after the
// other, done a run of coastline points at a time, so that each run's model
// entries come from memory once while they are turned, tilted, projected and
// drawn. The calls on the surface come out as the steps one after the other
// give them, bit for bit.

#include "scene/scene.h"
#include "platform/platform.h"

namespace wireglobe {

// Writes the graticule's tables and the coastlines' model tables (cx, cy) as
// the steps do, but tilts, projects and draws the coastlines from a buffer of
// its own that stays in the cache: their tilted and screen tables (cxr, cyr,
// czr, csx, csy) are left as they were, so that a frame writes a third of the
// bytes. write_coastline_views brings them up to date.
void move_and_draw(Scene& s, DrawingSurface& surface);

// Writes the coastlines' tilted tables as tilt_model does for the nod angle t,
// and their screen positions as draw_coastlines does: the entries a drawn
// segment uses come out as the steps give them; the others, as with the
// steps, hold what some earlier frame left.
void write_coastline_views(Scene& s);

}  // namespace wireglobe
