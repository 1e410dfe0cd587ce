#include "three/scoring/eap_scoring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "lsat7_reference.h"
#include "responses.h"
#include "textbook.h"

namespace {

using kvq::common::Metric;
using kvq::common::QuadratureRule;
using kvq::p3::EAPSCR;
using kvq::p3::EAPSET;
using kvq::p3::EapOptions;
using kvq::p3::EapPriorSettings;
using kvq::p3::EapScore;
using kvq::p3::EapTables;
using kvq::p3::ItemInGroup;
using kvq::p3::kUnscored;
using kvq::p3::PriorKind;
using test3::Responses;

// Tables for one test and one group on the given prior.
EapTables one_test_tables(const Responses& r, const QuadratureRule& prior, bool three,
                          Metric metric) {
  const int nq = static_cast<int>(prior.points.size());
  const int len = r.count();
  const int code = three ? 1 : 0;
  EapPriorSettings s;
  s.kind = PriorKind::QuadPerGroup;
  s.nq = {&nq, 1};
  s.length = {&len, 1};
  s.given = {&prior, 1};
  return EAPSET(s, r.params(), {&code, 1}, ItemInGroup{}, metric);
}

EapScore score_one(const Responses& r, const EapTables& tab, const EapOptions& opt,
                   std::vector<double>* combined = nullptr) {
  std::vector<double> work(tab.nq[0]);
  std::vector<double> local(tab.nq[0], 0.0);
  std::vector<double>& sums = combined != nullptr ? *combined : local;
  return EAPSCR(r.params(), r.tried, r.right, tab.points(1, 1), tab.weights(1, 1),
                tab.log_p_block(1, 1), tab.log_q_block(1, 1), ItemInGroup{}, 1, 1.0f, opt, work,
                sums, {});
}

// 61 equally spaced points over [-6, 6] with normalised N(0, 1) weights.
QuadratureRule grid61() {
  QuadratureRule q;
  for (int k = 0; k < 61; ++k) {
    const double x = -6.0 + 0.2 * k;
    q.points.push_back(x);
    q.weights.push_back(std::exp(-0.5 * x * x));
  }
  const double s = std::accumulate(q.weights.begin(), q.weights.end(), 0.0);
  for (double& w : q.weights) w /= s;
  return q;
}

const std::vector<textbook::Item> kTen = {
    {0.8, 1.2, 0.0},  {1.3, 0.4, 0.0},  {0.6, -0.3, 0.0}, {1.9, -0.2, 0.0}, {1.1, -1.0, 0.0},
    {0.7, 0.9, 0.0},  {1.5, -1.6, 0.0}, {0.9, 0.1, 0.0},  {1.2, -0.6, 0.0}, {1.0, 2.0, 0.0}};

TEST(Eapscr, AgreesWithDirectQuadratureSums) {
  struct Case {
    const char* pattern;
    bool three;
    Metric metric;
    int nq;
    double mean, sd;
  };
  const Case cases[] = {
      {"1101100110", false, Metric::Logistic, 10, 0.0, 1.0},
      {"0000000000", false, Metric::Logistic, 10, 0.0, 1.0},
      {"1111111111", false, Metric::Normal, 20, 0.0, 1.0},
      {"0101010101", true, Metric::Normal, 40, 0.5, 1.5},
      {"1000000010", true, Metric::Logistic, 15, -0.4, 0.7},
  };
  for (const Case& k : cases) {
    std::vector<textbook::Item> items = kTen;
    if (k.three)
      for (std::size_t i = 0; i < items.size(); ++i) items[i].g = 0.1 + 0.02 * i;
    Responses r(items);
    r.answer(k.pattern);
    const QuadratureRule prior = kvq::common::normal_prior_quadrature(k.nq, k.mean, k.sd);
    const EapTables tab = one_test_tables(r, prior, k.three, k.metric);
    const EapScore got = score_one(r, tab, EapOptions{false, 0, k.metric});
    const double d = k.metric == Metric::Normal ? 1.7000000476837158 : 1.0;
    const textbook::Posterior want = textbook::eap(items, r.u(), d, prior.points, prior.weights);
    SCOPED_TRACE(k.pattern);
    EXPECT_FALSE(got.flag);
    EXPECT_NEAR(got.theta, want.mean, 1e-4);
    EXPECT_NEAR(got.sd, want.sd, 1e-4);
    EXPECT_NEAR(got.marginal / want.marginal, 1.0, 1e-9);
  }
}

// EAP scores of every LSAT7 response pattern under the one- and two-parameter
// fits, on the independent package's own points and prior.
TEST(Eapscr, AgreesWithReferenceScoresOfLsat7) {
  const QuadratureRule prior = grid61();
  int compared = 0;
  for (const lsat7::Score& ref : lsat7::kScores) {
    if (ref.method != lsat7::Method::EAP) continue;
    Responses r(ref.model == 1 ? test3::intercept_form(lsat7::k1pl)
                               : test3::intercept_form(lsat7::k2pl));
    r.answer(ref.pattern);
    const EapScore got =
        score_one(r, one_test_tables(r, prior, false, Metric::Logistic), EapOptions{});
    SCOPED_TRACE(::testing::Message() << ref.model << "PL " << ref.pattern);
    EXPECT_NEAR(got.theta, ref.theta, 1e-4);
    EXPECT_NEAR(got.sd, ref.se, 1e-4);
    ++compared;
  }
  EXPECT_EQ(compared, 64);
}

// Biweight: the second and third passes weight each item by
// (1 - u^2)^2, u = (a theta + c)/4 at the previous pass's mean.
TEST(Eapscr, BiweightRepeatsThePosteriorWithWeightedItems) {
  Responses r(kTen);
  r.answer("1101100110");
  r.c[9] = 6.0;  // an easy item far from the examinee, answered wrong
  r.answer("1101100110");
  const QuadratureRule prior = kvq::common::normal_prior_quadrature(30, 0.0, 1.0);
  const EapTables tab = one_test_tables(r, prior, false, Metric::Logistic);
  const EapScore got = score_one(r, tab, EapOptions{true, 0, Metric::Logistic});

  // Independent: three passes of the weighted log likelihood.
  double theta = 0.0, sd = 0.0, marginal = 0.0;
  for (int pass = 1; pass <= 3; ++pass) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    for (std::size_t k = 0; k < prior.points.size(); ++k) {
      const double x = prior.points[k];
      double ll = 0.0;
      for (std::size_t i = 0; i < r.a.size(); ++i) {
        double w = 1.0;
        if (pass > 1) {
          const double u = (r.a[i] * theta + r.c[i]) / 4.0;
          w = u * u <= 1.0 ? (1.0 - u * u) * (1.0 - u * u) : 0.0;
        }
        const double p = 1.0 / (1.0 + std::exp(-(r.a[i] * x + r.c[i])));
        ll += w * (r.right[i] * std::log(p) + (1.0 - r.right[i]) * std::log(1.0 - p));
      }
      const double l = std::exp(ll) * prior.weights[k];
      s0 += l;
      s1 += l * x;
      s2 += l * x * x;
    }
    theta = s1 / s0;
    sd = std::sqrt(s2 / s0 - theta * theta);
    marginal = s0;
  }
  EXPECT_NEAR(got.theta, theta, 1e-4);
  EXPECT_NEAR(got.sd, sd, 1e-4);
  EXPECT_NEAR(got.marginal / marginal, 1.0, 1e-9);
  // The far item really was down-weighted.
  const EapScore plain = score_one(r, tab, EapOptions{});
  EXPECT_GT(std::fabs(plain.theta - got.theta), 1e-3);
}

