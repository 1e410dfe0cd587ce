// The E-step's expected-count additions of complete examinees: each one's
// posterior added into the rows of the items he got right and into his
// group's posterior sum.  100,000 examinees x 60 items x 20 points, about
// half the items right.  Two ways:
//  - by examinee: his posterior row added into each right item's row
//    (add_to_rows_where over his response codes);
//  - by lanes: eight examinees a batch, their posteriors side by side, runs
//    of batches added under the batches' mask bytes (add_lane_counts, the
//    counts and the posterior total at once).
// The posteriors come from a set of 256 examinees' (as they would from the
// cache, just computed); the codes and masks are those of all 100,000.
// range(0) is the path: 0 plain, 1 256-bit, 2 512-bit.  Instructions per
// examinee: perf stat -e instructions on two iteration counts, the
// difference divided by the examinees added.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "common/kernels/lane_counts.h"
#include "common/kernels/point_sums.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using namespace kvq;

constexpr int kExaminees = 100000, kItems = 60, kPoints = 20, kKept = 256;
constexpr int kRow = 32;      // a row of counts: the points and padding to whole vectors
constexpr int kPlaces = 24;   // an examinee's posterior: the points rounded up to whole vectors
constexpr uint8_t kRight = 1, kWrong = 2;

struct Data {
  std::vector<uint8_t> codes;                 // examinee e's items at e * kItems
  std::vector<uint8_t> masks;                 // batch b's items at b * kItems
  std::vector<double> rows;                   // kKept posteriors of kPlaces
  std::vector<double> lanes;                  // kKept / 8 batches of kPoints x 8
  std::vector<const double*> lane_post;       // batch b: the kept batch b % (kKept / 8)
  std::vector<const uint8_t*> lane_masks;

  Data() {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    codes.resize(static_cast<std::size_t>(kExaminees) * kItems);
    for (auto& c : codes) c = u(rng) < 0.5 ? kRight : kWrong;
    const int nb = kExaminees / 8;
    masks.assign(static_cast<std::size_t>(nb) * kItems, 0);
    for (int e = 0; e < kExaminees; ++e)
      for (int j = 0; j < kItems; ++j)
        if (codes[static_cast<std::size_t>(e) * kItems + j] == kRight)
          masks[static_cast<std::size_t>(e / 8) * kItems + j] |= static_cast<uint8_t>(1u << (e % 8));
    rows.assign(static_cast<std::size_t>(kKept) * kPlaces, 0.0);
    lanes.assign(static_cast<std::size_t>(kKept) * kPoints + 8, 0.0);
    const std::size_t skew = (64 - reinterpret_cast<std::uintptr_t>(lanes.data()) % 64) % 64 / sizeof(double);
    for (int e = 0; e < kKept; ++e)
      for (int k = 0; k < kPoints; ++k) {
        const double x = u(rng) / kPoints;
        rows[static_cast<std::size_t>(e) * kPlaces + k] = x;
        lanes[skew + static_cast<std::size_t>(e / 8) * 8 * kPoints + 8 * k + e % 8] = x;
      }
    for (int b = 0; b < nb; ++b) {
      lane_post.push_back(lanes.data() + skew + static_cast<std::size_t>(b % (kKept / 8)) * 8 * kPoints);
      lane_masks.push_back(masks.data() + static_cast<std::size_t>(b) * kItems);
    }
  }
};

const Data& data() {
  static const Data d;
  return d;
}

common::Simd path_of(const benchmark::State& st) {
  const auto s = static_cast<common::Simd>(st.range(0));
  return common::simd_runs(s) ? s : common::Simd::Plain;
}

