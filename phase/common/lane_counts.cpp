// The lane-count kernels.  A block of points of one lane row stays in
// registers while a run of batches goes by, each batch's posteriors added
// under its mask byte; the points are split into blocks the registers hold,
// and the run into pieces whose posteriors stay in the first-level cache.
// The eight lanes of a point are summed by one network of pair sums, the
// same on every path.
#include "common/lane_counts.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KVQ_X86_KERNELS 1
// GCC 12 takes the undefined source operand of some 512-bit intrinsics
// (shuffles, unpacks) for an uninitialised variable.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace kvq::common {

namespace {

constexpr int kRowWidth = kLanes;  // doubles of a lane row per point

// Where a block's lanes start: the lanes of points [k0, k0 + n) of a lane
// row are place 8 * k0 onwards.
inline double* lanes_at(double* row, int k0) { return row + static_cast<std::ptrdiff_t>(kRowWidth) * k0; }

// The run of batches a kernel reads: their posteriors, their masks (item
// `item` of each; item < 0: every lane) and their number.
struct Run {
  const double* const* post;
  const uint8_t* const* masks;
  int nb;
  int item;
  uint8_t mask(int b) const { return item < 0 ? uint8_t{0xFF} : masks[b][item]; }
};

// The points [0, nq) in blocks of at most `most`, as even as can be:
// fn(k0, n) for each block in order.
template <class Fn>
void for_blocks(int nq, int most, Fn fn) {
  const int nblocks = (nq + most - 1) / most;
  if (nblocks == 0) return;
  const int base = nq / nblocks, extra = nq % nblocks;
  for (int b = 0, k0 = 0; b < nblocks; ++b) {
    const int n = base + (b < extra ? 1 : 0);
    fn(k0, n);
    k0 += n;
  }
}

// The batches of a run in pieces whose posteriors of a block of n points
// take about 40 KB (a first-level cache leaves room for the rest).
int piece_of(int n) { return std::clamp(40960 / (64 * std::max(1, n)), 8, 64); }

// ---- the plain loops (any processor) ----------------------------------------

struct PlainPath {
  static constexpr int kMost = 16;

  // The n points' lanes from `lanes` (cleared first when fresh) get the
  // run's posteriors from point k0 on.
  static void block(const Run& r, int k0, int n, bool fresh, double* lanes) {
    if (fresh) std::fill_n(lanes, kRowWidth * n, 0.0);
    for (int b = 0; b < r.nb; ++b) {
      const unsigned m = r.mask(b);
      const double* p = r.post[b] + kRowWidth * k0;
      // The posterior's bits kept where the lane's bit is set, else +0: no
      // jump on the bits, and the compiler takes eight lanes side by side.
      std::uint64_t keep[kLanes];
      for (int u = 0; u < kLanes; ++u) keep[u] = ((m >> u) & 1u) != 0 ? ~std::uint64_t{0} : 0;
      for (int t = 0; t < n; ++t)
        for (int u = 0; u < kLanes; ++u) {
          std::uint64_t bits;
          std::memcpy(&bits, p + kRowWidth * t + u, sizeof bits);
          bits &= keep[u];
          double x;
          std::memcpy(&x, &bits, sizeof x);
          lanes[kRowWidth * t + u] += x;
        }
    }
  }

