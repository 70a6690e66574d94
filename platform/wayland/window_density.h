#pragma once
// How many device pixels a window's buffer has, and how the compositor is
// told to show them, from what it has said of the window and its output.
// One rule for every compositor: the buffer has the output's own device
// pixels for the configured size, at a density of
//   1. wp_fractional_scale_v1's preferred scale, where the compositor offers it;
//   2. else, for a full-screen window of the output's shape, the output's
//      mode over the configured size (mutter at a whole scale says its
//      logical size is the mode, and wl_output at a fractional scale says the
//      next whole number up);
//   3. else wl_output's whole scale.
// The density is held between 1/8 and 8, and to no more device pixels across
// the window than its output has (a compositor may say anything).
// A density within a device pixel across the window of a whole number is that
// number (the compositor rounded the logical size); a whole density is shown
// with the buffer scale, a fractional one through a viewport, and without a
// viewport the whole scale serves.

namespace wireglobe::wayland {

struct WindowFacts {
    int preferred_scale_120ths = 0;  // 0 where fractional-scale is not offered or has not said
    int output_width = 0;            // device pixels of the output's mode, as the output faces
    int output_height = 0;
    int whole_scale = 1;   // wl_output's
    int window_width = 0;  // the last configure's logical size; 0 where left to the client
    int window_height = 0;
    bool full_screen = false;  // the last configure says so
    bool viewport = false;     // the compositor offers wp_viewporter
};

struct WindowPixels {
    double density = 1;  // device pixels a logical pixel
    int width = 0;       // the buffer's device pixels
    int height = 0;
    int buffer_scale = 1;
    // Where the density is fractional: the viewport's destination, the
    // window's logical size. Zero where the buffer scale shows it.
    int viewport_width = 0;
    int viewport_height = 0;
};

WindowPixels window_pixels(const WindowFacts& facts);

}  // namespace wireglobe::wayland
