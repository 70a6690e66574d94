/*
 * Carries four doubles through one AVX2 register, using unaligned loads and stores because
 * std::array<double, 4> guarantees only double's alignment.
 */
#include "atan_four_lanes_call.h"

#include <immintrin.h>

#include "render/atan_four_lanes.h"

namespace wireglobe::testing {

std::array<double, 4> atan_four_lanes_of(const std::array<double, 4>& x) {
    std::array<double, 4> result{};
    _mm256_storeu_pd(result.data(), atan_four_lanes(_mm256_loadu_pd(x.data())));
    return result;
}

}  // namespace wireglobe::testing
