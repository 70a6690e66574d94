// Built with -mavx2; called only after a CPU check (see projection.cpp).
// __m256d takes + - * / and unary minus lane by lane, each correctly rounded
// as the scalar operation is, so the lines below are project()'s formula with
// only atan changed.

#include <immintrin.h>

#include "render/projection_kernels.h"

#if WIREGLOBE_OWN_VECTOR_ATAN
#include "render/atan_four_lanes.h"
#else
// glibc's libmvec: atan of four lanes, the AVX2 variant of the vector ABI.
extern "C" __m256d _ZGVdN4v_atan(__m256d);
#endif

namespace wireglobe {

#if !WIREGLOBE_OWN_VECTOR_ATAN
inline __m256d atan_four_lanes(__m256d x) { return _ZGVdN4v_atan(x); }
#endif

namespace {

struct View4 {
    __m256d ex, ey, ez, f, half_width, half_height;
};

// Stores the lanes whose skip byte is 0 and keeps the old entries elsewhere.
inline void store_kept(double* to, __m256d value, const unsigned char* skip) {
    if (skip == nullptr) {
        _mm256_storeu_pd(to, value);
        return;
    }
    int skip_bytes = 0;
    __builtin_memcpy(&skip_bytes, skip, 4);
    const __m256i flags = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(skip_bytes));
    const __m256d kept = _mm256_castsi256_pd(_mm256_cmpeq_epi64(flags, _mm256_setzero_si256()));
    _mm256_storeu_pd(to, _mm256_blendv_pd(_mm256_loadu_pd(to), value, kept));
}

inline void project_four(const View4& v, const double* x, const double* y, const double* z, double* sx, double* sy,
                         const unsigned char* skip) {
    const __m256d dx = _mm256_loadu_pd(x) - v.ex;
    const __m256d dy = _mm256_loadu_pd(y) - v.ey;
    const __m256d dz = _mm256_loadu_pd(z) - v.ez;
    const __m256d screen_x = atan_four_lanes(dx / dy) * v.f + v.half_width;
    const __m256d screen_y = atan_four_lanes(-dz / _mm256_sqrt_pd(dx * dx + dy * dy)) * v.f + v.half_height;
    store_kept(sx, screen_x, skip);
    store_kept(sy, screen_y, skip);
}

// The last one to three points go through the same four lanes, padded with
// copies of the first of them whose results are thrown away.
void project_last_points(const View4& v, const double* x, const double* y, const double* z, double* sx, double* sy,
                         const unsigned char* skip, std::size_t left) {
    double px[4], py[4], pz[4], psx[4] = {}, psy[4] = {};
    unsigned char pskip[4] = {1, 1, 1, 1};
    for (std::size_t lane = 0; lane < 4; ++lane) {
        const std::size_t from = lane < left ? lane : 0;
        px[lane] = x[from];
        py[lane] = y[from];
        pz[lane] = z[from];
        if (lane < left) {
            psx[lane] = sx[from];
            psy[lane] = sy[from];
            pskip[lane] = skip == nullptr ? 0 : skip[from];
        }
    }
    project_four(v, px, py, pz, psx, psy, pskip);
    for (std::size_t lane = 0; lane < left; ++lane) {
        sx[lane] = psx[lane];
        sy[lane] = psy[lane];
    }
}

View4 view4(const ProjectionView& view) {
    return {_mm256_set1_pd(view.ex), _mm256_set1_pd(view.ey),         _mm256_set1_pd(view.ez),
            _mm256_set1_pd(view.f),  _mm256_set1_pd(view.half_width), _mm256_set1_pd(view.half_height)};
}

}  // namespace

void project_points_avx2(const ProjectionView& view, const double* x, const double* y, const double* z, double* sx,
                         double* sy, const unsigned char* skip, std::size_t count) {
    const View4 v = view4(view);
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
        project_four(v, x + i, y + i, z + i, sx + i, sy + i, skip == nullptr ? nullptr : skip + i);
    if (i < count)
        project_last_points(v, x + i, y + i, z + i, sx + i, sy + i, skip == nullptr ? nullptr : skip + i, count - i);
}

void project_segment_ends_avx2(const ProjectionView& view, const double* x, const double* y, const double* z,
                               double* sx, double* sy, const unsigned char* skip, std::size_t count, double near_y,
                               bool previous_near) {
    const View4 v = view4(view);
    const __m256d near_bound = _mm256_set1_pd(near_y);
    int carried = previous_near ? 1 : 0;  // the point before the run of four is near
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const int near = _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(y + i), near_bound, _CMP_LT_OQ));
        const int wanted = (near | near << 1 | carried) & 0xF;
        carried = near >> 3;
        if (wanted != 0) project_four(v, x + i, y + i, z + i, sx + i, sy + i, skip == nullptr ? nullptr : skip + i);
    }
    bool wanted = carried != 0;
    for (std::size_t n = i; n < count; ++n) wanted = wanted || y[n] < near_y;
    if (i < count && wanted)
        project_last_points(v, x + i, y + i, z + i, sx + i, sy + i, skip == nullptr ? nullptr : skip + i, count - i);
}

}  // namespace wireglobe
