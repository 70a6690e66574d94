/*
 * Allocates one window-sized block of pixels that this process and the compositor both map, and
 * wraps it as a wl_buffer. The constructor sizes, maps and blackens the memory before the
 * compositor learns of it. attach_to() then marks the buffer busy, and the release event, arriving
 * through on_release during dispatch, clears the mark.
 */
#include "platform/wayland/shm_buffers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/failure.h"

namespace wireglobe::wayland {

namespace {

void on_release(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->release(); }
const wl_buffer_listener buffer_listener{on_release};

}  // namespace

ShmBuffer::ShmBuffer(DisplayConnection& connection, int width, int height) : width_(width), height_(height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    // Checked before any arithmetic: the largest size, 16384 x 16384 x 4 = 1073741824 bytes, still
    // fits the pool's signed 32-bit size.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        exit_with_failure("the Wayland compositor " + connection.name() + " asked for a window of " + size +
                          " pixels, which the saver cannot draw");
    bytes_ = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // Reads errno, so it must be called directly after the step that failed.
    auto fail = [&](const char* step) {
        exit_with_failure(std::string("cannot make a shared-memory buffer of ") + size + " pixels for the Wayland " +
                          "compositor " + connection.name() + " (" + step + ": " + std::strerror(errno) + ")");
    };
    const int fd = memfd_create("wireglobe-buffer", MFD_CLOEXEC);
    if (fd < 0) fail("memfd_create");
    // A new memfd is empty; writing to its mapping without this would raise SIGBUS.
    if (ftruncate(fd, static_cast<off_t>(bytes_)) != 0) fail("ftruncate");
    void* memory = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) fail("mmap");
    pixels_ = static_cast<std::uint32_t*>(memory);
    std::fill_n(pixels_, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), black_pixel);
    wl_shm_pool* pool = wl_shm_create_pool(connection.shm(), fd, static_cast<std::int32_t>(bytes_));
    buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride_bytes(), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);  // the buffer keeps the memory
    // The mapping outlives the descriptor, and libwayland duplicated it when queuing the pool
    // request.
    close(fd);
    wl_buffer_add_listener(buffer_, &buffer_listener, this);
}

ShmBuffer::~ShmBuffer() {
    wl_buffer_destroy(buffer_);
    munmap(pixels_, bytes_);
}

void ShmBuffer::attach_to(wl_surface* surface) {
    // Takes effect only at the caller's next commit of the surface.
    wl_surface_attach(surface, buffer_, 0, 0);
    busy_ = true;
}

}  // namespace wireglobe::wayland
