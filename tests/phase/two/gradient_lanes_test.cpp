// The item derivatives side by side in vector lanes: on every path this
// processor runs, each lane gives the bytes of the one-item loop.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "two/engine/gradient_lanes.h"

namespace kvq::p2 {
namespace {

bool same_bytes(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

constexpr int kPoints = 21;

// Tables of n items at kPoints points, the items side by side, and an
// examinee's posterior.
struct Tables {
  Tables(unsigned seed, int n) : n(n), P(static_cast<std::size_t>(n) * kPoints), V(P.size()), R(P.size()), L(kPoints), X(kPoints) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.01, 0.99);
    for (std::size_t i = 0; i < P.size(); ++i) {
      P[i] = u(rng);
      V[i] = u(rng) * 3.0;
      R[i] = 1.0 / P[i];
    }
    for (int k = 0; k < kPoints; ++k) {
      L[static_cast<std::size_t>(k)] = u(rng) / kPoints;
      X[static_cast<std::size_t>(k)] = -4.0 + 0.4 * k;
    }
  }
  LaneTables lanes() const { return LaneTables{P.data(), V.data(), R.data(), static_cast<std::size_t>(n)}; }
  // The one-item loop of item j over [lo, hi).
  void one_item(int j, double tt, double rr, double xd0, int lo, int hi, bool three, double& gi, double& ga,
                double& gc) const {
    gi = ga = gc = 0.0;
    for (int k = lo; k < hi; ++k) {
      const std::size_t at = static_cast<std::size_t>(k * n + j);
      const double Lk = L[static_cast<std::size_t>(k)];
      double e = rr * Lk - P[at] * (tt * Lk);
      if (three) {
        gc += e * R[at];
        e = e * V[at];
      }
      gi += e * xd0;
      ga += e * X[static_cast<std::size_t>(k)];
    }
  }
  int n;
  std::vector<double> P, V, R, L, X;
};

// Item blocks of two examinees with tried t and right r (the second with
// the responses reversed), on every path this processor runs, against the
// one-item loop written out item by item: the same bytes.
void expect_one_item_sums(const Tables& tb, const std::vector<float>& t0, const std::vector<float>& r0) {
  const int kItems = tb.n, kLd = (kItems + 7) / 8 * 8;
  std::vector<double> omc(static_cast<std::size_t>(kLd), 1.0);
  for (int j = 0; j < kItems; ++j) omc[static_cast<std::size_t>(j)] = 0.7 + 0.02 * (j % 11);
  std::vector<float> t(t0), r(r0);
  t.resize(static_cast<std::size_t>(kLd), 0.0f);
  r.resize(static_cast<std::size_t>(kLd), 0.0f);
  // xd0 = 1: the items tried once and right or wrong take the kernels' way
  // without the products by 1 and 0.
  struct Case {
    bool three;
    int K, lo, hi;
    double w, scale, xd0;
  };
  const Case cases[] = {{true, 3, 0, kPoints, 1.0, 1.7, 0.75}, {true, 3, 0, kPoints, 1.0, 1.7, 1.0},
                        {true, 2, 4, 13, 2.5, 1.0, 1.0},       {false, 2, 0, kPoints, 0.75, 1.7, 0.75},
                        {false, 2, 3, 9, 1.0, 1.7, 1.0},       {false, 1, 7, 7, 1.0, 1.0, 1.0},
                        {true, 3, 20, 21, 1.0, 1.0, 0.75},     {true, 3, 2, 19, 1.5, 1.7, 1.0}};
  for (const Case& c : cases) {
    BlockItems it;
    it.tab = tb.lanes();
    it.n = kItems;
    it.three = c.three;
    it.K = c.K;
    it.omc = omc.data();
    it.scale = c.scale;
    it.X = tb.X.data();
    it.xd0 = c.xd0;
    const auto ld = static_cast<std::size_t>(kLd);
    std::vector<double> wantG(3 * ld, 0.0), wantB(6 * ld, 0.0), wantD(3 * ld, 0.0);
    for (int pass = 0; pass < 2; ++pass)
      for (int j = 0; j < kItems; ++j) {
        const auto ju = static_cast<std::size_t>(j);
        const double tt = t[ju], rr = pass == 0 ? r[ju] : tt - r[ju];
        double d[3] = {0.0, 0.0, 0.0};
        if (tt > 0.0) {
          double wi = 0.0, wa = 0.0, wc = 0.0;
          tb.one_item(j, tt, rr, it.xd0, c.lo, c.hi, c.three, wi, wa, wc);
          d[0] = wi * c.scale;
          d[1] = wa * c.scale;
          if (c.three) d[2] = wc / omc[ju];
          for (int a = 0; a < c.K; ++a) {
            wantG[static_cast<std::size_t>(a) * ld + ju] += c.w * d[a];
            for (int b = 0; b <= a; ++b)
              wantB[static_cast<std::size_t>(a * (a + 1) / 2 + b) * ld + ju] += c.w * d[a] * d[b];
          }
        }
        for (int a = 0; a < 3; ++a) wantD[static_cast<std::size_t>(a) * ld + ju] = d[a];
      }
    for (common::Simd s : {common::Simd::Plain, common::Simd::Avx2, common::Simd::Avx512}) {
      if (!common::simd_runs(s)) continue;
      std::vector<double> G(3 * ld, 0.0), B(6 * ld, 0.0), D(3 * ld, -1.0);
      std::vector<float> r2(r);
      for (int j = 0; j < kItems; ++j)
        r2[static_cast<std::size_t>(j)] = t[static_cast<std::size_t>(j)] - r[static_cast<std::size_t>(j)];
      item_blocks(s, it, BlockExaminee{t.data(), r.data(), tb.L.data(), c.lo, c.hi, c.w},
                  BlockSums{G.data(), B.data(), nullptr, ld});
      item_blocks(s, it, BlockExaminee{t.data(), r2.data(), tb.L.data(), c.lo, c.hi, c.w},
                  BlockSums{G.data(), B.data(), D.data(), ld});
      for (std::size_t x = 0; x < G.size(); ++x) {
        EXPECT_TRUE(same_bytes(G[x], wantG[x])) << "path " << static_cast<int>(s) << " K " << c.K << " G " << x;
        if (static_cast<int>(x % ld) < kItems) {
          EXPECT_TRUE(same_bytes(D[x], wantD[x])) << "path " << static_cast<int>(s) << " K " << c.K << " D " << x;
        }
      }
      for (std::size_t x = 0; x < B.size(); ++x)
        EXPECT_TRUE(same_bytes(B[x], wantB[x])) << "path " << static_cast<int>(s) << " K " << c.K << " B " << x;
    }
  }
}

TEST(GradientLanes, ItemBlocksAreTheOneItemSums) {
  expect_one_item_sums(Tables(9, 11), {1, 1, 0.5f, 0, 1, 1, 1, 1, 0, 1, 1}, {1, 0, 0.25f, 0, 1, 0, 0, 1, 0, 1, 1});
}

// A longer test: runs of whole vectors of items tried once go through the
// points together, broken by a vector with an item tried otherwise, one
// with no item tried and one with an item left out; the last vector part
// full.
TEST(GradientLanes, ItemBlocksOfRunsOfVectorsAreTheOneItemSums) {
  constexpr int n = 75;
  std::vector<float> t(n, 1.0f), r(n, 0.0f);
  std::mt19937 rng(4);
  for (int j = 0; j < n; ++j) r[static_cast<std::size_t>(j)] = static_cast<float>(rng() % 2);
  t[19] = 0.5f;
  r[19] = 0.5f;  // a fraction in the third vector of eight (the fifth of four)
  for (int j = 40; j < 48; ++j) t[static_cast<std::size_t>(j)] = r[static_cast<std::size_t>(j)] = 0.0f;
  t[57] = r[57] = 0.0f;
  expect_one_item_sums(Tables(11, n), t, r);
}

}  // namespace
}  // namespace kvq::p2
