/*
 * Passes the drawing calls on to the current PictureBuffers and remembers the colours and line
 * width last set. That lets make replace the buffers with ones of another size and hand the same
 * drawing state to them, though not what was drawn. The drawing calls use picture_ directly, so
 * make has to come first.
 */
#include "platform/wayland/picture_surface.h"

#include <algorithm>

#include "platform/failure.h"
#include "raster/text.h"

namespace wireglobe::wayland {

namespace {

std::uint32_t pixel_of(Rgb colour) {
    // Clamping keeps a channel within its 8 bits: 300 becomes 255 instead of spilling into its
    // neighbour. Red 255, green 128, blue 0 give 0xff8000 beside the unused byte.
    auto channel = [](int value) { return static_cast<std::uint32_t>(std::clamp(value, 0, 255)); };
    return unused_byte_bits | channel(colour.red) << 16 | channel(colour.green) << 8 | channel(colour.blue);
}

}  // namespace

void PictureSurface::make(DisplayConnection& connection, int width, int height, double twips_per_pixel,
                          std::size_t most_buffers) {
    picture_.reset();
    picture_ = std::make_unique<PictureBuffers>(connection, width, height, twips_per_pixel, most_buffers);
    // New buffers start out black, and setting a background begins a frame, which would create a
    // buffer for nothing.
    if (background_pixel_ != black_pixel) picture_->set_background_pixel(background_pixel_);
    picture_->set_foreground_pixel(foreground_pixel_);
    picture_->set_line_width(line_width_);
}

void PictureSurface::set_background_colour(Rgb colour) {
    background_pixel_ = pixel_of(colour);
    picture_->set_background_pixel(background_pixel_);
}
void PictureSurface::clear() { picture_->clear(); }
void PictureSurface::set_foreground_colour(Rgb colour) {
    foreground_pixel_ = pixel_of(colour);
    picture_->set_foreground_pixel(foreground_pixel_);
}
void PictureSurface::set_line_width(int pixels) {
    line_width_ = pixels;
    picture_->set_line_width(pixels);
}
void PictureSurface::draw_line(float x1, float y1, float x2, float y2) { picture_->draw_line(x1, y1, x2, y2); }
void PictureSurface::write_text(std::string_view line) {
    try {
        picture_->write_text(line);
    } catch (const raster::FontError& error) {
        exit_with_failure(error.what());
    }
}

}  // namespace wireglobe::wayland