  // dst[t] (t < n) gets the lanes of point t summed.
  static void reduce(const double* lanes, int n, double* dst) {
    for (int t = 0; t < n; ++t) {
      const double* l = lanes + kRowWidth * t;
      dst[t] += ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
    }
  }
};

#ifdef KVQ_X86_KERNELS

// Kernels by their number of points, 1 to N: table[n - 1].
template <template <int> class K, std::size_t... I>
constexpr auto kernel_table(std::index_sequence<I...>) {
  return std::array{&K<static_cast<int>(I) + 1>::run...};
}

// The block kernel K<n> of a path whose blocks have at most `Most` points.
template <template <int> class K, int Most>
struct TableBlock {
  static constexpr int kMost = Most;
  static void block(const Run& r, int k0, int n, bool fresh, double* lanes) {
    static constexpr auto table = kernel_table<K>(std::make_index_sequence<Most>{});
    table[static_cast<std::size_t>(n - 1)](r, k0, fresh, lanes);
  }
};

// ---- 512-bit vectors: one point's eight lanes a vector ----------------------

template <int NV>
struct Block512 {
  __attribute__((target("avx512f"))) static void run(const Run& r, int k0, bool fresh, double* lanes) {
    __m512d a[NV];
#pragma GCC unroll 24
    for (int v = 0; v < NV; ++v) a[v] = fresh ? _mm512_setzero_pd() : _mm512_loadu_pd(lanes + 8 * v);
    for (int b = 0; b < r.nb; ++b) {
      const auto m = static_cast<__mmask8>(r.mask(b));
      const double* p = r.post[b] + 8 * k0;
#pragma GCC unroll 24
      for (int v = 0; v < NV; ++v) a[v] = _mm512_mask_add_pd(a[v], m, a[v], _mm512_loadu_pd(p + 8 * v));
    }
#pragma GCC unroll 24
    for (int v = 0; v < NV; ++v) _mm512_storeu_pd(lanes + 8 * v, a[v]);
  }
};

// The lane sums of up to eight points, point t in place t: pair sums of
// neighbouring lanes, then of neighbouring pairs, then the two halves.
__attribute__((target("avx512f"))) inline __m512d reduce8_512(const double* lanes, int n) {
  __m512d a[8];
#pragma GCC unroll 8
  for (int t = 0; t < 8; ++t) a[t] = t < n ? _mm512_loadu_pd(lanes + 8 * t) : _mm512_setzero_pd();
  // Lanes (0 + 1), (2 + 3), (4 + 5), (6 + 7) of points t and t + 1, side by side.
  __m512d p[4];
#pragma GCC unroll 4
  for (int t = 0; t < 4; ++t)
    p[t] = _mm512_add_pd(_mm512_unpacklo_pd(a[2 * t], a[2 * t + 1]), _mm512_unpackhi_pd(a[2 * t], a[2 * t + 1]));
  // (0 + 1) + (2 + 3) and (4 + 5) + (6 + 7) of four points.
  __m512d q[2];
#pragma GCC unroll 2
  for (int t = 0; t < 2; ++t)
    q[t] = _mm512_add_pd(_mm512_shuffle_f64x2(p[2 * t], p[2 * t + 1], 0x88),
                         _mm512_shuffle_f64x2(p[2 * t], p[2 * t + 1], 0xDD));
  return _mm512_add_pd(_mm512_shuffle_f64x2(q[0], q[1], 0x88), _mm512_shuffle_f64x2(q[0], q[1], 0xDD));
}

struct Avx512Path : TableBlock<Block512, 24> {
  __attribute__((target("avx512f"))) static void reduce(const double* lanes, int n, double* dst) {
    for (int t0 = 0; t0 < n; t0 += 8) {
      const int c = std::min(8, n - t0);
      const auto m = static_cast<__mmask8>((1u << c) - 1u);
      const __m512d s = reduce8_512(lanes + 8 * t0, c);
      _mm512_mask_storeu_pd(dst + t0, m, _mm512_add_pd(_mm512_maskz_loadu_pd(m, dst + t0), s));
    }
  }
};

// ---- 256-bit vectors: a point's lanes 0-3 and 4-7 in two vectors ------------

// The lanes of a mask's four bits as whole-vector masks.
alignas(32) constexpr std::int64_t kNibble[16][4] = {
    {0, 0, 0, 0},    {-1, 0, 0, 0},    {0, -1, 0, 0},    {-1, -1, 0, 0},    {0, 0, -1, 0},    {-1, 0, -1, 0},
    {0, -1, -1, 0},  {-1, -1, -1, 0},  {0, 0, 0, -1},    {-1, 0, 0, -1},    {0, -1, 0, -1},   {-1, -1, 0, -1},
    {0, 0, -1, -1},  {-1, 0, -1, -1},  {0, -1, -1, -1},  {-1, -1, -1, -1}};

template <int NV>
struct Block256 {
  __attribute__((target("avx2"))) static void run(const Run& r, int k0, bool fresh, double* lanes) {
    __m256d lo[NV], hi[NV];
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) {
      lo[v] = fresh ? _mm256_setzero_pd() : _mm256_loadu_pd(lanes + 8 * v);
      hi[v] = fresh ? _mm256_setzero_pd() : _mm256_loadu_pd(lanes + 8 * v + 4);
    }
    for (int b = 0; b < r.nb; ++b) {
      const unsigned m = r.mask(b);
      const __m256d mlo = _mm256_load_pd(reinterpret_cast<const double*>(kNibble[m & 15u]));
      const __m256d mhi = _mm256_load_pd(reinterpret_cast<const double*>(kNibble[m >> 4]));
      const double* p = r.post[b] + 8 * k0;
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v) {
        lo[v] = _mm256_add_pd(lo[v], _mm256_and_pd(mlo, _mm256_loadu_pd(p + 8 * v)));
        hi[v] = _mm256_add_pd(hi[v], _mm256_and_pd(mhi, _mm256_loadu_pd(p + 8 * v + 4)));
      }
    }
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) {
      _mm256_storeu_pd(lanes + 8 * v, lo[v]);
      _mm256_storeu_pd(lanes + 8 * v + 4, hi[v]);
    }
  }
};

__attribute__((target("avx2"))) inline __m256i mask4(int c) {
  return _mm256_cmpgt_epi64(_mm256_set1_epi64x(c), _mm256_setr_epi64x(0, 1, 2, 3));
}

