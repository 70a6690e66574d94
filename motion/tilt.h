#pragma once
#include <span>

#include "scene/scene.h"

namespace wireglobe {

// Advances the nod angle t by dir / 10, turning back once it has passed
// plus or minus pi / 2, and writes the whole model turned about the X axis
// by t into the tilted tables. The model tables are only read.
void tilt_model(Scene& s);

// tilt_model in parts, for a pass that moves a run of points at a time:
// advance_nod moves t on and gives the frame's nod, and tilt_points writes
// entries first..last of the model tables, tilted by it, into the tilted ones.
struct Nod {
    double cos_t;
    double sin_t;
};
Nod advance_nod(Scene& s);
// The nod for the angle t as it stands.
Nod nod_at(const Scene& s);
void tilt_points(const Nod& nod, const RealTable& x_table, const RealTable& y_table, const RealTable& z_table,
                 RealTable& xr_table, RealTable& yr_table, RealTable& zr_table, int first, int last);
// The same into runs of entries that need not be tables of the scene: entry
// i of xr, yr, zr from entry i of x, y, z, for i < x.size(), all of that size.
void tilt_run(const Nod& nod, std::span<const double> x, std::span<const double> y, std::span<const double> z,
              std::span<double> xr, std::span<double> yr, std::span<double> zr);

}  // namespace wireglobe
