// The point-sum kernels and the choice of their path.  A block of up to four
// vectors of points stays in registers while the columns or rows go by; the
// vectors at the ends of [lo, hi) are masked, so no point outside the range
// is read or written.
#include "common/kernels/point_sums.h"

#include "common/kernels/exp_vectors.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KVQ_X86_KERNELS 1
// GCC 12 takes the undefined source operand of some 512-bit intrinsics
// (max, min, shifts) for an uninitialised variable.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kvq::common {

namespace {

// Where the i-th column of a sum is: a list of columns, or one of `ways`
// columns per item chosen by the item's byte.
struct Listed {
  const double* const* tabs;
  const double* operator()(int i) const { return tabs[i]; }
};
struct Chosen {
  const double* const* cols;
  int ways;
  const int* items;
  const uint8_t* choice;
  const double* operator()(int i) const {
    const int j = items[i];
    return cols[static_cast<std::ptrdiff_t>(ways) * j + choice[j]];
  }
};

// The chosen columns of one slot of a multiple sum, from its first point on.
struct ChosenFrom {
  Chosen c;
  int lo;
  const double* operator()(int i) const { return c(i) + lo; }
};

// One vector of points of a slot of a multiple sum: the slot's choices, the
// first point, the number of points that count (the rest is read and
// dropped) and where the vector goes.
struct SlotVector {
  const uint8_t* choice;
  int first;
  int count;
  double* out;
};

// The vectors of `width` points of the slots, in slot order, handed to
// run(v, count) some at a time; the places of a slot's room past its
// vectors are cleared.
template <class Run>
void for_slot_vectors(const uint8_t* const* choice, const int* lo, const int* len, int m, int room,
                      double* const* out, int width, Run run) {
  constexpr int kAtOnce = 64;
  SlotVector v[kAtOnce];
  int nv = 0;
  for (int s = 0; s < m; ++s) {
    double* o = out[s];
    int t = 0;
    for (; t < len[s]; t += width) {
      v[nv++] = {choice[s], lo[s] + t, std::min(width, len[s] - t), o + t};
      if (nv == kAtOnce) {
        run(v, nv);
        nv = 0;
      }
    }
    std::fill(o + t, o + room, 0.0);
  }
  if (nv > 0) run(v, nv);
}

// The rows of an addition: a list, or the places j in [j0, j1) where a
// byte has a value (found sixteen bytes a compare and taken one set bit at a
// time, so that no jump depends on a single byte).
struct RowList {
  const int* rows;
  int n;
};
struct RowsWhere {
  const uint8_t* bytes;
  int j0, j1;
  uint8_t value;
};

// Bit q set where bytes[q] == value, q < n <= 64.
inline std::uint64_t byte_mask(const uint8_t* bytes, int n, uint8_t value) {
  std::uint64_t m = 0;
  int q = 0;
#ifdef KVQ_X86_KERNELS
  const __m128i want = _mm_set1_epi8(static_cast<char>(value));
  for (; q + 16 <= n; q += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + q));
    m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, want)))) << q;
  }
  if (q < n && n >= 16) {  // the last sixteen bytes, those seen already shifted out
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n - 16));
    const unsigned last = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, want)));
    m |= static_cast<std::uint64_t>(last >> (16 - (n - q))) << q;
    q = n;
  }
#endif
  for (; q < n; ++q) m |= static_cast<std::uint64_t>(bytes[q] == value) << q;
  return m;
}

// Runs the statements with `r` the start of every row of the source (row
// base + stride * row), in order.
#define KVQ_FOR_ROWS(src, base, stride, r, ...)                                                   \
  if constexpr (std::is_same_v<decltype(src), RowList>) {                                         \
    for (int i_ = 0; i_ < (src).n; ++i_) {                                                        \
      double* r = (base) + (stride) * static_cast<std::size_t>((src).rows[i_]);                   \
      __VA_ARGS__                                                                                 \
    }                                                                                             \
  } else {                                                                                        \
    for (int j_ = (src).j0; j_ < (src).j1; j_ += 64) {                                            \
      std::uint64_t m_ = byte_mask((src).bytes + j_, std::min(64, (src).j1 - j_), (src).value);   \
      double* b_ = (base) + (stride) * static_cast<std::size_t>(j_);                              \
      for (; m_ != 0; m_ &= m_ - 1) {                                                             \
        double* r = b_ + (stride) * static_cast<std::size_t>(__builtin_ctzll(m_));                \
        __VA_ARGS__                                                                               \
      }                                                                                           \
    }                                                                                             \
  }