// The four-lane sums (first + second) + (third + fourth) of up to four
// points, from their lanes at `lanes` (point t at 8 * t).
__attribute__((target("avx2"))) inline __m256d quarter_sums(const double* lanes, int n) {
  __m256d a[4];
#pragma GCC unroll 4
  for (int t = 0; t < 4; ++t) a[t] = t < n ? _mm256_loadu_pd(lanes + 8 * t) : _mm256_setzero_pd();
  const __m256d p01 = _mm256_hadd_pd(a[0], a[1]), p23 = _mm256_hadd_pd(a[2], a[3]);
  return _mm256_add_pd(_mm256_permute2f128_pd(p01, p23, 0x20), _mm256_permute2f128_pd(p01, p23, 0x31));
}

struct Avx2Path : TableBlock<Block256, 6> {
  __attribute__((target("avx2"))) static void reduce(const double* lanes, int n, double* dst) {
    for (int t0 = 0; t0 < n; t0 += 4) {
      const int c = std::min(4, n - t0);
      const __m256i m = mask4(c);
      const __m256d s = _mm256_add_pd(quarter_sums(lanes + 8 * t0, c), quarter_sums(lanes + 8 * t0 + 4, c));
      _mm256_maskstore_pd(dst + t0, m, _mm256_add_pd(_mm256_maskload_pd(dst + t0, m), s));
    }
  }
};

#endif

// ---- the forms, the same on every path --------------------------------------

template <class P>
void rows_on(const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq, double* acc) {
  const auto row = static_cast<std::size_t>(kRowWidth) * static_cast<std::size_t>(nq);
  for_blocks(nq, P::kMost, [&](int k0, int n) {
    const int piece = piece_of(n);
    for (int b0 = 0; b0 < nb; b0 += piece)
      for (int i = 0; i < nitems; ++i) {
        const Run r{post + b0, masks == nullptr ? nullptr : masks + b0, std::min(piece, nb - b0), masks == nullptr ? -1 : i};
        P::block(r, k0, n, false, lanes_at(acc + row * static_cast<std::size_t>(i), k0));
      }
  });
}

template <class P>
void reduce_on(const double* acc, int nrows, int nq, double* dst, std::size_t stride) {
  const auto row = static_cast<std::size_t>(kRowWidth) * static_cast<std::size_t>(nq);
  for (int i = 0; i < nrows; ++i)
    P::reduce(acc + row * static_cast<std::size_t>(i), nq, dst + stride * static_cast<std::size_t>(i));
}

template <class P>
void counts_on(const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq, double* dst,
               std::size_t stride) {
  alignas(64) double lanes[kRowWidth * P::kMost];
  for_blocks(nq, P::kMost, [&](int k0, int n) {
    for (int i = 0; i < nitems; ++i) {
      const Run r{post, masks, nb, masks == nullptr ? -1 : i};
      P::block(r, k0, n, true, lanes);
      P::reduce(lanes, n, dst + stride * static_cast<std::size_t>(i) + k0);
    }
  });
}

// fn(path) with the path's kernels.
template <class Fn>
void on_path(Simd s, Fn fn) {
#ifdef KVQ_X86_KERNELS
  if (s == Simd::Avx512) return fn(Avx512Path{});
  if (s == Simd::Avx2) return fn(Avx2Path{});
#endif
  (void)s;
  fn(PlainPath{});
}

}  // namespace

void add_lane_rows(Simd s, const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                   double* acc) {
  on_path(s, [&](auto p) { rows_on<decltype(p)>(post, masks, nb, nitems, nq, acc); });
}

void add_lane_rows(const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq, double* acc) {
  add_lane_rows(simd_in_use(), post, masks, nb, nitems, nq, acc);
}

void add_lane_total(Simd s, const double* const* post, int nb, int nq, double* tot) {
  on_path(s, [&](auto p) { rows_on<decltype(p)>(post, nullptr, nb, 1, nq, tot); });
}

void add_lane_total(const double* const* post, int nb, int nq, double* tot) {
  add_lane_total(simd_in_use(), post, nb, nq, tot);
}

void reduce_lane_rows(Simd s, const double* acc, int nrows, int nq, double* dst, std::size_t stride) {
  on_path(s, [&](auto p) { reduce_on<decltype(p)>(acc, nrows, nq, dst, stride); });
}

void reduce_lane_rows(const double* acc, int nrows, int nq, double* dst, std::size_t stride) {
  reduce_lane_rows(simd_in_use(), acc, nrows, nq, dst, stride);
}

void add_lane_counts(Simd s, const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                     double* dst, std::size_t stride) {
  on_path(s, [&](auto p) { counts_on<decltype(p)>(post, masks, nb, nitems, nq, dst, stride); });
}

void add_lane_counts(const double* const* post, const uint8_t* const* masks, int nb, int nitems, int nq,
                     double* dst, std::size_t stride) {
  add_lane_counts(simd_in_use(), post, masks, nb, nitems, nq, dst, stride);
}

void add_lane_posteriors(Simd s, const double* const* post, int nb, int nq, double* dst) {
  on_path(s, [&](auto p) { counts_on<decltype(p)>(post, nullptr, nb, 1, nq, dst, 0); });
}

void add_lane_posteriors(const double* const* post, int nb, int nq, double* dst) {
  add_lane_posteriors(simd_in_use(), post, nb, nq, dst);
}

}  // namespace kvq::common
