#include "platform/windows/pointer_track.h"

namespace wireglobe::windows {

PixelPoint PointerTrack::place(int x, int y, std::uint64_t now_ms) {
    // The first place after the settling continues from the last one too:
    // the last that came during it may have been a passing one.
    const bool continues = settling_;
    if (settling_ && now_ms >= settled_at_ms_) settling_ = false;
    if (continues && seen_) shift_ = {last_.x - x, last_.y - y};
    seen_ = true;
    last_ = {x + shift_.x, y + shift_.y};
    return last_;
}

}  // namespace wireglobe::windows
