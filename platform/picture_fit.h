#pragma once
// How the picture of a screen goes into a window a screen saver host made.
// The saver draws a screen's picture, in twips, once sized; the host's window
// may be a whole monitor (xscreensaver, xsecurelock) or a small preview (a
// settings dialog's, on X11 or Windows). A window at least as large as a
// monitor shows the picture at its own size; a smaller one shows what a
// screen would show, scaled down to fit and centred. Pure arithmetic, so the
// choice can be tested without a server.

#include <vector>

namespace wireglobe {

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The picture's size in pixels at the screen's resolution: the window's own
// when it is at least as large as one of the monitors in both directions,
// else the primary monitor's (what the saver would show on a screen).
PixelSize picture_size_for(PixelSize window, const std::vector<PixelSize>& monitors, PixelSize primary_monitor);

// From twips to the window's pixels: divided by twips_per_pixel, then moved
// by the origin.
struct PictureMapping {
    double twips_per_pixel = 15.0;
    int origin_x = 0;
    int origin_y = 0;
    friend bool operator==(const PictureMapping&, const PictureMapping&) = default;
};

// The picture scaled by the largest factor up to 1 that fits it in the
// window, its centre on the window's centre. screen_twips_per_pixel is the
// screen's own resolution.
PictureMapping fit_picture(PixelSize picture, PixelSize window, double screen_twips_per_pixel);

// A part of a window, in the window's pixels.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// What of a window whose corner lies at window_x, window_y on the root can
// be on a screen of that size: a host's window may reach far past the screen,
// and a picture kept for all of it would cost the server its memory. At
// least one pixel, so that a surface can always be made.
PixelRect part_on_screen(int window_x, int window_y, PixelSize window, PixelSize screen);

}  // namespace wireglobe
