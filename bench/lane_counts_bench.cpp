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

#include "common/lane_counts.h"
#include "common/point_sums.h"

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

}  // namespace
