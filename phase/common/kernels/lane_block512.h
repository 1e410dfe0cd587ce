// The lane posteriors of a block of points held in 512-bit registers (a
// point's eight lanes a vector; up to sixteen points): the operations of
// lane_posteriors on that path, point by point in the same order, with no
// pass through memory between the log likelihoods and the posteriors.  The
// lane kernels take it for short ranges; the E-step's batches form their
// log likelihoods into the same registers and go on at once.  No product
// is fused into a sum (exp_parts::product), whatever the source's options.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)

#include <cmath>
#include <immintrin.h>

#include "common/kernels/exp_vectors.h"

namespace kvq::common::lane_block {

inline constexpr double kStart = -1.0e69;  // below every likelihood worth a place
inline constexpr double kCut = -170.0;     // e^-170 is nothing beside e^0

// The lanes whose points [lo, hi) take in point k.
__attribute__((target("avx512f"), always_inline)) inline __mmask8 lanes_at(int k, __m512i lo, __m512i hi) {
  const __m512i kk = _mm512_set1_epi64(k);
  return static_cast<__mmask8>(_mm512_cmpge_epi64_mask(kk, lo) & _mm512_cmplt_epi64_mask(kk, hi));
}

// The lanes' points from eight int each.
__attribute__((target("avx512f"), always_inline)) inline __m512i lane_points(const int* at) {
  return _mm512_cvtepi32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
}

// v[k]: the lanes' log likelihoods at point k < P, lane u's points [lo, hi)
// (as lane_points gives them).  m and sum as lane_posteriors gives them;
// the posteriors into out[8 * k + u].  Returns the sums.
template <int P>
__attribute__((target("avx512f"), always_inline)) inline __m512d posteriors(__m512d (&v)[P], const double* prior,
                                                                         __m512i lo, __m512i hi, double* m,
                                                                         double* sum, double* out) {
  __m512d top = _mm512_set1_pd(kStart);
#pragma GCC unroll 16
  for (int k = 0; k < P; ++k) {
    const __mmask8 up = _mm512_mask_cmp_pd_mask(lanes_at(k, lo, hi), v[k], top, _CMP_GT_OQ);
    top = _mm512_mask_mov_pd(top, up, v[k]);
  }
  const __m512d none = _mm512_set1_pd(-HUGE_VAL), cut = _mm512_set1_pd(kCut);
  __m512d s = _mm512_setzero_pd();
#pragma GCC unroll 16
  for (int k = 0; k < P; ++k) {
    const __m512d d = _mm512_mask_sub_pd(none, lanes_at(k, lo, hi), v[k], top);
    v[k] = exp_parts::product(_mm512_set1_pd(prior[k]), exp_parts::exp_above8(d, cut));
    s = _mm512_add_pd(s, v[k]);
  }
  const __mmask8 alive = _mm512_cmp_pd_mask(s, _mm512_setzero_pd(), _CMP_GT_OQ);
  const __m512d f = _mm512_maskz_div_pd(alive, _mm512_set1_pd(1.0), s);
#pragma GCC unroll 16
  for (int k = 0; k < P; ++k)
    _mm512_storeu_pd(out + 8 * k, _mm512_maskz_mul_pd(static_cast<__mmask8>(alive & lanes_at(k, lo, hi)), v[k], f));
  _mm512_storeu_pd(m, top);
  _mm512_storeu_pd(sum, s);
  return s;
}

}  // namespace kvq::common::lane_block

#endif
