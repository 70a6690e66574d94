#pragma once
// Angular projection: a point's azimuth and elevation seen from the eye, in
// radians, times f twips per radian, centred on the screen.

#include <cmath>
#include <span>

#include "scene/scene.h"

namespace wireglobe {

struct ScreenPoint {
    double x;
    double y;
};

struct ScenePoint {
    double x;
    double y;
    double z;
};

// Points with y below this face the eye: a globe of radius 10 seen from 20
// units away is touched by the lines of sight on the plane 10^2 / 20 in front
// of its centre.
constexpr double near_side_y = -5;

// Sets the angular scale f and the eye position ex, ey, ez.
void set_view(Scene& s);

ScreenPoint project(const Scene& s, double x, double y, double z);

// Line width in pixels for the segment between p and q: 1 for anything on the
// globe, wider only for a segment within 3 units of the eye.
// Inline: the drawing loops call it for every segment they draw.
inline int segment_width(const Scene& s, ScenePoint p, ScenePoint q) {
    const double mx = (p.x + q.x) / 2;
    const double my = (p.y + q.y) / 2;
    const double mz = (p.z + q.z) / 2;
    const double d_squared = (mx - s.ex) * (mx - s.ex) + (my - s.ey) * (my - s.ey) + (mz - s.ez) * (mz - s.ez);
    // From 4 units out (the whole globe) 3 / d is at most 3 / 4 and the width
    // is 1; only a segment near the eye needs the root and the division.
    if (d_squared >= 16) return 1;
    const double d = std::sqrt(d_squared);
    return static_cast<int>(std::floor(1 + 3 / d));
}

// Projects entries first..last of the tilted tables x, y, z into sx, sy, each
// as project() does; entries marked in skip (when given) are left as they are.
void project_range(const Scene& s, const RealTable& x, const RealTable& y, const RealTable& z, RealTable& sx,
                   RealTable& sy, int first, int last, const FlagTable* skip);

// Projects, as project_range does, only the entries a segment that starts on
// the near side can use: each point with y below near_side_y and the point
// after it. The others, and the entries marked in skip, keep what they held.
void project_segment_ends(const Scene& s, const RealTable& x, const RealTable& y, const RealTable& z, RealTable& sx,
                          RealTable& sy, int first, int last, const FlagTable& skip);

// The same on runs of points that need not be tables of the scene: the
// entries i of x, y, z, sx, sy and skip for i < x.size(), all of that size;
// previous_near says whether the point before x[0] lies on the near side.
void project_segment_ends(const Scene& s, std::span<const double> x, std::span<const double> y,
                          std::span<const double> z, std::span<double> sx, std::span<double> sy,
                          std::span<const unsigned char> skip, bool previous_near);

// How project_range works: one point at a time with std::atan, or four at a
// time (x86-64 with AVX2 only) with glibc's vector atan, which may differ from
// std::atan in the last bits: some 1e-12 twips, far below a pixel; or on
// Windows with our own, which holds the bits of the classic scalar atan.
enum class ProjectionPath { scalar, vector };
// The vector path where the machine has it, else the scalar one.
ProjectionPath projection_path();
// False, and no change, when this machine cannot take the path.
bool use_projection_path(ProjectionPath path);

}  // namespace wireglobe
