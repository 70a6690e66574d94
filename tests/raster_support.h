#pragma once
// What the raster tests share: a canvas over memory of its own, and ways to
// read its pixels back.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "raster/canvas.h"

namespace wireglobe::raster::testing {

// A canvas and the memory under it; rows padded past the width, so that a
// stride mistaken for the width shows.
class PixelBuffer {
public:
    PixelBuffer(int width, int height, std::uint32_t background = 0, int padding = 3)
        : stride_(width + padding),
          memory_(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(height), background),
          canvas_(memory_.data(), width, height, stride_ * 4) {}
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    Canvas& canvas() { return canvas_; }
    const Canvas& canvas() const { return canvas_; }
    std::uint32_t at(int x, int y) const { return canvas_.row(y)[x]; }
    // The padding after row y's last pixel.
    std::uint32_t padding_at(int x, int y) const { return canvas_.row(y)[canvas_.width() + x]; }

    // Pixels that are not `background`, as (x, y).
    std::set<std::pair<int, int>> pixels_not(std::uint32_t background) const {
        std::set<std::pair<int, int>> found;
        for (int y = 0; y < canvas_.height(); ++y)
            for (int x = 0; x < canvas_.width(); ++x)
                if (at(x, y) != background) found.insert({x, y});
        return found;
    }
    // Rows of '#' (not background) and '.', for a readable failure.
    std::string picture(std::uint32_t background = 0) const {
        std::string text;
        for (int y = 0; y < canvas_.height(); ++y) {
            for (int x = 0; x < canvas_.width(); ++x) text += at(x, y) != background ? '#' : '.';
            text += '\n';
        }
        return text;
    }

private:
    int stride_;
    std::vector<std::uint32_t> memory_;
    Canvas canvas_;
};

}  // namespace wireglobe::raster::testing
