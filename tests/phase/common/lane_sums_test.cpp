// The lane kernels: eight examinees side by side give, lane by lane, the
// numbers of a plain loop over one examinee, on every path this processor
// runs, byte for byte; our logarithm is within one unit in the last place
// of the library's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "common/kernels/lane_sums.h"
#include "support/simd_paths.h"

namespace kvq::common {
namespace {

bool same_bytes(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(LaneSums, MasksHoldOneBitPerLaneWhereTheItemIsRightAndKept) {
  const int nitems = 45;  // two blocks of sixteen and a tail
  std::mt19937 rng(3u);
  std::vector<std::vector<uint8_t>> rows(kLanes, std::vector<uint8_t>(nitems));
  for (auto& r : rows)
    for (auto& c : r) c = static_cast<uint8_t>(rng() % 4);
  std::vector<uint8_t> keep(nitems);
  for (int j = 0; j < nitems; ++j) keep[static_cast<std::size_t>(j)] = j % 7 == 3 ? 0 : 3;
  const uint8_t* codes[kLanes];
  for (int u = 0; u < kLanes; ++u) codes[u] = rows[static_cast<std::size_t>(u)].data();
  for (Simd s : simd_paths())
    for (int lanes : {8, 5, 1})
      for (int j0 : {0, 2}) {
        std::vector<uint8_t> mask(nitems + 1, 0xAA);
        lane_masks(s, codes, lanes, j0, nitems, 1, keep.data(), mask.data());
        EXPECT_EQ(mask[static_cast<std::size_t>(nitems - j0)], 0xAA) << "written past the range";
        for (int j = j0; j < nitems; ++j)
          for (int u = 0; u < kLanes; ++u) {
            const bool want = u < lanes && keep[static_cast<std::size_t>(j)] != 0 && codes[u][j] == 1;
            EXPECT_EQ(((mask[static_cast<std::size_t>(j - j0)] >> u) & 1) != 0, want)
                << "path " << static_cast<int>(s) << ", " << lanes << " lanes, item " << j << ", lane " << u;
          }
      }
}

// Columns of log probabilities of every size, one with a point without a
// number; lane u of the masks has item i right at random.
struct Tables {
  int nq, n;
  std::vector<double> base, diff;
  std::vector<int> items;
  std::vector<uint8_t> mask;
};

Tables tables(int nq, int n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Tables t{nq, n, {}, {}, {}, {}};
  const std::size_t stride = static_cast<std::size_t>(nq) + 3;
  t.base.resize(static_cast<std::size_t>(nq));
  for (double& x : t.base) x = -40.0 * (u(rng) + 1.0);
  t.diff.resize(stride * static_cast<std::size_t>(n));
  for (double& x : t.diff) x = u(rng) * std::pow(10.0, static_cast<int>(u(rng) * 4.0));
  if (n > 2) t.diff[2 * stride + static_cast<std::size_t>(nq / 2)] = std::numeric_limits<double>::quiet_NaN();
  // Every other item of a range of 2n, from item 5 on.
  for (int i = 0; i < n; ++i) t.items.push_back(5 + 2 * i);
  t.mask.assign(static_cast<std::size_t>(2 * n + 5), 0);
  for (int i = 0; i < n; ++i) t.mask[static_cast<std::size_t>(2 * i + 2)] = static_cast<uint8_t>(rng());
  return t;
}

TEST(LaneSums, LogLikelihoodsAreEachLanesSumInItemOrderOnEveryPath) {
  for (int nq : {1, 7, 20, 41, 75})
    for (int n : {0, 1, 3, 60}) {
      const Tables t = tables(nq, n, 17u + static_cast<unsigned>(nq * n));
      const std::size_t stride = static_cast<std::size_t>(nq) + 3;
      for (Simd s : simd_paths()) {
        std::vector<double> acc(static_cast<std::size_t>(kLanes * nq), 99.0);
        lane_loglik(s, t.base.data(), t.diff.data(), stride, t.items.data(), n, t.mask.data(), 3, nq, acc.data());
        for (int u = 0; u < kLanes; ++u)
          for (int k = 0; k < nq; ++k) {
            double want = t.base[static_cast<std::size_t>(k)];
            for (int i = 0; i < n; ++i)
              if ((t.mask[static_cast<std::size_t>(t.items[static_cast<std::size_t>(i)] - 3)] >> u) & 1)
                want += t.diff[stride * static_cast<std::size_t>(i) + static_cast<std::size_t>(k)];
            ASSERT_TRUE(same_bytes(acc[static_cast<std::size_t>(kLanes * k + u)], want))
                << "path " << static_cast<int>(s) << ", " << nq << " points, " << n << " items, lane " << u
                << ", point " << k;
          }
      }
    }
}

// One examinee's posterior the plain way: the largest value over his
// points, the relative likelihood, times the prior, normalised by its sum.
struct One {
  std::vector<double> post;
  double m = 0.0, sum = 0.0;
};

One one_lane(const std::vector<double>& acc, int u, int nq, const std::vector<double>& prior, int lo, int hi) {
  One o;
  o.post.assign(static_cast<std::size_t>(nq), 0.0);
  std::vector<double> x(static_cast<std::size_t>(nq));
  o.m = -1.0e69;
  for (int k = lo; k < hi; ++k) {
    x[static_cast<std::size_t>(k)] = acc[static_cast<std::size_t>(kLanes * k + u)];
    if (x[static_cast<std::size_t>(k)] > o.m) o.m = x[static_cast<std::size_t>(k)];
  }
  for (int k = lo; k < hi; ++k) x[static_cast<std::size_t>(k)] -= o.m;
  if (lo < hi) exp_above(Simd::Plain, x.data(), lo, hi, -170.0);
  for (int k = lo; k < hi; ++k) {
    x[static_cast<std::size_t>(k)] = prior[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(k)];
    o.sum += x[static_cast<std::size_t>(k)];
  }
  if (!(o.sum > 0.0)) return o;
  const double f = 1.0 / o.sum;
  for (int k = lo; k < hi; ++k) o.post[static_cast<std::size_t>(k)] = x[static_cast<std::size_t>(k)] * f;
  return o;
}

TEST(LaneSums, PosteriorsAreEachLanesOwnOverItsPointsOnEveryPath) {
  // Ranges of points from one to more than two blocks of 24 (up to eight
  // held in registers on the 512-bit path).
  for (const int nq : {1, 2, 3, 5, 7, 8, 9, 20, 23, 51}) {
    std::mt19937_64 rng(5u + static_cast<unsigned>(nq));
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> acc(static_cast<std::size_t>(kLanes * nq)), prior(static_cast<std::size_t>(nq));
    for (double& a : prior) a = 0.05 * (u(rng) + 1.2);
    for (int k = 0; k < nq; ++k)
      for (int l = 0; l < kLanes; ++l) acc[static_cast<std::size_t>(kLanes * k + l)] = -30.0 + 10.0 * u(rng);
    auto at = [&](int k, int l) -> double& { return acc[static_cast<std::size_t>(kLanes * k + l)]; };
    // Lane 1 values at and about the cut below its largest, lane 2 a wide
    // spread (points below the cut and below the exponential's floor; on
    // short ranges a point without a number), lane 3 a point without a
    // number, lane 4 nothing but -inf, lane 5 -inf at one point, lane 6 and
    // 7 dead (no points).
    const double near_cut[] = {-170.0, std::nextafter(-170.0, 0.0), std::nextafter(-170.0, -HUGE_VAL), -169.5};
    for (int k = 0; k < nq; ++k) at(k, 1) = k == 4 ? 0.0 : near_cut[k % 4];
    for (int k = 0; k < nq; ++k) at(k, 2) = -20.0 * k;
    if (nq > 9) at(9, 3) = std::numeric_limits<double>::quiet_NaN();
    if (nq > 1 && nq <= 9) at(1, 2) = std::numeric_limits<double>::quiet_NaN();
    for (int k = 0; k < nq; ++k) at(k, 4) = -HUGE_VAL;
    if (nq > 6) at(6, 5) = -HUGE_VAL;
    // The lanes' own ranges, then every lane over every point.
    for (const bool every : {false, true}) {
      int lo[kLanes] = {0, 4, 0, 5, 2, 3, 0, 7}, hi[kLanes] = {nq, 11, nq, 14, 9, 20, 0, 7};
      for (int l = 0; l < kLanes; ++l) {
        lo[l] = every ? 0 : std::min(lo[l], nq);
        hi[l] = every ? nq : std::min(hi[l], nq);
      }
      for (Simd s : simd_paths()) {
        std::vector<double> x = acc;
        double m[kLanes], sum[kLanes];
        lane_posteriors(s, x.data(), nq, prior.data(), lo, hi, m, sum);
        for (int l = 0; l < kLanes; ++l) {
          const One want = one_lane(acc, l, nq, prior, lo[l], hi[l]);
          const std::string where = "points " + std::to_string(nq) + (every ? ", every lane" : "") + ", path " +
                                    std::to_string(static_cast<int>(s)) + ", lane " + std::to_string(l);
          EXPECT_TRUE(same_bytes(m[l], want.m)) << where;
          EXPECT_TRUE(same_bytes(sum[l], want.sum)) << where;
          for (int k = 0; k < nq; ++k)
            EXPECT_TRUE(same_bytes(x[static_cast<std::size_t>(kLanes * k + l)], want.post[static_cast<std::size_t>(k)]))
                << where << ", point " << k;
        }
      }
    }
  }
}

// The distance of a from b in units of the last place of b.
double ulps(double a, double b) {
  const double unit = std::nextafter(std::fabs(b), HUGE_VAL) - std::fabs(b);
  return std::fabs(a - b) / unit;
}

TEST(LaneSums, LogarithmIsWithinAUnitOfTheLibrarysAndTheSameOnEveryPath) {
  std::vector<double> x;
  std::mt19937_64 rng(9u);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int e = -1020; e <= 1020; e += 7)
    for (int i = 0; i < 8; ++i) x.push_back(std::ldexp(1.0 + u(rng), e));
  for (int i = 0; i < 20000; ++i) x.push_back(0.5 + 1.5 * u(rng));      // near 1, both forms
  for (int i = 1; i < 200; ++i) x.push_back(1.0 + i * 0x1p-30);         // just above 1
  for (int i = 1; i < 200; ++i) x.push_back(1.0 - i * 0x1p-31);         // just below 1
  for (double v : {1.0, 2.0, 0.5, M_E, 1e-300, 1e300, 0x1p-1022, std::numeric_limits<double>::max()}) x.push_back(v);
  std::vector<double> plain(x.size());
  log_of(Simd::Plain, x.data(), static_cast<int>(x.size()), plain.data());
  double worst = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double want = std::log(x[i]);
    if (want == 0.0) {
      EXPECT_EQ(plain[i], 0.0) << x[i];
      continue;
    }
    worst = std::max(worst, ulps(plain[i], want));
    EXPECT_TRUE(same_bytes(log_of(x[i]), plain[i])) << x[i];
  }
  EXPECT_LE(worst, 1.0);
  for (Simd s : simd_paths()) {
    std::vector<double> got(x.size());
    log_of(s, x.data(), static_cast<int>(x.size()) - 3, got.data());  // and a ragged end
    for (std::size_t i = 0; i + 3 < x.size(); ++i)
      ASSERT_TRUE(same_bytes(got[i], plain[i])) << "path " << static_cast<int>(s) << ", " << x[i];
  }
}

TEST(LaneSums, LogarithmAtTheEnds) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double sub = std::numeric_limits<double>::denorm_min();
  EXPECT_EQ(log_of(0.0), -HUGE_VAL);
  EXPECT_EQ(log_of(-0.0), -HUGE_VAL);
  EXPECT_EQ(log_of(HUGE_VAL), HUGE_VAL);
  EXPECT_TRUE(std::isnan(log_of(-1.0)));
  EXPECT_TRUE(std::isnan(log_of(-HUGE_VAL)));
  EXPECT_TRUE(std::isnan(log_of(nan)));
  EXPECT_LE(ulps(log_of(sub), std::log(sub)), 1.0);
  EXPECT_LE(ulps(log_of(3.0 * sub), std::log(3.0 * sub)), 1.0);
  EXPECT_LE(ulps(log_of(0x1.8p-1030), std::log(0x1.8p-1030)), 1.0);
}

}  // namespace
}  // namespace kvq::common
