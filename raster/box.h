#pragma once
// A rectangle of pixels, right and bottom just outside: what a drawing call
// may have changed, what a repaint copies. Empty as constructed, so that
// add() of anything gives that thing.

#include <algorithm>
#include <climits>

namespace wireglobe::raster {

struct Box {
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN;   // exclusive
    int bottom = INT_MIN;  // exclusive

    bool empty() const { return left >= right || top >= bottom; }
    // The smallest box holding both; an empty box adds nothing.
    void add(const Box& other) {
        if (other.empty()) return;
        left = std::min(left, other.left);
        top = std::min(top, other.top);
        right = std::max(right, other.right);
        bottom = std::max(bottom, other.bottom);
    }
    // Cut to 0..width, 0..height.
    Box inside(int width, int height) const {
        return {std::max(left, 0), std::max(top, 0), std::min(right, width), std::min(bottom, height)};
    }
    friend bool operator==(const Box&, const Box&) = default;
};

}  // namespace wireglobe::raster
