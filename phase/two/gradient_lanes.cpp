// The lane kernels of the item derivatives.
#include "two/gradient_lanes.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KVQ_X86_KERNELS 1
// GCC 12 takes the undefined source operand of some 512-bit intrinsics
// (conversions) for an uninitialised variable.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kvq::p2 {

namespace {

#ifdef KVQ_X86_KERNELS

// A product the compiler may not fuse into the sum that takes it (a
// function built for 512-bit vectors may fuse whatever the command line
// says).
__attribute__((target("avx512f"))) inline __m512d product(__m512d a, __m512d b) {
  __m512d p = _mm512_mul_pd(a, b);
  asm("" : "+v"(p));
  return p;
}

template <bool Three>
__attribute__((target("avx512f"))) void lanes512(const LaneTables& tab, int j0, const float* t, const float* r,
                                                 const double* L, const double* X, double xd0, int lo, int hi,
                                                 double* gi, double* ga, double* gc) {
  const __m512d tt = _mm512_cvtps_pd(_mm256_loadu_ps(t)), rr = _mm512_cvtps_pd(_mm256_loadu_ps(r));
  const __m512d x0 = _mm512_set1_pd(xd0);
  __m512d si = _mm512_setzero_pd(), sa = _mm512_setzero_pd(), sc = _mm512_setzero_pd();
  for (int k = lo; k < hi; ++k) {
    const std::size_t at = static_cast<std::size_t>(k) * tab.stride + static_cast<std::size_t>(j0);
    const __m512d Lk = _mm512_set1_pd(L[k]), Xk = _mm512_set1_pd(X[k]);
    __m512d e = _mm512_sub_pd(product(rr, Lk), product(_mm512_loadu_pd(tab.P + at), product(tt, Lk)));
    if (Three) {
      sc = _mm512_add_pd(sc, product(e, _mm512_loadu_pd(tab.R + at)));
      e = product(e, _mm512_loadu_pd(tab.V + at));
    }
    si = _mm512_add_pd(si, product(e, x0));
    sa = _mm512_add_pd(sa, product(e, Xk));
  }
  _mm512_storeu_pd(gi, si);
  _mm512_storeu_pd(ga, sa);
  _mm512_storeu_pd(gc, sc);
}

template <bool Three>
__attribute__((target("avx2"))) void lanes256(const LaneTables& tab, int j0, const float* t, const float* r,
                                              const double* L, const double* X, double xd0, int lo, int hi,
                                              double* gi, double* ga, double* gc) {
  const __m256d tt = _mm256_cvtps_pd(_mm_loadu_ps(t)), rr = _mm256_cvtps_pd(_mm_loadu_ps(r));
  const __m256d x0 = _mm256_set1_pd(xd0);
  __m256d si = _mm256_setzero_pd(), sa = _mm256_setzero_pd(), sc = _mm256_setzero_pd();
  for (int k = lo; k < hi; ++k) {
    const std::size_t at = static_cast<std::size_t>(k) * tab.stride + static_cast<std::size_t>(j0);
    const __m256d Lk = _mm256_set1_pd(L[k]), Xk = _mm256_set1_pd(X[k]);
    __m256d e = _mm256_sub_pd(_mm256_mul_pd(rr, Lk), _mm256_mul_pd(_mm256_loadu_pd(tab.P + at), _mm256_mul_pd(tt, Lk)));
    if (Three) {
      sc = _mm256_add_pd(sc, _mm256_mul_pd(e, _mm256_loadu_pd(tab.R + at)));
      e = _mm256_mul_pd(e, _mm256_loadu_pd(tab.V + at));
    }
    si = _mm256_add_pd(si, _mm256_mul_pd(e, x0));
    sa = _mm256_add_pd(sa, _mm256_mul_pd(e, Xk));
  }
  _mm256_storeu_pd(gi, si);
  _mm256_storeu_pd(ga, sa);
  _mm256_storeu_pd(gc, sc);
}

#endif

}  // namespace

int gradient_lanes(common::Simd s) {
#ifdef KVQ_X86_KERNELS
  if (s == common::Simd::Avx512) return 8;
  if (s == common::Simd::Avx2) return 4;
#endif
  (void)s;
  return 0;
}

void gradient_lanes(common::Simd s, const LaneTables& tab, int j0, const float* t, const float* r,
                    const double* L, const double* X, double xd0, int lo, int hi, bool three, double* gi,
                    double* ga, double* gc) {
#ifdef KVQ_X86_KERNELS
  if (s == common::Simd::Avx512)
    return three ? lanes512<true>(tab, j0, t, r, L, X, xd0, lo, hi, gi, ga, gc)
                 : lanes512<false>(tab, j0, t, r, L, X, xd0, lo, hi, gi, ga, gc);
  if (s == common::Simd::Avx2)
    return three ? lanes256<true>(tab, j0, t, r, L, X, xd0, lo, hi, gi, ga, gc)
                 : lanes256<false>(tab, j0, t, r, L, X, xd0, lo, hi, gi, ga, gc);
#endif
  (void)s, (void)tab, (void)j0, (void)t, (void)r, (void)L, (void)X, (void)xd0, (void)lo, (void)hi, (void)three;
  (void)gi, (void)ga, (void)gc;
}

}  // namespace kvq::p2
