/*
 * Adds weighted cross products of gathered rows to a packed lower triangle J: for 1 <= b <= a <=
 * n, element (a, b) grows by the sum over rows of w * e[a] * e[b]. Rows are handed out one at a
 * time by next_row, filled by the caller, and consumed together by add_to, which first forms the
 * weighted copy S and then runs one of three update routines. These cut the triangle into small
 * tiles, so that a tile's sums stay in registers while the rows stream past.
 */
#include "two/engine/cross_products.h"

#include <algorithm>
#include <cstring>

#include "common/kernels/unfused.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KVQ_X86_KERNELS 1
#endif

namespace kvq::p2 {

namespace {

// Columns a row may read past n: one tile's width on the widest path.
constexpr std::size_t kReadPast = 16;

using v2d = double __attribute__((vector_size(16)));

// Goes through memcpy because p need only be aligned for a double, not for a 16-byte vector.
inline v2d load2(const double* p) {
  v2d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store2(double* p, v2d v) { std::memcpy(p, &v, sizeof v); }

// Place of (a, b) in J, both from 1 with b <= a: row a follows the a * (a - 1) / 2 elements of the
// rows above it. Element (3, 2) is at 3 + 2 - 1 = 4.
inline std::size_t tri(int a, int b) { return static_cast<std::size_t>(a) * (a - 1) / 2 + b - 1; }

// Rows a0..a0+3 by columns b0..b0+3 (b0 + 3 <= a0): the sixteen sums held
// in registers over every gathered row.
void tile4(double* J, const double* S, const double* E, std::size_t ld, int R, int a0, int b0) {
  double* row[4];
  v2d acc[4][2];
  for (int i = 0; i < 4; ++i) {
    // The rows of the triangle differ in length, so each needs its own start; b0 + 3 <= a0 keeps
    // all four columns on or below the diagonal even in the shortest row.
    row[i] = J + tri(a0 + i, b0);
    acc[i][0] = load2(row[i]);
    acc[i][1] = load2(row[i] + 2);
  }
  for (int r = 0; r < R; ++r) {
    const double* s = S + static_cast<std::size_t>(r) * ld + a0;
    const double* e = E + static_cast<std::size_t>(r) * ld + b0;
    const v2d e0 = load2(e), e1 = load2(e + 2);
    for (int i = 0; i < 4; ++i) {
      const v2d si = {s[i], s[i]};
      acc[i][0] += si * e0;
      acc[i][1] += si * e1;
    }
  }
  for (int i = 0; i < 4; ++i) {
    store2(row[i], acc[i][0]);
    store2(row[i] + 2, acc[i][1]);
  }
}

// Element (a, b) alone.
void element(double* J, const double* S, const double* E, std::size_t ld, int R, int a, int b) {
  double v = J[tri(a, b)];
  for (int r = 0; r < R; ++r) v += S[static_cast<std::size_t>(r) * ld + a] * E[static_cast<std::size_t>(r) * ld + b];
  J[tri(a, b)] = v;
}

#ifdef KVQ_X86_KERNELS

using common::product;

// The lanes of the c first places of a vector of eight.
__attribute__((target("avx512f"))) inline __mmask8 first8(int c) {
  // For c = 3 this gives binary 111; c may be negative or above 8, and the clamp turns that into
  // no lanes or all eight.
  return static_cast<__mmask8>((1u << std::clamp(c, 0, 8)) - 1u);
}

// Rows a0..a0+3 (those up to n) by columns b0..b0+15, each row up to its
// diagonal: the sums held in registers over every gathered row.
__attribute__((target("avx512f"))) void tile512(double* J, const double* S, const double* E, std::size_t ld, int R,
                                                int n, int a0, int b0) {
  __mmask8 m[4][2];
  __m512d acc[4][2];
  double* row[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    // The count of columns row a has in this tile. With a = 11 and b0 = 1, c is 11: the first mask
    // takes 8 lanes, the second 3. A row past n gets 0, so nothing of it is loaded from or stored
    // to J.
    const int a = a0 + i, c = a <= n ? std::min(a + 1 - b0, 16) : 0;
    m[i][0] = first8(c);
    m[i][1] = first8(c - 8);
    row[i] = c > 0 ? J + tri(a, b0) : J;
    acc[i][0] = _mm512_maskz_loadu_pd(m[i][0], row[i]);
    acc[i][1] = _mm512_maskz_loadu_pd(m[i][1], row[i] + 8);
  }
  for (int r = 0; r < R; ++r) {
    const double* s = S + static_cast<std::size_t>(r) * ld + a0;
    const double* e = E + static_cast<std::size_t>(r) * ld + b0;
    // These loads are not masked and may run past column n; the padding of each row keeps them in
    // bounds, and the masks keep the surplus sums out of J.
    const __m512d e0 = _mm512_loadu_pd(e), e1 = _mm512_loadu_pd(e + 8);
  #pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
      const __m512d si = _mm512_set1_pd(s[i]);
      acc[i][0] = _mm512_add_pd(acc[i][0], product(si, e0));
      acc[i][1] = _mm512_add_pd(acc[i][1], product(si, e1));
    }
  }
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    // The masked store matters: the place after a row's diagonal element is the start of the next
    // row of the triangle.
    _mm512_mask_storeu_pd(row[i], m[i][0], acc[i][0]);
    _mm512_mask_storeu_pd(row[i] + 8, m[i][1], acc[i][1]);
  }
}

__attribute__((target("avx512f"))) void update512(double* J, const double* S, const double* E, std::size_t ld, int R,
                                                  int n) {
  for (int a0 = 1; a0 <= n; a0 += 4)
    for (int b0 = 1; b0 <= std::min(a0 + 3, n); b0 += 16) tile512(J, S, E, ld, R, n, a0, b0);
}

// The same four rows by eight columns.
__attribute__((target("avx2"))) inline __m256i first4(int c) {
  // Lane k is all ones when k < c, and the masked load and store look at the top bit of each lane.
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(std::clamp(c, 0, 4)), _mm256_setr_epi64x(0, 1, 2, 3));
}

