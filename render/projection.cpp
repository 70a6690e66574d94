#include "render/projection.h"

#include <cmath>
#include <span>

#include "render/projection_kernels.h"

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

namespace {

bool vector_path_available() {
#if WIREGLOBE_VECTOR_ATAN
    __builtin_cpu_init();  // may run before the constructors
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

ProjectionPath& chosen_path() {
    static ProjectionPath path = vector_path_available() ? ProjectionPath::vector : ProjectionPath::scalar;
    return path;
}

}  // namespace

ProjectionPath projection_path() { return chosen_path(); }

bool use_projection_path(ProjectionPath path) {
    if (path == ProjectionPath::vector && !vector_path_available()) return false;
    chosen_path() = path;
    return true;
}

#if WIREGLOBE_VECTOR_ATAN
namespace {

ProjectionView view_of(const Scene& s) {
    return {s.ex, s.ey, s.ez, static_cast<double>(s.f), static_cast<double>(s.sw) / 2, static_cast<double>(s.sh) / 2};
}

}  // namespace
#endif

void project_range(const Scene& s, const RealTable& x_table, const RealTable& y_table, const RealTable& z_table,
                   RealTable& sx_table, RealTable& sy_table, int first, int last, const FlagTable* skip_table) {
    const std::span<const double> x = x_table.entries(first, last), y = y_table.entries(first, last),
                                  z = z_table.entries(first, last);
    const std::span<double> sx = sx_table.entries(first, last), sy = sy_table.entries(first, last);
    const std::span<const unsigned char> skip =
        skip_table != nullptr ? skip_table->entries(first, last) : std::span<const unsigned char>();
#if WIREGLOBE_VECTOR_ATAN
    if (chosen_path() == ProjectionPath::vector) {
        project_points_avx2(view_of(s), x.data(), y.data(), z.data(), sx.data(), sy.data(),
                            skip.empty() ? nullptr : skip.data(), x.size());
        return;
    }
#endif
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (!skip.empty() && skip[i] != 0) continue;
        const ScreenPoint screen = project(s, x[i], y[i], z[i]);
        sx[i] = screen.x;
        sy[i] = screen.y;
    }
}

void project_segment_ends(const Scene& s, const RealTable& x_table, const RealTable& y_table, const RealTable& z_table,
                          RealTable& sx_table, RealTable& sy_table, int first, int last, const FlagTable& skip_table) {
    // Entry first - 1, where there is one, may start a segment that ends at first.
    const bool previous_near = first > 0 && y_table(first - 1) < near_side_y;
    project_segment_ends(s, x_table.entries(first, last), y_table.entries(first, last), z_table.entries(first, last),
                         sx_table.entries(first, last), sy_table.entries(first, last), skip_table.entries(first, last),
                         previous_near);
}

void project_segment_ends(const Scene& s, std::span<const double> x, std::span<const double> y,
                          std::span<const double> z, std::span<double> sx, std::span<double> sy,
                          std::span<const unsigned char> skip, bool previous_near) {
    const std::size_t count = x.size();
    if (y.size() != count || z.size() != count || sx.size() != count || sy.size() != count || skip.size() != count)
        throw FatalError("internal error: project_segment_ends was given runs of different lengths");
#if WIREGLOBE_VECTOR_ATAN
    if (chosen_path() == ProjectionPath::vector) {
        project_segment_ends_avx2(view_of(s), x.data(), y.data(), z.data(), sx.data(), sy.data(), skip.data(), count,
                                  near_side_y, previous_near);
        return;
    }
#endif
    bool after_near = previous_near;
    for (std::size_t i = 0; i < count; ++i) {
        const bool near = y[i] < near_side_y;
        if ((near || after_near) && skip[i] == 0) {
            const ScreenPoint screen = project(s, x[i], y[i], z[i]);
            sx[i] = screen.x;
            sy[i] = screen.y;
        }
        after_near = near;
    }
}

}  // namespace wireglobe
