/*
 * Judges by one shared test whether a host's client area can hold a picture, both when the
 * picture's size is chosen and at each later fit, so the two cannot disagree.
 */
#include "platform/windows/preview_fit.h"

#include <algorithm>

namespace wireglobe::windows {

namespace {

bool fits_a_picture(PixelSize host, PixelSize desktop) {
    return host.width >= 1 && host.height >= 1 && host.width <= desktop.width && host.height <= desktop.height;
}

}  // namespace

PreviewFit fit_preview(PixelSize host, PixelSize desktop, PixelSize picture, double screen_twips_per_pixel) {
    PreviewFit fit;
    // Clamped even when nothing is drawn: a host 5000 wide on a desktop 1920 wide gives a window
    // 1920 wide. The inner max keeps the upper bound from falling below 0, which std::clamp does
    // not allow.
    fit.window = {std::clamp(host.width, 0, std::max(desktop.width, 0)),
                  std::clamp(host.height, 0, std::max(desktop.height, 0))};
    fit.drawn = fits_a_picture(host, desktop);
    if (fit.drawn) fit.mapping = fit_picture(picture, host, screen_twips_per_pixel);
    return fit;
}

PixelSize preview_picture_size(PixelSize host, PixelSize desktop, const std::vector<PixelSize>& monitors,
                               PixelSize primary_monitor) {
    return picture_size_for(fits_a_picture(host, desktop) ? host : PixelSize{}, monitors, primary_monitor);
}

}  // namespace wireglobe::windows