// fn(std::integral_constant<int, c>) for a count c from 1 to 8.
template <class Fn>
void by_count(int c, Fn fn) {
  switch (c) {
    case 1: return fn(std::integral_constant<int, 1>{});
    case 2: return fn(std::integral_constant<int, 2>{});
    case 3: return fn(std::integral_constant<int, 3>{});
    case 4: return fn(std::integral_constant<int, 4>{});
    case 5: return fn(std::integral_constant<int, 5>{});
    case 6: return fn(std::integral_constant<int, 6>{});
    case 7: return fn(std::integral_constant<int, 7>{});
    default: return fn(std::integral_constant<int, 8>{});
  }
}

// ---- the plain loops (any processor) ----------------------------------------

template <class Src>
void sum_columns_plain(Src tabs, int n, int lo, int hi, double* lk) {
  constexpr int W = 16;
  for (int k0 = lo; k0 < hi; k0 += W) {
    const int w = std::min(W, hi - k0);
    double acc[W] = {};
    if (w == W) {
      for (int i = 0; i < n; ++i) {
        const double* __restrict t = tabs(i) + k0;
        for (int k = 0; k < W; ++k) acc[k] += t[k];
      }
    } else {
      for (int i = 0; i < n; ++i) {
        const double* __restrict t = tabs(i) + k0;
        for (int k = 0; k < w; ++k) acc[k] += t[k];
      }
    }
    for (int k = 0; k < w; ++k) lk[k0 + k] = acc[k];
  }
}

void sum_many_plain(const double* const* cols, int ways, const int* items, int n, const uint8_t* const* choice,
                    const int* lo, const int* len, int m, int room, double* const* out) {
  for (int s = 0; s < m; ++s) {
    sum_columns_plain(ChosenFrom{{cols, ways, items, choice[s]}, lo[s]}, n, 0, len[s], out[s]);
    std::fill(out[s] + len[s], out[s] + room, 0.0);
  }
}

template <class Rows>
void add_to_rows_plain(double* base, std::size_t stride, Rows rows, int lo, int hi, const double* v) {
  KVQ_FOR_ROWS(rows, base, stride, r, {
    for (int k = lo; k < hi; ++k) r[k] += v[k];
  })
}

using namespace exp_parts;  // the constants of the exponential

double exp_plain(double x) {
  x = std::min(std::max(x, -kExpLimit), kExpLimit);
  const double t = x * kLog2e + kShift;
  const double n = t - kShift;
  const double r = (x - n * kLn2Hi) - n * kLn2Lo;
  double p = kSeries[0];
  for (int i = 1; i < 14; ++i) p = p * r + kSeries[i];
  std::int64_t tb, sb;
  std::memcpy(&tb, &t, sizeof t);
  std::memcpy(&sb, &kShift, sizeof sb);
  const std::int64_t bits = (tb - sb + 1023) << 52;
  double scale;
  std::memcpy(&scale, &bits, sizeof scale);
  return p * scale;
}

double largest_plain(const double* x, int lo, int hi, double start) {
  double m = start;
  bool nan = std::isnan(start);
  for (int k = lo; k < hi; ++k) {
    m = std::max(m, x[k]);
    nan = nan || std::isnan(x[k]);
  }
  return nan ? std::numeric_limits<double>::quiet_NaN() : m;
}

void exp_above_plain(double* x, int lo, int hi, double cut) {
  for (int k = lo; k < hi; ++k) x[k] = x[k] > cut ? exp_plain(x[k]) : 0.0;
}

#ifdef KVQ_X86_KERNELS

// ---- 512-bit vectors: eight points a lane group -----------------------------

// The lane masks of the NV vectors from k0 when the range ends at hi.
__attribute__((target("avx512f"))) inline __mmask8 mask8(int k0, int v, int hi) {
  const int c = std::clamp(hi - (k0 + 8 * v), 0, 8);
  return static_cast<__mmask8>((1u << c) - 1u);
}

template <int NV, class Src>
__attribute__((target("avx512f"))) void sum_block512(Src tabs, int n, int k0, int hi, double* lk) {
  // The loops over the vectors are unrolled so that the sums stay in
  // registers; every vector but the last is whole, and only the last is
  // masked.
  const __mmask8 last = mask8(k0, NV - 1, hi);
  __m512d acc[NV];
#pragma GCC unroll 8
  for (int v = 0; v < NV; ++v) acc[v] = _mm512_setzero_pd();
  for (int i = 0; i < n; ++i) {
    const double* t = tabs(i) + k0;
#pragma GCC unroll 8
    for (int v = 0; v < NV - 1; ++v) acc[v] = _mm512_add_pd(acc[v], _mm512_loadu_pd(t + 8 * v));
    acc[NV - 1] = _mm512_add_pd(acc[NV - 1], _mm512_maskz_loadu_pd(last, t + 8 * (NV - 1)));
  }
#pragma GCC unroll 8
  for (int v = 0; v < NV - 1; ++v) _mm512_storeu_pd(lk + k0 + 8 * v, acc[v]);
  _mm512_mask_storeu_pd(lk + k0 + 8 * (NV - 1), last, acc[NV - 1]);
}

