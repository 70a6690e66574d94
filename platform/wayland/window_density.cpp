#include "platform/wayland/window_density.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace wireglobe::wayland {

namespace {

// No monitor has more: beyond it a compositor's word is nonsense (a
// preferred scale of 2^31-1), and the buffer's size would overflow.
constexpr double most_density = 8.0;

double told_density(const WindowFacts& facts) {
    if (facts.preferred_scale_120ths > 0) return facts.preferred_scale_120ths / 120.0;
    if (facts.full_screen && facts.window_width > 0 && facts.window_height > 0 && facts.output_width > 0) {
        const double density = static_cast<double>(facts.output_width) / facts.window_width;
        // sway may say full screen first at the size the window had before.
        if (std::abs(facts.output_height / density - facts.window_height) <= 1.0) return density;
    }
    return std::max(1, facts.whole_scale);
}

// A count of pixels that fits an int, whatever size the compositor said.
int whole_pixels(double pixels) {
    return static_cast<int>(std::lround(std::clamp(pixels, 0.0, static_cast<double>(INT_MAX))));
}

// The logical size the density spreads over: the configure's, else the output's.
double logical_size(int window_size, int output_size, double density) {
    return window_size > 0 ? window_size : output_size / density;
}

}  // namespace

WindowPixels window_pixels(const WindowFacts& facts) {
    double density = std::clamp(told_density(facts), 1.0 / most_density, most_density);
    // Nor more device pixels across the window than its output has.
    if (facts.window_width > 0 && facts.output_width > 0)
        density = std::min(density, std::max(1.0, static_cast<double>(facts.output_width) / facts.window_width));
    const double whole = std::max(1.0, std::round(density));
    // A mode one pixel off a whole multiple lands on the edge exactly
    // (1365 over 682): the margin keeps rounding in the division from
    // deciding it.
    if (std::abs(density - whole) * logical_size(facts.window_width, facts.output_width, density) <= 1.0 + 1e-9)
        density = whole;
    if (density != whole && !facts.viewport) density = std::min(most_density, std::max(1.0, 1.0 * facts.whole_scale));

    WindowPixels pixels;
    pixels.density = density;
    const int logical_width = whole_pixels(logical_size(facts.window_width, facts.output_width, density));
    const int logical_height = whole_pixels(logical_size(facts.window_height, facts.output_height, density));
    pixels.width = whole_pixels(logical_width * density);
    pixels.height = whole_pixels(logical_height * density);
    if (density == std::round(density)) {
        pixels.buffer_scale = static_cast<int>(density);
    } else {
        pixels.viewport_width = logical_width;
        pixels.viewport_height = logical_height;
    }
    return pixels;
}

}  // namespace wireglobe::wayland
