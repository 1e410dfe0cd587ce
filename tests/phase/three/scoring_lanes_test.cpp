// Several examinees scored side by side by ML and MAP give every figure that
// each gets scored alone, bit for bit, over random items and responses with
// omits, items not tried, perfect and zero scores, the three-parameter
// model, the biweight and tight prior bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "three/scoring/examinee.h"
#include "three/scoring/ml_scoring.h"

namespace kvq::p3 {
namespace {

bool same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ScoringLanes, SideBySideEqualsOneAtATime) {
  // Twelve items in two tests: slopes 0.4 .. 2.2, locations -2.5 .. 2.5,
  // asymptotes up to 0.3.
  std::mt19937 rng(77);
  auto draw = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  std::uniform_int_distribution<int> answer(0, 9);
  const std::vector<int> per_test{7, 5}, variant{0, 0}, per_main{7, 5}, indicator{1, 1};
  const std::vector<std::uint8_t> calibrated(12, 1);
  std::vector<double> c(12), a(12), g(12);
  for (int i = 0; i < 12; ++i) {
    a[i] = draw(0.4, 2.2);
    c[i] = -a[i] * draw(-2.5, 2.5);
    g[i] = draw(0.0, 0.3);
  }
  const HardestEasiest he = HARDEZ(per_main, {c, a, g});
  const std::vector<double> pmn{0.0, 0.4}, psd{1.0, 0.5};  // test 2: bounds -1.6 .. 2.4
  struct Case {
    Method method;
    bool three, biweight;
  };
  for (const Case& k : {Case{Method::ML, false, false}, Case{Method::ML, true, false},
                        Case{Method::MAP, true, false}, Case{Method::MAP, false, true},
                        Case{Method::ML, false, true}}) {
    SCOPED_TRACE(static_cast<int>(k.method) * 100 + k.three * 10 + k.biweight);
    const std::vector<int> three(2, k.three ? 1 : 0);
    const ScoringSetup s{.items_per_test = per_test, .variant_flag = variant,
                         .calibrated = calibrated, .items_per_main_test = per_main,
                         .calibrated_indicator = indicator, .three_param = three,
                         .hardest = he.hardest, .easiest = he.easiest, .prior_mean = pmn,
                         .prior_sd = psd, .items = {c, a, g}, .item_in_group = {},
                         .omit = {.as_asymptote = true},
                         .metric = common::Metric::Normal, .method = k.method,
                         .biweight = k.biweight, .fit = true, .domain_weights = {}};

    // 203 examinees: random answers (0 .. 5 wrong, 6 .. 7 right, 8 omitted,
    // 9 not tried), and every fourth all right or all wrong.
    const int n = 203;
    std::vector<std::vector<float>> tried(n, std::vector<float>(12)), right = tried;
    for (int e = 0; e < n; ++e)
      for (int i = 0; i < 12; ++i) {
        const int r = e % 4 == 0 ? (e % 8 == 0 ? 7 : 0) : answer(rng);
        tried[e][i] = r == 9 ? 0.0f : 1.0f;
        right[e][i] = r == 8 ? -1.0f : (r >= 6 && r < 8) ? 1.0f : 0.0f;
      }
    const std::vector<int> group{1, 1};

    // Alone.
    std::vector<std::vector<TestScore>> alone(n, std::vector<TestScore>(2));
    {
      ScoringScratch scratch(s);
      ScoringSums sums(2, 1);
      for (int e = 0; e < n; ++e) {
        std::vector<float> t = tried[e], r = right[e];
        ExamineeData ex{group, 1.0f, t, r};
        SCRSUB(s, ex, scratch, sums, nullptr, alone[e]);
      }
    }
    // Side by side, kNewtonLanes at a time (the last group shorter).
    std::vector<std::vector<TestScore>> lanes(n, std::vector<TestScore>(2));
    std::vector<ScoringScratch> scratch(kNewtonLanes, ScoringScratch(s));
    std::vector<std::vector<float>> t = tried, r = right;
    for (int e0 = 0; e0 < n; e0 += static_cast<int>(kNewtonLanes)) {
      const int m = std::min<int>(kNewtonLanes, n - e0);
      std::vector<ExamineeData> ex;
      std::vector<std::span<TestScore>> out;
      for (int l = 0; l < m; ++l) {
        ex.push_back(ExamineeData{group, 1.0f, t[e0 + l], r[e0 + l]});
        out.emplace_back(lanes[e0 + l]);
      }
      SCRSUB_lanes(s, ex, std::span(scratch).first(m), out);
    }
    int held = 0, unscored = 0;
    for (int e = 0; e < n; ++e)
      for (int k2 = 0; k2 < 2; ++k2) {
        const TestScore& x = alone[e][k2];
        const TestScore& y = lanes[e][k2];
        SCOPED_TRACE(e * 10 + k2);
        EXPECT_TRUE(same(x.theta, y.theta)) << x.theta << " " << y.theta;
        EXPECT_TRUE(same(x.se, y.se)) << x.se << " " << y.se;
        EXPECT_TRUE(same(x.fit, y.fit));
        EXPECT_EQ(x.score_mark, y.score_mark);
        EXPECT_EQ(x.tried_listed, y.tried_listed);
        EXPECT_EQ(x.right_listed, y.right_listed);
        if (x.se == kUnscored) ++(x.theta == kUnscored ? unscored : held);
      }
    // The cases the table means to reach are reached.
    if (k.method == Method::ML && !k.biweight) {
      EXPECT_GT(held, 0);
    }
  }
}

}  // namespace
}  // namespace kvq::p3