// Blocks of up to 64 points: eight sums side by side keep the adder busy.
template <class Src>
__attribute__((target("avx512f"))) void sum_columns_512(Src tabs, int n, int lo, int hi, double* lk) {
  for (int k0 = lo; k0 < hi; k0 += 64) {
    switch ((std::min(64, hi - k0) + 7) / 8) {
      case 1: sum_block512<1, Src>(tabs, n, k0, hi, lk); break;
      case 2: sum_block512<2, Src>(tabs, n, k0, hi, lk); break;
      case 3: sum_block512<3, Src>(tabs, n, k0, hi, lk); break;
      case 4: sum_block512<4, Src>(tabs, n, k0, hi, lk); break;
      case 5: sum_block512<5, Src>(tabs, n, k0, hi, lk); break;
      case 6: sum_block512<6, Src>(tabs, n, k0, hi, lk); break;
      case 7: sum_block512<7, Src>(tabs, n, k0, hi, lk); break;
      default: sum_block512<8, Src>(tabs, n, k0, hi, lk); break;
    }
  }
}

// G slots of NV vectors of L points each (every slot's length in
// (L (NV - 1), L NV]), the vectors of a slot from one look-up of the item's
// column; the places of the last vector past the slot are read (the padding
// covers them) and stored as 0.  room >= L NV.  Built into the functions of
// each width below.
template <int L, int G, int NV>
__attribute__((always_inline)) inline void wide_block(const double* const* cols, int ways, const int* items, int n,
                                                      const uint8_t* const* choice, const int* lo, const int* len,
                                                      int room, double* const* out) {
  typedef double V __attribute__((vector_size(8 * L)));
  typedef double VU __attribute__((vector_size(8 * L), aligned(8)));
  V a[G][NV];
  const uint8_t* ch[G];
  int first[G];
#pragma GCC unroll 4
  for (int u = 0; u < G; ++u) {
    for (int v = 0; v < NV; ++v) a[u][v] = V{};
    ch[u] = choice[u];
    first[u] = lo[u];
  }
  for (int i = 0; i < n; ++i) {
    const int j = items[i];
    const double* const* cj = cols + static_cast<std::ptrdiff_t>(ways) * j;
#pragma GCC unroll 4
    for (int u = 0; u < G; ++u) {
      const double* t = cj[ch[u][j]] + first[u];
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v) a[u][v] += *reinterpret_cast<const VU*>(t + L * v);
    }
  }
  double points[L];  // of the last vector
  for (int x = 0; x < L; ++x) points[x] = L * (NV - 1) + x;
  V place;
  std::memcpy(&place, points, sizeof place);
#pragma GCC unroll 4
  for (int u = 0; u < G; ++u) {
    a[u][NV - 1] = place < V{} + len[u] ? a[u][NV - 1] : V{};
    std::memcpy(out[u], a[u], sizeof a[u]);
    std::fill(out[u] + L * NV, out[u] + room, 0.0);
  }
}

// G slot vectors summed side by side: the loads of one item's columns do not
// wait for one another's additions.
template <int G>
__attribute__((target("avx512f"))) void many_block512(const double* const* cols, int ways, const int* items, int n,
                                                      const SlotVector* v) {
  __m512d acc[G];
  const uint8_t* ch[G];
  int first[G];
#pragma GCC unroll 8
  for (int u = 0; u < G; ++u) {
    acc[u] = _mm512_setzero_pd();
    ch[u] = v[u].choice;
    first[u] = v[u].first;
  }
  for (int i = 0; i < n; ++i) {
    const int j = items[i];
    const double* const* cj = cols + static_cast<std::ptrdiff_t>(ways) * j;
#pragma GCC unroll 8
    for (int u = 0; u < G; ++u) acc[u] = _mm512_add_pd(acc[u], _mm512_loadu_pd(cj[ch[u][j]] + first[u]));
  }
#pragma GCC unroll 8
  for (int u = 0; u < G; ++u)
    _mm512_storeu_pd(v[u].out, _mm512_maskz_mov_pd(static_cast<__mmask8>((1u << v[u].count) - 1u), acc[u]));
}

void sum_many_512(const double* const* cols, int ways, const int* items, int n, const SlotVector* v, int nv) {
  for (int u0 = 0; u0 < nv; u0 += 8)
    by_count(std::min(8, nv - u0), [&](auto g) { many_block512<decltype(g)::value>(cols, ways, items, n, v + u0); });
}

