// The exponential of the point and lane kernels: e^x = 2^n e^r with n the
// nearest whole number to x / ln 2 (rounded by the add of 1.5 2^52, whose
// low bits then hold n), r = x - n ln 2 in two parts (n times the high part
// is exact), and e^r, |r| <= ln 2 / 2, by its series to r^13 in Horner's
// order (the first term left out is below 2^-55 of the sum).  Products and
// sums stay apart, so every path rounds the same.  The argument is held to
// [-708, 708].  Only for the kernels' own sources (built without fused
// products).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "common/kernels/unfused.h"

namespace kvq::common::exp_parts {

inline constexpr double kLog2e = 0x1.71547652b82fep+0;
inline constexpr double kShift = 0x1.8p52;
inline constexpr double kLn2Hi = 0x1.62e42feep-1;
inline constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
inline constexpr double kExpLimit = 708.0;
inline constexpr double kSeries[] = {0x1.6124613a86d09p-33, 0x1.1eed8eff8d898p-29, 0x1.ae64567f544e4p-26,
                                     0x1.27e4fb7789f5cp-22, 0x1.71de3a556c734p-19, 0x1.a01a01a01a01ap-16,
                                     0x1.a01a01a01a01ap-13, 0x1.6c16c16c16c17p-10, 0x1.1111111111111p-7,
                                     0x1.5555555555555p-5,  0x1.5555555555555p-3,  0x1.0p-1,
                                     1.0,                   1.0};

#if defined(__x86_64__) && defined(__GNUC__)

using common::product;

// e^v where v > cut (false for NaN), else 0; eight values.
__attribute__((target("avx512f"))) inline __m512d exp_above8(__m512d v, __m512d cut) {
  const __m512d shift = _mm512_set1_pd(kShift);
  const __m512d a = _mm512_min_pd(_mm512_max_pd(v, _mm512_set1_pd(-kExpLimit)), _mm512_set1_pd(kExpLimit));
  const __m512d t = _mm512_add_pd(product(a, _mm512_set1_pd(kLog2e)), shift);
  const __m512d n = _mm512_sub_pd(t, shift);
  const __m512d r = _mm512_sub_pd(_mm512_sub_pd(a, product(n, _mm512_set1_pd(kLn2Hi))),
                                  product(n, _mm512_set1_pd(kLn2Lo)));
  __m512d p = _mm512_set1_pd(kSeries[0]);
  for (int i = 1; i < 14; ++i) p = _mm512_add_pd(product(p, r), _mm512_set1_pd(kSeries[i]));
  const __m512i e = _mm512_slli_epi64(
      _mm512_add_epi64(_mm512_sub_epi64(_mm512_castpd_si512(t), _mm512_castpd_si512(shift)), _mm512_set1_epi64(1023)),
      52);
  const __m512d y = _mm512_mul_pd(p, _mm512_castsi512_pd(e));
  return _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(v, cut, _CMP_GT_OQ), y);
}

// The same on four values.
__attribute__((target("avx2"))) inline __m256d exp_above4(__m256d v, __m256d cut) {
  const __m256d shift = _mm256_set1_pd(kShift);
  const __m256d a = _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(-kExpLimit)), _mm256_set1_pd(kExpLimit));
  const __m256d t = _mm256_add_pd(_mm256_mul_pd(a, _mm256_set1_pd(kLog2e)), shift);
  const __m256d n = _mm256_sub_pd(t, shift);
  const __m256d r = _mm256_sub_pd(_mm256_sub_pd(a, _mm256_mul_pd(n, _mm256_set1_pd(kLn2Hi))),
                                  _mm256_mul_pd(n, _mm256_set1_pd(kLn2Lo)));
  __m256d p = _mm256_set1_pd(kSeries[0]);
  for (int i = 1; i < 14; ++i) p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(kSeries[i]));
  const __m256i e = _mm256_slli_epi64(
      _mm256_add_epi64(_mm256_sub_epi64(_mm256_castpd_si256(t), _mm256_castpd_si256(shift)), _mm256_set1_epi64x(1023)),
      52);
  const __m256d y = _mm256_mul_pd(p, _mm256_castsi256_pd(e));
  return _mm256_and_pd(_mm256_cmp_pd(v, cut, _CMP_GT_OQ), y);
}

#endif

}  // namespace kvq::common::exp_parts
