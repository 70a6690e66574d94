/*
 * Keeps the saver's picture in memory that the raster writes directly and GDI can copy from, so a
 * window is refreshed without drawing again. Drawing calls go to the picture inside the current
 * Dib; repaint_changed takes the box they changed and copies it out, while paint copies whatever
 * area it is asked for and leaves that box alone. Colours and line width are kept here as well as
 * in the picture, because remake replaces the whole Dib.
 */
#include "platform/windows/dib_surface.h"

#include <algorithm>
#include <string>

#include "platform/windows/monitor_layout.h"
#include "scene/fatal_error.h"

namespace wireglobe::windows {

namespace {

// Channels are held to 0..255 so that none spills into its neighbour: {300, 128, -5} gives
// 0x00ff8000.
std::uint32_t pixel_of(Rgb colour) {
    auto channel = [](int value) { return static_cast<std::uint32_t>(std::clamp(value, 0, 255)); };
    return channel(colour.red) << 16 | channel(colour.green) << 8 | channel(colour.blue);
}

}  // namespace

// Each side is held to 1..32767 first, so a window of no size still gets one pixel; then the
// product is checked: 16384 x 8192 is just 2^27 and passes.
DibSurface::Dib::Dib(int width_pixels, int height_pixels, PicturePlacement placement, std::uint32_t background)
    : width(std::clamp(width_pixels, 1, most_window_side)), height(std::clamp(height_pixels, 1, most_window_side)) {
    // Never asked of the system, however large a window the saver is given.
    if (static_cast<long long>(width) * height > most_window_pixels)
        throw FatalError("cannot make the saver's picture of " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels: more than the " + std::to_string(most_window_pixels) +
                         " it draws at most");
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
        // Read first, as the clean-up calls may set another error. The destructor does not run for
        // a constructor that throws, so both handles are freed here.
        const DWORD error = GetLastError();
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (memory != nullptr) DeleteDC(memory);
        throw FatalError("cannot make the saver's picture of " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels (system error " + std::to_string(error) +
                         "); close other programs and try again");
    }
    old_bitmap = SelectObject(memory, bitmap);
    // A DIB section's rows are whole 32-bit words: stride = width x 4.
    canvas = std::make_unique<raster::Canvas>(static_cast<std::uint32_t*>(bits), width, height, width * 4);
    canvas->fill({0, 0, width, height}, background);
    picture = std::make_unique<raster::Picture>(*canvas, placement.twips_per_pixel, placement.origin_x,
                                                placement.origin_y, background);
}

DibSurface::Dib::~Dib() {
    // Undone in reverse: the picture draws on the canvas, the canvas writes into the bitmap's
    // memory, and GDI does not delete a bitmap still selected into a DC.
    picture.reset();
    canvas.reset();
    SelectObject(memory, old_bitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

DibSurface::DibSurface(int width, int height, PicturePlacement placement)
    : dib_(std::make_unique<Dib>(width, height, placement, background_pixel_)) {}

DibSurface::~DibSurface() = default;

void DibSurface::remake(int width, int height, PicturePlacement placement) {
    // Built and set up before dib_ is touched, so a throw leaves the old picture in use; for a
    // moment both take memory.
    auto next = std::make_unique<Dib>(width, height, placement, background_pixel_);
    next->picture->set_foreground_pixel(foreground_pixel_);
    next->picture->set_line_width(line_width_);
    dib_ = std::move(next);
    all_changed_ = true;
}

bool DibSurface::repaint_changed(HDC window) {
    raster::Box area = dib_->picture->take_changed();
    if (all_changed_) area = {0, 0, dib_->width, dib_->height};
    all_changed_ = false;
    if (area.empty()) return false;
    BitBlt(window, area.left, area.top, area.right - area.left, area.bottom - area.top, dib_->memory, area.left,
           area.top, SRCCOPY);
    // GDI may batch the BitBlt; the flush has it finished before the raster next writes to the
    // same memory directly.
    GdiFlush();
    return true;
}

void DibSurface::paint(HDC window, const RECT& area) {
    const RECT picture{0, 0, dib_->width, dib_->height};
    RECT shown{};
    if (IntersectRect(&shown, &area, &picture))
        BitBlt(window, shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top, dib_->memory,
               shown.left, shown.top, SRCCOPY);
    // A window larger than its picture (a host that has no size for one yet) shows the background past it.
    const RECT right{std::max(area.left, picture.right), area.top, area.right, area.bottom};
    // Ends at the picture's right edge, as the other strip has the area's full height: with an 800
    // x 600 picture and an area of 1000 x 700, right is {800, 0, 1000, 700} and below {0, 600,
    // 800, 700}.
    const RECT below{area.left, std::max(area.top, picture.bottom), std::min(area.right, picture.right), area.bottom};
    if (IsRectEmpty(&right) && IsRectEmpty(&below)) return;
    // A COLORREF has red in its lowest byte where the pixel has blue, so the channels are taken
    // apart and packed anew.
    const HBRUSH background =
        CreateSolidBrush(RGB(background_pixel_ >> 16 & 0xff, background_pixel_ >> 8 & 0xff, background_pixel_ & 0xff));
    FillRect(window, &right, background);
    FillRect(window, &below, background);
    DeleteObject(background);
}

void DibSurface::set_background_colour(Rgb colour) {
    background_pixel_ = pixel_of(colour);
    dib_->picture->set_background_pixel(background_pixel_);
}
void DibSurface::clear() { dib_->picture->clear(); }
void DibSurface::set_foreground_colour(Rgb colour) {
    foreground_pixel_ = pixel_of(colour);
    dib_->picture->set_foreground_pixel(foreground_pixel_);
}
void DibSurface::set_line_width(int pixels) {
    line_width_ = pixels;
    dib_->picture->set_line_width(pixels);
}
void DibSurface::write_text(std::string_view line) {
    try {
        dib_->picture->write_text(line);
    } catch (const raster::FontError& error) {
        throw FatalError(error.what());
    }
}

}  // namespace wireglobe::windows
