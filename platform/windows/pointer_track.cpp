#include "platform/windows/pointer_track.h"

namespace wireglobe::windows {

PixelPoint PointerTrack::place(int x, int y) {
    if (rebase_ && seen_) shift_ = {last_.x - x, last_.y - y};
    rebase_ = false;
    seen_ = true;
    last_ = {x + shift_.x, y + shift_.y};
    return last_;
}

}  // namespace wireglobe::windows
