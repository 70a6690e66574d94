#pragma once
// A drawing surface on a raster::Picture, one line a call, as a back end
// without drawing on a server forwards it: what the tests hold the real
// back ends' pixels against.

#include <cstdint>
#include <string_view>

#include "platform/drawing_surface.h"
#include "raster/picture.h"

namespace wireglobe::e2e {

class PictureSurface final : public DrawingSurface {
public:
    explicit PictureSurface(raster::Picture& picture) : picture_(picture) {}
    void set_background_colour(Rgb colour) override { picture_.set_background_pixel(pixel_of(colour)); }
    void clear() override { picture_.clear(); }
    void set_foreground_colour(Rgb colour) override { picture_.set_foreground_pixel(pixel_of(colour)); }
    void set_line_width(int pixels) override { picture_.set_line_width(pixels); }
    void draw_line(float x1, float y1, float x2, float y2) override { picture_.draw_line(x1, y1, x2, y2); }
    void write_text(std::string_view line) override { picture_.write_text(line); }

    static std::uint32_t pixel_of(Rgb colour) {
        return static_cast<std::uint32_t>(colour.red) << 16 | static_cast<std::uint32_t>(colour.green) << 8 |
               static_cast<std::uint32_t>(colour.blue);
    }

private:
    raster::Picture& picture_;
};

}  // namespace wireglobe::e2e