template <int G, int NV>
__attribute__((target("avx512f"))) void wide_block512(const double* const* cols, int ways, const int* items, int n,
                                                      const uint8_t* const* choice, const int* lo, const int* len,
                                                      int room, double* const* out) {
  wide_block<8, G, NV>(cols, ways, items, n, choice, lo, len, room, out);
}

// G slots of at most NV (1 or 2) vectors each, the vectors of a slot from
// one look-up of the item's column; the second vector's lanes are masked
// (they may lie past what the padding covers).  room >= 8.
template <int G, int NV>
__attribute__((target("avx512f"))) void pairs_block512(const double* const* cols, int ways, const int* items, int n,
                                                       const uint8_t* const* choice, const int* lo, const int* len,
                                                       int room, double* const* out) {
  __m512d a[G], b[G];
  __mmask8 second[G];
  const uint8_t* ch[G];
  int first[G];
#pragma GCC unroll 4
  for (int u = 0; u < G; ++u) {
    a[u] = b[u] = _mm512_setzero_pd();
    second[u] = mask8(0, 1, len[u]);
    ch[u] = choice[u];
    first[u] = lo[u];
  }
  for (int i = 0; i < n; ++i) {
    const int j = items[i];
    const double* const* cj = cols + static_cast<std::ptrdiff_t>(ways) * j;
#pragma GCC unroll 4
    for (int u = 0; u < G; ++u) {
      const double* t = cj[ch[u][j]] + first[u];
      a[u] = _mm512_add_pd(a[u], _mm512_loadu_pd(t));
      if (NV == 2) b[u] = _mm512_add_pd(b[u], _mm512_maskz_loadu_pd(second[u], t + 8));
    }
  }
  const int stored = room >= 16 ? 16 : 8;
#pragma GCC unroll 4
  for (int u = 0; u < G; ++u) {
    _mm512_storeu_pd(out[u], _mm512_maskz_mov_pd(mask8(0, 0, len[u]), a[u]));
    if (stored == 16) _mm512_storeu_pd(out[u] + 8, b[u]);
    std::fill(out[u] + stored, out[u] + room, 0.0);
  }
}

// Whole: every vector of the block is whole, unmasked loads and stores.
template <int NV, bool Whole, class Rows>
__attribute__((target("avx512f"))) void rows_block512(double* base, std::size_t stride, Rows rows, int k0, int hi,
                                                      const double* vals) {
  __mmask8 m[NV];
  __m512d x[NV];
  for (int v = 0; v < NV; ++v) {
    m[v] = mask8(k0, v, hi);
    x[v] = _mm512_maskz_loadu_pd(m[v], vals + k0 + 8 * v);
  }
  KVQ_FOR_ROWS(rows, base + k0, stride, r, {
    for (int v = 0; v < NV; ++v)
      if (Whole)
        _mm512_storeu_pd(r + 8 * v, _mm512_add_pd(_mm512_loadu_pd(r + 8 * v), x[v]));
      else
        _mm512_mask_storeu_pd(r + 8 * v, m[v], _mm512_add_pd(_mm512_maskz_loadu_pd(m[v], r + 8 * v), x[v]));
  })
}

template <bool Whole, class Rows>
__attribute__((target("avx512f"))) void rows_blocks512(double* base, std::size_t stride, Rows rows, int lo, int hi,
                                                       const double* v) {
  for (int k0 = lo; k0 < hi; k0 += 32) {
    switch ((std::min(32, hi - k0) + 7) / 8) {
      case 1: rows_block512<1, Whole>(base, stride, rows, k0, hi, v); break;
      case 2: rows_block512<2, Whole>(base, stride, rows, k0, hi, v); break;
      case 3: rows_block512<3, Whole>(base, stride, rows, k0, hi, v); break;
      default: rows_block512<4, Whole>(base, stride, rows, k0, hi, v); break;
    }
  }
}

// A range of whole vectors goes without masks (a store the next load of
// the same row can take its value from).
template <class Rows>
__attribute__((target("avx512f"))) void add_to_rows_512(double* base, std::size_t stride, Rows rows, int lo, int hi,
                                                        const double* v) {
  if ((hi - lo) % 8 == 0)
    rows_blocks512<true>(base, stride, rows, lo, hi, v);
  else
    rows_blocks512<false>(base, stride, rows, lo, hi, v);
}

__attribute__((target("avx512f"))) void exp_above_512(double* x, int lo, int hi, double cut) {
  const __m512d vcut = _mm512_set1_pd(cut);
  for (int k0 = lo; k0 < hi; k0 += 8) {
    const __mmask8 m = mask8(k0, 0, hi);
    _mm512_mask_storeu_pd(x + k0, m, exp_above8(_mm512_maskz_loadu_pd(m, x + k0), vcut));
  }
}

