#include "render/projection.h"

#include <cmath>

namespace wireglobe {

void set_view(Scene& s) {
    s.f = 10000;
    s.ex = 0.0001;
    s.ey = -20.001;
    s.ez = 0.301;
}

ScreenPoint project(const Scene& s, double x, double y, double z) {
    const double dx = x - s.ex;
    const double dy = y - s.ey;
    const double dz = z - s.ez;
    const double screen_x = std::atan(dx / dy) * s.f + static_cast<double>(s.sw) / 2;
    const double screen_y = std::atan(-dz / std::sqrt(dx * dx + dy * dy)) * s.f + static_cast<double>(s.sh) / 2;
    return {screen_x, screen_y};
}

int segment_width(const Scene& s, ScenePoint p, ScenePoint q) {
    const double mx = (p.x + q.x) / 2;
    const double my = (p.y + q.y) / 2;
    const double mz = (p.z + q.z) / 2;
    const double d = std::sqrt((mx - s.ex) * (mx - s.ex) + (my - s.ey) * (my - s.ey) + (mz - s.ez) * (mz - s.ez));
    return static_cast<int>(std::floor(1 + 3 / d));
}

}  // namespace wireglobe
