#pragma once
// What a drawing surface of pixels keeps about its picture, the same for
// every back end whether it draws itself or has an X server draw: the box of
// what was drawn since the last clear (outside it the surface is all
// background, so a clear fills only that), the box of what changed since the
// back end last asked (what it repaints), the text position, and how a line
// width in pixels goes out as a segment's width.

#include <algorithm>

#include "raster/box.h"

namespace wireglobe::raster {

class PictureBookkeeping {
public:
    PictureBookkeeping(int width, int height) : width_(width), height_(height) {}

    // Width 1 is drawn as a thin line (X line width 0): the X server's
    // wide-line code is several times slower and lights nearly the same
    // pixels. Less than 1 is taken as 1.
    static int segment_width(int pixels) {
        const int width = std::clamp(pixels, 1, 32767);
        return width == 1 ? 0 : width;
    }

    // The surface grew or shrank; what was drawn stays where it was, as far
    // as it is still on it.
    void resize(int width, int height) {
        width_ = width;
        height_ = height;
        drawn_ = drawn_.inside(width, height);
        changed_ = changed_.inside(width, height);
    }

    // Pixels a drawing call may have changed, cut to the surface.
    void mark_drawn(const Box& area) { mark_drawn_on_surface(area.inside(width_, height_)); }
    // The same for a box that lies on the surface already (or is empty).
    void mark_drawn_on_surface(const Box& area) {
        if (area.empty()) return;
        drawn_.add(area);
        changed_.add(area);
    }
    // The box a clear fills with the background (all of the surface for a
    // new background colour): it is marked changed, nothing is drawn any
    // more, and the text goes back to the top.
    Box clear_drawn() { return cleared(drawn_); }
    Box clear_all() { return cleared({0, 0, width_, height_}); }

    // What changed since the last call, inside the surface; and forgets it.
    Box take_changed() {
        const Box changed = changed_.inside(width_, height_);
        changed_ = Box{};
        return changed.empty() ? Box{} : changed;
    }

    // The baseline of the next line of text, `ascent` below the text
    // position, which then moves a line down. Pixels below the picture's top.
    int next_text_baseline(int ascent, int line_height) {
        const int baseline = text_y_ + ascent;
        text_y_ += line_height;
        return baseline;
    }
    int text_y() const { return text_y_; }

private:
    Box cleared(Box area) {
        changed_.add(area);
        drawn_ = Box{};
        text_y_ = 0;
        return area;
    }

    int width_;
    int height_;
    Box drawn_;    // since the last clear
    Box changed_;  // since the last take_changed
    int text_y_ = 0;
};

}  // namespace wireglobe::raster
