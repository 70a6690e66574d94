#include "raster/canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wireglobe::raster {

namespace {

// ceil(numerator / denominator) for a positive denominator.
std::int64_t ceil_div(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t quotient = numerator / denominator;
    return quotient + ((numerator % denominator) > 0 ? 1 : 0);
}
std::int64_t floor_div(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t quotient = numerator / denominator;
    return quotient - ((numerator % denominator) < 0 ? 1 : 0);
}

// The steps along a line, i in [low, high], that land on a coordinate
// start + i * sign inside [0, size).
void steps_inside(int start, int sign, int size, std::int64_t& low, std::int64_t& high) {
    if (sign > 0) {
        low = std::max<std::int64_t>(low, -start);
        high = std::min<std::int64_t>(high, size - 1 - start);
    } else {
        low = std::max<std::int64_t>(low, start - (size - 1));
        high = std::min<std::int64_t>(high, start);
    }
}

}  // namespace

Canvas::Canvas(std::uint32_t* pixels, int width, int height, int stride_bytes)
    : pixels_(pixels),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      stride_(stride_bytes / static_cast<int>(sizeof(std::uint32_t))) {}

namespace {

#if defined(__SSE2__)
// A row's pixels with stores that go straight to memory: the ones a 16-byte
// boundary leaves at either end one by one, the rest four at a time.
void stream_row(std::uint32_t* from, std::uint32_t* to, std::uint32_t pixel) {
    while (from < to && (reinterpret_cast<std::uintptr_t>(from) & 15U) != 0) *from++ = pixel;
    const __m128i four = _mm_set1_epi32(static_cast<int>(pixel));
    for (; to - from >= 4; from += 4) _mm_stream_si128(reinterpret_cast<__m128i*>(from), four);
    while (from < to) *from++ = pixel;
}
#endif

// From this many pixels on, a fill streams. A picture's clear covers the
// globe's box in a buffer last written frames ago, so every cache line would
// first be read from memory only to be overwritten, and what is read next is
// a few lines' pixels: streamed, the box's clear after the frame loop's wait
// took a third of the time.
constexpr std::int64_t streamed_fill_pixels = 16384;

}  // namespace

void Canvas::fill(Box area, std::uint32_t pixel) {
    const Box inside = area.inside(width_, height_);
    if (inside.empty()) return;
#if defined(__SSE2__)
    const std::int64_t pixels =
        static_cast<std::int64_t>(inside.right - inside.left) * static_cast<std::int64_t>(inside.bottom - inside.top);
    if (pixels >= streamed_fill_pixels) {
        for (int y = inside.top; y < inside.bottom; ++y) stream_row(row(y) + inside.left, row(y) + inside.right, pixel);
        // Streamed stores are ordered by nothing else: they must all be in
        // memory before the picture is handed to anyone.
        _mm_sfence();
        return;
    }
#endif
    for (int y = inside.top; y < inside.bottom; ++y) std::fill(row(y) + inside.left, row(y) + inside.right, pixel);
}