TEST(Eapscr, AdaptiveRangeSumsOnlyNearTheProvisionalScore) {
  Responses r(kTen);
  r.answer("1101100110");
  const QuadratureRule prior = kvq::common::normal_prior_quadrature(80, 0.0, 1.0);
  const EapTables tab = one_test_tables(r, prior, false, Metric::Logistic);
  std::vector<double> full_sums(80, 0.0), adq_sums(80, 0.0);
  const EapScore full = score_one(r, tab, EapOptions{}, &full_sums);
  const EapScore adq = score_one(r, tab, EapOptions{false, 1, Metric::Logistic}, &adq_sums);
  // The points left out carry next to nothing of the posterior.
  EXPECT_NEAR(adq.theta, full.theta, 1e-3);
  EXPECT_NEAR(adq.sd, full.sd, 1e-3);
  const auto touched = std::count_if(adq_sums.begin(), adq_sums.end(), [](double v) { return v > 0; });
  EXPECT_GT(touched, 5);
  EXPECT_LT(touched, 80);
  EXPECT_NEAR(std::accumulate(adq_sums.begin(), adq_sums.end(), 0.0), 1.0, 1e-12);
  EXPECT_NEAR(std::accumulate(full_sums.begin(), full_sums.end(), 0.0), 1.0, 1e-12);

  // Items far above the grid put the provisional score where no point has
  // weight: only the first point is summed.
  std::fill(r.a.begin(), r.a.end(), 1.0);
  std::fill(r.c.begin(), r.c.end(), -40.0);
  const EapTables far = one_test_tables(r, prior, false, Metric::Logistic);
  std::vector<double> sums(80, 0.0);
  const EapScore one = score_one(r, far, EapOptions{false, 1, Metric::Logistic}, &sums);
  EXPECT_FLOAT_EQ(one.theta, static_cast<float>(prior.points[0]));
  EXPECT_EQ(one.sd, 0.0f);
  EXPECT_EQ(sums[0], 1.0);
  EXPECT_EQ(std::accumulate(sums.begin() + 1, sums.end(), 0.0), 0.0);
}