__attribute__((target("avx2"))) void tile256(double* J, const double* S, const double* E, std::size_t ld, int R,
                                             int n, int a0, int b0) {
  __m256i m[4][2];
  __m256d acc[4][2];
  double* row[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const int a = a0 + i, c = a <= n ? std::min(a + 1 - b0, 8) : 0;
    m[i][0] = first4(c);
    m[i][1] = first4(c - 4);
    row[i] = c > 0 ? J + tri(a, b0) : J;
    acc[i][0] = _mm256_maskload_pd(row[i], m[i][0]);
    acc[i][1] = _mm256_maskload_pd(row[i] + 4, m[i][1]);
  }
  for (int r = 0; r < R; ++r) {
    const double* s = S + static_cast<std::size_t>(r) * ld + a0;
    const double* e = E + static_cast<std::size_t>(r) * ld + b0;
    const __m256d e0 = _mm256_loadu_pd(e), e1 = _mm256_loadu_pd(e + 4);
  #pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
      const __m256d si = _mm256_set1_pd(s[i]);
      acc[i][0] = _mm256_add_pd(acc[i][0], _mm256_mul_pd(si, e0));
      acc[i][1] = _mm256_add_pd(acc[i][1], _mm256_mul_pd(si, e1));
    }
  }
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    _mm256_maskstore_pd(row[i], m[i][0], acc[i][0]);
    _mm256_maskstore_pd(row[i] + 4, m[i][1], acc[i][1]);
  }
}

__attribute__((target("avx2"))) void update256(double* J, const double* S, const double* E, std::size_t ld, int R,
                                               int n) {
  for (int a0 = 1; a0 <= n; a0 += 4)
    for (int b0 = 1; b0 <= std::min(a0 + 3, n); b0 += 8) tile256(J, S, E, ld, R, n, a0, b0);
}

#endif

// The plain path: tiles of four rows by four columns in 128-bit vectors,
// the elements by the diagonal one at a time.
void update_plain(double* J, const double* S, const double* E, std::size_t ld, int R, int n) {
  int a0 = 1;
  for (; a0 + 3 <= n; a0 += 4) {
    int b0 = 1;
    for (; b0 + 3 <= a0; b0 += 4) tile4(J, S, E, ld, R, a0, b0);
    // What the tiles left of these four rows: for a0 = 5 the tile covers columns 1 to 4, and this
    // loop takes columns 5 up to the diagonal.
    for (int a = a0; a < a0 + 4; ++a)
      for (int b = b0; b <= a; ++b) element(J, S, E, ld, R, a, b);
  }
  for (; a0 <= n; ++a0)
    for (int b = 1; b <= a0; ++b) element(J, S, E, ld, R, a0, b);
}

}  // namespace

// Places 0 to n plus the padding: n = 20 gives 37 doubles a row, and the widest load ends at n +
// 15 = 35 at most.
CrossProducts::CrossProducts(int n)
    : n_(n), ld_(static_cast<std::size_t>(n) + 1 + kReadPast), e_(ld_ * kRows), s_(e_.size()), w_(kRows) {}

// Hands out a zeroed row, so the caller need write only its nonzero values, at places 1 to n.
// There is room for kRows rows, so add_to must be called before asking for more.
double* CrossProducts::next_row(double w) {
  double* e = e_.data() + ld_ * static_cast<std::size_t>(rows_);
  std::fill(e, e + ld_, 0.0);
  w_[static_cast<std::size_t>(rows_++)] = w;
  return e;
}

void CrossProducts::add_to(common::Simd s, double* J) {
  const int R = rows_, n = n_;
  if (R == 0) return;
  // The gathered rows are used up by this call; the next next_row starts again at the first.
  rows_ = 0;
  const std::size_t ld = ld_;
  const double* E = e_.data();
  double* S = s_.data();
  for (int r = 0; r < R; ++r) {
    const double w = w_[static_cast<std::size_t>(r)];
    const std::size_t o = ld * static_cast<std::size_t>(r);
    // The weight goes into one factor only, so that it enters each product once.
    for (int a = 1; a <= n; ++a) S[o + static_cast<std::size_t>(a)] = w * E[o + static_cast<std::size_t>(a)];
  }
#ifdef KVQ_X86_KERNELS
  // The caller must pass a level the processor supports, as nothing is tested here; any level
  // without a branch of its own takes the plain path.
  if (s == common::Simd::Avx512) return update512(J, S, E, ld, R, n);
  if (s == common::Simd::Avx2) return update256(J, S, E, ld, R, n);
#endif
  (void)s;
  update_plain(J, S, E, ld, R, n);
}

}  // namespace kvq::p2