// An end off the canvas: the pixels the whole line would light, as far as they
// fall on the canvas. Bresenham's path is monotone on both axes, so those are
// one run of steps; its first step and its error term come from the closed
// form of the error, e(i) = 2*i*minor - 2*m(i)*major - major - bias, where
// m(i) = floor((2*i*minor + major - bias) / (2*major)) minor steps were taken
// (bias is tie_bias).
Box Canvas::draw_thin_clipped(int x1, int y1, int x2, int y2, std::uint32_t pixel) {
    if (width_ == 0 || height_ == 0) return {};
    int dx = x2 - x1;
    int dy = y2 - y1;
    int sign_x = 1;
    int sign_y = 1;
    if (dx < 0) {
        dx = -dx;
        sign_x = -1;
    }
    if (dy < 0) {
        dy = -dy;
        sign_y = -1;
    }
    // The server's general path calls a line with dx == dy y-major; a diagonal
    // takes the same steps either way.
    const bool x_is_major = dx > dy;
    const std::int64_t major = x_is_major ? dx : dy;
    const std::int64_t minor = x_is_major ? dy : dx;
    const int major_start = x_is_major ? x1 : y1;
    const int minor_start = x_is_major ? y1 : x1;
    const int major_sign = x_is_major ? sign_x : sign_y;
    const int minor_sign = x_is_major ? sign_y : sign_x;
    const int major_size = x_is_major ? width_ : height_;
    const int minor_size = x_is_major ? height_ : width_;
    const std::int64_t bias = tie_bias;

    std::int64_t first = 0;
    std::int64_t last = major;
    steps_inside(major_start, major_sign, major_size, first, last);
    // The minor steps taken that keep the minor coordinate on the canvas.
    std::int64_t fewest_minor = 0;
    std::int64_t most_minor = minor;
    steps_inside(minor_start, minor_sign, minor_size, fewest_minor, most_minor);
    if (first > last || fewest_minor > most_minor) return {};
    auto minor_steps_at = [&](std::int64_t i) {
        return major == 0 ? std::int64_t{0} : floor_div(2 * i * minor + major - bias, 2 * major);
    };
    if (minor > 0) {
        // m(i) >= k from i = ceil((2*k*major - major + bias) / (2*minor)) on.
        if (fewest_minor > 0) first = std::max(first, ceil_div(2 * fewest_minor * major - major + bias, 2 * minor));
        if (most_minor < minor)
            last = std::min(last, ceil_div(2 * (most_minor + 1) * major - major + bias, 2 * minor) - 1);
    }
    if (first > last) return {};

    const std::int64_t minor_taken = minor_steps_at(first);
    const int major_at = major_start + static_cast<int>(first) * major_sign;
    const int minor_at = minor_start + static_cast<int>(minor_taken) * minor_sign;
    const int x = x_is_major ? major_at : minor_at;
    const int y = x_is_major ? minor_at : major_at;
    int error = static_cast<int>(2 * first * minor - 2 * minor_taken * major - major - bias);
    const int error_step = static_cast<int>(2 * minor);
    const int error_back = static_cast<int>(-2 * major);
    const std::ptrdiff_t x_step = sign_x;
    const std::ptrdiff_t y_step = sign_y * stride_;
    const std::ptrdiff_t major_step = x_is_major ? x_step : y_step;
    const std::ptrdiff_t minor_step = x_is_major ? y_step : x_step;
    const int count = static_cast<int>(last - first + 1);

    std::uint32_t* at = row(y) + x;
    for (int left = count; left > 0; --left) {
        *at = pixel;
        at += major_step;
        error += error_step;
        const int take = ~(error >> 31);
        at += minor_step & take;
        error += error_back & take;
    }
    // The last pixel lit, from the same closed form.
    const std::int64_t minor_at_last = minor_steps_at(last);
    const int major_end = major_start + static_cast<int>(last) * major_sign;
    const int minor_end = minor_start + static_cast<int>(minor_at_last) * minor_sign;
    const int x_end = x_is_major ? major_end : minor_end;
    const int y_end = x_is_major ? minor_end : major_end;
    return {std::min(x, x_end), std::min(y, y_end), std::max(x, x_end) + 1, std::max(y, y_end) + 1};
}

namespace {

// One edge of a wide line's polygon as the X server walks it: from row to
// row x moves by step_x, and by one more sign_x whenever the error, which
// gains dx (the remainder) a row, passes zero; it then loses dy.
struct PolyEdge {
    int height = 0;  // rows
    int x = 0;
    int step_x = 0;
    int sign_x = 0;
    int error = 0;
    int dy = 0;
    int dx = 0;
};

int ceil_to_int(double value) { return static_cast<int>(std::ceil(value)); }

// The edge through a point (x0, y0) relative to (xi, yi), in direction
// (dx, dy), given by y0 and k = x0 * dy - y0 * dx; it starts at the first
// whole row at or below y0. `left` puts a span's left end one pixel in, as
// the X server does. Returns that row.
int build_edge(double y0, double k, int dx, int dy, int xi, int yi, int left, PolyEdge& edge) {
    if (dy < 0) {
        dy = -dy;
        dx = -dx;
        k = -k;
    }
    const int y = ceil_to_int(y0);
    const auto x_times_dy = static_cast<int>(static_cast<std::int64_t>(ceil_to_int(k)) + std::int64_t{y} * dx);
    const int x = x_times_dy <= 0 ? -(-x_times_dy / dy) - 1 : (x_times_dy - 1) / dy;
    int error = x_times_dy - x * dy;
    if (dx >= 0) {
        edge.sign_x = 1;
        edge.step_x = dx / dy;
        edge.dx = dx % dy;
    } else {
        edge.sign_x = -1;
        edge.step_x = -(-dx / dy);
        edge.dx = -dx % dy;
        error = dy - error + 1;
    }
    edge.dy = dy;
    edge.x = x + left + xi;
    edge.error = error - dy;  // compared against 0 instead of dy
    return y + yi;
}

}  // namespace