// A histogram prior (read or estimated) may hold a lump at an end point cut
// off from the rest by points of next to nothing.  A low scorer on 3PL items
// (whose likelihood hardly falls toward the bottom) keeps much of his
// posterior in the lump, and the adaptive range, shaped by a provisional
// normal posterior, ends at the gap: the range must reach past it, so that
// the score is the one over every point.
TEST(Eapscr, AdaptiveRangeReachesALumpBeyondAGap) {
  std::vector<textbook::Item> items;
  for (int j = 0; j < 20; ++j) items.push_back({1.0, -(-1.5 + 0.15 * j), 0.2});
  Responses r(items);
  r.answer("00111000011100001100");
  const std::vector<double> shape = {0.061, 0.015, 0.0015, 0.00013, 1.6e-05, 1.4e-05, 0.0019, 0.016, 0.044, 0.049,
                                     0.017, 0.024, 0.062,  0.073,   0.025,   0.029,   0.065,  0.12,  0.17,  0.047,
                                     0.016, 0.11,  0.042,  0.002,   0.00011, 1e-12,   1e-12,  1e-12, 1e-12, 1e-12};
  QuadratureRule prior;
  const double total = std::accumulate(shape.begin(), shape.end(), 0.0);
  for (int k = 0; k < 30; ++k) {
    prior.points.push_back(-4.0 + 8.0 * k / 29.0);
    prior.weights.push_back(shape[static_cast<std::size_t>(k)] / total);
  }
  const EapTables tab = one_test_tables(r, prior, true, Metric::Normal);
  std::vector<double> full_sums(30, 0.0), adq_sums(30, 0.0), normal_sums(30, 0.0);
  const EapScore full = score_one(r, tab, EapOptions{false, 0, Metric::Normal}, &full_sums);
  const EapScore adq = score_one(r, tab, EapOptions{false, 1, Metric::Normal, true}, &adq_sums);
  EXPECT_NEAR(adq.theta, full.theta, 1e-4);
  EXPECT_NEAR(adq.sd, full.sd, 1e-4);
  EXPECT_NEAR(adq.marginal / full.marginal, 1.0, 1e-4);
  EXPECT_NEAR(adq_sums[0], full_sums[0], 1e-4);
  EXPECT_GT(full_sums[0], 0.05);  // the lump holds a real share of him
  // The provisional range alone, as under a normal prior, misses the lump.
  const EapScore provisional = score_one(r, tab, EapOptions{false, 1, Metric::Normal}, &normal_sums);
  EXPECT_GT(std::fabs(provisional.theta - full.theta), 0.1);
}

TEST(Eapscr, NothingTriedIsUnscoredAndAddsNothing) {
  Responses r(kTen);
  std::fill(r.tried.begin(), r.tried.end(), 0.0f);
  const QuadratureRule prior = kvq::common::normal_prior_quadrature(10, 0.0, 1.0);
  std::vector<double> sums(10, 0.0);
  const EapScore got = score_one(r, one_test_tables(r, prior, false, Metric::Logistic),
                                 EapOptions{}, &sums);
  EXPECT_EQ(got.theta, kUnscored);
  EXPECT_EQ(got.sd, kUnscored);
  EXPECT_TRUE(got.flag);
  EXPECT_EQ(got.marginal, 0.0);
  EXPECT_EQ(sums, std::vector<double>(10, 0.0));
}