__attribute__((target("avx512f"))) double largest_512(const double* x, int lo, int hi, double start) {
  __m512d m = _mm512_set1_pd(start);
  __mmask8 nan = 0;
  for (int k0 = lo; k0 < hi; k0 += 8) {
    const __mmask8 in = mask8(k0, 0, hi);
    const __m512d v = _mm512_mask_loadu_pd(m, in, x + k0);  // outside the range: m itself
    nan |= _mm512_cmp_pd_mask(v, v, _CMP_UNORD_Q);
    m = _mm512_max_pd(v, m);
  }
  if (nan != 0 || std::isnan(start)) return std::numeric_limits<double>::quiet_NaN();
  return _mm512_reduce_max_pd(m);
}

// ---- 256-bit vectors: four points a lane group ------------------------------

__attribute__((target("avx2"))) inline __m256i mask4(int k0, int v, int hi) {
  const int c = std::clamp(hi - (k0 + 4 * v), 0, 4);
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(c), _mm256_setr_epi64x(0, 1, 2, 3));
}

template <int NV, class Src>
__attribute__((target("avx2"))) void sum_block256(Src tabs, int n, int k0, int hi, double* lk) {
  __m256i m[NV];
  __m256d acc[NV];
#pragma GCC unroll 4
  for (int v = 0; v < NV; ++v) {
    m[v] = mask4(k0, v, hi);
    acc[v] = _mm256_setzero_pd();
  }
  for (int i = 0; i < n; ++i) {
    const double* t = tabs(i) + k0;
#pragma GCC unroll 4
    for (int v = 0; v < NV; ++v) acc[v] = _mm256_add_pd(acc[v], _mm256_maskload_pd(t + 4 * v, m[v]));
  }
#pragma GCC unroll 4
  for (int v = 0; v < NV; ++v) _mm256_maskstore_pd(lk + k0 + 4 * v, m[v], acc[v]);
}

template <class Src>
__attribute__((target("avx2"))) void sum_columns_256(Src tabs, int n, int lo, int hi, double* lk) {
  for (int k0 = lo; k0 < hi; k0 += 16) {
    switch ((std::min(16, hi - k0) + 3) / 4) {
      case 1: sum_block256<1, Src>(tabs, n, k0, hi, lk); break;
      case 2: sum_block256<2, Src>(tabs, n, k0, hi, lk); break;
      case 3: sum_block256<3, Src>(tabs, n, k0, hi, lk); break;
      default: sum_block256<4, Src>(tabs, n, k0, hi, lk); break;
    }
  }
}

template <int G>
__attribute__((target("avx2"))) void many_block256(const double* const* cols, int ways, const int* items, int n,
                                                   const SlotVector* v) {
  __m256d acc[G];
  const uint8_t* ch[G];
  int first[G];
#pragma GCC unroll 8
  for (int u = 0; u < G; ++u) {
    acc[u] = _mm256_setzero_pd();
    ch[u] = v[u].choice;
    first[u] = v[u].first;
  }
  for (int i = 0; i < n; ++i) {
    const int j = items[i];
    const double* const* cj = cols + static_cast<std::ptrdiff_t>(ways) * j;
#pragma GCC unroll 8
    for (int u = 0; u < G; ++u) acc[u] = _mm256_add_pd(acc[u], _mm256_loadu_pd(cj[ch[u][j]] + first[u]));
  }
#pragma GCC unroll 8
  for (int u = 0; u < G; ++u)
    _mm256_storeu_pd(v[u].out, _mm256_and_pd(_mm256_castsi256_pd(mask4(0, 0, v[u].count)), acc[u]));
}

void sum_many_256(const double* const* cols, int ways, const int* items, int n, const SlotVector* v, int nv) {
  for (int u0 = 0; u0 < nv; u0 += 8)
    by_count(std::min(8, nv - u0), [&](auto g) { many_block256<decltype(g)::value>(cols, ways, items, n, v + u0); });
}

template <int G, int NV>
__attribute__((target("avx2"))) void wide_block256(const double* const* cols, int ways, const int* items, int n,
                                                   const uint8_t* const* choice, const int* lo, const int* len,
                                                   int room, double* const* out) {
  wide_block<4, G, NV>(cols, ways, items, n, choice, lo, len, room, out);
}

