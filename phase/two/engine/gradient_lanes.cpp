// The lane kernels of the item derivatives.
#include "two/engine/gradient_lanes.h"

#include <algorithm>
#include <type_traits>

#include "common/kernels/unfused.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Set only on x86-64 with a GNU-style compiler, because the kernels rely on target attributes and
// intrinsics. Without it the vector code is left out and item_blocks always runs blocks_plain.
#define KVQ_X86_KERNELS 1
// GCC 12 takes the undefined source operand of some 512-bit intrinsics
// (conversions) for an uninitialised variable.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kvq::p2 {

namespace {

#ifdef KVQ_X86_KERNELS

using common::product;

// One bit for each lane whose item lies below n. With n = 10 and j0 = 8 two items are left, so (1
// << 2) - 1 = 3 keeps lanes 0 and 1; with eight or more left all bits are set. Needs j0 < n.
__attribute__((target("avx512f"))) inline __mmask8 items_in(int n, int j0) {
  return static_cast<__mmask8>(n - j0 >= 8 ? 0xffu : (1u << (n - j0)) - 1u);
}

// The sums over the points of eight items (the lanes `in` read from the
// tables).  `Unit`: every lane tried 1 and right 0 or 1 (rm: the lanes
// right), and xd0 = 1; then t L is L, r L is L or 0 and e xd0 is e, the
// same numbers without their products.
template <bool Three, bool Unit>
__attribute__((target("avx512f"), always_inline)) inline void item_sums512(const BlockItems& it,
                                                                           const BlockExaminee& ex, int j0, __mmask8 in,
                                                                           __m512d tt, __m512d rr, __mmask8 rm,
                                                                           __m512d& si, __m512d& sa, __m512d& sc) {
  const __m512d x0 = _mm512_set1_pd(it.xd0);
  // hi is exclusive; with lo >= hi the sums stay as they came in.
  for (int k = ex.lo; k < ex.hi; ++k) {
    // The tables are read through `in` because only t, r and omc are promised to be padded past n;
    // a masked load does not touch the places of the lanes left out.
    const std::size_t at = static_cast<std::size_t>(k) * it.tab.stride + static_cast<std::size_t>(j0);
    const __m512d Lk = _mm512_set1_pd(ex.L[k]), Xk = _mm512_set1_pd(it.X[k]);
    const __m512d rL = Unit ? _mm512_maskz_mov_pd(rm, Lk) : product(rr, Lk);
    const __m512d tL = Unit ? Lk : product(tt, Lk);
    // t L is formed first and P multiplied into it, the grouping of the plain loop; P t times L
    // could round differently. With t = r = 1, L = 0.5 and P = 0.8, e is 0.5 - 0.4 = 0.1.
    __m512d e = _mm512_sub_pd(rL, product(_mm512_maskz_loadu_pd(in, it.tab.P + at), tL));
    // sc must take e before V is multiplied in, while si and sa take it after; swapping these two
    // lines would change the third derivative.
    if (Three) {
      sc = _mm512_add_pd(sc, product(e, _mm512_maskz_loadu_pd(in, it.tab.R + at)));
      e = product(e, _mm512_maskz_loadu_pd(in, it.tab.V + at));
    }
    si = _mm512_add_pd(si, Unit ? e : product(e, x0));
    sa = _mm512_add_pd(sa, product(e, Xk));
  }
}

// The derivatives d[0..K-1] of eight items weighted by w into the rows of
// G and (Blocks) their products into the rows of B (G and B at the items'
// first place, ld places a row).
__attribute__((target("avx512f"), always_inline)) inline void add(double* p, __m512d v) {
  // Rewrites all eight places, past n too in a last partial group, so a row must have room up to
  // the next multiple of 8. Lanes that take nothing carry 0 here.
  _mm512_storeu_pd(p, _mm512_add_pd(_mm512_loadu_pd(p), v));
}

template <int K, bool Blocks>
__attribute__((target("avx512f"), always_inline)) inline void add_products512(double* G, double* B, std::size_t ld,
                                                                              __m512d w, __m512d d0, __m512d d1,
                                                                              __m512d d2) {
  // w d_a is formed once and then multiplied by d_b, as in the plain loop; w times (d_a d_b) could
  // differ in the last bit.
  const __m512d wd0 = product(w, d0);
  add(G, wd0);
  if (Blocks) add(B, product(wd0, d0));
  // K is a compile-time value, so these returns cost nothing at run time. A block of K parameters
  // fills K rows of G and K (K + 1) / 2 rows of B: 1, 3 or 6.
  if (K < 2) return;
  const __m512d wd1 = product(w, d1);
  add(G + ld, wd1);
  if (Blocks) {
    add(B + ld, product(wd1, d0));
    add(B + 2 * ld, product(wd1, d1));
  }
  if (K < 3) return;
  const __m512d wd2 = product(w, d2);
  add(G + 2 * ld, wd2);
  if (Blocks) {
    add(B + 3 * ld, product(wd2, d0));
    // Rows of B hold the lower triangle row by row: a = 2, b = 1 gives 2 * 3 / 2 + 1 = 4.
    add(B + 4 * ld, product(wd2, d1));
    add(B + 5 * ld, product(wd2, d2));
  }
}

// The sums of NG consecutive whole groups of eight items (from j0) whose
// tried lanes are all `Unit`, point by point, each group's lanes as
// item_sums512 forms them: the point's values are read once for the groups
// and the tables without masks.
template <bool Three, int NG>
__attribute__((target("avx512f"), always_inline)) inline void unit_sums512(const BlockItems& it,
                                                                           const BlockExaminee& ex, int j0,
                                                                           const __mmask8* rm, __m512d* si,
                                                                           __m512d* sa, __m512d* sc) {
  for (int k = ex.lo; k < ex.hi; ++k) {
    const std::size_t at = static_cast<std::size_t>(k) * it.tab.stride + static_cast<std::size_t>(j0);
    const __m512d Lk = _mm512_set1_pd(ex.L[k]), Xk = _mm512_set1_pd(it.X[k]);
#pragma GCC unroll 4
    for (int g = 0; g < NG; ++g) {
      // Group g starts 8 g places further along the same table row, so g = 2 reads items j0 + 16
      // to j0 + 23.
      const std::size_t a = at + 8 * static_cast<std::size_t>(g);
      // Full loads are allowed only because blocks512 counts a group here when all its eight items
      // lie below n. Untried lanes get a meaningless e = -P L (or L - P L), which finish512
      // clears.
      __m512d e = _mm512_sub_pd(_mm512_maskz_mov_pd(rm[g], Lk), product(_mm512_loadu_pd(it.tab.P + a), Lk));
      if (Three) {
        sc[g] = _mm512_add_pd(sc[g], product(e, _mm512_loadu_pd(it.tab.R + a)));
        e = product(e, _mm512_loadu_pd(it.tab.V + a));
      }
      si[g] = _mm512_add_pd(si[g], e);
      sa[g] = _mm512_add_pd(sa[g], product(e, Xk));
    }
  }
}

// Group j0's lanes: tried t, right r, the lanes tried m and right rm, and
// whether every tried lane is tried once and right or wrong with xd0 = 1.
struct Lanes512 {
  __m512d tt, rr;
  // rm is set wherever r is 1, whether or not the lane was tried; m decides in the end what
  // counts.
  __mmask8 m, rm;
  bool unit;
};
__attribute__((target("avx512f"), always_inline)) inline Lanes512 lanes512(const BlockItems& it,
                                                                           const BlockExaminee& ex, int j0) {
  const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
  Lanes512 l;
  // Reads eight floats whatever n is, so t and r must be padded to a multiple of 8. The zeros in
  // the padding keep the lanes past n out of m.
  l.tt = _mm512_cvtps_pd(_mm256_loadu_ps(ex.t + j0));
  l.rr = _mm512_cvtps_pd(_mm256_loadu_ps(ex.r + j0));
  // An ordered comparison: zero, negative and NaN values of t all count as not tried, just as `t >
  // 0` does in the plain loop.
  l.m = _mm512_cmp_pd_mask(l.tt, zero, _CMP_GT_OQ);
  l.rm = _mm512_cmp_pd_mask(l.rr, one, _CMP_EQ_OQ);
  const __mmask8 unit = _mm512_cmp_pd_mask(l.tt, one, _CMP_EQ_OQ) & (l.rm | _mm512_cmp_pd_mask(l.rr, zero, _CMP_EQ_OQ));
  // Untried lanes do not spoil the group. With m = 0111 and unit = 0101 the lane in bit 1 remains,
  // so the general sums are needed; with m = 0 and xd0 = 1 the group counts as unit.
  l.unit = it.xd0 == 1.0 && (l.m & ~unit) == 0;
  return l;
}

// Group j0's derivatives from its sums (lanes m) into D, G and B.
template <bool Three, int K, bool Blocks>
__attribute__((target("avx512f"), always_inline)) inline void finish512(const BlockItems& it, const BlockSums& out,
                                                                        __m512d w, int j0, __mmask8 m, __m512d si,
                                                                        __m512d sa, __m512d sc) {
  const __m512d zero = _mm512_setzero_pd(), scale = _mm512_set1_pd(it.scale);
  const std::size_t ld = out.ld;
  __m512d d[3] = {zero, zero, zero};
  if (m != 0) {
    // Clearing by m is required, not just tidy: the unit sums treat every lane as tried, so an
    // untried lane arrives with a sum that is not 0.
    d[0] = _mm512_maskz_mov_pd(m, product(si, scale));
    d[1] = _mm512_maskz_mov_pd(m, product(sa, scale));
    // The third derivative is divided by omc and does not take scale. All eight places of omc are
    // read, which is why it is padded too, with 1 so that the spare lanes divide harmlessly.
    if (Three) d[2] = _mm512_maskz_mov_pd(m, _mm512_div_pd(sc, _mm512_loadu_pd(it.omc + j0)));
  }
  // D is written even when no lane was tried, so old values never survive in it, and always in
  // three rows whatever K is; rows without a derivative get 0.
  if (out.D)
    for (int a = 0; a < 3; ++a) _mm512_storeu_pd(out.D + ld * static_cast<std::size_t>(a) + j0, d[a]);
  if (m != 0) add_products512<K, Blocks>(out.G + j0, out.B + j0, ld, w, d[0], d[1], d[2]);
}

// Item blocks, eight items a vector: the derivatives d[0..2] of the lanes
// in `m` (the others 0) added into the rows of G and B.  Up to four whole
// groups of eight whose tried lanes are all `Unit` go through the points
// together (unit_sums512); any other group alone (item_sums512).
template <bool Three, int K, bool Blocks>
__attribute__((target("avx512f"))) void blocks512(const BlockItems& it, const BlockExaminee& ex,
                                                  const BlockSums& out) {
  constexpr int NG = 4;
  const __m512d zero = _mm512_setzero_pd(), w = _mm512_set1_pd(ex.w);
  for (int j0 = 0; j0 < it.n;) {
    Lanes512 l[NG];
    int ng = 0;
    // Gathers whole unit groups and stops at the first that is not. With n = 30 the groups at 0, 8
    // and 16 can go together; a fourth would need 32 items, so the last six go alone in the next
    // round.
    while (ng < NG && j0 + 8 * (ng + 1) <= it.n) {
      l[ng] = lanes512(it, ex, j0 + 8 * ng);
      if (!l[ng].unit) break;
      ++ng;
    }
    if (ng > 0) {
      __mmask8 rm[NG];
      __m512d si[NG], sa[NG], sc[NG];
      for (int g = 0; g < NG; ++g) {
        // Entries from ng on are only filled in; the instance chosen below reads the first ng.
        rm[g] = g < ng ? l[g].rm : 0;
        si[g] = sa[g] = sc[g] = zero;
      }
      switch (ng) {
        case 1: unit_sums512<Three, 1>(it, ex, j0, rm, si, sa, sc); break;
        case 2: unit_sums512<Three, 2>(it, ex, j0, rm, si, sa, sc); break;
        case 3: unit_sums512<Three, 3>(it, ex, j0, rm, si, sa, sc); break;
        default: unit_sums512<Three, NG>(it, ex, j0, rm, si, sa, sc); break;
      }
      for (int g = 0; g < ng; ++g) finish512<Three, K, Blocks>(it, out, w, j0 + 8 * g, l[g].m, si[g], sa[g], sc[g]);
      // A group that ended the gathering is not lost: the next round starts at it and classifies
      // it again as l[0].
      j0 += 8 * ng;
      continue;
    }
    // Getting here means ng is 0. For a whole group the loop above has already filled l[0] before
    // it broke off; for the partial tail it never ran, so the lanes are read now.
    const Lanes512 one_group = j0 + 8 <= it.n ? l[0] : lanes512(it, ex, j0);
    __m512d si = zero, sa = zero, sc = zero;
    // With nobody to score, the pass over the points is skipped and finish512 only writes the
    // zeros of D.
    if (one_group.m != 0) {
      const __mmask8 in = items_in(it.n, j0);
      // Only the partial tail can be unit here, since whole unit groups were taken above.
      if (one_group.unit)
        item_sums512<Three, true>(it, ex, j0, in, one_group.tt, one_group.rr, one_group.rm, si, sa, sc);
      else
        item_sums512<Three, false>(it, ex, j0, in, one_group.tt, one_group.rr, one_group.rm, si, sa, sc);
    }
    finish512<Three, K, Blocks>(it, out, w, j0, one_group.m, si, sa, sc);
    j0 += 8;
  }
}

// The same four items a vector (rm: the lanes right, all bits set).
template <bool Three, bool Unit>
__attribute__((target("avx2"), always_inline)) inline void item_sums256(const BlockItems& it, const BlockExaminee& ex,
                                                                        int j0, __m256i in, __m256d tt, __m256d rr,
                                                                        __m256d rm, __m256d& si, __m256d& sa,
                                                                        __m256d& sc) {
  const __m256d x0 = _mm256_set1_pd(it.xd0);
  for (int k = ex.lo; k < ex.hi; ++k) {
    const std::size_t at = static_cast<std::size_t>(k) * it.tab.stride + static_cast<std::size_t>(j0);
    const __m256d Lk = _mm256_set1_pd(ex.L[k]), Xk = _mm256_set1_pd(it.X[k]);
    // Here rm is a full-width mask, so the bitwise and yields L or 0. Plain multiplications do in
    // these kernels, as the avx2 target does not by itself bring in fused multiply-add, which
    // avx512f has.
    const __m256d rL = Unit ? _mm256_and_pd(rm, Lk) : _mm256_mul_pd(rr, Lk);
    const __m256d tL = Unit ? Lk : _mm256_mul_pd(tt, Lk);
    // Same grouping as in the plain loop, P times (t L), to keep the bytes equal.
    __m256d e = _mm256_sub_pd(rL, _mm256_mul_pd(_mm256_maskload_pd(it.tab.P + at, in), tL));
    if (Three) {
      sc = _mm256_add_pd(sc, _mm256_mul_pd(e, _mm256_maskload_pd(it.tab.R + at, in)));
      e = _mm256_mul_pd(e, _mm256_maskload_pd(it.tab.V + at, in));
    }
    si = _mm256_add_pd(si, Unit ? e : _mm256_mul_pd(e, x0));
    sa = _mm256_add_pd(sa, _mm256_mul_pd(e, Xk));
  }
}

__attribute__((target("avx2"), always_inline)) inline void add(double* p, __m256d v) {
  // The vector type picks this overload over the 512-bit one. It rewrites four places, so a last
  // partial group also touches places past n.
  _mm256_storeu_pd(p, _mm256_add_pd(_mm256_loadu_pd(p), v));
}

template <int K, bool Blocks>
__attribute__((target("avx2"), always_inline)) inline void add_products256(double* G, double* B, std::size_t ld,
                                                                           __m256d w, __m256d d0, __m256d d1,
                                                                           __m256d d2) {
  // Rows and grouping must match add_products512 exactly: (w d_a) d_b into row a (a + 1) / 2 + b.
  const __m256d wd0 = _mm256_mul_pd(w, d0);
  add(G, wd0);
  if (Blocks) add(B, _mm256_mul_pd(wd0, d0));
  if (K < 2) return;
  const __m256d wd1 = _mm256_mul_pd(w, d1);
  add(G + ld, wd1);
  if (Blocks) {
    add(B + ld, _mm256_mul_pd(wd1, d0));
    add(B + 2 * ld, _mm256_mul_pd(wd1, d1));
  }
  if (K < 3) return;
  const __m256d wd2 = _mm256_mul_pd(w, d2);
  add(G + 2 * ld, wd2);
  if (Blocks) {
    add(B + 3 * ld, _mm256_mul_pd(wd2, d0));
    add(B + 4 * ld, _mm256_mul_pd(wd2, d1));
    add(B + 5 * ld, _mm256_mul_pd(wd2, d2));
  }
}

// lanes512 and finish512 four items a vector (masks of all bits, mb: their
// signs).
struct Lanes256 {
  __m256d tt, rr, m, rm;
  // One bit per lane, used for the whole-group tests; lanes 0 and 2 tried give mb = 5. The wide
  // mask m is what clears lanes.
  int mb;
  bool unit;
};
__attribute__((target("avx2"), always_inline)) inline Lanes256 lanes256(const BlockItems& it, const BlockExaminee& ex,
                                                                        int j0) {
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  Lanes256 l;
  l.tt = _mm256_cvtps_pd(_mm_loadu_ps(ex.t + j0));
  l.rr = _mm256_cvtps_pd(_mm_loadu_ps(ex.r + j0));
  l.m = _mm256_cmp_pd(l.tt, zero, _CMP_GT_OQ);
  l.mb = _mm256_movemask_pd(l.m);
  l.rm = _mm256_cmp_pd(l.rr, one, _CMP_EQ_OQ);
  const __m256d unit =
      _mm256_and_pd(_mm256_cmp_pd(l.tt, one, _CMP_EQ_OQ), _mm256_or_pd(l.rm, _mm256_cmp_pd(l.rr, zero, _CMP_EQ_OQ)));
  // The complement sets the high bits of the int as well, but mb has only its low four bits, so
  // nothing beyond the lanes counts.
  l.unit = it.xd0 == 1.0 && (l.mb & ~_mm256_movemask_pd(unit)) == 0;
  return l;
}

template <bool Three, int K, bool Blocks>
__attribute__((target("avx2"), always_inline)) inline void finish256(const BlockItems& it, const BlockSums& out,
                                                                     __m256d w, int j0, const Lanes256& l, __m256d si,
                                                                     __m256d sa, __m256d sc) {
  const __m256d zero = _mm256_setzero_pd(), scale = _mm256_set1_pd(it.scale);
  const std::size_t ld = out.ld;
  __m256d d[3] = {zero, zero, zero};
  if (l.mb != 0) {
    // Untried lanes are zeroed here, as the unit sums leave values in them.
    d[0] = _mm256_and_pd(l.m, _mm256_mul_pd(si, scale));
    d[1] = _mm256_and_pd(l.m, _mm256_mul_pd(sa, scale));
    if (Three) d[2] = _mm256_and_pd(l.m, _mm256_div_pd(sc, _mm256_loadu_pd(it.omc + j0)));
  }
  // Written before the test on mb below, so groups with nothing tried still get their zeros.
  if (out.D)
    for (int a = 0; a < 3; ++a) _mm256_storeu_pd(out.D + ld * static_cast<std::size_t>(a) + j0, d[a]);
  if (l.mb != 0) add_products256<K, Blocks>(out.G + j0, out.B + j0, ld, w, d[0], d[1], d[2]);
}

// unit_sums512 four items a vector.
template <bool Three, int NG>
__attribute__((target("avx2"), always_inline)) inline void unit_sums256(const BlockItems& it, const BlockExaminee& ex,
                                                                        int j0, const __m256d* rm, __m256d* si,
                                                                        __m256d* sa, __m256d* sc) {
  for (int k = ex.lo; k < ex.hi; ++k) {
    const std::size_t at = static_cast<std::size_t>(k) * it.tab.stride + static_cast<std::size_t>(j0);
    const __m256d Lk = _mm256_set1_pd(ex.L[k]), Xk = _mm256_set1_pd(it.X[k]);
#pragma GCC unroll 4
    for (int g = 0; g < NG; ++g) {
      const std::size_t a = at + 4 * static_cast<std::size_t>(g);
      // Unmasked loads again rest on blocks256 passing whole groups only.
      __m256d e = _mm256_sub_pd(_mm256_and_pd(rm[g], Lk), _mm256_mul_pd(_mm256_loadu_pd(it.tab.P + a), Lk));
      if (Three) {
        sc[g] = _mm256_add_pd(sc[g], _mm256_mul_pd(e, _mm256_loadu_pd(it.tab.R + a)));
        e = _mm256_mul_pd(e, _mm256_loadu_pd(it.tab.V + a));
      }
      si[g] = _mm256_add_pd(si[g], e);
      sa[g] = _mm256_add_pd(sa[g], _mm256_mul_pd(e, Xk));
    }
  }
}

// blocks512 four items a vector, up to three whole groups together.
template <bool Three, int K, bool Blocks>
__attribute__((target("avx2"))) void blocks256(const BlockItems& it, const BlockExaminee& ex,
                                               const BlockSums& out) {
  constexpr int NG = 3;
  const __m256d zero = _mm256_setzero_pd(), w = _mm256_set1_pd(ex.w);
  for (int j0 = 0; j0 < it.n;) {
    Lanes256 l[NG];
    int ng = 0;
    // With n = 14 the groups at 0, 4 and 8 are whole; if all are unit they go together and j0 = 12
    // is left with two items.
    while (ng < NG && j0 + 4 * (ng + 1) <= it.n) {
      l[ng] = lanes256(it, ex, j0 + 4 * ng);
      if (!l[ng].unit) break;
      ++ng;
    }
    if (ng > 0) {
      __m256d rm[NG], si[NG], sa[NG], sc[NG];
      for (int g = 0; g < NG; ++g) {
        rm[g] = g < ng ? l[g].rm : zero;
        si[g] = sa[g] = sc[g] = zero;
      }
      switch (ng) {
        case 1: unit_sums256<Three, 1>(it, ex, j0, rm, si, sa, sc); break;
        case 2: unit_sums256<Three, 2>(it, ex, j0, rm, si, sa, sc); break;
        default: unit_sums256<Three, NG>(it, ex, j0, rm, si, sa, sc); break;
      }
      for (int g = 0; g < ng; ++g) finish256<Three, K, Blocks>(it, out, w, j0 + 4 * g, l[g], si[g], sa[g], sc[g]);
      j0 += 4 * ng;
      continue;
    }
    // As in blocks512: l[0] is already filled for a whole group that is not unit, and the partial
    // tail is read here.
    const Lanes256 one_group = j0 + 4 <= it.n ? l[0] : lanes256(it, ex, j0);
    __m256d si = zero, sa = zero, sc = zero;
    if (one_group.mb != 0) {
      const int c = std::min(4, it.n - j0);
      // A lane is on where its index is below c: c = 2 gives lanes 0 and 1 all bits set and lanes
      // 2 and 3 none. The masked load looks at the top bit of each lane.
      const __m256i in = _mm256_cmpgt_epi64(_mm256_set1_epi64x(c), _mm256_setr_epi64x(0, 1, 2, 3));
      if (one_group.unit)
        item_sums256<Three, true>(it, ex, j0, in, one_group.tt, one_group.rr, one_group.rm, si, sa, sc);
      else
        item_sums256<Three, false>(it, ex, j0, in, one_group.tt, one_group.rr, one_group.rm, si, sa, sc);
    }
    finish256<Three, K, Blocks>(it, out, w, j0, one_group, si, sa, sc);
    j0 += 4;
  }
}

#endif

// Item blocks one item at a time (any processor).
template <bool Three, int K, bool Blocks>
void blocks_plain(const BlockItems& it, const BlockExaminee& ex, const BlockSums& out) {
  // This loop fixes the order and grouping of the operations; a change to the arithmetic here has
  // to be made in both vector paths too, or the results stop agreeing byte for byte.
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
        // With t = 2, r = 1, L = 0.5 and P = 0.25 this is 0.5 - 0.25 * 1 = 0.25. The parentheses
        // matter for rounding.
        double e = rr * Lk - it.tab.P[at] * (tt * Lk);
        if (Three) {
          // Taken before V enters e, which the two sums below need with V in it.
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
    // Comes after D is written, so an item without a score gets its zeros there but leaves G and B
    // untouched.
    if (!scored) continue;
    for (int a = 0; a < K; ++a) {
      const double wd = ex.w * d[a];
      out.G[ld * static_cast<std::size_t>(a) + ju] += wd;
      if (!Blocks) continue;
      // Only b <= a is formed, as the products are symmetric; for K = 3 that is rows 0 to 5.
      for (int b = 0; b <= a; ++b) out.B[ld * static_cast<std::size_t>(a * (a + 1) / 2 + b) + ju] += wd * d[b];
    }
  }
}

}  // namespace

