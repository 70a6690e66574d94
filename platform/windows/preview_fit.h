#pragma once
// Where a preview's picture goes in its host's client area, at start and
// each time the host resizes it: the picture chosen at start, scaled and
// centred anew as platform/picture_fit.h fits it. A host of no size, or one
// larger than the whole desktop (no screen shows it whole, and its picture
// would outgrow the full-screen saver's), gets no picture: the preview rests
// as if hidden. Pure arithmetic, so that sizes no host makes can be tested.

#include <vector>

#include "platform/picture_fit.h"

namespace wireglobe::windows {

struct PreviewFit {
    // The child window's size: the host's, within 0 and the desktop's size.
    PixelSize window;
    // Whether a picture of the window's size is drawn; mapping is only then meaningful.
    bool drawn = false;
    PictureMapping mapping;
    friend bool operator==(const PreviewFit&, const PreviewFit&) = default;
};

// `host`: the host's client area; `desktop`: the virtual screen's size;
// `picture`: what preview_picture_size chose at start.
PreviewFit fit_preview(PixelSize host, PixelSize desktop, PixelSize picture, double screen_twips_per_pixel);

// The picture's size in pixels for the whole run, from the host's client area
// at start (picture_size_for); a screen's when no picture fits that area.
PixelSize preview_picture_size(PixelSize host, PixelSize desktop, const std::vector<PixelSize>& monitors,
                               PixelSize primary_monitor);

}  // namespace wireglobe::windows
