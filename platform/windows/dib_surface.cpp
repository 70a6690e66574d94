#include "platform/windows/dib_surface.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "scene/fatal_error.h"

namespace wireglobe::windows {

namespace {

std::uint32_t pixel_of(Rgb colour) {
    auto channel = [](int value) { return static_cast<std::uint32_t>(std::clamp(value, 0, 255)); };
    return channel(colour.red) << 16 | channel(colour.green) << 8 | channel(colour.blue);
}

}  // namespace

DibSurface::DibSurface(int width, int height, PicturePlacement placement)
    : width_(std::max(width, 1)), height_(std::max(height, 1)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down: row 0 at the top, as the canvas has it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;  // B, G, R, unused: 0x00RRGGBB as a little-endian std::uint32_t
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    memory_ = CreateCompatibleDC(nullptr);
    if (memory_ != nullptr) bitmap_ = CreateDIBSection(memory_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (memory_ == nullptr || bitmap_ == nullptr || bits == nullptr) {
        const DWORD error = GetLastError();
        if (memory_ != nullptr) DeleteDC(memory_);
        throw FatalError("cannot make the saver's picture of " + std::to_string(width_) + " x " +
                         std::to_string(height_) + " pixels (system error " + std::to_string(error) +
                         "); close other programs and try again");
    }
    old_bitmap_ = SelectObject(memory_, bitmap_);
    // A DIB section's rows are whole 32-bit words: stride = width x 4.
    canvas_ = std::make_unique<raster::Canvas>(static_cast<std::uint32_t*>(bits), width_, height_, width_ * 4);
    canvas_->fill({0, 0, width_, height_}, 0);
    picture_ =
        std::make_unique<raster::Picture>(*canvas_, placement.twips_per_pixel, placement.origin_x, placement.origin_y);
}

DibSurface::~DibSurface() {
    picture_.reset();
    SelectObject(memory_, old_bitmap_);
    DeleteObject(bitmap_);
    DeleteDC(memory_);
}

bool DibSurface::repaint_changed(HDC window) {
    raster::Box area = picture_->take_changed();
    if (all_changed_) area = {0, 0, width_, height_};
    all_changed_ = false;
    if (area.empty()) return false;
    BitBlt(window, area.left, area.top, area.right - area.left, area.bottom - area.top, memory_, area.left, area.top,
           SRCCOPY);
    GdiFlush();
    return true;
}

void DibSurface::paint(HDC window, const RECT& area) {
    BitBlt(window, area.left, area.top, area.right - area.left, area.bottom - area.top, memory_, area.left, area.top,
           SRCCOPY);
}

void DibSurface::set_background_colour(Rgb colour) { picture_->set_background_pixel(pixel_of(colour)); }
void DibSurface::clear() { picture_->clear(); }
void DibSurface::set_foreground_colour(Rgb colour) { picture_->set_foreground_pixel(pixel_of(colour)); }
void DibSurface::set_line_width(int pixels) { picture_->set_line_width(pixels); }
void DibSurface::write_text(std::string_view line) {
    try {
        picture_->write_text(line);
    } catch (const raster::FontError& error) {
        throw FatalError(error.what());
    }
}

}  // namespace wireglobe::windows