// G slots of at most NV (1 or 2) vectors each, the vectors of a slot from
// one look-up of the item's column (the padding covers the second).  room >=
// 8.
template <int G, int NV>
__attribute__((target("avx2"))) void pairs_block256(const double* const* cols, int ways, const int* items, int n,
                                                    const uint8_t* const* choice, const int* lo, const int* len,
                                                    int room, double* const* out) {
  __m256d a[G], b[G];
  const uint8_t* ch[G];
  int first[G];
#pragma GCC unroll 4
  for (int u = 0; u < G; ++u) {
    a[u] = b[u] = _mm256_setzero_pd();
    ch[u] = choice[u];
    first[u] = lo[u];
  }
  for (int i = 0; i < n; ++i) {
    const int j = items[i];
    const double* const* cj = cols + static_cast<std::ptrdiff_t>(ways) * j;
#pragma GCC unroll 4
    for (int u = 0; u < G; ++u) {
      const double* t = cj[ch[u][j]] + first[u];
      a[u] = _mm256_add_pd(a[u], _mm256_loadu_pd(t));
      if (NV == 2) b[u] = _mm256_add_pd(b[u], _mm256_loadu_pd(t + 4));
    }
  }
#pragma GCC unroll 4
  for (int u = 0; u < G; ++u) {
    _mm256_storeu_pd(out[u], _mm256_and_pd(_mm256_castsi256_pd(mask4(0, 0, len[u])), a[u]));
    _mm256_storeu_pd(out[u] + 4, _mm256_and_pd(_mm256_castsi256_pd(mask4(0, 1, len[u])), b[u]));
    std::fill(out[u] + 8, out[u] + room, 0.0);
  }
}

template <int NV, bool Whole, class Rows>
__attribute__((target("avx2"))) void rows_block256(double* base, std::size_t stride, Rows rows, int k0, int hi,
                                                   const double* vals) {
  __m256i m[NV];
  __m256d x[NV];
  for (int v = 0; v < NV; ++v) {
    m[v] = mask4(k0, v, hi);
    x[v] = _mm256_maskload_pd(vals + k0 + 4 * v, m[v]);
  }
  KVQ_FOR_ROWS(rows, base + k0, stride, r, {
    for (int v = 0; v < NV; ++v)
      if (Whole)
        _mm256_storeu_pd(r + 4 * v, _mm256_add_pd(_mm256_loadu_pd(r + 4 * v), x[v]));
      else
        _mm256_maskstore_pd(r + 4 * v, m[v], _mm256_add_pd(_mm256_maskload_pd(r + 4 * v, m[v]), x[v]));
  })
}

template <bool Whole, class Rows>
__attribute__((target("avx2"))) void rows_blocks256(double* base, std::size_t stride, Rows rows, int lo, int hi,
                                                    const double* v) {
  for (int k0 = lo; k0 < hi; k0 += 16) {
    switch ((std::min(16, hi - k0) + 3) / 4) {
      case 1: rows_block256<1, Whole>(base, stride, rows, k0, hi, v); break;
      case 2: rows_block256<2, Whole>(base, stride, rows, k0, hi, v); break;
      case 3: rows_block256<3, Whole>(base, stride, rows, k0, hi, v); break;
      default: rows_block256<4, Whole>(base, stride, rows, k0, hi, v); break;
    }
  }
}

template <class Rows>
__attribute__((target("avx2"))) void add_to_rows_256(double* base, std::size_t stride, Rows rows, int lo, int hi,
                                                     const double* v) {
  if ((hi - lo) % 4 == 0)
    rows_blocks256<true>(base, stride, rows, lo, hi, v);
  else
    rows_blocks256<false>(base, stride, rows, lo, hi, v);
}

__attribute__((target("avx2"))) void exp_above_256(double* x, int lo, int hi, double cut) {
  const __m256d vcut = _mm256_set1_pd(cut);
  for (int k0 = lo; k0 < hi; k0 += 4) {
    const __m256i m = mask4(k0, 0, hi);
    _mm256_maskstore_pd(x + k0, m, exp_above4(_mm256_maskload_pd(x + k0, m), vcut));
  }
}

__attribute__((target("avx2"))) double largest_256(const double* x, int lo, int hi, double start) {
  const __m256d s = _mm256_set1_pd(start);
  __m256d m = s, nan = _mm256_setzero_pd();
  for (int k0 = lo; k0 < hi; k0 += 4) {
    const __m256i in = mask4(k0, 0, hi);
    const __m256d v = _mm256_blendv_pd(s, _mm256_maskload_pd(x + k0, in), _mm256_castsi256_pd(in));
    nan = _mm256_or_pd(nan, _mm256_cmp_pd(v, v, _CMP_UNORD_Q));
    m = _mm256_max_pd(v, m);
  }
  if (_mm256_movemask_pd(nan) != 0 || std::isnan(start)) return std::numeric_limits<double>::quiet_NaN();
  double lanes[4];
  _mm256_storeu_pd(lanes, m);
  return std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
}

#endif

Simd chosen() {
  const Simd best = simd_best();
  const char* env = std::getenv("KVQ_SIMD");
  if (env == nullptr) return best;
  const Simd want = simd_named(env).value_or(best);
  return simd_runs(want) ? want : best;
}

}  // namespace

