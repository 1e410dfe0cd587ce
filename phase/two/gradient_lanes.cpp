// The lane kernels of the item derivatives.
#include "two/gradient_lanes.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Without this macro only blocks_plain is built, and gradient_lanes reports 0 lanes.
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
  // The empty asm claims to read and change p, so the compiler must have the rounded product in a
  // register before any sum uses it.
  asm("" : "+v"(p));
  return p;
}

// Sums one examinee's derivatives for the eight items from j0 over points lo to hi - 1. The loads
// are unmasked, so t, r and every table row must hold eight values from there. The sums come out
// raw: unlike the block kernels, it applies neither the scale nor the division by omc, and does
// not test whether an item was tried.
template <bool Three>
__attribute__((target("avx512f"))) void lanes512(const LaneTables& tab, int j0, const float* t, const float* r,
                                                 const double* L, const double* X, double xd0, int lo, int hi,
                                                 double* gi, double* ga, double* gc) {
  const __m512d tt = _mm512_cvtps_pd(_mm256_loadu_ps(t)), rr = _mm512_cvtps_pd(_mm256_loadu_ps(r));
  const __m512d x0 = _mm512_set1_pd(xd0);
  __m512d si = _mm512_setzero_pd(), sa = _mm512_setzero_pd(), sc = _mm512_setzero_pd();
  for (int k = lo; k < hi; ++k) {
    // The tables run point by point with the items side by side: with stride 16, point 3 of the
    // items from 8 starts at 56.
    const std::size_t at = static_cast<std::size_t>(k) * tab.stride + static_cast<std::size_t>(j0);
    const __m512d Lk = _mm512_set1_pd(L[k]), Xk = _mm512_set1_pd(X[k]);
    // The residual of the expected counts at the point. With t = 1, L = 0.2 and P = 0.7, a right
    // answer gives 0.2 - 0.14 = 0.06 and a wrong one -0.14.
    __m512d e = _mm512_sub_pd(product(rr, Lk), product(_mm512_loadu_pd(tab.P + at), product(tt, Lk)));
    if (Three) {
      // The third derivative takes the residual before V multiplies it; the other two take it
      // after, so these two lines cannot change places.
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

// The same sums for four items. The avx2 target does not itself bring in fused multiply-add, so
// the products are written directly instead of through product().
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

// The lanes of items j0 .. j0 + 7 below n.
__attribute__((target("avx512f"))) inline __mmask8 items_in(int n, int j0) {
  // With n = 11, the block at 0 gets all eight lanes and the block at 8 gets (1 << 3) - 1 = 7, its
  // first three. j0 must be below n.
  return static_cast<__mmask8>(n - j0 >= 8 ? 0xffu : (1u << (n - j0)) - 1u);
}

// Item blocks, eight items a vector: the derivatives d[0..2] of the lanes
// in `m` (the others 0) added into the rows of G and B.
template <bool Three>
__attribute__((target("avx512f"))) void blocks512(const BlockItems& it, const BlockExaminee& ex,
                                                  const BlockSums& out) {
  // Handles one examinee: D receives this examinee's own derivatives, while G and B gather
  // weighted sums over the calls, so the caller must clear G and B before the first one.
  const __m512d zero = _mm512_setzero_pd(), x0 = _mm512_set1_pd(it.xd0), scale = _mm512_set1_pd(it.scale),
                w = _mm512_set1_pd(ex.w);
  const std::size_t ld = out.ld;
  // Whole vectors of t, r and omc are read and whole vectors of the output rows written, so these
  // must be padded to a multiple of eight: n = 11 touches 16 places. Only the table loads are
  // masked to the items below n.
  for (int j0 = 0; j0 < it.n; j0 += 8) {
    const __m512d tt = _mm512_cvtps_pd(_mm256_loadu_ps(ex.t + j0)), rr = _mm512_cvtps_pd(_mm256_loadu_ps(ex.r + j0));
    // An ordered comparison, so a NaN counts as not tried, just as t > 0 does in the plain kernel.
    const __mmask8 m = _mm512_cmp_pd_mask(tt, zero, _CMP_GT_OQ);
    __m512d d[3] = {zero, zero, zero};
    // A block in which the examinee tried nothing skips the loop over the points, the costly part.
    if (m != 0) {
      const __mmask8 in = items_in(it.n, j0);
      __m512d si = zero, sa = zero, sc = zero;
      for (int k = ex.lo; k < ex.hi; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * it.tab.stride + static_cast<std::size_t>(j0);
        const __m512d Lk = _mm512_set1_pd(ex.L[k]), Xk = _mm512_set1_pd(it.X[k]);
        __m512d e = _mm512_sub_pd(product(rr, Lk), product(_mm512_maskz_loadu_pd(in, it.tab.P + at), product(tt, Lk)));
        if (Three) {
          sc = _mm512_add_pd(sc, product(e, _mm512_maskz_loadu_pd(in, it.tab.R + at)));
          e = product(e, _mm512_maskz_loadu_pd(in, it.tab.V + at));
        }
        si = _mm512_add_pd(si, product(e, x0));
        sa = _mm512_add_pd(sa, product(e, Xk));
      }
      d[0] = _mm512_maskz_mov_pd(m, product(si, scale));
      d[1] = _mm512_maskz_mov_pd(m, product(sa, scale));
      // Lanes outside m may divide 0 by 0 here; the mask replaces whatever they give by 0, so no
      // NaN reaches the sums.
      if (Three) d[2] = _mm512_maskz_mov_pd(m, _mm512_div_pd(sc, _mm512_loadu_pd(it.omc + j0)));
    }
    // Written before the skip below, so that untried items get zeros instead of an earlier
    // examinee's values. D needs three rows whatever K is, while G needs K.
    if (out.D)
      for (int a = 0; a < 3; ++a) _mm512_storeu_pd(out.D + ld * static_cast<std::size_t>(a) + j0, d[a]);
    if (m == 0) continue;
    for (int a = 0; a < it.K; ++a) {
      const __m512d wd = product(w, d[a]);
      if (out.G) {
        double* g = out.G + ld * static_cast<std::size_t>(a) + j0;
        _mm512_storeu_pd(g, _mm512_add_pd(_mm512_loadu_pd(g), wd));
      }
      if (!out.B) continue;
      for (int b = 0; b <= a; ++b) {
        // B holds the lower triangle of the products by rows, each entry a row of ld items: (0,0),
        // (1,0), (1,1), (2,0) and so on, so a = 2, b = 1 is row 4.
        double* p = out.B + ld * static_cast<std::size_t>(a * (a + 1) / 2 + b) + j0;
        _mm512_storeu_pd(p, _mm512_add_pd(_mm512_loadu_pd(p), product(wd, d[b])));
      }
    }
  }
}

// The same four items a vector.
template <bool Three>
__attribute__((target("avx2"))) void blocks256(const BlockItems& it, const BlockExaminee& ex,
                                               const BlockSums& out) {
  const __m256d zero = _mm256_setzero_pd(), x0 = _mm256_set1_pd(it.xd0), scale = _mm256_set1_pd(it.scale),
                w = _mm256_set1_pd(ex.w);
  const std::size_t ld = out.ld;
  // Here the padding need only reach a multiple of four.
  for (int j0 = 0; j0 < it.n; j0 += 4) {
    const __m256d tt = _mm256_cvtps_pd(_mm_loadu_ps(ex.t + j0)), rr = _mm256_cvtps_pd(_mm_loadu_ps(ex.r + j0));
    const __m256d m = _mm256_cmp_pd(tt, zero, _CMP_GT_OQ);
    const bool any = _mm256_movemask_pd(m) != 0;
    __m256d d[3] = {zero, zero, zero};
    if (any) {
      const int c = std::min(4, it.n - j0);
      // Lane i is loaded when c > i: with three items left, lanes 0, 1 and 2 are read and the last
      // gives 0 without touching memory.
      const __m256i in = _mm256_cmpgt_epi64(_mm256_set1_epi64x(c), _mm256_setr_epi64x(0, 1, 2, 3));
      __m256d si = zero, sa = zero, sc = zero;
      for (int k = ex.lo; k < ex.hi; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * it.tab.stride + static_cast<std::size_t>(j0);
        const __m256d Lk = _mm256_set1_pd(ex.L[k]), Xk = _mm256_set1_pd(it.X[k]);
        __m256d e = _mm256_sub_pd(_mm256_mul_pd(rr, Lk),
                                  _mm256_mul_pd(_mm256_maskload_pd(it.tab.P + at, in), _mm256_mul_pd(tt, Lk)));
        if (Three) {
          sc = _mm256_add_pd(sc, _mm256_mul_pd(e, _mm256_maskload_pd(it.tab.R + at, in)));
          e = _mm256_mul_pd(e, _mm256_maskload_pd(it.tab.V + at, in));
        }
        si = _mm256_add_pd(si, _mm256_mul_pd(e, x0));
        sa = _mm256_add_pd(sa, _mm256_mul_pd(e, Xk));
      }
      // A lane of m is all ones or all zeros, so the bitwise and either keeps the derivative or
      // makes it 0.
      d[0] = _mm256_and_pd(m, _mm256_mul_pd(si, scale));
      d[1] = _mm256_and_pd(m, _mm256_mul_pd(sa, scale));
      if (Three) d[2] = _mm256_and_pd(m, _mm256_div_pd(sc, _mm256_loadu_pd(it.omc + j0)));
    }
    if (out.D)
      for (int a = 0; a < 3; ++a) _mm256_storeu_pd(out.D + ld * static_cast<std::size_t>(a) + j0, d[a]);
    if (!any) continue;
    for (int a = 0; a < it.K; ++a) {
      const __m256d wd = _mm256_mul_pd(w, d[a]);
      if (out.G) {
        double* g = out.G + ld * static_cast<std::size_t>(a) + j0;
        _mm256_storeu_pd(g, _mm256_add_pd(_mm256_loadu_pd(g), wd));
      }
      if (!out.B) continue;
      for (int b = 0; b <= a; ++b) {
        double* p = out.B + ld * static_cast<std::size_t>(a * (a + 1) / 2 + b) + j0;
        _mm256_storeu_pd(p, _mm256_add_pd(_mm256_loadu_pd(p), _mm256_mul_pd(wd, d[b])));
      }
    }
  }
}

#endif

// Item blocks one item at a time (any processor).
template <bool Three>
void blocks_plain(const BlockItems& it, const BlockExaminee& ex, const BlockSums& out) {
  // Reads and writes only the n items, so this kernel itself needs no padding.
  const std::size_t ld = out.ld;
  for (int j = 0; j < it.n; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    double d[3] = {0.0, 0.0, 0.0};
    const bool scored = ex.t[j] > 0.0f;
    if (scored) {
      const double tt = ex.t[j], rr = ex.r[j];
      double gi = 0.0, ga = 0.0, gc = 0.0;
      for (int k = ex.lo; k < ex.hi; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) * it.tab.stride + ju;
        const double Lk = ex.L[k];
        // Grouped as in the vector kernels, with t times L formed first; another grouping could
        // round differently and make the results depend on the processor.
        double e = rr * Lk - it.tab.P[at] * (tt * Lk);
        if (Three) {
          gc += e * it.tab.R[at];
          e = e * it.tab.V[at];
        }
        gi += e * it.xd0;
        ga += e * it.X[k];
      }
      d[0] = gi * it.scale;
      d[1] = ga * it.scale;
      if (Three) d[2] = gc / it.omc[j];
    }
    if (out.D)
      for (int a = 0; a < 3; ++a) out.D[ld * static_cast<std::size_t>(a) + ju] = d[a];
    if (!scored) continue;
    for (int a = 0; a < it.K; ++a) {
      const double wd = ex.w * d[a];
      if (out.G) out.G[ld * static_cast<std::size_t>(a) + ju] += wd;
      if (!out.B) continue;
      for (int b = 0; b <= a; ++b) out.B[ld * static_cast<std::size_t>(a * (a + 1) / 2 + b) + ju] += wd * d[b];
    }
  }
}

}  // namespace

// How many items one call of the kernel below covers. 0 means that there is none for this level,
// and the caller must form the derivatives another way.
int gradient_lanes(common::Simd s) {
#ifdef KVQ_X86_KERNELS
  if (s == common::Simd::Avx512) return 8;
  if (s == common::Simd::Avx2) return 4;
#endif
  (void)s;
  return 0;
}

// Does nothing at a level with 0 lanes: gi, ga and gc are then left unset, so ask for the lane
// count first. Without `three`, gc is still written, with zeros, and needs room for a full vector.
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

// Unlike gradient_lanes, this works at every level, falling back to the plain kernel. The
// processor must support the level passed, since nothing here checks it.
void item_blocks(common::Simd s, const BlockItems& it, const BlockExaminee& ex, const BlockSums& out) {
#ifdef KVQ_X86_KERNELS
  if (s == common::Simd::Avx512) return it.three ? blocks512<true>(it, ex, out) : blocks512<false>(it, ex, out);
  if (s == common::Simd::Avx2) return it.three ? blocks256<true>(it, ex, out) : blocks256<false>(it, ex, out);
#endif
  (void)s;
  it.three ? blocks_plain<true>(it, ex, out) : blocks_plain<false>(it, ex, out);
}

}  // namespace kvq::p2
