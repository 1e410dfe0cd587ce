// The item derivatives side by side in vector lanes: on every path this
// processor runs, each lane gives the bytes of the one-item loop.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "two/gradient_lanes.h"

namespace kvq::p2 {
namespace {

bool same_bytes(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(GradientLanes, EachLaneIsTheOneItemLoop) {
  constexpr int kItems = 11, kPoints = 21;
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0.01, 0.99);
  std::vector<double> P(kItems * kPoints), V(P.size()), R(P.size()), L(kPoints), X(kPoints);
  for (std::size_t i = 0; i < P.size(); ++i) {
    P[i] = u(rng);
    V[i] = u(rng) * 3.0;
    R[i] = 1.0 / P[i];
  }
  for (int k = 0; k < kPoints; ++k) {
    L[static_cast<std::size_t>(k)] = u(rng) / kPoints;
    X[static_cast<std::size_t>(k)] = -4.0 + 0.4 * k;
  }
  const std::vector<float> t{1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 1, 1}, r{1, 0, 0.25f, 1, 1, 0, 0, 1, 0, 1, 1};
  const LaneTables tab{P.data(), V.data(), R.data(), kItems};
  const double xd0 = 0.75;
  int paths = 0;
  for (common::Simd s : {common::Simd::Avx2, common::Simd::Avx512}) {
    if (!common::simd_runs(s)) continue;
    ++paths;
    const int w = gradient_lanes(s);
    ASSERT_GT(w, 0);
    for (bool three : {false, true})
      for (int j0 : {0, kItems - w})
        for (auto [lo, hi] : {std::pair{0, kPoints}, std::pair{4, 13}, std::pair{7, 7}}) {
          double gi[8], ga[8], gc[8];
          gradient_lanes(s, tab, j0, t.data() + j0, r.data() + j0, L.data(), X.data(), xd0, lo, hi, three, gi, ga,
                         gc);
          for (int l = 0; l < w; ++l) {
            const int j = j0 + l;
            const double tt = t[static_cast<std::size_t>(j)], rr = r[static_cast<std::size_t>(j)];
            double wi = 0.0, wa = 0.0, wc = 0.0;
            for (int k = lo; k < hi; ++k) {
              const std::size_t at = static_cast<std::size_t>(k * kItems + j);
              const double Lk = L[static_cast<std::size_t>(k)];
              double e = rr * Lk - P[at] * (tt * Lk);
              if (three) {
                wc += e * R[at];
                e = e * V[at];
              }
              wi += e * xd0;
              wa += e * X[static_cast<std::size_t>(k)];
            }
            EXPECT_TRUE(same_bytes(gi[l], wi)) << "path " << static_cast<int>(s) << " item " << j;
            EXPECT_TRUE(same_bytes(ga[l], wa)) << "path " << static_cast<int>(s) << " item " << j;
            if (three) {
              EXPECT_TRUE(same_bytes(gc[l], wc)) << "path " << static_cast<int>(s) << " item " << j;
            }
          }
        }
  }
  EXPECT_EQ(gradient_lanes(common::Simd::Plain), 0);
  if (paths == 0) GTEST_SKIP() << "no vector path on this processor";
}

}  // namespace
}  // namespace kvq::p2