namespace {

// Calls fn(Three, K, Blocks) with the item shape as compile-time values.
template <class Fn>
void with_shape(bool three, int K, bool blocks, Fn fn) {
  // Nested generic lambdas fix one choice each, the shape and K and then the products, so fn is
  // instantiated for 2 * 3 * 2 = 12 cases and the kernels' inner loops carry no run-time tests of
  // them.
  auto k = [&](auto t) {
    auto b = [&](auto kc) { blocks ? fn(t, kc, std::true_type{}) : fn(t, kc, std::false_type{}); };
    if (K == 1) return b(std::integral_constant<int, 1>{});
    if (K == 2) return b(std::integral_constant<int, 2>{});
    // Any K other than 1 or 2 ends up here as 3, so callers must keep K within 1 to 3.
    b(std::integral_constant<int, 3>{});
  };
  three ? k(std::true_type{}) : k(std::false_type{});
}

}  // namespace

void item_blocks(common::Simd s, const BlockItems& it, const BlockExaminee& ex, const BlockSums& out) {
  // A null B selects the instances that never form the products; G has no such switch and must be
  // given.
  with_shape(it.three, it.K, out.B != nullptr, [&](auto t, auto kc, auto bc) {
#ifdef KVQ_X86_KERNELS
    // s is taken as it comes, with no check of the processor: the caller must pass a level that it
    // supports.
    if (s == common::Simd::Avx512) return blocks512<t.value, kc.value, bc.value>(it, ex, out);
    if (s == common::Simd::Avx2) return blocks256<t.value, kc.value, bc.value>(it, ex, out);
#endif
    // Reached for every other value of s, and for all values where the vector kernels are not
    // compiled.
    blocks_plain<t.value, kc.value, bc.value>(it, ex, out);
  });
}

}  // namespace kvq::p2