std::optional<Simd> simd_named(std::string_view value) {
  for (Simd s : {Simd::Plain, Simd::Avx2, Simd::Avx512})
    if (value == simd_name(s)) return s;
  return std::nullopt;
}

const char* simd_name(Simd s) {
  switch (s) {
    case Simd::Plain: return "plain";
    case Simd::Avx2: return "avx2";
    case Simd::Avx512: return "avx512";
  }
  return "plain";
}

Simd simd_best() {
#ifdef KVQ_X86_KERNELS
  if (__builtin_cpu_supports("avx512f")) return Simd::Avx512;
  if (__builtin_cpu_supports("avx2")) return Simd::Avx2;
#endif
  return Simd::Plain;
}

bool simd_runs(Simd s) { return static_cast<int>(s) <= static_cast<int>(simd_best()); }

namespace {
// The path a test asked for (use_simd), or -1.
std::atomic<int> asked_path{-1};
}  // namespace

Simd simd_in_use() {
  static const Simd s = chosen();
  const int asked = asked_path.load(std::memory_order_relaxed);
  return asked < 0 ? s : static_cast<Simd>(asked);
}

void use_simd(Simd s) {
  if (simd_runs(s)) asked_path.store(static_cast<int>(s), std::memory_order_relaxed);
}

namespace {

template <class Src>
void sum_any(Simd s, Src src, int n, int lo, int hi, double* lk) {
#ifdef KVQ_X86_KERNELS
  if (s == Simd::Avx512) return sum_columns_512(src, n, lo, hi, lk);
  if (s == Simd::Avx2) return sum_columns_256(src, n, lo, hi, lk);
#endif
  (void)s;
  sum_columns_plain(src, n, lo, hi, lk);
}

}  // namespace

void sum_columns(Simd s, const double* const* tabs, int n, int lo, int hi, double* lk) {
  sum_any(s, Listed{tabs}, n, lo, hi, lk);
}

void sum_chosen_columns(Simd s, const double* const* cols, int ways, const int* items, int n,
                        const uint8_t* choice, int lo, int hi, double* lk) {
  sum_any(s, Chosen{cols, ways, items, choice}, n, lo, hi, lk);
}

void sum_chosen_columns(const double* const* cols, int ways, const int* items, int n, const uint8_t* choice,
                        int lo, int hi, double* lk) {
  sum_chosen_columns(simd_in_use(), cols, ways, items, n, choice, lo, hi, lk);
}

void sum_chosen_columns_many(Simd s, const double* const* cols, int ways, const int* items, int n,
                             const uint8_t* const* choice, const int* lo, const int* len, int m, int room,
                             double* const* out) {
#ifdef KVQ_X86_KERNELS
  // A few short slots (the complete examinees of a Newton batch): each
  // slot's two vectors in one block.
  const int lanes = s == Simd::Avx512 ? 8 : s == Simd::Avx2 ? 4 : 0;
  const bool few = lanes > 0 && m >= 1 && m <= 4 && room >= 8;
  const int widest = few ? *std::max_element(len, len + m) : 0;
  // A few slots of one length in vectors (the every-point passes): each
  // slot's vectors in one block, two slots at a time (four of 512 bits).
  const int nv = few ? (widest + lanes - 1) / lanes : 0;
  if (nv > 2 && nv <= (s == Simd::Avx512 ? 3 : 6) && room >= nv * lanes &&
      (*std::min_element(len, len + m) + lanes - 1) / lanes == nv) {
    if (s == Simd::Avx512)
      return by_count(m, [&](auto g) {
        wide_block512<decltype(g)::value, 3>(cols, ways, items, n, choice, lo, len, room, out);
      });
    for (int s0 = 0; s0 < m; s0 += 2) {
      const auto* c = choice + s0;
      const int *l = lo + s0, *w = len + s0;
      double* const* o = out + s0;
      auto run = [&](auto vc) {
        constexpr int NV = decltype(vc)::value;
        m - s0 >= 2 ? wide_block256<2, NV>(cols, ways, items, n, c, l, w, room, o)
                    : wide_block256<1, NV>(cols, ways, items, n, c, l, w, room, o);
      };
      switch (nv) {
        case 3: run(std::integral_constant<int, 3>{}); break;
        case 4: run(std::integral_constant<int, 4>{}); break;
        case 5: run(std::integral_constant<int, 5>{}); break;
        default: run(std::integral_constant<int, 6>{}); break;
      }
    }
    return;
  }
  if (few && widest <= 2 * lanes) {
    const bool one = widest <= lanes;
    if (s == Simd::Avx512)
      return by_count(m, [&](auto g) {
        constexpr int G = decltype(g)::value;
        one ? pairs_block512<G, 1>(cols, ways, items, n, choice, lo, len, room, out)
            : pairs_block512<G, 2>(cols, ways, items, n, choice, lo, len, room, out);
      });
    return by_count(m, [&](auto g) {
      constexpr int G = decltype(g)::value;
      one ? pairs_block256<G, 1>(cols, ways, items, n, choice, lo, len, room, out)
          : pairs_block256<G, 2>(cols, ways, items, n, choice, lo, len, room, out);
    });
  }
  if (s == Simd::Avx512)
    return for_slot_vectors(choice, lo, len, m, room, out, 8, [&](const SlotVector* v, int nv) {
      sum_many_512(cols, ways, items, n, v, nv);
    });
  if (s == Simd::Avx2)
    return for_slot_vectors(choice, lo, len, m, room, out, 4, [&](const SlotVector* v, int nv) {
      sum_many_256(cols, ways, items, n, v, nv);
    });
#endif
  sum_many_plain(cols, ways, items, n, choice, lo, len, m, room, out);
}

