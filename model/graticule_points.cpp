#include "model/graticule_points.h"

#include <cmath>

namespace wireglobe {

void build_graticule_points(Scene& s) {
    for (int j = 0; j <= parallel_count - 1; ++j) {
        for (int k = 1; k <= meridian_count; ++k) {
            const int n = meridian_count * j + k;
            // Left to right, one operation at a time: the last bits of every
            // point, and the tiny radius of the polar rings, depend on it.
            const double phi = 2 * s.pi * (j - 9) / 18 / 2;
            const double lambda = 2 * s.pi * k / 36;
            s.gx(n) = 10 * std::cos(phi) * std::cos(lambda);
            s.gy(n) = 10 * std::cos(phi) * std::sin(lambda);
            s.gz(n) = 10 * std::sin(phi);
        }
    }
}

}  // namespace wireglobe
