#pragma once
// The picture drawn straight into the wl_shm buffers the compositor shows,
// with no picture of its own to copy from. A frame begins with a clear, so a
// buffer that held an older frame becomes the new one by filling the box it
// holds drawn and drawing the new frame's lines; the buffer is chosen at the
// first drawing call after a commit, one the compositor does not hold (up to
// `most_buffers`). A drawing call that does not clear first starts from a
// copy of what was last committed. A new background colour reaches each
// buffer when it is next drawn into. A frame that begins with a clear while
// the compositor has yet to show the last commit goes nowhere: the saver
// draws a newer one before the compositor asks for the next, so nothing could
// ever show it. So does a frame that finds every buffer held. The drawing
// calls of a frame that goes nowhere do nothing, and the next frame's clear
// starts afresh.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/wayland/display_connection.h"
#include "platform/wayland/shm_buffers.h"
#include "raster/box.h"
#include "raster/canvas.h"
#include "raster/picture.h"

namespace wireglobe::wayland {

class PictureBuffers {
public:
    // Device pixels; twips_per_pixel 15 at scale 1. No buffer exists until
    // the first drawing call; with most_buffers 0 none ever does (the saver
    // that does not show anything).
    PictureBuffers(DisplayConnection& connection, int width, int height, double twips_per_pixel,
                   std::size_t most_buffers);
    PictureBuffers(const PictureBuffers&) = delete;
    PictureBuffers& operator=(const PictureBuffers&) = delete;

    // --- the DrawingSurface's calls, as raster::Picture's ---
    void set_background_pixel(std::uint32_t pixel);
    void clear();
    void set_foreground_pixel(std::uint32_t pixel);
    // Inline, as draw_line: the coastlines set it before each of their lines.
    void set_line_width(int pixels) {
        line_width_ = pixels;
        if (frame_ != nullptr) frame_->picture.set_line_width(pixels);
    }
    void draw_line(float x1, float y1, float x2, float y2) {
        if (drawing()) frame_->picture.draw_line(x1, y1, x2, y2);
    }
    void write_text(std::string_view line) {
        if (drawing()) frame_->picture.write_text(line);
    }

    // False from a commit until the compositor asks for the next picture.
    // Drawing that goes on from what was shown is kept meanwhile, and
    // take_commit holds it back until then.
    void set_compositor_ready(bool ready) { compositor_ready_ = ready; }

    // The next commit damages the whole buffer, even with nothing drawn.
    void damage_all() { damage_all_ = true; }
    // The buffer drawn since the last commit and the box where it differs
    // from what the compositor was shown at any of the last commits (about a
    // second of them); null when there is nothing to show. The caller
    // commits it at once.
    struct Commit {
        ShmBuffer* buffer = nullptr;
        raster::Box damage;
    };
    Commit take_commit();

private:
    struct Buffer {
        Buffer(DisplayConnection& connection, int width, int height, double twips_per_pixel);
        ShmBuffer shm;
        raster::Canvas canvas;
        raster::Picture picture;
        // Outside it the buffer is all background: what its picture drew
        // since its last clear, and copied, what another buffer lent it.
        raster::Box holds;
        raster::Box copied;
        unsigned background_generation = 0;
    };
    enum class Start { cleared, as_shown };

    // Whether the frame is drawn into frame_, chosen now if there is none;
    // false for a frame that goes nowhere.
    bool drawing() { return frame_ != nullptr || (!frame_dropped_ && begin_frame(Start::as_shown) != nullptr); }
    Buffer* begin_frame(Start start);
    Buffer* free_buffer();
    void bring_up_to_date(Buffer& buffer, Buffer& from);
    void match_background(Buffer& buffer);
    void clear_drawn(Buffer& buffer);
    static void forget_drawn(Buffer& buffer);

    DisplayConnection& connection_;
    int width_;
    int height_;
    double twips_per_pixel_;
    std::size_t most_buffers_;
    std::vector<std::unique_ptr<Buffer>> buffers_;
    Buffer* frame_ = nullptr;  // drawn into since the last commit
    Buffer* shown_ = nullptr;  // the last committed
    raster::Box shown_holds_;  // outside it, what the compositor shows is all background
    // Where each of the last commits changed the picture, the newest last: a
    // commit that damaged all of the buffer, all of it.
    std::deque<raster::Box> recent_changes_;
    bool frame_dropped_ = false;  // the frame goes nowhere
    bool damage_all_ = false;
    bool compositor_ready_ = true;

    // The drawing state every buffer's picture is given.
    std::uint32_t background_ = black_pixel;
    unsigned background_generation_ = 0;
    std::uint32_t foreground_ = unused_byte_bits | 0xffffff;
    int line_width_ = 1;
};

}  // namespace wireglobe::wayland
