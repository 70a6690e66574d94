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

// The smallest rectangle holding every monitor, and the primary monitor's
// place in it. Monitors of no size are left out; with none left, or a
// primary out of range, the first one that has a size holds the picture.
// With no monitor at all, `fallback` (the system's screen size) is both.
FullScreenLayout full_screen_layout(const Monitors& monitors, DesktopRect fallback);

}  // namespace wireglobe::windows
