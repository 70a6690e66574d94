#pragma once
// What projection.cpp hands the four-lane projection in projection_avx2.cpp:
// plain numbers and raw runs of entries. That file is built for AVX2 and runs
// only where the CPU has it, so it includes nothing that other files share as
// inline code.

#include <cstddef>

namespace wireglobe {

struct ProjectionView {
    double ex, ey, ez;   // eye position
    double f;            // twips per radian
    double half_width;   // sw / 2
    double half_height;  // sh / 2
};

// sx[i], sy[i] = the projection of x[i], y[i], z[i] for i < count, as
// project() has it but with a four-lane atan; entries whose skip byte is
// not 0 are left as they are. skip may be null.
void project_points_avx2(const ProjectionView& view, const double* x, const double* y, const double* z, double* sx,
                         double* sy, const unsigned char* skip, std::size_t count);

// The same for only the points that a segment starting on the near side can
// use: those with y[i] < near_y and those right after one (the point before
// y[0] counts as near when previous_near is set). Runs of four points that
// hold none of them are passed over; others are left as they are.
void project_segment_ends_avx2(const ProjectionView& view, const double* x, const double* y, const double* z,
                               double* sx, double* sy, const unsigned char* skip, std::size_t count, double near_y,
                               bool previous_near);

}  // namespace wireglobe
