#pragma once
// The window's persistent picture and the saver's drawing surface: a 32-bit
// top-down DIB section that our own raster draws into (raster::Picture, as
// the Wayland back end uses it, so the pixels are those of X11 and Wayland),
// selected into a memory DC from which a repaint BitBlts the box that changed
// since the last one. The colours and line width are kept here, so that a
// picture made again for a new size draws on as the one before it did.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/drawing_surface.h"
#include "raster/canvas.h"
#include "raster/picture.h"

namespace wireglobe::windows {

// Where the picture lies in the DIB and how large a pixel is in twips.
struct PicturePlacement {
    int origin_x = 0;  // the picture's corner in the DIB, pixels
    int origin_y = 0;
    double twips_per_pixel = 15.0;
};

class DibSurface final : public DrawingSurface {
public:
    // A DIB of width x height pixels, all black, white lines one pixel
    // wide. Throws FatalError when the system has no memory for it.
    DibSurface(int width, int height, PicturePlacement placement);
    ~DibSurface() override;
    DibSurface(const DibSurface&) = delete;
    DibSurface& operator=(const DibSurface&) = delete;

    // Each call is raster::Picture's; no font for the text is a FatalError.
    void set_background_colour(Rgb colour) override;
    void clear() override;
    void set_foreground_colour(Rgb colour) override;
    void set_line_width(int pixels) override;
    void draw_line(float x1, float y1, float x2, float y2) override { dib_->picture->draw_line(x1, y1, x2, y2); }
    void write_text(std::string_view line) override;

    // A new DIB of the new size in the background colour, drawn as placed,
    // in the colours and line width drawn with so far; the next repaint
    // copies all of it. On a FatalError the DIB before stays.
    void remake(int width, int height, PicturePlacement placement);

    int width() const { return dib_->width; }
    int height() const { return dib_->height; }

    // Copies what changed since the last call to the window's DC; all of
    // it after mark_all_changed(). Returns false when nothing had changed.
    bool repaint_changed(HDC window);
    void mark_all_changed() { all_changed_ = true; }
    // A WM_PAINT's box, whatever changed.
    void paint(HDC window, const RECT& area);

private:
    // The DIB section in its memory DC, and the picture drawn on it.
    struct Dib {
        Dib(int width, int height, PicturePlacement placement, std::uint32_t background);
        ~Dib();
        Dib(const Dib&) = delete;
        Dib& operator=(const Dib&) = delete;

        int width;
        int height;
        HDC memory = nullptr;
        HBITMAP bitmap = nullptr;
        HGDIOBJ old_bitmap = nullptr;
        std::unique_ptr<raster::Canvas> canvas;
        std::unique_ptr<raster::Picture> picture;
    };

    std::unique_ptr<Dib> dib_;
    std::uint32_t background_pixel_ = 0;
    std::uint32_t foreground_pixel_ = 0xffffff;
    int line_width_ = 1;
    bool all_changed_ = true;
};

}  // namespace wireglobe::windows
