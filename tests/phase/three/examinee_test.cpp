#include "three/scoring/examinee.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

#include "textbook.h"
#include "three/scoring/eap_scoring.h"

namespace {

using kvq::common::Metric;
using kvq::p3::ExamineeData;
using kvq::p3::HALFSC;
using kvq::p3::HARDEZ;
using kvq::p3::ItemParams;
using kvq::p3::kUnscored;
using kvq::p3::Method;
using kvq::p3::OMITSC3;
using kvq::p3::OmitRule;
using kvq::p3::ScoringSetup;
using kvq::p3::ScoringSums;
using kvq::p3::SCRSUB;
using kvq::p3::TestScore;

TEST(Hardez, HardestAndEasiestPerTestTiesToTheLaterItem) {
  // Thresholds -c/a: test 1: 1.0, -0.5, 1.0, -0.5; test 2: 0.2; test 3: 2, -1, 0.
  const std::vector<double> a{1.0, 2.0, 0.5, 1.0, 1.0, 1.0, 1.0, 1.0};
  const std::vector<double> c{-1.0, 1.0, -0.5, 0.5, -0.2, -2.0, 1.0, 0.0};
  const std::vector<double> g(8, 0.0);
  const std::vector<int> length{4, 1, 3};
  const auto he = HARDEZ(length, ItemParams{c, a, g});
  EXPECT_EQ(he.hardest, (std::vector<int>{3, 5, 6}));
  EXPECT_EQ(he.easiest, (std::vector<int>{4, 5, 7}));
  EXPECT_EQ(he.hardest_threshold, (std::vector<float>{1.0f, 0.2f, 2.0f}));
  EXPECT_EQ(he.easiest_threshold, (std::vector<float>{-0.5f, 0.2f, -1.0f}));
}

TEST(Halfsc, PerfectAndZeroScoresGetHalfRightTries) {
  // Master tests: 1 (main, its variant follows), 2 (variant), 3 (main).
  const std::vector<int> variant{1, 0, 0};
  const std::vector<int> hardest{1, 4}, easiest{2, 5};
  struct Case {
    float tried1, right1, tried3, right3;
    std::vector<float> tried, right;  // per scored item afterwards
  };
  const Case cases[] = {
      // perfect on test 1, zero on test 3
      {2, 2, 3, 0, {2, 1, 1, 1, 2}, {1.5, 0, 0, 0, 0.5}},
      // in between on both: nothing
      {2, 1, 3, 1, {1, 1, 1, 1, 1}, {1, 0, 0, 0, 0}},
      // nothing tried on test 1: nothing added; perfect on test 3
      {0, 0, 3, 3, {1, 1, 1, 2, 1}, {1, 0, 0, 0.5, 0}},
  };
  for (const Case& k : cases) {
    std::vector<float> tried(5, 1.0f), right{1, 0, 0, 0, 0};
    const std::vector<float> tt{k.tried1, 9.0f, k.tried3}, tr{k.right1, 9.0f, k.right3};
    HALFSC(tried, right, tt, tr, hardest, easiest, variant);
    EXPECT_EQ(tried, k.tried);
    EXPECT_EQ(right, k.right);
  }
}

TEST(Omitsc3, OmittedResponsesGetTheirRightValue) {
  const std::vector<double> g{0.2, 0.25, 0.0};
  struct Case {
    OmitRule rule;
    std::vector<float> right;
  };
  const Case cases[] = {{{true, true, 4}, {0.2f, 1.0f, 0.0f}},
                        {{false, true, 4}, {0.25f, 1.0f, 0.25f}},
                        {{false, true, 0}, {0.0f, 1.0f, 0.0f}},
                        {{false, false, 4}, {0.0f, 1.0f, 0.0f}}};
  for (const Case& k : cases) {
    std::vector<float> right{-1.0f, 1.0f, -2.0f};
    OMITSC3(right, g, k.rule);
    EXPECT_EQ(right, k.right);
  }
}

// A master file of three tests: A (4 items, main, its variant follows), A'
// (2 items, variant), B (3 items, main, the second not calibrated).  Scored
// items: A's four, then B's first and third.  Two groups.
struct ScoringRun {
  std::vector<int> items_per_test{4, 2, 3};
  std::vector<int> variant{1, 0, 0};
  std::vector<std::uint8_t> calibrated{1, 1, 1, 1, 0, 0, 1, 0, 1};
  std::vector<int> per_main{4, 2};
  std::vector<int> indicator{1, 1};
  std::vector<int> three{0, 0};
  std::vector<double> c{1.0, 0.0, -0.5, -1.5, 0.3, -0.4};
  std::vector<double> a{1.0, 1.2, 0.8, 1.5, 1.1, 0.9};
  std::vector<double> g{0, 0, 0, 0, 0, 0};
  std::vector<double> pmn{0.0, 0.0, 0.0, 0.0}, psd{1.0, 1.0, 1.0, 1.0};
  kvq::p3::HardestEasiest he;
  ScoringSetup s;