// A prior block of the set-up: points and weights of test t, group g.
struct Block {
  std::vector<double> x, w;
};
Block block(const EapTables& tab, int t, int g) {
  const auto x = tab.points(t, g);
  const auto w = tab.weights(t, g);
  return {{x.begin(), x.end()}, {w.begin(), w.end()}};
}

struct TwoTests {
  std::vector<double> c{0.5, -0.5, 1.0, 0.0, -1.0};
  std::vector<double> a{1.0, 1.2, 0.8, 1.1, 0.9};
  std::vector<double> g{0.2, 0.2, 0.2, 0.2, 0.2};
  std::vector<int> length{2, 3};
  std::vector<int> code{1, 0};
  kvq::p3::ItemParams params() const { return {c, a, g}; }

  // Normal priors from the means and S.D.s per test and group.
  EapPriorSettings normal(int ngroup, const std::vector<int>& nq, const std::vector<double>& pmn,
                          const std::vector<double>& psd) const {
    EapPriorSettings s;
    s.ngroup = ngroup;
    s.nq = nq;
    s.length = length;
    s.pmn = pmn;
    s.psd = psd;
    return s;
  }
};

TEST(Eapset, BuildsThePriorOfEveryTestAndGroup) {
  TwoTests two;
  // Rectangular: nq[1] points over [-3.4, 3.4], weight 1/nq, everywhere.
  {
    const std::vector<int> nq{10, 7};
    EapPriorSettings s;
    s.kind = PriorKind::Rectangular;
    s.ngroup = 2;
    s.nq = nq;
    s.length = two.length;
    const EapTables tab = EAPSET(s, two.params(), two.code, ItemInGroup{}, Metric::Logistic);
    EXPECT_EQ(tab.nq, (std::vector<int>{10, 10}));
    for (int t = 1; t <= 2; ++t)
      for (int g = 1; g <= 2; ++g) {
        const Block b = block(tab, t, g);
        ASSERT_EQ(b.x.size(), 10u);
        EXPECT_DOUBLE_EQ(b.x[0], -3.4);
        EXPECT_NEAR(b.x[1], -2.6444, 1e-4);
        EXPECT_DOUBLE_EQ(b.x[9], 3.4);
        for (double w : b.w) EXPECT_DOUBLE_EQ(w, 0.1);
      }
  }
  // Normal, one group: a standard normal grid moved to PMN and stretched by PSD.
  {
    const std::vector<int> nq{10, 5};
    const std::vector<double> pmn{0.5, 0.0}, psd{2.0, 1.0};
    const EapTables tab = EAPSET(two.normal(1, nq, pmn, psd), two.params(), two.code, ItemInGroup{}, Metric::Logistic);
    const QuadratureRule std10 = kvq::common::normal_prior_quadrature(10, 0.0, 1.0);
    const Block b = block(tab, 1, 1);
    EXPECT_DOUBLE_EQ(b.x.front(), -7.5);
    EXPECT_DOUBLE_EQ(b.x.back(), 8.5);
    EXPECT_EQ(b.w, std10.weights);
    EXPECT_EQ(block(tab, 2, 1).x, (std::vector<double>{-2, -1, 0, 1, 2}));
  }
  // Normal, two groups: the grid stays on [-4, 4], the weights follow each
  // group's PMN and PSD.
  {
    const std::vector<int> nq{10, 10};
    const std::vector<double> pmn{0.0, 1.0, -0.5, 0.3}, psd{1.0, 0.5, 2.0, 1.0};
    const EapTables tab = EAPSET(two.normal(2, nq, pmn, psd), two.params(), two.code, ItemInGroup{}, Metric::Logistic);
    for (int t = 1; t <= 2; ++t)
      for (int g = 1; g <= 2; ++g) {
        const std::size_t tg = (t - 1) * 2 + (g - 1);
        const QuadratureRule want = kvq::common::normal_prior_quadrature(10, pmn[tg], psd[tg]);
        const Block b = block(tab, t, g);
        EXPECT_EQ(b.x, want.points);
        EXPECT_EQ(b.w, want.weights);
        EXPECT_DOUBLE_EQ(b.x.front(), -4.0);
      }
  }
  // One >QUAD per test and group, in the order test 1 group 1, test 1 group 2, ...
  {
    const std::vector<int> nq{2, 3};
    const std::vector<QuadratureRule> given = {{{-1, 1}, {0.5, 0.5}},
                                               {{-2, 2}, {0.3, 0.7}},
                                               {{-1, 0, 1, 9}, {1, 2, 1, 9}},
                                               {{-3, 0, 3}, {1, 1, 1}}};
    EapPriorSettings s;
    s.kind = PriorKind::QuadPerGroup;
    s.ngroup = 2;
    s.nq = nq;
    s.length = two.length;
    s.given = given;
    const EapTables tab = EAPSET(s, two.params(), two.code, ItemInGroup{}, Metric::Logistic);
    EXPECT_EQ(block(tab, 1, 2).x, (std::vector<double>{-2, 2}));
    EXPECT_EQ(block(tab, 1, 2).w, (std::vector<double>{0.3, 0.7}));
    EXPECT_EQ(block(tab, 2, 1).w, (std::vector<double>{1, 2, 1}));  // first nq, not normalised
    EXPECT_EQ(block(tab, 2, 2).x, (std::vector<double>{-3, 0, 3}));
  }
}

