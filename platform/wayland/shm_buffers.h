#pragma once
// Pixel buffers shared with the compositor through wl_shm (XRGB8888, in
// memory from memfd_create). The compositor reads a buffer from its commit
// until it sends "release"; until then the buffer is busy and must not be
// written.

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>

#include "platform/wayland/display_connection.h"

namespace wireglobe::wayland {

// The unused byte of every pixel the saver writes is 0xff: tools that read
// XRGB8888 as ARGB8888 (screenshots, recorders) then see what the screen shows.
constexpr std::uint32_t unused_byte_bits = 0xff000000;
constexpr std::uint32_t black_pixel = unused_byte_bits;

class ShmBuffer {
public:
    // All black_pixel. Ends the process with one line when the memory cannot be had.
    ShmBuffer(DisplayConnection& connection, int width, int height);
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int stride_bytes() const { return width_ * 4; }
    std::uint32_t* pixels() { return pixels_; }
    wl_buffer* buffer() const { return buffer_; }

    bool busy() const { return busy_; }
    // Attaches it to the surface and marks it busy until the compositor releases it.
    void attach_to(wl_surface* surface);
    void release() { busy_ = false; }

private:
    int width_;
    int height_;
    std::size_t bytes_ = 0;
    std::uint32_t* pixels_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    bool busy_ = false;
};

}  // namespace wireglobe::wayland
