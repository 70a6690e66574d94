#include "raster/pixel_ends.h"

#include <algorithm>
#include <array>

namespace wireglobe::raster {

namespace {

struct Point {
    double x;
    double y;
};

// Where the line through a and b crosses x = bound (or y = bound), worked out
// from the end nearer to the crossing so a far-away other end costs no precision.
double y_where_x_is(double bound, Point a, Point b) {
    const Point& near = std::abs(bound - a.x) <= std::abs(bound - b.x) ? a : b;
    return near.y + (bound - near.x) * ((b.y - a.y) / (b.x - a.x));
}
double x_where_y_is(double bound, Point a, Point b) {
    const Point& near = std::abs(bound - a.y) <= std::abs(bound - b.y) ? a : b;
    return near.x + (bound - near.y) * ((b.x - a.x) / (b.y - a.y));
}

// Liang-Barsky against the square |x|, |y| <= coordinate_limit. Keeps the
// line's direction; returns false when nothing of it is inside.
bool clip_to_coordinate_limit(Point& a, Point& b) {
    constexpr double lo = -coordinate_limit;
    constexpr double hi = coordinate_limit;
    auto inside = [](Point p) { return p.x >= lo && p.x <= hi && p.y >= lo && p.y <= hi; };
    if (inside(a) && inside(b)) return true;

    // Infinite ends become far finite ones, so differences stay finite.
    constexpr double far = 1e30;
    for (Point* p : {&a, &b}) {
        p->x = std::clamp(p->x, -far, far);
        p->y = std::clamp(p->y, -far, far);
    }
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const std::array<double, 4> p{-dx, dx, -dy, dy};
    const std::array<double, 4> q{a.x - lo, hi - a.x, a.y - lo, hi - a.y};
    const std::array<double, 4> bound{lo, hi, lo, hi};
    double t_enter = 0.0;
    double t_leave = 1.0;
    int enter_side = -1;
    int leave_side = -1;
    for (int side = 0; side < 4; ++side) {
        const auto s = static_cast<std::size_t>(side);
        if (p[s] == 0.0) {
            if (q[s] < 0.0) return false;  // parallel to this side and outside it
            continue;
        }
        const double t = q[s] / p[s];
        if (p[s] < 0.0) {
            if (t > t_enter) {
                t_enter = t;
                enter_side = side;
            }
        } else if (t < t_leave) {
            t_leave = t;
            leave_side = side;
        }
    }
    if (t_enter > t_leave) return false;

    auto point_on_side = [&](int side) {
        const auto s = static_cast<std::size_t>(side);
        const bool vertical_side = side < 2;
        Point crossing = vertical_side ? Point{bound[s], y_where_x_is(bound[s], a, b)}
                                       : Point{x_where_y_is(bound[s], a, b), bound[s]};
        // Rounding in the far corners must never push a point out of range.
        crossing.x = std::clamp(crossing.x, lo, hi);
        crossing.y = std::clamp(crossing.y, lo, hi);
        return crossing;
    };
    const Point start = enter_side >= 0 ? point_on_side(enter_side) : a;
    const Point end = leave_side >= 0 ? point_on_side(leave_side) : b;
    a = start;
    b = end;
    return true;
}

}  // namespace

bool clipped_pixel_ends(float x1, float y1, float x2, float y2, double twips_per_pixel, int origin_x, int origin_y,
                        PixelEnds& ends) {
    if (std::isnan(x1) || std::isnan(y1) || std::isnan(x2) || std::isnan(y2)) return false;
    Point a{x1 / twips_per_pixel + origin_x, y1 / twips_per_pixel + origin_y};
    Point b{x2 / twips_per_pixel + origin_x, y2 / twips_per_pixel + origin_y};
    if (!clip_to_coordinate_limit(a, b)) return false;
    ends = {round_to_pixel(a.x), round_to_pixel(a.y), round_to_pixel(b.x), round_to_pixel(b.y)};
    return true;
}

bool clipped_packed_ends(float x1, float y1, float x2, float y2, double twips_per_pixel, int origin_x, int origin_y,
                         PackedEnds& ends) {
    PixelEnds unpacked_ends{};
    if (!clipped_pixel_ends(x1, y1, x2, y2, twips_per_pixel, origin_x, origin_y, unpacked_ends)) return false;
    ends = packed(unpacked_ends);
    return true;
}

}  // namespace wireglobe::raster
