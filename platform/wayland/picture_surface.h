#pragma once
// The Wayland back end's drawing surface: each DrawingSurface call goes to
// the picture's buffers (picture_buffers.h), and the colours and line width
// are kept here, so that a picture made again (a new size, another output)
// draws on as the one before it did.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/drawing_surface.h"
#include "platform/wayland/display_connection.h"
#include "platform/wayland/picture_buffers.h"
#include "platform/wayland/shm_buffers.h"

namespace wireglobe::wayland {

class PictureSurface final : public DrawingSurface {
public:
    // Nothing to draw into until the first make().
    PictureSurface() = default;
    PictureSurface(const PictureSurface&) = delete;
    PictureSurface& operator=(const PictureSurface&) = delete;

    // New buffers of that size in device pixels, in the colours and line
    // width drawn with so far (at first black, white lines one pixel wide);
    // the buffers before go first. With most_buffers 0 none is ever made.
    void make(DisplayConnection& connection, int width, int height, double twips_per_pixel, std::size_t most_buffers);
    bool made() const { return picture_ != nullptr; }
    // Only once made.
    PictureBuffers& buffers() { return *picture_; }

    void set_background_colour(Rgb colour) override;
    void clear() override;
    void set_foreground_colour(Rgb colour) override;
    void set_line_width(int pixels) override;
    void draw_line(float x1, float y1, float x2, float y2) override;
    // A missing font is the user's to fix: one line and status 1.
    void write_text(std::string_view line) override;

private:
    std::unique_ptr<PictureBuffers> picture_;
    std::uint32_t background_pixel_ = black_pixel;
    std::uint32_t foreground_pixel_ = unused_byte_bits | 0xffffff;
    int line_width_ = 1;
};

}  // namespace wireglobe::wayland
