#pragma once
// Where the saver's full-screen window and its picture go among the
// monitors: the window over the whole virtual screen (every monitor, black
// where the globe is not), the picture on the primary monitor, as on X11.
// Pure arithmetic on the rectangles the system reports (monitor_query.h),
// so that layouts no test machine has can be tested.

#include <vector>

namespace wireglobe::windows {

// Desktop pixels; right and bottom just outside, as a Windows RECT.
struct DesktopRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const DesktopRect&, const DesktopRect&) = default;
};

struct Monitors {
    std::vector<DesktopRect> rects;
    int primary = 0;  // index into rects
};

struct FullScreenLayout {
    DesktopRect window;   // the virtual screen
    DesktopRect picture;  // the primary monitor, in the window's own pixels (0, 0 at its corner)
    friend bool operator==(const FullScreenLayout&, const FullScreenLayout&) = default;
};

// The largest window the saver makes, and so its picture's memory: a side
// as long as X11 and GDI coordinates reach, and 2^27 pixels (512 MiB; three
// 8K monitors side by side fit).
inline constexpr int most_window_side = 32767;
inline constexpr long long most_window_pixels = 1LL << 27;

// The smallest rectangle holding every monitor, and the primary monitor's
// place in it. Monitors of no size are left out; with none left, or a
// primary out of range, the first one that has a size holds the picture.
// With no monitor at all, `fallback` (the system's screen size) is both.
// A virtual screen past the limits above shrinks to the primary monitor
// alone, and a primary past them is cut to them from its corner.
FullScreenLayout full_screen_layout(const Monitors& monitors, DesktopRect fallback);

struct PixelPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// Where the corner of a picture of width x height goes for the primary
// monitor at `primary` (window pixels): the monitor's corner when the
// picture is its size, as at start; centred on it when the monitor changed
// size while the saver runs, the picture keeping its size as on X11.
PixelPoint picture_corner(const DesktopRect& primary, int width, int height);

}  // namespace wireglobe::windows
