/*
 * Prepares the scene once, then splits each frame in two: one half moves the points held in the
 * shared Scene, the other draws them.
 */
#include "app/saver_steps.h"

#include "model/coastline_points.h"
#include "model/graticule_points.h"
#include "motion/spin.h"
#include "motion/tilt.h"
#include "render/coastline_drawing.h"
#include "render/graticule_drawing.h"
#include "render/projection.h"

namespace wireglobe {

namespace {
constexpr Rgb black{0, 0, 0};
constexpr Rgb white{255, 255, 255};
}  // namespace

void set_up_frames(Scene& s, Platform& platform) {
    s.pi = 3.14159265;
    s.dir = 1;
    // Checked before the tables are built and the cursor is hidden, so a second copy does neither.
    if (platform.another_instance_running()) platform.end_process();
    build_graticule_points(s);
    build_coastline_points(s);
    platform.surface().set_background_colour(black);
    platform.set_window_state_maximised();
    s.sw = platform.screen_width_twips();
    s.sh = platform.screen_height_twips();
    platform.show_cursor(false);
    set_view(s);
    platform.surface().set_foreground_colour(white);
}

void move_globe(Scene& s) {
    s.a = 1.0 / 20.0;
    spin_model(s);
    // Must follow the spin: it reads the points the spin turned in place and writes separate
    // tables, so the tilt never accumulates in the model.
    tilt_model(s);
}

void draw_globe(Scene& s, DrawingSurface& surface) {
    surface.clear();
    draw_graticule(s, surface);
    draw_coastlines(s, surface);
}

}  // namespace wireglobe