  explicit ScoringRun(Method method) {
    he = HARDEZ(per_main, {c, a, g});
    s.ngroup = 2;
    s.items_per_test = items_per_test;
    s.variant_flag = variant;
    s.calibrated = calibrated;
    s.any_uncalibrated = true;
    s.items_per_main_test = per_main;
    s.calibrated_indicator = indicator;
    s.three_param = three;
    s.hardest = he.hardest;
    s.easiest = he.easiest;
    s.prior_mean = pmn;
    s.prior_sd = psd;
    s.items = {c, a, g};
    s.method = method;
    s.iteration_limit = 30;
  }
  std::vector<textbook::Item> items(int first, int n) const {
    std::vector<textbook::Item> v;
    for (int i = first; i < first + n; ++i) v.push_back({a[i], c[i], g[i]});
    return v;
  }
};

struct Person {
  std::vector<int> group{1, 1, 2};
  std::vector<float> tried, right;
  ExamineeData data(float w = 2.0f) { return {group, w, tried, right}; }
};

TEST(Scrsub, MlScoresWithHalfRightTriesOmitsAndUnscoredTests) {
  ScoringRun run(Method::ML);
  // Perfect on A; on B the scored items are one right and one omitted, the
  // uncalibrated item right.
  Person p{{1, 1, 2}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 1, 1, 1, -1}};
  kvq::p3::ScoringScratch scratch(run.s);
  ScoringSums sums(2, 2);
  std::vector<TestScore> out(2);
  auto ex = p.data();
  SCRSUB(run.s, ex, scratch, sums, nullptr, out);

  // Counts over the calibrated items, before half-right tries and omit scoring.
  EXPECT_EQ(out[0].tried, 4.0f);
  EXPECT_EQ(out[0].right, 4.0f);
  EXPECT_EQ(out[0].percent, 100.0f);
  EXPECT_EQ(out[1].tried, 2.0f);
  EXPECT_EQ(out[1].right, 1.0f);
  EXPECT_EQ(out[1].group, 2);

  // Test A was scored with half a right answer on its hardest item (item 4,
  // threshold 1.0): the same likelihood as an extra copy of it answered 0.5.
  ASSERT_EQ(run.he.hardest[0], 4);
  std::vector<textbook::Item> a = run.items(0, 4);
  a.push_back(a[3]);
  const auto want_a = textbook::newton(a, {1, 1, 1, 1, 0.5}, 1.0, false, 0, 1);
  EXPECT_NEAR(out[0].theta, want_a.theta, 1e-4);
  EXPECT_NEAR(out[0].se, want_a.se, 1e-4);
  EXPECT_EQ(out[0].score_mark, ' ');
  // Test B: the omitted response is scored wrong.
  const auto want_b = textbook::newton(run.items(4, 2), {1, 0}, 1.0, false, 0, 1);
  EXPECT_NEAR(out[1].theta, want_b.theta, 1e-4);

  // Sums with the case weight 1 (the run keeps no case weights).
  EXPECT_NEAR(sums.score[0], out[0].theta, 1e-6);
  EXPECT_NEAR(sums.error[1], 1.0 / (out[1].se * out[1].se), 1e-4);
  EXPECT_EQ(sums.weight, (std::vector<double>{1, 1, 1}));
  EXPECT_NEAR(sums.cross[1], out[0].theta * out[1].theta, 1e-6);
  EXPECT_NEAR(sums.group_score[0], out[0].theta, 1e-6);  // test 1, group 1
  EXPECT_NEAR(sums.group_score[2 + 1], out[1].theta, 1e-6);  // test 2, group 2
  EXPECT_EQ(sums.group_weight, (std::vector<double>{1, 0, 0, 0, 0, 1}));
}

