#pragma once
// A line's ends from twips to pixels, as every back end that draws in pixels
// must do it to light the same pixels: divided by the twips per pixel, plus
// the origin (the picture's corner), rounded half up (floor(v + 0.5)). What
// reaches beyond |v| <= 30000 pixels is cut off first, keeping the line's
// direction and where it crosses the screen, so that the ends fit the X
// protocol's 16-bit coordinates with room left for wide lines. NaN draws
// nothing; infinite ends become far ones.

#include <cmath>

namespace wireglobe::raster {

struct PixelEnds {
    int x1;
    int y1;
    int x2;
    int y2;
};

// Pixels from each side of the origin that a line may reach.
constexpr double coordinate_limit = 30000.0;

// floor(value + 0.5) for values well inside the int range, without the long
// floor sequence of plain x86-64 code: a conversion truncates towards zero,
// one step down mends it below zero.
inline int round_to_pixel(double value) {
    const double half_up = value + 0.5;
    const int truncated = static_cast<int>(half_up);
    return static_cast<double>(truncated) > half_up ? truncated - 1 : truncated;
}

// The general path: a far end, an infinite one or NaN. Out of line, so that
// the common path stays short.
bool clipped_pixel_ends(float x1, float y1, float x2, float y2, double twips_per_pixel, int origin_x, int origin_y,
                        PixelEnds& ends);

// False when nothing of the line is left.
inline bool pixel_ends(float x1, float y1, float x2, float y2, double twips_per_pixel, int origin_x, int origin_y,
                       PixelEnds& ends) {
    const double ax = x1 / twips_per_pixel + origin_x;
    const double ay = y1 / twips_per_pixel + origin_y;
    const double bx = x2 / twips_per_pixel + origin_x;
    const double by = y2 / twips_per_pixel + origin_y;
    // false for NaN too
    const bool inside = std::abs(ax) <= coordinate_limit && std::abs(ay) <= coordinate_limit &&
                        std::abs(bx) <= coordinate_limit && std::abs(by) <= coordinate_limit;
    if (!inside) return clipped_pixel_ends(x1, y1, x2, y2, twips_per_pixel, origin_x, origin_y, ends);
    ends = {round_to_pixel(ax), round_to_pixel(ay), round_to_pixel(bx), round_to_pixel(by)};
    return true;
}

}  // namespace wireglobe::raster
