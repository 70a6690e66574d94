#pragma once
// A line's ends from twips to pixels, as every back end that draws in pixels
// must do it to light the same pixels: divided by the twips per pixel, plus
// the origin (the picture's corner), rounded half up (floor(v + 0.5)). What
// reaches beyond |v| <= 30000 pixels is cut off first, keeping the line's
// direction and where it crosses the screen, so that the ends fit the X
// protocol's 16-bit coordinates with room left for wide lines. NaN draws
// nothing; infinite ends become far ones.

#include <cmath>
#include <cstdint>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace wireglobe::raster {

struct PixelEnds {
    int x1;
    int y1;
    int x2;
    int y2;
};

// Pixels from each side of the origin that a line may reach.
constexpr double coordinate_limit = 30000.0;

// floor(value + 0.5) for values well inside the int range, without the long
// floor sequence of plain x86-64 code: a conversion truncates towards zero,
// one step down mends it below zero.
inline int round_to_pixel(double value) {
    const double half_up = value + 0.5;
    const int truncated = static_cast<int>(half_up);
    return static_cast<double>(truncated) > half_up ? truncated - 1 : truncated;
}

// The general path: a far end, an infinite one or NaN. Out of line, so that
// the common path stays short.
bool clipped_pixel_ends(float x1, float y1, float x2, float y2, double twips_per_pixel, int origin_x, int origin_y,
                        PixelEnds& ends);

// The four ends as 16-bit lanes of one 64-bit value, x1 in the lowest bits,
// y1, x2, y2 above it: an X protocol segment as it lies in memory on a
// little-endian machine. The cut keeps every end within a short.
using PackedEnds = std::uint64_t;
inline PackedEnds packed(const PixelEnds& ends) {
    auto lane = [](int value, int shift) { return PackedEnds{static_cast<std::uint16_t>(value)} << shift; };
    return lane(ends.x1, 0) | lane(ends.y1, 16) | lane(ends.x2, 32) | lane(ends.y2, 48);
}

// The common path, every end within the limit, kept once for both results:
// with SSE2 two coordinates at a time (32-bit lanes x1, y1, x2, y2), else one
// by one. False, with nothing written, when an end lies beyond the limit or
// is NaN.
#if defined(__SSE2__) && defined(__x86_64__)
using EndLanes = __m128i;

inline bool ends_within_limit(float x1, float y1, float x2, float y2, double twips_per_pixel, int origin_x,
                              int origin_y, EndLanes& ends) {
    const __m128d scale = _mm_set1_pd(twips_per_pixel);
    const __m128d origin = _mm_set_pd(origin_y, origin_x);
    const __m128d a = _mm_add_pd(_mm_div_pd(_mm_set_pd(y1, x1), scale), origin);
    const __m128d b = _mm_add_pd(_mm_div_pd(_mm_set_pd(y2, x2), scale), origin);
    // |v| <= limit, false for NaN
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d limit = _mm_set1_pd(coordinate_limit);
    const __m128d inside =
        _mm_and_pd(_mm_cmple_pd(_mm_andnot_pd(sign, a), limit), _mm_cmple_pd(_mm_andnot_pd(sign, b), limit));
    if (_mm_movemask_pd(inside) != 3) return false;
    // round_to_pixel, lane by lane
    const __m128d half = _mm_set1_pd(0.5);
    auto round_pair = [&](__m128d v) {
        const __m128d half_up = _mm_add_pd(v, half);
        const __m128i truncated = _mm_cvttpd_epi32(half_up);
        const __m128d over = _mm_cmpgt_pd(_mm_cvtepi32_pd(truncated), half_up);
        // the masks' low halves, as two 32-bit lanes of -1 or 0
        const __m128i step_down = _mm_shuffle_epi32(_mm_castpd_si128(over), _MM_SHUFFLE(3, 3, 2, 0));
        return _mm_add_epi32(truncated, step_down);
    };
    ends = _mm_unpacklo_epi64(round_pair(a), round_pair(b));
    return true;
}
inline PixelEnds unpacked(EndLanes lanes) {
    alignas(16) std::int32_t ends[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ends), lanes);
    return {ends[0], ends[1], ends[2], ends[3]};
}
inline PackedEnds packed(EndLanes lanes) {
    return static_cast<PackedEnds>(_mm_cvtsi128_si64(_mm_packs_epi32(lanes, lanes)));
}
#else
using EndLanes = PixelEnds;

inline bool ends_within_limit(float x1, float y1, float x2, float y2, double twips_per_pixel, int origin_x,
                              int origin_y, EndLanes& ends) {
    const double ax = x1 / twips_per_pixel + origin_x;
    const double ay = y1 / twips_per_pixel + origin_y;
    const double bx = x2 / twips_per_pixel + origin_x;
    const double by = y2 / twips_per_pixel + origin_y;
    // false for NaN too
    const bool inside = std::abs(ax) <= coordinate_limit && std::abs(ay) <= coordinate_limit &&
                        std::abs(bx) <= coordinate_limit && std::abs(by) <= coordinate_limit;
    if (!inside) return false;
    ends = {round_to_pixel(ax), round_to_pixel(ay), round_to_pixel(bx), round_to_pixel(by)};
    return true;
}
inline PixelEnds unpacked(EndLanes lanes) { return lanes; }
#endif

// False when nothing of the line is left.
inline bool pixel_ends(float x1, float y1, float x2, float y2, double twips_per_pixel, int origin_x, int origin_y,
                       PixelEnds& ends) {
    EndLanes lanes{};
    if (!ends_within_limit(x1, y1, x2, y2, twips_per_pixel, origin_x, origin_y, lanes))
        return clipped_pixel_ends(x1, y1, x2, y2, twips_per_pixel, origin_x, origin_y, ends);
    ends = unpacked(lanes);
    return true;
}

// The same ends packed; the general path out of line.
bool clipped_packed_ends(float x1, float y1, float x2, float y2, double twips_per_pixel, int origin_x, int origin_y,
                         PackedEnds& ends);
inline bool packed_pixel_ends(float x1, float y1, float x2, float y2, double twips_per_pixel, int origin_x,
                              int origin_y, PackedEnds& ends) {
    EndLanes lanes{};
    if (!ends_within_limit(x1, y1, x2, y2, twips_per_pixel, origin_x, origin_y, lanes))
        return clipped_packed_ends(x1, y1, x2, y2, twips_per_pixel, origin_x, origin_y, ends);
    ends = packed(lanes);
    return true;
}

}  // namespace wireglobe::raster