// Today's: examinee by examinee.
void BM_CountsByExaminee(benchmark::State& st) {
  const Data& d = data();
  const common::Simd s = path_of(st);
  std::vector<double> qrt(static_cast<std::size_t>(kItems) * kRow), post(kRow);
  for (auto _ : st) {
    for (int e = 0; e < kExaminees; ++e) {
      const double* x = d.rows.data() + static_cast<std::size_t>(e % kKept) * kPlaces;
      for (int t = 0; t < kPlaces; ++t) post[static_cast<std::size_t>(t)] += x[t];
      common::add_to_rows_where(s, qrt.data(), kRow, d.codes.data() + static_cast<std::size_t>(e) * kItems, 0,
                                kItems, kRight, 0, kPlaces, x);
    }
    benchmark::DoNotOptimize(qrt.data());
    benchmark::DoNotOptimize(post.data());
  }
  st.SetItemsProcessed(st.iterations() * kExaminees);
}
BENCHMARK(BM_CountsByExaminee)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// By lanes, runs of range(1) batches a call.
void BM_CountsByLanes(benchmark::State& st) {
  const Data& d = data();
  const common::Simd s = path_of(st);
  const int run = static_cast<int>(st.range(1)), nb = kExaminees / 8;
  std::vector<double> qrt(static_cast<std::size_t>(kItems) * kRow), post(kRow);
  for (auto _ : st) {
    for (int b = 0; b < nb; b += run) {
      const int n = std::min(run, nb - b);
      common::add_lane_counts(s, d.lane_post.data() + b, d.lane_masks.data() + b, n, kItems, kPoints, qrt.data(),
                              kRow, post.data());
    }
    benchmark::DoNotOptimize(qrt.data());
    benchmark::DoNotOptimize(post.data());
  }
  st.SetItemsProcessed(st.iterations() * kExaminees);
}
BENCHMARK(BM_CountsByLanes)
    ->ArgsProduct({{0, 1, 2}, {1, 32, 512}})
    ->Unit(benchmark::kMillisecond);

// ---- the log-likelihood sums of the same examinees -------------------------
// Whether the E-step's sums over the items (log likelihood at every point:
// a base row plus the difference column of every item right) could go the
// way of the counts.  Two ways, 512-bit vectors, one pass over the
// 100,000 examinees:
//  - by lanes: a batch's eight examinees side by side, every point's sum in
//    a register, each item's column broadcast and added under the batch's
//    mask byte (60 x 20 masked adds a batch);
//  - by item tables: the items in fours, and for each four the sums of its
//    sixteen subsets of columns made once (they depend on the items'
//    parameters only); an examinee's sum is the base plus one table row per
//    four (15 rows of 3 vectors), his row then turned into the lanes of his
//    batch (8 x 8 transposes) for the posteriors.
#if defined(__x86_64__) && defined(__GNUC__)

constexpr int kW = 24;  // a column: the points rounded up to whole vectors

struct LogLikData {
  std::vector<double> base, diff;   // base row, item columns (kW apart)
  std::vector<double> tables;       // four g, subset m: row (16 g + m) * kW
  std::vector<std::uint64_t> right; // examinee e's items right, bit j
  LogLikData() {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-2.0, 0.5);
    base.assign(kW, 0.0);
    diff.assign(static_cast<std::size_t>(kItems) * kW, 0.0);
    for (int k = 0; k < kPoints; ++k) base[static_cast<std::size_t>(k)] = -30.0 + u(rng);
    for (int j = 0; j < kItems; ++j)
      for (int k = 0; k < kPoints; ++k) diff[static_cast<std::size_t>(j) * kW + k] = u(rng);
    const int fours = kItems / 4;
    tables.assign(static_cast<std::size_t>(fours) * 16 * kW, 0.0);
    for (int g = 0; g < fours; ++g)
      for (int m = 0; m < 16; ++m)
        for (int k = 0; k < kW; ++k) {
          double s = 0.0;
          for (int q = 0; q < 4; ++q)
            if ((m >> q) & 1) s += diff[static_cast<std::size_t>(4 * g + q) * kW + k];
          tables[(static_cast<std::size_t>(g) * 16 + m) * kW + k] = s;
        }
    const Data& d = data();
    right.assign(kExaminees, 0);
    for (int e = 0; e < kExaminees; ++e)
      for (int j = 0; j < kItems; ++j)
        if (d.codes[static_cast<std::size_t>(e) * kItems + j] == kRight)
          right[static_cast<std::size_t>(e)] |= 1ull << j;
  }
};

const LogLikData& loglik_data() {
  static const LogLikData d;
  return d;
}

__attribute__((target("avx512f"))) void loglik_lanes(const LogLikData& ld, const uint8_t* mask, double* out) {
  __m512d acc[kPoints];
#pragma GCC unroll 20
  for (int k = 0; k < kPoints; ++k) acc[k] = _mm512_set1_pd(ld.base[static_cast<std::size_t>(k)]);
  for (int j = 0; j < kItems; ++j) {
    const auto m = static_cast<__mmask8>(mask[j]);
    const double* c = ld.diff.data() + static_cast<std::size_t>(j) * kW;
#pragma GCC unroll 20
    for (int k = 0; k < kPoints; ++k) acc[k] = _mm512_mask_add_pd(acc[k], m, acc[k], _mm512_set1_pd(c[k]));
  }
#pragma GCC unroll 20
  for (int k = 0; k < kPoints; ++k) _mm512_storeu_pd(out + 8 * k, acc[k]);
}

