#include "platform/wayland/picture_buffers.h"

namespace wireglobe::wayland {

PictureBuffers::Buffer::Buffer(DisplayConnection& connection, int width, int height, double twips_per_pixel)
    : shm(connection, width, height),
      canvas(shm.pixels(), width, height, shm.stride_bytes()),
      picture(canvas, twips_per_pixel, 0, 0, black_pixel) {}

PictureBuffers::PictureBuffers(DisplayConnection& connection, int width, int height, double twips_per_pixel,
                               std::size_t most_buffers)
    : connection_(connection),
      width_(width),
      height_(height),
      twips_per_pixel_(twips_per_pixel),
      most_buffers_(most_buffers) {}

// What the picture reports as changed so far is either filled with the
// background or already in `holds`.
void PictureBuffers::forget_drawn(Buffer& buffer) {
    buffer.picture.take_changed();
    buffer.holds = raster::Box{};
    buffer.copied = raster::Box{};
}

void PictureBuffers::set_background_pixel(std::uint32_t pixel) {
    background_ = pixel;
    ++background_generation_;
    damage_all_ = true;
    Buffer* buffer = frame_ != nullptr ? frame_ : begin_frame(Start::cleared);
    if (buffer != nullptr) match_background(*buffer);
}

// With the colour it had, only what was drawn needs the fill (outside it the
// buffer is that colour already): a new buffer, all black, is not written,
// and its pages do not become the saver's.
void PictureBuffers::match_background(Buffer& buffer) {
    if (buffer.background_generation == background_generation_) return;
    if (buffer.picture.background_pixel() == background_)
        clear_drawn(buffer);
    else
        buffer.picture.set_background_pixel(background_);
    buffer.background_generation = background_generation_;
    forget_drawn(buffer);
}

void PictureBuffers::clear() {
    Buffer* buffer = frame_ != nullptr ? frame_ : begin_frame(Start::cleared);
    if (buffer != nullptr) clear_drawn(*buffer);
}

void PictureBuffers::clear_drawn(Buffer& buffer) {
    if (!buffer.copied.empty()) buffer.canvas.fill(buffer.copied, background_);
    buffer.picture.clear();
    forget_drawn(buffer);
}

void PictureBuffers::set_foreground_pixel(std::uint32_t pixel) {
    foreground_ = pixel;
    if (frame_ != nullptr) frame_->picture.set_foreground_pixel(pixel);
}

// Once a frame goes nowhere it stays there until the next repaint, rather
// than asking again at each of its lines.
PictureBuffers::Buffer* PictureBuffers::begin_frame(Start start) {
    if (frame_dropped_) return nullptr;
    Buffer* buffer = start == Start::cleared && !compositor_ready_ ? nullptr : free_buffer();
    if (buffer == nullptr) {
        frame_dropped_ = true;
        return nullptr;
    }
    match_background(*buffer);
    buffer->picture.set_foreground_pixel(foreground_);
    buffer->picture.set_line_width(line_width_);
    if (start == Start::as_shown && shown_ != nullptr && shown_ != buffer) bring_up_to_date(*buffer, *shown_);
    frame_ = buffer;
    return buffer;
}

PictureBuffers::Buffer* PictureBuffers::free_buffer() {
    for (const auto& buffer : buffers_)
        if (!buffer->shm.busy()) return buffer.get();
    if (buffers_.size() >= most_buffers_) return nullptr;
    buffers_.push_back(std::make_unique<Buffer>(connection_, width_, height_, twips_per_pixel_));
    Buffer& made = *buffers_.back();
    // A new buffer is all black, a black background and nothing else.
    made.background_generation = background_ == black_pixel ? background_generation_ : background_generation_ - 1;
    return &made;
}

// Makes buffer what was last committed: its own drawing filled with the
// background, the shown box copied in, the text position matched.
void PictureBuffers::bring_up_to_date(Buffer& buffer, Buffer& from) {
    clear_drawn(buffer);
    raster::copy_area(from.canvas, buffer.canvas, shown_holds_);
    buffer.copied = shown_holds_;
    buffer.holds = shown_holds_;
    // An empty line moves the text position one line down and draws nothing.
    while (buffer.picture.text_y() < from.picture.text_y()) {
        const int before = buffer.picture.text_y();
        buffer.picture.write_text("");
        if (buffer.picture.text_y() <= before) break;
    }
}

namespace {

// About a second of frames. A compositor may repaint a frame of its own from
// only the damage of its last few commits (phoc 0.24 at a whole scale, in a
// buffer it last drew into long before): any of its buffers it draws into
// within that long of a change is then whole.
constexpr std::size_t remembered_changes = 60;

}  // namespace

// A commit damages what changed over the last commits, not only since the
// last one: after a refit, whose commit damages all, the compositor may have
// drawn the last picture at its new scale, and that is all wrong.
PictureBuffers::Commit PictureBuffers::take_commit() {
    if (frame_ == nullptr && damage_all_ && compositor_ready_) begin_frame(Start::as_shown);
    frame_dropped_ = false;
    if (frame_ == nullptr || !compositor_ready_) return {};
    Buffer& buffer = *frame_;
    buffer.holds.add(buffer.picture.take_changed());
    const raster::Box whole{0, 0, width_, height_};
    raster::Box change = buffer.holds;
    change.add(shown_holds_);
    if (damage_all_) change = whole;
    change = change.inside(width_, height_);
    if (change.empty()) return {};  // the same as shown: the frame goes on in this buffer
    raster::Box damage = change;
    for (const raster::Box& earlier : recent_changes_) damage.add(earlier);
    recent_changes_.push_back(change);
    if (recent_changes_.size() > remembered_changes) recent_changes_.pop_front();
    shown_ = &buffer;
    shown_holds_ = buffer.holds;
    frame_ = nullptr;
    damage_all_ = false;
    return {&buffer.shm, damage.inside(width_, height_)};
}

}  // namespace wireglobe::wayland
