#include "platform/wayland/window_density.h"

#include <algorithm>
#include <cmath>

namespace wireglobe::wayland {

namespace {

double told_density(const WindowFacts& facts) {
    if (facts.preferred_scale_120ths > 0) return facts.preferred_scale_120ths / 120.0;
    if (facts.full_screen && facts.window_width > 0 && facts.window_height > 0 && facts.output_width > 0) {
        const double density = static_cast<double>(facts.output_width) / facts.window_width;
        // sway may say full screen first at the size the window had before.
        if (std::abs(facts.output_height / density - facts.window_height) <= 1.0) return density;
    }
    return std::max(1, facts.whole_scale);
}

// The logical size the density spreads over: the configure's, else the output's.
double logical_size(int window_size, int output_size, double density) {
    return window_size > 0 ? window_size : output_size / density;
}

}  // namespace

WindowPixels window_pixels(const WindowFacts& facts) {
    double density = told_density(facts);
    const double whole = std::max(1.0, std::round(density));
    // A mode one pixel off a whole multiple lands on the edge exactly
    // (1365 over 682): the margin keeps rounding in the division from
    // deciding it.
    if (std::abs(density - whole) * logical_size(facts.window_width, facts.output_width, density) <= 1.0 + 1e-9)
        density = whole;
    if (density != whole && !facts.viewport) density = std::max(1, facts.whole_scale);

    WindowPixels pixels;
    pixels.density = density;
    const int logical_width =
        static_cast<int>(std::lround(logical_size(facts.window_width, facts.output_width, density)));
    const int logical_height =
        static_cast<int>(std::lround(logical_size(facts.window_height, facts.output_height, density)));
    pixels.width = static_cast<int>(std::lround(logical_width * density));
    pixels.height = static_cast<int>(std::lround(logical_height * density));
    if (density == std::round(density)) {
        pixels.buffer_scale = static_cast<int>(density);
    } else {
        pixels.viewport_width = logical_width;
        pixels.viewport_height = logical_height;
    }
    return pixels;
}

}  // namespace wireglobe::wayland
