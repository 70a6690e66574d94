/*
 * Works out how large the picture is, how it maps into a window, and which part of a window a
 * screen can show. The size picture_size_for chooses can be passed to fit_picture as its picture.
 * The functions keep no state and make no desktop calls.
 */
#include "platform/picture_fit.h"

#include <algorithm>
#include <cmath>

namespace wireglobe {

PixelSize picture_size_for(PixelSize window, const std::vector<PixelSize>& monitors, PixelSize primary_monitor) {
    for (const PixelSize& monitor : monitors)
        if (monitor.width > 0 && monitor.height > 0 && window.width >= monitor.width && window.height >= monitor.height)
            return window;
    // With no usable primary monitor, the window's own size is the only one left to take.
    if (primary_monitor.width <= 0 || primary_monitor.height <= 0) return window;
    return primary_monitor;
}

PictureMapping fit_picture(PixelSize picture, PixelSize window, double screen_twips_per_pixel) {
    const int picture_width = std::max(picture.width, 1);
    const int picture_height = std::max(picture.height, 1);
    // A 1920x1080 picture in a 480x300 window: the ratios are 0.25 and 0.28, so the scale is 0.25.
    // At 15 twips a pixel that gives 60, with origin 0, 15. The 1.0 keeps a large window from
    // enlarging the picture.
    const double scale = std::min(
        {1.0, static_cast<double>(window.width) / picture_width, static_cast<double>(window.height) / picture_height});
    PictureMapping mapping;
    if (!(scale > 0.0)) {
        // A window of no size shows nothing; keep the screen's mapping.
        mapping.twips_per_pixel = screen_twips_per_pixel;
        return mapping;
    }
    mapping.twips_per_pixel = screen_twips_per_pixel / scale;
    // Whole pixels: the centre lands within half a pixel of the window's.
    mapping.origin_x = static_cast<int>(std::lround((window.width - picture_width * scale) / 2.0));
    mapping.origin_y = static_cast<int>(std::lround((window.height - picture_height * scale) / 2.0));
    return mapping;
}

PixelRect part_on_screen(int window_x, int window_y, PixelSize window, PixelSize screen) {
    // In the window's pixels: the screen runs from -window_x to screen.width - window_x.
    const long left = std::clamp(-static_cast<long>(window_x), 0L, static_cast<long>(window.width));
    const long top = std::clamp(-static_cast<long>(window_y), 0L, static_cast<long>(window.height));
    // With left as the lower bound the width cannot go negative. A window 3000 wide at x -500 on a
    // 1920 screen gives left 500 and right 2420, so 1920 pixels.
    const long right = std::clamp(static_cast<long>(screen.width) - window_x, left, static_cast<long>(window.width));
    const long bottom = std::clamp(static_cast<long>(screen.height) - window_y, top, static_cast<long>(window.height));
    PixelRect part{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                   static_cast<int>(bottom - top)};
    // Nothing is on the screen: take one pixel, moved back inside the window. An 800 wide window
    // at x -1000 has left 800, which becomes 799.
    if (part.width < 1 || part.height < 1)
        part = {std::min(part.x, std::max(window.width - 1, 0)), std::min(part.y, std::max(window.height - 1, 0)), 1,
                1};
    return part;
}

}  // namespace wireglobe
