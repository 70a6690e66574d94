/*
 * Works out one window over all the monitors and the picture's rectangle inside it, falling back
 * step by step where the reported rectangles are empty or too large. full_screen_layout passes
 * over rectangles without a size before it joins or cuts any, and the arithmetic after that relies
 * on it. picture_corner places a picture of a given size within the primary monitor's rectangle.
 */
#include "platform/windows/monitor_layout.h"

#include <algorithm>

namespace wireglobe::windows {

namespace {

// In 64 bits: the system's rectangles may be anything, and a difference of two ints need not fit one.
long long span(int from, int to) { return static_cast<long long>(to) - from; }
bool has_size(const DesktopRect& rect) { return span(rect.left, rect.right) > 0 && span(rect.top, rect.bottom) > 0; }
bool within_limits(long long width, long long height) {
    return width <= most_window_side && height <= most_window_side && width * height <= most_window_pixels;
}

// At most the limits, from its corner.
DesktopRect cut_to_limits(const DesktopRect& rect) {
    // Needs a rect with a size, as the pixel limit is divided by this width: 40000 x 5000 becomes
    // 32767 x 4096.
    const long long width = std::min<long long>(span(rect.left, rect.right), most_window_side);
    const long long height =
        std::min<long long>({span(rect.top, rect.bottom), most_window_side, most_window_pixels / width});
    return {rect.left, rect.top, static_cast<int>(std::min<long long>(rect.left + width, rect.right)),
            static_cast<int>(std::min<long long>(rect.top + height, rect.bottom))};
}

}  // namespace

FullScreenLayout full_screen_layout(const Monitors& monitors, DesktopRect fallback) {
    DesktopRect all{};
    bool any = false;
    const DesktopRect* primary = nullptr;
    for (std::size_t i = 0; i < monitors.rects.size(); ++i) {
        const DesktopRect& rect = monitors.rects[i];
        if (!has_size(rect)) continue;
        if (!any) {
            all = rect;
            any = true;
        } else {
            all = {std::min(all.left, rect.left), std::min(all.top, rect.top), std::max(all.right, rect.right),
                   std::max(all.bottom, rect.bottom)};
        }
        // The primary one, else the first with a size.
        if (primary == nullptr || static_cast<int>(i) == monitors.primary) primary = &rect;
    }
    if (!any) {
        const DesktopRect screen = has_size(fallback) ? cut_to_limits(fallback) : DesktopRect{0, 0, 1, 1};
        return {screen, {0, 0, screen.width(), screen.height()}};
    }
    if (!within_limits(span(all.left, all.right), span(all.top, all.bottom))) {
        const DesktopRect alone = cut_to_limits(*primary);
        return {alone, {0, 0, alone.width(), alone.height()}};
    }
    // Moved from desktop to window pixels: with a monitor at {-1920, 0, 0, 1080} left of a primary
    // at {0, 0, 1920, 1080}, the picture is at {1920, 0, 3840, 1080}.
    return {all,
            {primary->left - all.left, primary->top - all.top, primary->right - all.left, primary->bottom - all.top}};
}

// A picture larger than the monitor gets a corner outside it, cut evenly on both sides: 2560 wide
// on 1920 starts at -320.
PixelPoint picture_corner(const DesktopRect& primary, int width, int height) {
    return {primary.left + (primary.width() - width) / 2, primary.top + (primary.height() - height) / 2};
}

}  // namespace wireglobe::windows
