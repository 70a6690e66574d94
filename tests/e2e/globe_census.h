#pragma once
// What the picture tests count in a screenshot of the globe: its two
// colours, anything else, and how far from the globe's image centre the
// farthest lit pixel lies.

#include <algorithm>
#include <cmath>

#include "tests/e2e/x_session.h"

namespace wireglobe::e2e {

inline constexpr Rgb8 grid_grey{55, 55, 55};
inline constexpr Rgb8 coast_white{255, 255, 255};

struct Census {
    long grey = 0, white = 0, other = 0;
    double farthest = 0;  // pixels from the globe image's centre
};

// The globe's image centre: the screen centre, lowered by atan(0.301 / 20.001)
// radians at 10000 twips a radian.
struct Centre {
    double x;
    double y;
};
inline Centre globe_centre(const Screenshot& shot, double twips_per_pixel) {
    return {shot.width / 2.0, shot.height / 2.0 + std::atan(0.301 / 20.001) * 10000 / twips_per_pixel};
}

inline Census count_colours(const Screenshot& shot, Centre centre) {
    Census census;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            const Rgb8 pixel = shot.at(x, y);
            if (pixel.is_black()) continue;
            if (pixel == grid_grey) ++census.grey;
            else if (pixel == coast_white) ++census.white;
            else ++census.other;
            census.farthest = std::max(census.farthest, std::hypot(x - centre.x, y - centre.y));
        }
    return census;
}

}  // namespace wireglobe::e2e
