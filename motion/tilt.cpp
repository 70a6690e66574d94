#include "motion/tilt.h"

#include <cmath>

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

}  // namespace

void tilt_model(Scene& s) {
    if (s.t > s.pi / 2) s.dir = -1;
    if (s.t < -s.pi / 2) s.dir = 1;
    s.t = s.t + s.dir / 10.0;
    const Nod nod{std::cos(s.t), std::sin(s.t)};
    for (int j = 0; j <= parallel_count - 1; ++j) {
        for (int k = 1; k <= meridian_count; ++k) {
            const int n = meridian_count * j + k;
            tilt_point(nod, s.gx(n), s.gy(n), s.gz(n), s.gxr(n), s.gyr(n), s.gzr(n));
        }
    }
    for (int k = 1; k <= record_count; ++k)
        tilt_point(nod, s.cx(k), s.cy(k), s.cz(k), s.cxr(k), s.cyr(k), s.czr(k));
}

}  // namespace wireglobe
