#pragma once
// The saver's drawing surface in twips, drawn on a Canvas: what a back end's
// DrawingSurface forwards to, one line a call, so that every back end that
// draws in its own memory lights the same pixels as the X11 one. What it
// keeps of the picture (what was drawn, what changed, where the text goes)
// is PictureBookkeeping's, as on X11.
// Text is 13 pixels high, as the X core font "fixed" that the X11 back end
// uses, until set_text_pixel_height says otherwise.
// Lacks: text that looks like the X server's (another font; see text.h).

#include <cstdint>
#include <memory>
#include <string_view>

#include "raster/box.h"
#include "raster/canvas.h"
#include "raster/picture_bookkeeping.h"
#include "raster/text.h"

namespace wireglobe::raster {

class Picture {
public:
    // twips_per_pixel: 15 at 96 dpi. The origin is the picture's top-left
    // corner on the canvas (the monitor's corner), pixels. The background is
    // what the canvas already holds everywhere.
    Picture(Canvas& canvas, double twips_per_pixel, int origin_x, int origin_y, std::uint32_t background = 0);
    ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Also fills the whole canvas with it.
    void set_background_pixel(std::uint32_t pixel);
    // Fills what was drawn since the last clear with the background, and puts
    // the text position back at the top-left corner.
    void clear();
    void set_foreground_pixel(std::uint32_t pixel);
    // 1 or more (less is taken as 1); width 1 draws thin lines (X line width 0),
    // as the X11 back end sends it.
    void set_line_width(int pixels);
    // Twips from the picture's corner; past the edges clipped.
    void draw_line(float x1, float y1, float x2, float y2);
    // One line of text at the text position, which then moves a line down.
    // The font is loaded at the first text; a failure to find one throws
    // FontError (see TextRenderer).
    void write_text(std::string_view line);
    // The text's em size in pixels for the lines written from now on.
    void set_text_pixel_height(int pixels);

    // What changed since the last call, inside the canvas; and forgets it.
    Box take_changed() { return book_.take_changed(); }
    // The picture's corner inside the canvas (a monitor that moved).
    void set_origin(int origin_x, int origin_y);

    std::uint32_t background_pixel() const { return background_; }
    // Pixels below the picture's top edge where the next line of text goes.
    int text_y() const { return book_.text_y(); }
    static constexpr int default_text_pixel_height = 13;

private:
    Canvas& canvas_;
    double twips_per_pixel_;
    int origin_x_;
    int origin_y_;
    std::uint32_t background_ = 0;
    std::uint32_t foreground_ = 0xffffff;
    int x_line_width_ = 0;
    PictureBookkeeping book_;
    int text_pixel_height_ = default_text_pixel_height;
    std::unique_ptr<TextRenderer> text_;  // loaded at the first text
};

}  // namespace wireglobe::raster
