#pragma once
// atan of four lanes with AVX2, for a C library that has no vector atan of
// its own (Windows). Include it only from a file built for AVX2.
//
// It is the classic atan that the freely distributable C libraries share
// (reduce |x| to one of five ranges, then an odd polynomial of degree 23),
// with every step a plain operation in the same order, so each lane holds the
// bits that scalar code returns for that lane, under 1 ulp from the exact
// value. Branch-free: each lane's range picks its constants by blends.

#include <immintrin.h>

namespace wireglobe {

inline __m256d atan_four_lanes(__m256d x) {
    const __m256d sign_bit = _mm256_set1_pd(-0.0);
    const __m256d sign = _mm256_and_pd(x, sign_bit);
    const __m256d t = _mm256_andnot_pd(sign_bit, x);  // |x|
    const __m256d one = _mm256_set1_pd(1.0);

    // The ranges' upper bounds, nested: below 7/16 the polynomial takes |x|
    // itself; then atan(1/2), atan(1) and atan(3/2) plus a smaller argument;
    // from 39/16 on (infinity and NaN too) pi/2 less atan(1/|x|).
    const __m256d below_7_16 = _mm256_cmp_pd(t, _mm256_set1_pd(0.4375), _CMP_LT_OQ);
    const __m256d below_11_16 = _mm256_cmp_pd(t, _mm256_set1_pd(0.6875), _CMP_LT_OQ);
    const __m256d below_19_16 = _mm256_cmp_pd(t, _mm256_set1_pd(1.1875), _CMP_LT_OQ);
    const __m256d below_39_16 = _mm256_cmp_pd(t, _mm256_set1_pd(2.4375), _CMP_LT_OQ);

    // The reduced argument as numerator / denominator, for the range of each lane.
    __m256d numerator = _mm256_set1_pd(-1.0);
    __m256d denominator = t;
    __m256d hi = _mm256_set1_pd(1.57079632679489655800e+00);  // atan(inf) and atan(1.5), high and low part
    __m256d lo = _mm256_set1_pd(6.12323399573676603587e-17);
    const __m256d one_and_half = _mm256_set1_pd(1.5);
    numerator = _mm256_blendv_pd(numerator, t - one_and_half, below_39_16);
    denominator = _mm256_blendv_pd(denominator, one + one_and_half * t, below_39_16);
    hi = _mm256_blendv_pd(hi, _mm256_set1_pd(9.82793723247329054082e-01), below_39_16);
    lo = _mm256_blendv_pd(lo, _mm256_set1_pd(1.39033110312309984516e-17), below_39_16);
    numerator = _mm256_blendv_pd(numerator, t - one, below_19_16);
    denominator = _mm256_blendv_pd(denominator, t + one, below_19_16);
    hi = _mm256_blendv_pd(hi, _mm256_set1_pd(7.85398163397448278999e-01), below_19_16);
    lo = _mm256_blendv_pd(lo, _mm256_set1_pd(3.06161699786838301793e-17), below_19_16);
    const __m256d two = _mm256_set1_pd(2.0);
    numerator = _mm256_blendv_pd(numerator, two * t - one, below_11_16);
    denominator = _mm256_blendv_pd(denominator, two + t, below_11_16);
    hi = _mm256_blendv_pd(hi, _mm256_set1_pd(4.63647609000806093515e-01), below_11_16);
    lo = _mm256_blendv_pd(lo, _mm256_set1_pd(2.26987774529616870924e-17), below_11_16);
    // t / 1 is t exactly.
    numerator = _mm256_blendv_pd(numerator, t, below_7_16);
    denominator = _mm256_blendv_pd(denominator, one, below_7_16);
    const __m256d r = numerator / denominator;

    const __m256d z = r * r;
    const __m256d w = z * z;
    auto c = [](double value) { return _mm256_set1_pd(value); };
    const __m256d s1 = z * (c(3.33333333333329318027e-01) +
                            w * (c(1.42857142725034663711e-01) +
                                 w * (c(9.09088713343650656196e-02) +
                                      w * (c(6.66107313738753120669e-02) +
                                           w * (c(4.97687799461593236017e-02) + w * c(1.62858201153657823623e-02))))));
    const __m256d s2 = w * (c(-1.99999999998764832476e-01) +
                            w * (c(-1.11111104054623557880e-01) +
                                 w * (c(-7.69187620504482999495e-02) +
                                      w * (c(-5.83357013379057348645e-02) + w * c(-3.65315727442169155270e-02)))));
    const __m256d small = r - r * (s1 + s2);
    const __m256d reduced = hi - ((r * (s1 + s2) - lo) - r);
    return _mm256_or_pd(_mm256_blendv_pd(reduced, small, below_7_16), sign);
}

}  // namespace wireglobe
