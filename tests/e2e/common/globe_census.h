#pragma once
// What the picture tests count in a screenshot of the globe: its two
// colours, anything else, how far from the globe's image centre the
// farthest lit pixel lies, and how its lines hang together.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "tests/e2e/common/screenshot.h"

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
            if (pixel == grid_grey)
                ++census.grey;
            else if (pixel == coast_white)
                ++census.white;
            else
                ++census.other;
            census.farthest = std::max(census.farthest, std::hypot(x - centre.x, y - centre.y));
        }
    return census;
}

// The lit pixels' connected pieces, neighbours across corners included: a
// graticule drawn whole is one piece with the coasts' islands; a picture the
// compositor shrank breaks its one-pixel lines into dashes.
struct Pieces {
    long count = 0;
    long largest = 0;  // pixels
};

inline Pieces connected_pieces(const Screenshot& shot) {
    Pieces pieces;
    std::vector<unsigned char> seen(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height), 0);
    auto index = [&](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(shot.width) + x; };
    std::vector<std::size_t> stack;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x) {
            if (seen[index(x, y)] || shot.at(x, y).is_black()) continue;
            ++pieces.count;
            long size = 0;
            seen[index(x, y)] = 1;
            stack.push_back(index(x, y));
            while (!stack.empty()) {
                const std::size_t at = stack.back();
                stack.pop_back();
                ++size;
                const int px = static_cast<int>(at % shot.width);
                const int py = static_cast<int>(at / shot.width);
                for (int ny = std::max(0, py - 1); ny <= std::min(shot.height - 1, py + 1); ++ny)
                    for (int nx = std::max(0, px - 1); nx <= std::min(shot.width - 1, px + 1); ++nx)
                        if (!seen[index(nx, ny)] && !shot.at(nx, ny).is_black()) {
                            seen[index(nx, ny)] = 1;
                            stack.push_back(index(nx, ny));
                        }
            }
            pieces.largest = std::max(pieces.largest, size);
        }
    return pieces;
}

}  // namespace wireglobe::e2e
