#pragma once
// A fixed run of frames for the Wayland back end's buffers, drawn both by the
// frames probe (through the back end, onto the screen) and by the tests (into
// a raster::Picture of their own): each frame's lines lie somewhere else, so
// a buffer that kept any pixel of an older frame shows it; one frame draws
// on top of the last without a clear, and two change the background.

#include <cstdint>
#include <string_view>

#include "platform/drawing_surface.h"
#include "raster/picture.h"
#include "tests/e2e/common/picture_surface.h"

namespace wireglobe::e2e {

constexpr int wayland_frame_count = 10;
// A plain frame (a clear and its lines), the one the still probe draws.
constexpr int wayland_still_frame = 5;

// The drawing calls of frame `index` (0 first) on a screen of the given size, pixels.
inline void draw_wayland_frame(int index, DrawingSurface& surface, int width, int height) {
    constexpr float twips = 15.0f;  // a pixel at scale 1
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(index) * 7919u;
    auto next = [&state](int below) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(below));
    };
    auto draw_lines = [&](int left, int top, int count) {
        for (int line = 0; line < count; ++line) {
            surface.set_foreground_colour(line % 3 == 0 ? Rgb{55, 55, 55} : Rgb{255, 255, 255});
            surface.set_line_width(1 + next(3));
            const float x1 = static_cast<float>(left + next(300)) * twips;
            const float y1 = static_cast<float>(top + next(300)) * twips;
            const float x2 = static_cast<float>(left + next(300)) * twips;
            const float y2 = static_cast<float>(top + next(300)) * twips;
            surface.draw_line(x1, y1, x2, y2);
        }
    };
    // Frames 4 to 6 are plain, so that each buffer clears after the frame
    // drawn on top of the last; frame 8 sets the background it has, which
    // wipes what the frame drew before.
    if (index == 0 || index == 9) surface.set_background_colour({0, 0, 0});
    if (index == 7 || index == 8) surface.set_background_colour({55, 55, 55});
    if (index == 8) {
        draw_lines(width / 2, height / 2 - 300, 60);
        surface.set_background_colour({55, 55, 55});
    }
    if (index != 3 && index != 8) surface.clear();
    // Each frame's box goes round the screen; a few lines run off its edges.
    const int left = (index * 397) % (width - 300) - (index == 4 ? 100 : 0);
    const int top = (index * 233) % (height - 300) + (index == 6 ? 100 : 0);
    draw_lines(left, top, 120);
}

}  // namespace wireglobe::e2e
