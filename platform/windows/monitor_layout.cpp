#include "platform/windows/monitor_layout.h"

#include <algorithm>

namespace wireglobe::windows {

namespace {
bool has_size(const DesktopRect& rect) { return rect.width() > 0 && rect.height() > 0; }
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
    if (!any) return {fallback, {0, 0, fallback.width(), fallback.height()}};
    return {all,
            {primary->left - all.left, primary->top - all.top, primary->right - all.left, primary->bottom - all.top}};
}

}  // namespace wireglobe::windows
