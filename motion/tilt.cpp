#include "motion/tilt.h"

#include <cmath>

#include "motion/motion_clones.h"

namespace wireglobe {

namespace {

struct Nod {
    double cos_t;
    double sin_t;
};

inline void tilt_point(const Nod& nod, double x, double y, double z, double& xr, double& yr, double& zr) {
    const double tz = z;
    const double ty = y;
    yr = ty * nod.cos_t - tz * nod.sin_t;
    zr = ty * nod.sin_t + tz * nod.cos_t;
    xr = x;
}

// Every table's range is checked here, once. Built for AVX2 too, as the
// spin's loop is.
WIREGLOBE_MOTION_CLONES
void tilt_points(const Nod& nod, const RealTable& x_table, const RealTable& y_table, const RealTable& z_table,
                 RealTable& xr_table, RealTable& yr_table, RealTable& zr_table, int first, int last) {
    const double* const x = x_table.entries(first, last).data();
    const double* const y = y_table.entries(first, last).data();
    const double* const z = z_table.entries(first, last).data();
    double* const xr = xr_table.entries(first, last).data();
    double* const yr = yr_table.entries(first, last).data();
    double* const zr = zr_table.entries(first, last).data();
    const auto count = static_cast<std::size_t>(last - first + 1);
    // Six different tables, the model ones only read: each iteration touches
    // only its own entries.
#pragma GCC ivdep
    for (std::size_t i = 0; i < count; ++i) tilt_point(nod, x[i], y[i], z[i], xr[i], yr[i], zr[i]);
}

}  // namespace

void tilt_model(Scene& s) {
    if (s.t > s.pi / 2) s.dir = -1;
    if (s.t < -s.pi / 2) s.dir = 1;
    s.t = s.t + s.dir / 10.0;
    const Nod nod{std::cos(s.t), std::sin(s.t)};
    // n = 36 j + k for j = 0..18, k = 1..36 runs through 1..684 in order.
    tilt_points(nod, s.gx, s.gy, s.gz, s.gxr, s.gyr, s.gzr, 1, meridian_count * (parallel_count - 1) + meridian_count);
    tilt_points(nod, s.cx, s.cy, s.cz, s.cxr, s.cyr, s.czr, 1, record_count);
}

}  // namespace wireglobe
