#include "motion/tilt.h"

#include <cmath>

#include "motion/motion_clones.h"

namespace wireglobe {

namespace {

inline void tilt_point(const Nod& nod, double x, double y, double z, double& xr, double& yr, double& zr) {
    const double tz = z;
    const double ty = y;
    yr = ty * nod.cos_t - tz * nod.sin_t;
    zr = ty * nod.sin_t + tz * nod.cos_t;
    xr = x;
}

}  // namespace

// Built for AVX2 too, as turn_points is.
WIREGLOBE_MOTION_CLONES
void tilt_run(const Nod& nod, std::span<const double> x_run, std::span<const double> y_run,
              std::span<const double> z_run, std::span<double> xr_run, std::span<double> yr_run,
              std::span<double> zr_run) {
    const std::size_t count = x_run.size();
    if (y_run.size() != count || z_run.size() != count || xr_run.size() != count || yr_run.size() != count ||
        zr_run.size() != count)
        throw FatalError("internal error: tilt_run was given runs of different lengths");
    const double* const x = x_run.data();
    const double* const y = y_run.data();
    const double* const z = z_run.data();
    double* const xr = xr_run.data();
    double* const yr = yr_run.data();
    double* const zr = zr_run.data();
    // Six different runs, the model ones only read: each iteration touches
    // only its own entries.
#pragma GCC ivdep
    for (std::size_t i = 0; i < count; ++i) tilt_point(nod, x[i], y[i], z[i], xr[i], yr[i], zr[i]);
}

// Every table's range is checked here, once.
void tilt_points(const Nod& nod, const RealTable& x_table, const RealTable& y_table, const RealTable& z_table,
                 RealTable& xr_table, RealTable& yr_table, RealTable& zr_table, int first, int last) {
    tilt_run(nod, x_table.entries(first, last), y_table.entries(first, last), z_table.entries(first, last),
             xr_table.entries(first, last), yr_table.entries(first, last), zr_table.entries(first, last));
}

Nod advance_nod(Scene& s) {
    if (s.t > s.pi / 2) s.dir = -1;
    if (s.t < -s.pi / 2) s.dir = 1;
    s.t = s.t + s.dir / 10.0;
    return nod_at(s);
}

Nod nod_at(const Scene& s) { return {std::cos(s.t), std::sin(s.t)}; }

void tilt_model(Scene& s) {
    const Nod nod = advance_nod(s);
    // n = 36 j + k for j = 0..18, k = 1..36 runs through 1..684 in order.
    tilt_points(nod, s.gx, s.gy, s.gz, s.gxr, s.gyr, s.gzr, 1, meridian_count * (parallel_count - 1) + meridian_count);
    tilt_points(nod, s.cx, s.cy, s.cz, s.cxr, s.cyr, s.czr, 1, record_count);
}

}  // namespace wireglobe