void sum_chosen_columns_many(const double* const* cols, int ways, const int* items, int n,
                             const uint8_t* const* choice, const int* lo, const int* len, int m, int room,
                             double* const* out) {
  sum_chosen_columns_many(simd_in_use(), cols, ways, items, n, choice, lo, len, m, room, out);
}

int positions_of(const uint8_t* bytes, int j0, int j1, uint8_t value, int* out) {
  int n = 0;
  int j = j0;
#ifdef KVQ_X86_KERNELS
  // Sixteen bytes a compare (every x86-64 has these instructions): the
  // places of the set bits of the mask, lowest first.
  const __m128i want = _mm_set1_epi8(static_cast<char>(value));
  for (; j + 16 <= j1; j += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j));
    for (unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, want))); m != 0; m &= m - 1)
      out[n++] = j + __builtin_ctz(m);
  }
#endif
  for (; j < j1; ++j) {
    out[n] = j;
    n += bytes[j] == value ? 1 : 0;
  }
  return n;
}

void sum_columns(const double* const* tabs, int n, int lo, int hi, double* lk) {
  sum_columns(simd_in_use(), tabs, n, lo, hi, lk);
}

namespace {

template <class Rows>
void add_rows_any(Simd s, double* base, std::size_t stride, Rows rows, int lo, int hi, const double* v) {
#ifdef KVQ_X86_KERNELS
  if (s == Simd::Avx512) return add_to_rows_512(base, stride, rows, lo, hi, v);
  if (s == Simd::Avx2) return add_to_rows_256(base, stride, rows, lo, hi, v);
#endif
  (void)s;
  add_to_rows_plain(base, stride, rows, lo, hi, v);
}

}  // namespace

void add_to_rows(Simd s, double* base, std::size_t stride, const int* rows, int n, int lo, int hi,
                 const double* v) {
  add_rows_any(s, base, stride, RowList{rows, n}, lo, hi, v);
}

void add_to_rows_where(Simd s, double* base, std::size_t stride, const uint8_t* bytes, int j0, int j1,
                       uint8_t value, int lo, int hi, const double* v) {
  add_rows_any(s, base, stride, RowsWhere{bytes, j0, j1, value}, lo, hi, v);
}

void add_to_rows_where(double* base, std::size_t stride, const uint8_t* bytes, int j0, int j1, uint8_t value,
                       int lo, int hi, const double* v) {
  add_to_rows_where(simd_in_use(), base, stride, bytes, j0, j1, value, lo, hi, v);
}

void add_to_rows(double* base, std::size_t stride, const int* rows, int n, int lo, int hi, const double* v) {
  add_to_rows(simd_in_use(), base, stride, rows, n, lo, hi, v);
}

void exp_above(Simd s, double* x, int lo, int hi, double cut) {
#ifdef KVQ_X86_KERNELS
  if (s == Simd::Avx512) return exp_above_512(x, lo, hi, cut);
  if (s == Simd::Avx2) return exp_above_256(x, lo, hi, cut);
#endif
  (void)s;
  exp_above_plain(x, lo, hi, cut);
}

void exp_above(double* x, int lo, int hi, double cut) { exp_above(simd_in_use(), x, lo, hi, cut); }

double largest(Simd s, const double* x, int lo, int hi, double start) {
#ifdef KVQ_X86_KERNELS
  if (s == Simd::Avx512) return largest_512(x, lo, hi, start);
  if (s == Simd::Avx2) return largest_256(x, lo, hi, start);
#endif
  (void)s;
  return largest_plain(x, lo, hi, start);
}

double largest(const double* x, int lo, int hi, double start) { return largest(simd_in_use(), x, lo, hi, start); }

}  // namespace kvq::common
