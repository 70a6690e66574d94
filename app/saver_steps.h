#pragma once
// The saver's sequence, written once: what start_up does before it enters
// the frame loop, and a frame's steps either side of its wait. start_up and
// run_frames go through these, and so do the benchmarks and the tests, so
// that what they measure and check is the saver's own order.

#include "platform/platform.h"
#include "scene/scene.h"

namespace wireglobe {

// start_up up to the frame loop, in its order: pi and the nod's direction;
// the one-copy check, which ends the process when another copy runs; the
// graticule and coastline points; a black background (which clears the
// surface); the window maximised; the screen's size; the cursor hidden; the
// angular scale and the eye; a white foreground.
void set_up_frames(Scene& s, Platform& platform);

// A frame before its wait: a := 1/20, the spin, the tilt.
void move_globe(Scene& s);

// A frame after its wait: the surface cleared, the graticule, the coastlines.
void draw_globe(Scene& s, DrawingSurface& surface);

}  // namespace wireglobe
