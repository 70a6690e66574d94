#pragma once
// A pixmap whose pixels live in memory shared with the X server (MIT-SHM), so
// that the saver draws its lines itself and the server only copies them to
// the window. Made only where the server takes it: a local server with the
// extension, shared pixmaps in ZPixmap format, and 32 bits a pixel laid out
// as raster::Canvas draws them (0x00RRGGBB, least significant byte first).
// The segment is marked for removal as soon as the server holds it, so
// nothing is left behind however the process ends.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>

namespace wireglobe::x11 {

class SharedPixmap {
public:
    // nullptr when the server cannot share this screen's pixels with us (a
    // remote display, the extension absent or refusing, another pixel
    // layout); the caller then draws through the server.
    static std::unique_ptr<SharedPixmap> create(Display* display, Drawable on, int width, int height, int depth);
    ~SharedPixmap();
    SharedPixmap(const SharedPixmap&) = delete;
    SharedPixmap& operator=(const SharedPixmap&) = delete;

    Pixmap pixmap() const { return pixmap_; }
    std::uint32_t* pixels() const { return pixels_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride_bytes() const { return width_ * 4; }

private:
    SharedPixmap(Display* display, int width, int height) : display_(display), width_(width), height_(height) {}

    Display* display_;
    int width_;
    int height_;
    XShmSegmentInfo segment_{};
    bool attached_ = false;
    Pixmap pixmap_ = 0;
    std::uint32_t* pixels_ = nullptr;
};

}  // namespace wireglobe::x11
