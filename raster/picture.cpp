#include "raster/picture.h"

#include <algorithm>

#include "raster/pixel_ends.h"

namespace wireglobe::raster {

Picture::Picture(Canvas& canvas, double twips_per_pixel, int origin_x, int origin_y, std::uint32_t background)
    : canvas_(canvas),
      twips_per_pixel_(twips_per_pixel),
      origin_x_(origin_x),
      origin_y_(origin_y),
      background_(background) {}

Picture::~Picture() = default;

void Picture::mark_drawn(const Box& area) {
    const Box on_canvas = area.inside(canvas_.width(), canvas_.height());
    if (on_canvas.empty()) return;
    drawn_.add(on_canvas);
    changed_.add(on_canvas);
}

void Picture::set_background_pixel(std::uint32_t pixel) {
    background_ = pixel;
    const Box all{0, 0, canvas_.width(), canvas_.height()};
    canvas_.fill(all, pixel);
    changed_.add(all);
    drawn_ = Box{};
    text_y_ = 0;
}

void Picture::clear() {
    const Box area = drawn_;
    canvas_.fill(area, background_);
    changed_.add(area);
    drawn_ = Box{};
    text_y_ = 0;
}

void Picture::set_foreground_pixel(std::uint32_t pixel) { foreground_ = pixel; }

void Picture::set_line_width(int pixels) {
    const int width = std::clamp(pixels, 1, 32767);
    x_line_width_ = width == 1 ? 0 : width;
}

void Picture::draw_line(float x1, float y1, float x2, float y2) {
    PixelEnds ends{};
    if (!pixel_ends(x1, y1, x2, y2, twips_per_pixel_, origin_x_, origin_y_, ends)) return;
    const Box changed = canvas_.draw_segment(ends.x1, ends.y1, ends.x2, ends.y2, x_line_width_, foreground_);
    if (changed.empty()) return;
    drawn_.add(changed);
    changed_.add(changed);
}

void Picture::write_text(std::string_view line) {
    if (!text_) text_ = std::make_unique<TextRenderer>(text_pixel_height_);
    const int baseline = origin_y_ + text_y_ + text_->ascent();
    text_y_ += text_->line_height();
    if (line.empty()) return;
    mark_drawn(text_->draw(canvas_, origin_x_, baseline, line, foreground_));
}

void Picture::set_text_pixel_height(int pixels) {
    const int height = std::max(pixels, 1);
    if (height == text_pixel_height_) return;
    text_pixel_height_ = height;
    text_.reset();
}

Box Picture::take_changed() {
    const Box changed = changed_.inside(canvas_.width(), canvas_.height());
    changed_ = Box{};
    return changed.empty() ? Box{} : changed;
}

void Picture::set_origin(int origin_x, int origin_y) {
    origin_x_ = origin_x;
    origin_y_ = origin_y;
}

}  // namespace wireglobe::raster