__attribute__((target("avx512f"))) void loglik_tables(const LogLikData& ld, const std::uint64_t* right, double* out) {
  alignas(64) double rows[8 * kW];
  // The eight examinees' sums side by side (24 registers), so that no sum
  // waits on the one before.
  __m512d a[8][3];
#pragma GCC unroll 8
  for (int u = 0; u < 8; ++u)
#pragma GCC unroll 3
    for (int v = 0; v < 3; ++v) a[u][v] = _mm512_loadu_pd(ld.base.data() + 8 * v);
  for (int g = 0; g < kItems / 4; ++g) {
    const double* tg = ld.tables.data() + static_cast<std::size_t>(g) * 16 * kW;
#pragma GCC unroll 8
    for (int u = 0; u < 8; ++u) {
      const double* t = tg + ((right[u] >> (4 * g)) & 15u) * kW;
#pragma GCC unroll 3
      for (int v = 0; v < 3; ++v) a[u][v] = _mm512_add_pd(a[u][v], _mm512_load_pd(t + 8 * v));
    }
  }
#pragma GCC unroll 8
  for (int u = 0; u < 8; ++u)
#pragma GCC unroll 3
    for (int v = 0; v < 3; ++v) _mm512_store_pd(rows + u * kW + 8 * v, a[u][v]);
  // The rows into the batch's lanes, eight points at a time.
  for (int k0 = 0; k0 < kPoints; k0 += 8) {
    __m512d z[8], lo[4], hi[4];
    for (int u = 0; u < 8; ++u) z[u] = _mm512_load_pd(rows + u * kW + k0);
    for (int p = 0; p < 4; ++p) {
      lo[p] = _mm512_unpacklo_pd(z[2 * p], z[2 * p + 1]);
      hi[p] = _mm512_unpackhi_pd(z[2 * p], z[2 * p + 1]);
    }
    for (int e = 0; e < 2; ++e) {
      const __m512d* t = e == 0 ? lo : hi;
      const __m512d a = _mm512_shuffle_f64x2(t[0], t[1], 0x88), b = _mm512_shuffle_f64x2(t[0], t[1], 0xDD);
      const __m512d c = _mm512_shuffle_f64x2(t[2], t[3], 0x88), d = _mm512_shuffle_f64x2(t[2], t[3], 0xDD);
      const __m512d r0 = _mm512_shuffle_f64x2(a, c, 0x88), r4 = _mm512_shuffle_f64x2(a, c, 0xDD);
      const __m512d r2 = _mm512_shuffle_f64x2(b, d, 0x88), r6 = _mm512_shuffle_f64x2(b, d, 0xDD);
      const int n = std::min(8, kPoints - k0);
      if (e < n) _mm512_storeu_pd(out + 8 * (k0 + e), r0);
      if (e + 2 < n) _mm512_storeu_pd(out + 8 * (k0 + e + 2), r2);
      if (e + 4 < n) _mm512_storeu_pd(out + 8 * (k0 + e + 4), r4);
      if (e + 6 < n) _mm512_storeu_pd(out + 8 * (k0 + e + 6), r6);
    }
  }
}

// range(0): 0 by lanes, 1 by item tables.
void BM_LogLikSums(benchmark::State& st) {
  if (!common::simd_runs(common::Simd::Avx512)) {
    st.SkipWithError("no 512-bit vectors here");
    return;
  }
  const Data& d = data();
  const LogLikData& ld = loglik_data();
  const bool tables = st.range(0) == 1;
  alignas(64) double out[8 * kPoints];
  for (auto _ : st) {
    for (int b = 0; b < kExaminees / 8; ++b) {
      if (tables)
        loglik_tables(ld, ld.right.data() + 8 * b, out);
      else
        loglik_lanes(ld, d.lane_masks[static_cast<std::size_t>(b)], out);
      benchmark::DoNotOptimize(out);
    }
  }
  st.SetItemsProcessed(st.iterations() * kExaminees);
}
BENCHMARK(BM_LogLikSums)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
