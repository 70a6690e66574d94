#pragma once
// What the computing code draws on: the window's persistent picture, and
// nothing else of the desktop. Each back end implements it; data/ and
// render/ see only this.

#include <string_view>

namespace wireglobe {

struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The window's persistent picture. Coordinates are twips from the top-left
// corner, Y downwards. Drawing only changes the surface; the window shows it
// when it next processes events.
class DrawingSurface {
public:
    virtual ~DrawingSurface() = default;
    // Also clears the whole surface to the new colour.
    virtual void set_background_colour(Rgb colour) = 0;
    // Fills the surface with the background colour and puts the text position
    // back at the top-left corner.
    virtual void clear() = 0;
    virtual void set_foreground_colour(Rgb colour) = 0;
    // Whole pixels, 1 or more; stays until set again.
    virtual void set_line_width(int pixels) = 0;
    // In the foreground colour and line width; lines past the edges are clipped.
    virtual void draw_line(float x1, float y1, float x2, float y2) = 0;
    // One line of text at the text position, in the foreground colour.
    virtual void write_text(std::string_view line) = 0;
};

}  // namespace wireglobe