// A wide segment with butt ends, as the X server's wide-line code makes it:
// an axis-aligned one is a rectangle (half the width above or left of the
// line, rounded down, the rest below or right); a slanted one is the
// rectangle's four edges walked row by row in whole numbers from where they
// cross the first row, and each row's span from the left edge to the right
// one filled. The line always runs downwards (left to right when level).
Box Canvas::draw_wide(int x1, int y1, int x2, int y2, int line_width, std::uint32_t pixel) {
    if (y2 < y1 || (y2 == y1 && x2 < x1)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int dy = y2 - y1;
    const int dx = x2 - x1;
    if (dy == 0 || dx == 0) {
        // A line of length 0 is an empty rectangle.
        const Box rectangle = dy == 0 ? Box{x1, y1 - line_width / 2, x2, y1 - line_width / 2 + line_width}
                                      : Box{x1 - line_width / 2, y1, x1 - line_width / 2 + line_width, y2};
        const Box inside = rectangle.inside(width_, height_);
        if (inside.empty()) return {};
        fill(inside, pixel);
        return inside;
    }

    const double half = line_width / 2.0;
    const double length = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    std::array<PolyEdge, 2> lefts;
    std::array<PolyEdge, 2> rights;
    PolyEdge& right = dx < 0 ? rights[1] : rights[0];
    PolyEdge& left = dx < 0 ? lefts[0] : lefts[1];
    PolyEdge& top = dx < 0 ? rights[0] : lefts[0];
    PolyEdge& bottom = dx < 0 ? lefts[1] : rights[1];
    const double ratio = half / length;
    // The upper long side, then the lower one, then the two ends.
    // y of the corners above the line's start, relative to it.
    double ya = -ratio * dx;
    const double k = half * length;
    const int right_y = build_edge(ya, k, dx, dy, x1, y1, 0, right);
    ya = -ya;
    const int left_y = build_edge(ya, -k, dx, dy, x1, y1, 1, left);
    if (dx > 0) ya = -ya;
    const int top_y = build_edge(ya, 0.0, -dy, dx, x1, y1, dx > 0 ? 1 : 0, top);
    const int bottom_y = build_edge(ya, 0.0, -dy, dx, x2, y2, dx < 0 ? 1 : 0, bottom);
    const int final_y = ceil_to_int(-ya) + y2;
    if (dx < 0) {
        left.height = bottom_y - left_y;
        right.height = final_y - right_y;
        top.height = right_y - top_y;
    } else {
        right.height = bottom_y - right_y;
        left.height = final_y - left_y;
        top.height = left_y - top_y;
    }
    bottom.height = final_y - bottom_y;

    // Row by row down both sides, each side one edge after the other.
    Box changed;
    std::size_t next_left = 0;
    std::size_t next_right = 0;
    PolyEdge l;
    PolyEdge r;
    l.height = 0;
    r.height = 0;
    int y = top_y;
    while ((next_left < lefts.size() || l.height > 0) && (next_right < rights.size() || r.height > 0)) {
        if (l.height == 0 && next_left < lefts.size()) l = lefts[next_left++];
        if (r.height == 0 && next_right < rights.size()) r = rights[next_right++];
        int rows = std::min(l.height, r.height);
        l.height -= rows;
        r.height -= rows;
        for (; rows > 0; --rows, ++y) {
            if (r.x >= l.x && y >= 0 && y < height_) {
                const int from = std::max(l.x, 0);
                const int to = std::min(r.x + 1, width_);
                if (from < to) {
                    std::fill(row(y) + from, row(y) + to, pixel);
                    changed.add({from, y, to, y + 1});
                }
            }
            l.x += l.step_x;
            l.error += l.dx;
            if (l.error > 0) {
                l.x += l.sign_x;
                l.error -= l.dy;
            }
            r.x += r.step_x;
            r.error += r.dx;
            if (r.error > 0) {
                r.x += r.sign_x;
                r.error -= r.dy;
            }
        }
    }
    return changed;
}

void copy_area(const Canvas& from, Canvas& to, Box area) {
    const Box inside = area.inside(std::min(from.width(), to.width()), std::min(from.height(), to.height()));
    if (inside.empty()) return;
    const auto bytes = static_cast<std::size_t>(inside.right - inside.left) * sizeof(std::uint32_t);
    for (int y = inside.top; y < inside.bottom; ++y)
        std::memcpy(to.row(y) + inside.left, from.row(y) + inside.left, bytes);
}

}  // namespace wireglobe::raster
