/*
 * Turns PPM bytes and PNG files into one form, packed rows of 3-byte RGB, and reads that form back
 * by pixel, by rectangle or by lit bounds. Both readers leave rgb at exactly width * height * 3
 * bytes, which the index arithmetic of at() and crop() rests on. The readers and crop() throw on
 * input they cannot honour.
 */
#include "tests/e2e/common/screenshot.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wireglobe::e2e {

Rgb8 Screenshot::at(int x, int y) const {
    // Neither coordinate is checked, so both must lie inside the picture. In a shot 4 pixels wide,
    // (1, 2) starts at byte (2 * 4 + 1) * 3 = 27.
    const std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

Screenshot Screenshot::crop(int left, int top, int crop_width, int crop_height) const {
    if (left < 0 || top < 0 || crop_width < 0 || crop_height < 0 || left + crop_width > width ||
        top + crop_height > height)
        throw std::out_of_range("Screenshot::crop: the rectangle reaches outside the screenshot");
    Screenshot part;
    part.width = crop_width;
    part.height = crop_height;
    part.rgb.reserve(static_cast<std::size_t>(crop_width) * static_cast<std::size_t>(crop_height) * 3);
    for (int y = top; y < top + crop_height; ++y) {
        const auto row = rgb.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y) * width + left) * 3);
        part.rgb.insert(part.rgb.end(), row, row + static_cast<std::ptrdiff_t>(crop_width) * 3);
    }
    return part;
}

void Screenshot::save_ppm(const std::filesystem::path& path) const {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << ' ' << height << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    if (!out) throw std::runtime_error("cannot write the screenshot " + path.string());
}

LitArea lit_area(const Screenshot& shot) {
    LitArea area;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            if (shot.at(x, y).is_black()) continue;
            // The first lit pixel sets all four edges; starting from the default zeros, left and
            // top could never rise above 0.
            if (!area.any) {
                area = {true, x, y, x, y};
                continue;
            }
            area.left = std::min(area.left, x);
            area.right = std::max(area.right, x);
            area.top = std::min(area.top, y);
            area.bottom = std::max(area.bottom, y);
        }
    }
    return area;
}

Screenshot parse_ppm(const std::string& bytes) {
    std::istringstream in(bytes);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Extracting the maximum stops before this byte; left unread, it would become the first red
    // value and shift every channel by one.
    in.get();  // the one whitespace byte before the pixels
    // A header that fails to parse leaves zeros behind, so a cut-off or empty input is refused
    // here too.
    if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255)
        throw std::runtime_error("not a binary PPM of 8-bit channels (" + std::to_string(bytes.size()) + " bytes)");
    Screenshot shot;
    shot.width = width;
    shot.height = height;
    shot.rgb.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
    if (in.gcount() != static_cast<std::streamsize>(shot.rgb.size()))
        throw std::runtime_error("the PPM ends before its " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels");
    return shot;
}

Screenshot read_png(const std::filesystem::path& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0)
        throw std::runtime_error("cannot read the PNG " + path.string() + ": " + image.message);
    // Read as RGBA and the alpha dropped, so that no background is blended in.
    image.format = PNG_FORMAT_RGBA;
    // PNG_IMAGE_SIZE depends on the format, so the format has to be set first for the buffer to
    // hold 4 bytes a pixel.
    std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(image));
    // The row stride of 0 asks for rows without padding, which the 4-byte steps below count on.
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0)
        throw std::runtime_error("cannot read the PNG " + path.string() + ": " + image.message);
    Screenshot shot;
    shot.width = static_cast<int>(image.width);
    shot.height = static_cast<int>(image.height);
    shot.rgb.reserve(rgba.size() / 4 * 3);
    for (std::size_t at = 0; at < rgba.size(); at += 4)
        shot.rgb.insert(shot.rgb.end(), {rgba[at], rgba[at + 1], rgba[at + 2]});
    return shot;
}

}  // namespace wireglobe::e2e
