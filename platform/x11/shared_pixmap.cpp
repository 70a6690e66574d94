#include "platform/x11/shared_pixmap.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <bit>
#include <cstddef>

#include "platform/x11/errors.h"

namespace wireglobe::x11 {

namespace {

// Whether a ZPixmap of this depth holds 32 bits a pixel in the layout the
// canvas writes: the default visual's masks 0xff0000, 0xff00, 0xff and the
// low byte first, as this machine stores a std::uint32_t.
bool pixels_as_canvas_draws_them(Display* display, int depth) {
    if (depth != 24 && depth != 32) return false;
    const Visual* visual = DefaultVisual(display, DefaultScreen(display));
    if (visual->red_mask != 0xff0000UL || visual->green_mask != 0xff00UL || visual->blue_mask != 0xffUL) return false;
    if (ImageByteOrder(display) != (std::endian::native == std::endian::little ? LSBFirst : MSBFirst)) return false;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    bool fits = false;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth) fits = formats[i].bits_per_pixel == 32 && formats[i].scanline_pad == 32;
    if (formats != nullptr) XFree(formats);
    return fits;
}

}  // namespace

std::unique_ptr<SharedPixmap> SharedPixmap::create(Display* display, Drawable on, int width, int height, int depth) {
    int opcode = 0;
    int event_base = 0;
    int error_base = 0;
    // Asked by name first: Xlib's own query prints a line where it is absent.
    if (!XQueryExtension(display, "MIT-SHM", &opcode, &event_base, &error_base)) return nullptr;
    int major = 0;
    int minor = 0;
    Bool shared_pixmaps = False;
    if (!XShmQueryVersion(display, &major, &minor, &shared_pixmaps) || !shared_pixmaps) return nullptr;
    if (XShmPixmapFormat(display) != ZPixmap || !pixels_as_canvas_draws_them(display, depth)) return nullptr;
    if (width <= 0 || height <= 0) return nullptr;

    std::unique_ptr<SharedPixmap> shared(new SharedPixmap(display, width, height));
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    shared->segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shared->segment_.shmid < 0) return nullptr;
    void* address = shmat(shared->segment_.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(shared->segment_.shmid, IPC_RMID, nullptr);
        return nullptr;
    }
    shared->segment_.shmaddr = static_cast<char*>(address);
    shared->segment_.readOnly = False;
    shared->pixels_ = static_cast<std::uint32_t*>(address);
    // A server on another machine cannot see the segment and refuses it.
    shared->attached_ = accepted_without_error(display, [&] { XShmAttach(display, &shared->segment_); });
    // Once the server holds it (or never will), the segment goes when both let go.
    shmctl(shared->segment_.shmid, IPC_RMID, nullptr);
    if (!shared->attached_) return nullptr;
    shared->pixmap_ = XShmCreatePixmap(display, on, shared->segment_.shmaddr, &shared->segment_,
                                       static_cast<unsigned>(width), static_cast<unsigned>(height),
                                       static_cast<unsigned>(depth));
    return shared;
}

SharedPixmap::~SharedPixmap() {
    if (pixmap_ != 0) XFreePixmap(display_, pixmap_);
    if (attached_) XShmDetach(display_, &segment_);
    if (pixels_ != nullptr) shmdt(segment_.shmaddr);
}

}  // namespace wireglobe::x11
