#include "motion/spin.h"

#include <cmath>

#include "motion/motion_clones.h"

namespace wireglobe {

namespace {

struct Turn {
    double cos_theta;
    double sin_theta;
    double x0;
    double y0;
};

// Both new coordinates come from the old ones, so this is a rotation, not a shear.
inline void turn_point(const Turn& turn, double& x, double& y) {
    const double tx = x;
    const double ty = y;
    x = ((tx - turn.x0) * turn.cos_theta - (ty - turn.y0) * turn.sin_theta) + turn.x0;
    y = ((tx - turn.x0) * turn.sin_theta + (ty - turn.y0) * turn.cos_theta) + turn.y0;
}

// The tables' ranges are checked once. Built for AVX2 too, picked at load
// time where the CPU has it: the loop then takes four points a step, each
// with the same operations in the same order.
WIREGLOBE_MOTION_CLONES
void turn_points(const Turn& turn, RealTable& x_table, RealTable& y_table, int first, int last) {
    // Indexed by entry number: both ends of the run are checked here.
    double* const x = x_table.entries(first, last).data() - first;
    double* const y = y_table.entries(first, last).data() - first;
    // x and y are two tables: each iteration touches only its own entries.
#pragma GCC ivdep
    for (int n = first; n <= last; ++n) turn_point(turn, x[n], y[n]);
}

}  // namespace

void spin_model(Scene& s) {
    s.x0 = 0;
    s.y0 = 0;
    const double theta = s.a * 1.5;
    const Turn turn{std::cos(theta), std::sin(theta), s.x0, s.y0};
    // n = 36 j + k for j = 0..18, k = 1..36 runs through 1..684 in order.
    turn_points(turn, s.gx, s.gy, 1, meridian_count * (parallel_count - 1) + meridian_count);
    turn_points(turn, s.cx, s.cy, 1, record_count);
}

}  // namespace wireglobe
