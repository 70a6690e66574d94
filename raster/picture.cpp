#include "raster/picture.h"

#include <algorithm>

#include "raster/pixel_ends.h"

namespace wireglobe::raster {

Picture::Picture(Canvas& canvas, double twips_per_pixel, int origin_x, int origin_y, std::uint32_t background)
    : canvas_(canvas),
      twips_per_pixel_(twips_per_pixel),
      origin_x_(origin_x),
      origin_y_(origin_y),
      background_(background),
      book_(canvas.width(), canvas.height()) {}

Picture::~Picture() = default;

void Picture::set_background_pixel(std::uint32_t pixel) {
    background_ = pixel;
    canvas_.fill(book_.clear_all(), pixel);
}

void Picture::clear() { canvas_.fill(book_.clear_drawn(), background_); }

void Picture::set_foreground_pixel(std::uint32_t pixel) { foreground_ = pixel; }

void Picture::set_line_width(int pixels) { x_line_width_ = PictureBookkeeping::segment_width(pixels); }

void Picture::draw_line(float x1, float y1, float x2, float y2) {
    PixelEnds ends{};
    if (!pixel_ends(x1, y1, x2, y2, twips_per_pixel_, origin_x_, origin_y_, ends)) return;
    book_.mark_drawn_on_surface(canvas_.draw_segment(ends.x1, ends.y1, ends.x2, ends.y2, x_line_width_, foreground_));
}

void Picture::write_text(std::string_view line) {
    if (!text_) text_ = std::make_unique<TextRenderer>(text_pixel_height_);
    const int baseline = origin_y_ + book_.next_text_baseline(text_->ascent(), text_->line_height());
    if (line.empty()) return;
    book_.mark_drawn(text_->draw(canvas_, origin_x_, baseline, line, foreground_));
}

void Picture::set_text_pixel_height(int pixels) {
    const int height = std::max(pixels, 1);
    if (height == text_pixel_height_) return;
    text_pixel_height_ = height;
    text_.reset();
}

void Picture::set_origin(int origin_x, int origin_y) {
    origin_x_ = origin_x;
    origin_y_ = origin_y;
}

}  // namespace wireglobe::raster
