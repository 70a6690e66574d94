#include "motion/spin.h"

#include <cmath>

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

}  // namespace

void spin_model(Scene& s) {
    s.x0 = 0;
    s.y0 = 0;
    const double theta = s.a * 1.5;
    const Turn turn{std::cos(theta), std::sin(theta), s.x0, s.y0};
    for (int j = 0; j <= parallel_count - 1; ++j) {
        for (int k = 1; k <= meridian_count; ++k) {
            const int n = meridian_count * j + k;
            turn_point(turn, s.gx(n), s.gy(n));
        }
    }
    for (int k = 1; k <= record_count; ++k) turn_point(turn, s.cx(k), s.cy(k));
}

}  // namespace wireglobe
