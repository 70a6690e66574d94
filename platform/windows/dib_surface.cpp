#include "platform/windows/dib_surface.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/windows/monitor_layout.h"
#include "scene/fatal_error.h"

namespace wireglobe::windows {

namespace {

std::uint32_t pixel_of(Rgb colour) {
    auto channel = [](int value) { return static_cast<std::uint32_t>(std::clamp(value, 0, 255)); };
    return channel(colour.red) << 16 | channel(colour.green) << 8 | channel(colour.blue);
}

}  // namespace

DibSurface::Bitmap::Bitmap(int width_wanted, int height_wanted, PicturePlacement placement)
    : width(std::clamp(width_wanted, 1, most_window_side)), height(std::clamp(height_wanted, 1, most_window_side)) {
    auto failure = [&](const std::string& why) {
        return FatalError("cannot make the saver's picture of " + std::to_string(width) + " x " +
                          std::to_string(height) + " pixels (" + why + "); close other programs and try again");
    };
    // Never asked of the system: the window's layout keeps to it.
    if (static_cast<long long>(width) * height > most_window_pixels) throw failure("more than the saver draws");
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down: row 0 at the top, as the canvas has it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;  // B, G, R, unused: 0x00RRGGBB as a little-endian std::uint32_t
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    memory = CreateCompatibleDC(nullptr);
    if (memory != nullptr) bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (memory == nullptr || bitmap == nullptr || bits == nullptr) {
        const DWORD error = GetLastError();
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (memory != nullptr) DeleteDC(memory);
        throw failure("system error " + std::to_string(error));
    }
    old_bitmap = SelectObject(memory, bitmap);
    // A DIB section's rows are whole 32-bit words: stride = width x 4.
    canvas = std::make_unique<raster::Canvas>(static_cast<std::uint32_t*>(bits), width, height, width * 4);
    canvas->fill({0, 0, width, height}, 0);
    picture =
        std::make_unique<raster::Picture>(*canvas, placement.twips_per_pixel, placement.origin_x, placement.origin_y);
}

DibSurface::Bitmap::~Bitmap() {
    picture.reset();
    SelectObject(memory, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

DibSurface::DibSurface(int width, int height, PicturePlacement placement)
    : bitmap_(std::make_unique<Bitmap>(width, height, placement)) {}

DibSurface::~DibSurface() = default;

void DibSurface::remake(int width, int height, PicturePlacement placement) {
    auto fresh = std::make_unique<Bitmap>(width, height, placement);
    if (background_ != 0) fresh->picture->set_background_pixel(background_);
    fresh->picture->set_foreground_pixel(foreground_);
    fresh->picture->set_line_width(line_width_);
    fresh->picture->take_changed();
    bitmap_ = std::move(fresh);
    all_changed_ = true;
}

bool DibSurface::repaint_changed(HDC window) {
    raster::Box area = bitmap_->picture->take_changed();
    if (all_changed_) area = {0, 0, bitmap_->width, bitmap_->height};
    all_changed_ = false;
    if (area.empty()) return false;
    BitBlt(window, area.left, area.top, area.right - area.left, area.bottom - area.top, bitmap_->memory, area.left,
           area.top, SRCCOPY);
    GdiFlush();
    return true;
}

void DibSurface::paint(HDC window, const RECT& area) {
    BitBlt(window, area.left, area.top, area.right - area.left, area.bottom - area.top, bitmap_->memory, area.left,
           area.top, SRCCOPY);
}

void DibSurface::set_background_colour(Rgb colour) {
    background_ = pixel_of(colour);
    bitmap_->picture->set_background_pixel(background_);
}
void DibSurface::clear() { bitmap_->picture->clear(); }
void DibSurface::set_foreground_colour(Rgb colour) {
    foreground_ = pixel_of(colour);
    bitmap_->picture->set_foreground_pixel(foreground_);
}
void DibSurface::set_line_width(int pixels) {
    line_width_ = pixels;
    bitmap_->picture->set_line_width(pixels);
}
void DibSurface::write_text(std::string_view line) {
    try {
        bitmap_->picture->write_text(line);
    } catch (const raster::FontError& error) {
        throw FatalError(error.what());
    }
}

}  // namespace wireglobe::windows