TEST(Scrsub, NothingTriedLeavesTheTestUnscoredMarkedAndOutOfTheSums) {
  for (Method method : {Method::ML, Method::MAP}) {
    ScoringRun run(method);
    run.indicator[1] = 0;
    run.s.fit = true;
    Person p{{1, 1, 1}, {1, 1, 1, 1, 1, 1, 0, 1, 0}, {1, 0, 1, 0, 0, 0, 0, 1, 0}};
    kvq::p3::ScoringScratch scratch(run.s);
    ScoringSums sums(2, 2);
    std::vector<TestScore> out(2);
    auto ex = p.data();
    SCRSUB(run.s, ex, scratch, sums, nullptr, out);
    EXPECT_EQ(out[1].theta, kUnscored);
    EXPECT_EQ(out[1].se, kUnscored);
    EXPECT_EQ(out[1].score_mark, '*');
    EXPECT_EQ(out[1].test_mark, '*');
    EXPECT_EQ(out[1].fit, 0.0f);
    EXPECT_EQ(out[0].test_mark, ' ');
    EXPECT_NE(out[0].se, kUnscored);
    EXPECT_EQ(sums.score[1], 0.0);
    EXPECT_EQ(sums.weight, (std::vector<double>{1, 0, 0}));
  }
}

TEST(Scrsub, EapScoresAndMarginalSumsWithCaseWeights) {
  ScoringRun run(Method::EAP);
  run.s.scoring_weights = true;
  const std::vector<int> nq{12, 9};
  kvq::p3::EapPriorSettings ps;
  ps.ngroup = 2;
  ps.nq = nq;
  ps.length = run.per_main;
  ps.pmn = run.pmn;
  ps.psd = run.psd;
  const kvq::p3::EapTables tab = kvq::p3::EAPSET(ps, run.s.items, run.three,
                                                 kvq::p3::ItemInGroup{}, Metric::Logistic);
  run.s.eap = &tab;
  kvq::p3::MarginalSums marginal(tab);
  Person p{{1, 1, 2}, {1, 1, 1, 1, 0, 0, 1, 1, 1}, {1, 0, 1, 0, 0, 0, 0, 0, 1}};
  kvq::p3::ScoringScratch scratch(run.s);
  ScoringSums sums(2, 2);
  std::vector<TestScore> out(2);
  auto ex = p.data(2.0f);
  SCRSUB(run.s, ex, scratch, sums, &marginal, out);

  const auto want_a = textbook::eap(run.items(0, 4), {1, 0, 1, 0}, 1.0,
                                    {tab.points(1, 1).begin(), tab.points(1, 1).end()},
                                    {tab.weights(1, 1).begin(), tab.weights(1, 1).end()});
  EXPECT_NEAR(out[0].theta, want_a.mean, 1e-4);
  EXPECT_NEAR(out[0].se, want_a.sd, 1e-4);
  EXPECT_NEAR(out[0].marginal / want_a.marginal, 1.0, 1e-9);
  const auto want_b = textbook::eap(run.items(4, 2), {0, 1}, 1.0,
                                    {tab.points(2, 2).begin(), tab.points(2, 2).end()},
                                    {tab.weights(2, 2).begin(), tab.weights(2, 2).end()});
  EXPECT_NEAR(out[1].theta, want_b.mean, 1e-4);

  // The case weight 2 is spread over the posterior of each test, in the
  // combined sums and in the block of the examinee's group.
  auto total = [](auto first, auto last) { return std::accumulate(first, last, 0.0); };
  const auto& m = marginal;
  EXPECT_NEAR(total(m.combined.begin(), m.combined.begin() + 12), 2.0, 1e-12);
  EXPECT_NEAR(total(m.combined.begin() + 12, m.combined.end()), 2.0, 1e-12);
  EXPECT_NEAR(total(m.by_group.begin(), m.by_group.begin() + 12), 2.0, 1e-12);  // test 1 group 1
  EXPECT_EQ(total(m.by_group.begin() + 12, m.by_group.begin() + 24), 0.0);
  EXPECT_NEAR(total(m.by_group.begin() + 24 + 9, m.by_group.end()), 2.0, 1e-12);  // test 2 group 2
  EXPECT_NEAR(sums.score[0], 2.0 * out[0].theta, 1e-6);
  EXPECT_NEAR(sums.error[0], 2.0 * out[0].se * out[0].se, 1e-6);
}

TEST(Scrsub, RefusesAGroupOutsideTheRun) {
  ScoringRun run(Method::MAP);
  Person p{{1, 1, 3}, std::vector<float>(9, 1.0f), std::vector<float>(9, 0.0f)};
  kvq::p3::ScoringScratch scratch(run.s);
  ScoringSums sums(2, 2);
  std::vector<TestScore> out(2);
  auto ex = p.data();
  EXPECT_THROW(SCRSUB(run.s, ex, scratch, sums, nullptr, out), std::invalid_argument);
}

}  // namespace