TEST(Eapset, TablesHoldLogProbabilitiesOfPresentedItemsOnly) {
  TwoTests two;
  const std::vector<int> nq{10, 10};
  const std::vector<double> pmn{0.0, 0.0, 0.0, 0.0}, psd{1.0, 1.0, 1.0, 1.0};
  // Item 4 (second item of test 2) only for group 1.
  const std::vector<std::uint8_t> iig{1, 1, 1, 1, 1, 1, 1, 0, 1, 1};
  const EapTables tab = EAPSET(two.normal(2, nq, pmn, psd), two.params(), two.code, ItemInGroup{iig, 2}, Metric::Normal);
  EXPECT_EQ(tab.table_start, (std::vector<std::size_t>{0, 2 * 10 * 2}));
  const auto x = tab.points(2, 1);
  for (int g = 1; g <= 2; ++g) {
    const auto lp = tab.log_p_block(2, g);
    const auto lq = tab.log_q_block(2, g);
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 10; ++k) {
        const std::size_t at = j * 10 + k;
        if (g == 2 && j == 1) {
          EXPECT_EQ(lp[at], 0.0);
          EXPECT_EQ(lq[at], 0.0);
          continue;
        }
        // Test 2 is not under the three-parameter model: no asymptote.
        const double p = 1.0 / (1.0 + std::exp(-1.7000000476837158 *
                                               (two.a[2 + j] * x[k] + two.c[2 + j])));
        EXPECT_NEAR(lp[at], std::log(p), 1e-12);
        EXPECT_NEAR(lq[at], std::log(1.0 - p), 1e-12);
      }
  }
  // Test 1 is: at the lowest point ln P stays near ln 0.2.
  const auto lp1 = tab.log_p_block(1, 1);
  const double z = 1.7000000476837158 * (two.a[0] * -4.0 + two.c[0]);
  EXPECT_NEAR(lp1[0], std::log(0.2 + 0.8 / (1.0 + std::exp(-z))), 1e-12);
  EXPECT_LT(lp1[0], std::log(0.21));
}

}  // namespace

namespace {

// A tried total of a fraction of an item (half-credit tries) with a chance
// level pushes the provisional proportion to 1 or beyond, where it has no
// logit; the adaptive range must still give a finite score on the grid.
TEST(Eapscr, AdaptiveRangeWithAnUndefinedProvisionalScoreStaysFinite) {
  Responses r({{1.0, 0.0, 0.2}, {1.0, 0.5, 0.2}});
  r.tried = {0.3f, 0.0f};
  r.right = {0.0f, 0.0f};
  const QuadratureRule prior = kvq::common::normal_prior_quadrature(40, 0.0, 1.0);
  const EapTables tab = one_test_tables(r, prior, true, Metric::Logistic);
  const EapScore got = score_one(r, tab, EapOptions{false, 1, Metric::Logistic});
  const EapScore full = score_one(r, tab, EapOptions{});
  ASSERT_TRUE(std::isfinite(full.theta));
  EXPECT_NEAR(got.theta, full.theta, 1e-2);
  EXPECT_NEAR(got.sd, full.sd, 1e-2);
}

}  // namespace
