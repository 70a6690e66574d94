#pragma once
// A screenshot as the tests read it, from any server or compositor: rows of
// 8-bit RGB, and the formats the tools write it in.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace wireglobe::e2e {

struct Rgb8 {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool is_black() const { return red == 0 && green == 0 && blue == 0; }
    friend bool operator==(const Rgb8&, const Rgb8&) = default;
};
inline void PrintTo(const Rgb8& colour, std::ostream* out) {
    *out << "rgb(" << int{colour.red} << ", " << int{colour.green} << ", " << int{colour.blue} << ")";
}

struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // rows top to bottom, 3 bytes a pixel

    Rgb8 at(int x, int y) const;
    // The part of the picture inside the given rectangle.
    Screenshot crop(int left, int top, int crop_width, int crop_height) const;
    // Writes a binary PPM (convert it to PNG to look at it).
    void save_ppm(const std::filesystem::path& path) const;
    friend bool operator==(const Screenshot&, const Screenshot&) = default;
};

// The smallest rectangle holding every pixel that is not black.
struct LitArea {
    bool any = false;
    int left = 0;
    int top = 0;
    int right = 0;   // inclusive
    int bottom = 0;  // inclusive
};
LitArea lit_area(const Screenshot& shot);

// A binary PPM (P6, maxval 255) as grim writes it.
Screenshot parse_ppm(const std::string& bytes);

// A PNG file as weston's screenshooter writes it; what alpha it has is left out.
Screenshot read_png(const std::filesystem::path& path);

}  // namespace wireglobe::e2e
