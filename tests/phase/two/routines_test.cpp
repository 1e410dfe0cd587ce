// The routines of the cycles one by one: the cases their rules name, and the
// guarded cases (no NaN or infinity from degenerate input).
#include <gtest/gtest.h>

#include <algorithm>

#include <random>
#include <set>

#include "calib_fixture.h"
#include "common/text/stop.h"
#include "two/engine/cross_products.h"
#include "two/engine/engine.h"

namespace kvq::p2 {
namespace {

using namespace testing;

TEST(Qmomnt, EqualWeightsWithSpacingCorrection) {
  std::vector<double> x, w, wn(10, -1.0);
  for (int k = 0; k < 10; ++k) {
    x.push_back(-2.25 + 0.5 * k);
    w.push_back(3.0);  // not normalised
  }
  double m = 9.0, s = 9.0;
  EXPECT_TRUE(QMOMNT(m, s, w, x, wn, false));
  EXPECT_NEAR(m, 0.0, 1e-15);
  EXPECT_NEAR(s, std::sqrt(2.0625 - 0.25 / 12.0), 1e-15);
  EXPECT_NEAR(s, 1.428869, 1e-6);
  for (double v : wn) EXPECT_DOUBLE_EQ(v, 0.1);
  std::vector<double> untouched(10, -1.0);
  EXPECT_TRUE(QMOMNT(m, s, w, x, untouched, true));
  for (double v : untouched) EXPECT_EQ(v, -1.0);
}

TEST(Qmomnt, DegenerateDistributionsStayFinite) {
  struct Case {
    std::vector<double> w;
    double mean;
  } cases[] = {
      {{0.0, 0.0, 0.0}, 0.0},  // no weight at all
      {{0.0, 1.0, 0.0}, 0.0},  // one point: variance below the correction
      {{5.0}, 0.0},            // a single point
  };
  for (const auto& c : cases) {
    std::vector<double> x = c.w.size() == 1 ? std::vector<double>{0.0} : std::vector<double>{-1.0, 0.0, 1.0};
    std::vector<double> wn(c.w.size());
    double m = 0.0, s = 0.0;
    EXPECT_FALSE(QMOMNT(m, s, c.w, x, wn, false));
    EXPECT_EQ(m, c.mean);
    EXPECT_TRUE(std::isfinite(s));
    EXPECT_GT(s, 0.0);
  }
}

TEST(Accstp, FactorRules) {
  struct Case {
    int cycle;
    double x, p, q, f0, tol;
    double y, f;  // accelerated value and factor after the call
  } cases[] = {
      {1, 2.0, 1.0, 0.5, 0.0, 0.01, 2.0, 0.0},           // f0 = 0: no change
      {3, 1.05, 1.0, 0.9, 0.0, 0.01, 1.05, -1.0},        // S = 0.01, T = 0.0025
      {3, 1.001, 1.0, 0.9999, -0.5, 0.01, 0.0, 0.0},     // |p - q| <= tol: f = 0
      {3, 1.0499, 1.0, 0.9, -1.0, 1e-6, 0.0, -1.5},      // at most -1.5 in one renewal
      {3, 1.03327, 1.0, 0.9, -2.0, 1e-6, 0.0, -2.5},     // never below -2.5
      {4, 1.05, 1.0, 0.9, 0.0, 0.01, 1.05, 0.0},         // no renewal outside multiples of 3
  };
  for (const auto& c : cases) {
    AccelState s{c.p, c.q, c.f0};
    double x = c.x, largest = 0.0;
    ACCSTP(c.cycle, x, s, largest, c.tol, 1.0);
    const double y = (1.0 - c.f0) * c.x + c.f0 * c.p;
    EXPECT_DOUBLE_EQ(x, y);
    if (c.f0 == 0.0) {
      EXPECT_EQ(x, c.y);
    }
    EXPECT_NEAR(s.f, c.f, 1e-12) << c.cycle << " " << c.f0;
    EXPECT_DOUBLE_EQ(largest, std::fabs(y - c.p));
    EXPECT_EQ(s.q, c.p);
    EXPECT_EQ(s.p, x);
  }
}

TEST(Rescal, KeepsEveryResponseFunction) {
  std::vector<double> a{1.2, 0.8}, ase{0.1, 0.2}, v{0.5, -0.3, 1.0, 0.2}, vse{0.05, 0.05, 0.1, 0.1};
  // Identity.
  auto a0 = a, v0 = v, ase0 = ase, vse0 = vse;
  RESCAL(1.0, 0.0, a, ase, v, vse, 0, 1, 2, kSeveralGroups);
  EXPECT_EQ(a, a0);
  EXPECT_EQ(v, v0);
  EXPECT_EQ(ase, ase0);
  EXPECT_EQ(vse, vse0);
  // New scale x' = (x - mu)/sigma: a' x' + v' = a x + v at every x.
  const double mu = 0.3, sigma = 1.4;
  RESCAL(1.0 / sigma, -mu / sigma, a, ase, v, vse, 0, 1, 2, kSeveralGroups);
  for (double x : {-2.0, 0.0, 1.5}) {
    EXPECT_NEAR(a[0] * (x - mu) / sigma + v[0], a0[0] * x + v0[0], 1e-12);
    EXPECT_NEAR(a[1] * (x - mu) / sigma + v[3], a0[1] * x + v0[3], 1e-12);
  }
  EXPECT_NEAR(ase[0], 0.1 * sigma, 1e-15);
  EXPECT_NEAR(vse[0], std::sqrt(0.05 * 0.05 + (mu * 0.1) * (mu * 0.1)), 1e-15);
  // DRIFT: only the constant term moves.
  std::vector<double> b{1.0}, bse{0.0}, w{0.5, 0.7}, wse{0.0, 0.0};
  RESCAL(1.0 / sigma, -mu / sigma, b, bse, w, wse, 0, 0, 2, kDrift);
  EXPECT_NEAR(w[0], 0.5 + 1.0 * mu, 1e-15);
  EXPECT_EQ(w[1], 0.7);
}

TEST(Regr, StepLimits) {
  const double cut = static_cast<double>(0.0333f);
  struct Case {
    int jparm, ipd;
    double a, c;
    std::vector<double> D, want;
  } cases[] = {
      {1, 1, 1.0, 0.0, {1.5}, {1.0}},                   // one intercept: its sign
      {1, 1, 1.0, 0.0, {-0.3}, {-0.3}},
      {1, 2, 1.0, 0.0, {1.5, -0.2}, {1.5, -0.2}},       // within 2 in all
      {1, 2, 1.0, 0.0, {3.0, 0.0}, {1.0, 0.0}},         // a zero change stays 0
      {2, 1, 1.0, 0.0, {0.2, -3.0}, {0.2 / 6.0, -0.5}}, // the slope halves
      {2, 1, 1.0, 0.0, {0.1, 0.2}, {0.1, 0.2}},
      {3, 1, 1.0, 0.1, {0.1, 0.1, 0.2}, {0.1 * cut / 0.2, 0.1 * cut / 0.2, cut}},  // c moves 0.0333
      // A slope already below 0 (the acceleration can put it there): the
      // step is never lengthened.
      {2, 1, -0.006, 0.0, {0.1, -0.001}, {0.1, -0.001}},
      {2, 1, -0.006, 0.0, {0.1, -0.02}, {0.1 * 0.15, -0.003}},
  };
  for (const auto& c : cases) {
    std::vector<double> D = c.D;
    limit_item_step(c.jparm, c.ipd, c.a, c.c, 0.5, D.data());
    for (std::size_t q = 0; q < D.size(); ++q) EXPECT_NEAR(D[q], c.want[q], 1e-12) << c.jparm << " " << q;
  }
}

TEST(Nwtstp, StepFactors) {
  struct Case {
    bool own_asym;
    double a, c, da, dc, h, s;
  } cases[] = {
      {true, 1.0, 0.45, 0.0, 0.2, 1.0, 0.25},    // to 0.5 exactly
      {true, 1.0, 0.45, 0.0, -0.6, 1.0, 0.25},   // 0.7499925, then the 0.15 limit
      {true, 1.0, 0.1, 0.0, -0.12, 1.0, 0.833325},
      {false, 1.0, 0.0, -2.0, 0.0, 10.0, 0.99999 * 0.5},  // the slope keeps 0.00001 of itself
      {false, 1.0, 0.0, 0.5, 0.0, 0.2, 0.4},      // the slope bound
      {false, -0.006, 0.0, -0.001, 0.0, 1.0, 1.0},  // a slope below 0: never lengthened
      {false, -0.006, 0.0, -0.02, 0.0, 1.0, 0.99999 * 0.3},
  };
  for (const auto& c : cases) EXPECT_NEAR(newton_step_factor(c.own_asym, true, c.a, c.c, c.da, c.dc, 0.0, c.h), c.s, 1e-12);
  EXPECT_NEAR(1.0 + newton_step_factor(false, true, 1.0, 0.0, -2.0, 0.0, 0.0, 10.0) * -2.0, 0.00001, 1e-15);
  // An intercept moves by at most twice the slope's limit h (the item's
  // largest intercept change `dslot`), the slope (common under 1PL) or not.
  EXPECT_NEAR(newton_step_factor(false, true, 1.0, 0.0, 0.1, 0.0, -3.0, 1.0), 2.0 / 3.0, 1e-12);
  EXPECT_NEAR(newton_step_factor(false, false, 1.0, 0.0, 0.0, 0.0, 2.0, 0.5), 0.5, 1e-12);
  EXPECT_NEAR(newton_step_factor(false, true, 1.0, 0.0, 0.5, 0.0, 0.6, 0.2), 0.4, 1e-12);
}

TEST(Rasch, Conventions) {
  CalibProblem pb;
  pb.nqpt = 2;
  pb.nmain = pb.nitt = 3;
  pb.resize();
  // Equal slopes: all become exactly 1, only the intercepts move.
  pb.slope = {1.3, 1.3, 1.3};
  pb.slope_se = {0.1, 0.1, 0.1};
  pb.slots = {0.5, -0.2, 1.1};
  pb.slots_se = {0.05, 0.06, 0.07};
  const auto rs = rasch_conventions(pb);
  ASSERT_TRUE(rs);
  EXPECT_NEAR(rs->gm, 1.3, 1e-15);
  for (double a : pb.slope) EXPECT_EQ(a, 1.0);
  EXPECT_EQ(pb.slots_se, (std::vector<double>{0.05, 0.06, 0.07}));
  EXPECT_EQ(pb.slope_se, (std::vector<double>{0.1, 0.1, 0.1}));
  double mean_b = 0.0;
  for (int j = 0; j < 3; ++j) mean_b += threshold(pb, j) / 3.0;
  EXPECT_NEAR(mean_b, 0.0, 1e-12);
  // Different slopes: geometric mean 1, mean threshold 0, thresholds GM (b - MB).
  pb.slope = {0.5, 1.0, 2.0};
  pb.slots = {0.5, -0.2, 1.1};
  const std::vector<double> b{-1.0, 0.2, -0.55};
  const auto r2 = rasch_conventions(pb);
  ASSERT_TRUE(r2);
  EXPECT_NEAR(pb.slope[0] * pb.slope[1] * pb.slope[2], 1.0, 1e-12);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(threshold(pb, j), r2->gm * (b[static_cast<std::size_t>(j)] - r2->mb), 1e-12);
  // A slope of 0: nothing changes.
  pb.slope[1] = 0.0;
  const auto before = pb.slots;
  EXPECT_FALSE(rasch_conventions(pb));
  EXPECT_EQ(pb.slots, before);
}

TEST(Pivrow, SetsOneRow) {
  std::vector<double> a{1, 2, 3, 4, 5, 6};  // 3 x 3 packed
  PIVROW(a, 1.0, 2);
  EXPECT_EQ(a, (std::vector<double>{1, 0, 1, 4, 5, 6}));
}

TEST(Omitsc, ScoringOfOmits) {
  const std::vector<uint8_t> marks{1, 1, 0};
  const std::vector<double> asym{0.25, 0.1, 0.3};
  struct Case {
    OmitScoring how;
    float first;
  } cases[] = {{OmitScoring::Wrong, 0.0f}, {OmitScoring::Reciprocal, 0.2f}, {OmitScoring::Asymptote, 0.25f}};
  for (const auto& c : cases) {
    std::vector<float> r{-1.0f, 1.0f, -1.0f};
    OMITSC(3, r, marks, asym, c.how, 5);
    EXPECT_EQ(r[0], c.first);
    EXPECT_EQ(r[1], 1.0f);
    EXPECT_EQ(r[2], -1.0f);  // a blank mark keeps the -1
  }
}

// A small problem with two groups, for the routines that need an engine.
struct Small {
  Small(int nparm, int ngroup) {
    const std::vector<TrueItem> items{{1.0, -0.5, 0.2}, {1.5, 0.0, 0.2}, {0.8, 0.7, 0.2}};
    std::vector<GroupSpec> groups;
    for (int g = 0; g < ngroup; ++g) groups.push_back({0.2 * g, 1.0, 300});
    CalibData data;
    generate(data, items, groups, Metric::Logistic, 5u);
    pb = make_problem(std::move(data), ngroup, nparm, 15, -4.0, 4.0, 0.2);
  }
  CalibProblem pb;
  CalibOptions opt;
  Recorder rep;
  Cycles obs;
};

TEST(EngineSetUp, NumbersRightOfCompleteExamineesAndItemsTriedByAll) {
  // Nine main items (item 5 not calibrated) and two variant items; each
  // examinee departs from right-or-wrong in one way.
  struct Person {
    int item;        // where he departs (-1: nowhere)
    float t, r;      // his tried and right there
    int main, variant;  // number right, or -1 (not complete)
  };
  const std::vector<Person> people = {
      {-1, 1, 1, 5, 1},  {2, 0, 0, -1, 1},     // item 3 not tried
      {4, 0, 0, 5, 1},                         // the uncalibrated item not tried: still complete
      {10, 0.5f, 0.5f, 5, -1},                 // a fraction on a variant item
      {7, 1, -1, -1, 1},                       // an omit (tried once)
  };
  CalibData data;
  data.nitems = 11;
  for (const Person& p : people) {
    std::vector<float> t(11, 1.0f), r(11, 0.0f);
    for (int j : {0, 3, 5, 6, 8, 9}) r[static_cast<std::size_t>(j)] = 1.0f;
    if (p.item >= 0) {
      t[static_cast<std::size_t>(p.item)] = p.t;
      r[static_cast<std::size_t>(p.item)] = p.r;
    }
    data.add(1, 1.0f, t, r);
  }
  CalibProblem pb = make_problem(std::move(data), 1, 2, 9, -4.0, 4.0);
  pb.nmain = 9;
  pb.calibrated[4] = 0;
  CalibOptions opt;
  Recorder rep;
  Cycles obs;
  for (int threads : {1, 2}) {
    opt.threads = threads;
    const Engine en(opt, pb, obs, rep);
    for (std::size_t e = 0; e < people.size(); ++e) {
      EXPECT_EQ(en.score_main[e], people[e].main) << e;
      EXPECT_EQ(en.score_var[e], people[e].variant) << e;
    }
    // Not tried by everyone: item 3, the uncalibrated item and the fraction.
    EXPECT_EQ(en.all_tried, (std::vector<uint8_t>{1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0}));
  }
}

TEST(Updpri, FloatingPriors) {
  Small s(3, 2);
  s.pb.model = kDif;
  s.opt.gprior = s.opt.sprior = s.opt.tprior = true;
  Engine en(s.opt, s.pb, s.obs, s.rep);
  for (double& a : s.pb.alpha) a = 6.0;
  for (double& b : s.pb.beta) b = 16.0;
  s.pb.asym = {0.1, 0.1, 0.1};
  s.pb.slope = {0.5, -1.0, 2.0};
  s.pb.slots = {1.0, -1.0, 0.5, 0.5, 0.0, 0.0};
  s.pb.taken = {1, 1, 1, 1, 1, 0};  // item 3 taken by group 1 only
  UPDPRI(en);
  EXPECT_DOUBLE_EQ(s.pb.alpha[2], 3.0);
  EXPECT_DOUBLE_EQ(s.pb.beta[2], 19.0);
  EXPECT_NEAR(s.pb.smean[0], 0.0, 1e-15);
  // Thresholds -v/a: item 1: -2, 2; item 2: 0.5, 0.5; item 3 (one group): 0.
  EXPECT_NEAR(s.pb.tmean[0], (-2.0 + 2.0 + 0.5 + 0.5 + 0.0) / 5.0, 1e-15);
  s.pb.asym = {0.25, 0.25, 0.25};
  s.pb.alpha = {6.0, 6.0, 6.0};
  s.pb.beta = {16.0, 16.0, 16.0};
  UPDPRI(en);
  EXPECT_DOUBLE_EQ(s.pb.alpha[0], 6.0);
  EXPECT_DOUBLE_EQ(s.pb.beta[0], 16.0);
  // No calibrated item: nothing moves, and a warning says so.
  s.pb.calibrated.assign(3, 0);
  s.pb.alpha = {7.0, 7.0, 7.0};
  UPDPRI(en);
  EXPECT_EQ(s.pb.alpha[0], 7.0);
  EXPECT_EQ(s.obs.count(CycleRecord::Kind::Warning), 1);
}

TEST(Regr, StartingValuesAndGroupMap) {
  Small s(3, 4);
  s.pb.model = kDif;
  s.opt.ite = 0;  // no iteration: the clamped start is written back
  Engine en(s.opt, s.pb, s.obs, s.rep);
  s.pb.asym = {0.7, -0.1, 0.2};
  s.pb.taken.assign(12, 1);
  s.pb.taken[0] = s.pb.taken[2] = 0;  // item 1 taken by groups 2 and 4
  REGR(en, kDif, 0, 2);
  REGR(en, kDif, 1, 4);
  EXPECT_EQ(s.pb.asym[0], 0.5);
  EXPECT_EQ(s.pb.asym[1], static_cast<double>(0.0001f));
  ASSERT_EQ(s.pb.records.size(), 2u);
  EXPECT_EQ(s.pb.records[0].group_map, (std::vector<int>{1, 1, 3, 2}));
  EXPECT_EQ(s.pb.records[0].ipd, 2);
  EXPECT_EQ(s.pb.records[0].cov.size(), 21u);  // (4 + 2)(4 + 3)/2
}

TEST(Regr, OneGroupTwoParametersRecord) {
  Small s(2, 1);
  Engine en(s.opt, s.pb, s.obs, s.rep);
  LOGPQ(s.opt, s.pb);
  ESTEP(en, false);
  REGR(en, kOneGroup, 0, 1);
  ASSERT_EQ(s.pb.records.size(), 1u);
  const ItemRecord& r = s.pb.records[0];
  EXPECT_EQ(r.cov.size(), 6u);  // (1 + 2)(1 + 3)/2, of which 3 hold the inverse
  EXPECT_GT(r.cov[0], 0.0);
  EXPECT_GT(r.cov[2], 0.0);
  EXPECT_EQ(r.cov[3], 0.0);
  EXPECT_NEAR(std::sqrt(r.cov[2]), s.pb.slope_se[0], 1e-15);
  EXPECT_EQ(r.ipd, 1);
  EXPECT_EQ(r.ipa, 2);
  EXPECT_EQ(r.ipg, 3);
}

// An item whose expected proportion right falls along the points: its best
// slope is below 0, so its best within the bounds lies on the slope's
// floor 0, with the intercept that fits its proportion right alone
// (closed form: the model's P(d) = R / N).  Cutting the whole item's step
// each time the slope would pass 0 halved the slope and left the intercept
// where the shrinking shares of its change took it.
TEST(Regr, SlopeFloorIsReachedWithTheInterceptsBest) {
  for (const Metric m : {Metric::Logistic, Metric::Normal}) {
    Small s(2, 1);
    s.opt.metric = m;
    s.opt.ite = 40;
    s.opt.crit = 1e-6;
    Engine en(s.opt, s.pb, s.obs, s.rep);
    LOGPQ(s.opt, s.pb);
    ESTEP(en, false);
    double N = 0.0, R = 0.0;
    for (int k = 0; k < s.pb.nqpt; ++k) {
      const double x = s.pb.X[static_cast<std::size_t>(k)], n = 50.0 + 10.0 * (k % 3);
      const double r = n * std::clamp(0.75 - 0.08 * x, 0.05, 0.95);
      s.pb.qtry[s.pb.pig(k, 0, 0)] = n;
      s.pb.qrt[s.pb.pig(k, 0, 0)] = r;
      N += n;
      R += r;
    }
    s.pb.slope[0] = 1.0;
    s.pb.slots[0] = 0.0;
    REGR(en, kOneGroup, 0, 1);
    EXPECT_GT(s.pb.slope[0], 0.0);
    EXPECT_LT(s.pb.slope[0], 1e-5);
    EXPECT_NEAR(s.pb.slots[0], std::log(R / (N - R)) / metric_factor(m), 1e-4);
  }
}

TEST(Logpq, TablesFollowTheModel) {
  Small s(2, 2);
  s.pb.asym = {0.3, 0.3, 0.3};  // no effect with two parameters
  s.pb.taken[1] = 0;            // item 1 not taken by group 2
  LOGPQ(s.opt, s.pb);
  const double p = 1.0 / (1.0 + std::exp(-(1.0 * s.pb.X[3] + 0.0)));
  EXPECT_NEAR(s.pb.lnp[s.pb.pig(3, 0, 0)], std::log(p), 1e-15);
  EXPECT_NEAR(s.pb.lnq[s.pb.pig(3, 0, 0)], std::log(1.0 - p), 1e-15);
  EXPECT_EQ(s.pb.lnp[s.pb.pig(3, 0, 1)], 0.0);
  EXPECT_EQ(s.pb.lnq[s.pb.pig(3, 0, 1)], 0.0);
}

TEST(Estep, ExamineeWithNothingTriedChangesNothing) {
  Small s(2, 1);
  CalibProblem with = s.pb;
  std::vector<float> zero(3, 0.0f);
  with.data.add(1, 1.0f, zero, zero);
  Engine e1(s.opt, s.pb, s.obs, s.rep), e2(s.opt, with, s.obs, s.rep);
  LOGPQ(s.opt, s.pb);
  LOGPQ(s.opt, with);
  EXPECT_EQ(ESTEP(e1, false), ESTEP(e2, false));
  EXPECT_EQ(s.pb.P, with.P);
  EXPECT_EQ(s.pb.qtry, with.qtry);
  EXPECT_EQ(s.pb.qrt, with.qrt);
}

TEST(Estep, ItemsAGroupDidNotTakeStayOutOfItsCounts) {
  Small s(2, 2);
  s.pb.taken[1] = 0;  // item 1 not taken by group 2 (its data say tried)
  Engine en(s.opt, s.pb, s.obs, s.rep);
  LOGPQ(s.opt, s.pb);
  ESTEP(en, false);
  for (int k = 0; k < s.pb.nqpt; ++k) EXPECT_EQ(s.pb.qtry[s.pb.pig(k, 0, 1)], 0.0);
  double t = 0.0;
  for (int k = 0; k < s.pb.nqpt; ++k) t += s.pb.qtry[s.pb.pig(k, 0, 0)];
  EXPECT_NEAR(t, 300.0, 1e-9);  // every examinee of group 1 tried it
}

TEST(Estep, ExternalPosteriorWithZeroSpreadStaysFinite) {
  Small s(2, 1);
  s.opt.external_posterior = true;
  s.pb.data.post_mean.assign(300, 0.4f);
  s.pb.data.post_sd.assign(300, 0.0f);
  Engine en(s.opt, s.pb, s.obs, s.rep);
  LOGPQ(s.opt, s.pb);
  ESTEP(en, false);
  for (double v : s.pb.P) EXPECT_TRUE(std::isfinite(v));
  for (double v : s.pb.qtry) EXPECT_TRUE(std::isfinite(v));
}

// A record's S.D. so large that its square passes the range of a 4-byte
// real places the examinee nowhere: his distribution is the prior weights
// alone (the closed form of the normal's limit), not the point nearest his
// mean.  Every examinee alike: the group's posterior is the prior.
TEST(Estep, ExternalPosteriorOfNoSpreadLimitTakesThePriorWeights) {
  Small s(2, 1);
  s.opt.external_posterior = true;
  s.pb.data.post_mean.assign(300, 0.4f);
  s.pb.data.post_sd.assign(300, 1.0e30f);
  Engine en(s.opt, s.pb, s.obs, s.rep);
  LOGPQ(s.opt, s.pb);
  ESTEP(en, false);
  double sum = 0.0;
  for (int k = 0; k < s.pb.nqpt; ++k) sum += s.pb.A[static_cast<std::size_t>(k)];
  for (int k = 0; k < s.pb.nqpt; ++k) {
    const auto ku = static_cast<std::size_t>(k);
    EXPECT_NEAR(s.pb.P[ku], s.pb.A[ku] / sum, 1e-12) << "point " << k + 1;
  }
}

TEST(Estep, SmallFractionalTriedTotalStaysFinite) {
  Small s(3, 1);
  s.pb.asym = {0.3, 0.3, 0.3};
  const std::vector<float> t{0.1f, 0.0f, 0.0f}, r{0.0f, 0.0f, 0.0f};
  s.pb.data.add(1, 1.0f, t, r);  // corrected proportion 0.3 + 0.5/0.2 is above 1
  Engine en(s.opt, s.pb, s.obs, s.rep);
  LOGPQ(s.opt, s.pb);
  EXPECT_TRUE(std::isfinite(ESTEP(en, false)));
  for (double v : s.pb.qtry) EXPECT_TRUE(std::isfinite(v));
  ASSERT_EQ(s.obs.count(CycleRecord::Kind::Warning), 1);
  EXPECT_NE(s.obs.recs[0].text.find("1 EXAMINEE"), std::string::npos);
}

TEST(Options, RefusedSettings) {
  Small s(2, 2);
  std::string err;
  EXPECT_TRUE(s.opt.IsValid(s.pb, &err)) << err;
  s.opt.ref = 0;
  EXPECT_TRUE(s.opt.IsValid(s.pb, &err)) << err;
  s.pb.X[s.pb.nqpt] += 0.1;  // group 2 on other points: the groups together still make the scale
  EXPECT_TRUE(s.opt.IsValid(s.pb, &err)) << err;
  s.opt.ref = 3;
  EXPECT_FALSE(s.opt.IsValid(s.pb, &err));
  EXPECT_EQ(err, "ref must be 0 to ngroup");
  EXPECT_THROW(calibrate(s.opt, s.pb, s.obs, s.rep), std::invalid_argument);
}

TEST(Estep, ChunkedSumsDoNotDependOnTheThreadCount) {
  const std::vector<TrueItem> items{{1.0, -0.5, 0.0}, {1.5, 0.0, 0.0}, {0.8, 0.7, 0.0}, {1.1, 1.2, 0.0}};
  CalibData data;
  generate(data, items, {{0.0, 1.0, 3 * kChunkExaminees + 17}}, Metric::Logistic, 9u);
  CalibProblem base = make_problem(std::move(data), 1, 2, 21, -4.0, 4.0);
  Recorder rep;
  Cycles obs;
  auto run = [&](bool chunked, int threads, CalibProblem& pb) {
    CalibOptions o;
    o.chunked_sums = chunked;
    o.threads = threads;
    Engine en(o, pb, obs, rep);
    LOGPQ(o, pb);
    return ESTEP(en, false);
  };
  CalibProblem seq = base, one = base, many = base;
  const double m_seq = run(false, 1, seq), m_one = run(true, 1, one), m_many = run(true, 5, many);
  EXPECT_EQ(m_one, m_many);
  EXPECT_EQ(one.P, many.P);
  EXPECT_EQ(one.qtry, many.qtry);
  EXPECT_EQ(one.qrt, many.qrt);
  EXPECT_NEAR(m_one, m_seq, 1e-8 * m_seq);
  for (std::size_t k = 0; k < seq.qrt.size(); ++k) EXPECT_NEAR(one.qrt[k], seq.qrt[k], 1e-9 * (1.0 + seq.qrt[k]));
}

TEST(Calibrate, ChunkedRunsAgreeForEveryThreadCount) {
  const std::vector<TrueItem> items{{1.0, -0.5, 0.0}, {1.5, 0.0, 0.0}, {0.8, 0.7, 0.0}, {1.1, 1.2, 0.0}};
  CalibData data;
  generate(data, items, {{0.0, 1.0, 2 * kChunkExaminees + 5}}, Metric::Logistic, 19u);
  const CalibProblem base = make_problem(std::move(data), 1, 2, 21, -4.0, 4.0);
  Recorder rep;
  Cycles obs;
  auto run = [&](bool chunked, int threads) {
    CalibProblem pb = base;
    CalibOptions o;
    o.cycles = 30;
    o.newton = 2;
    o.chunked_sums = chunked;
    o.threads = threads;
    calibrate(o, pb, obs, rep);
    return pb;
  };
  const CalibProblem one = run(true, 1), three = run(true, 3), seq = run(false, 1);
  EXPECT_EQ(one.slope, three.slope);
  EXPECT_EQ(one.slots, three.slots);
  EXPECT_EQ(one.slope_se, three.slope_se);
  EXPECT_EQ(one.P, three.P);
  for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(one.slope[j], seq.slope[j], 1e-8);
}

// The blocked update against one outer product per row, added in row order:
// the same sums to the last bit on every path, for orders on and off the
// blocking and for runs of rows ending inside and at the end of a
// gathering.
TEST(CrossProducts, EqualsOneProductPerRowInOrder) {
  std::mt19937_64 rng(5u);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 12, 13, 17, 27, 62}) {
    for (int rows : {1, CrossProducts::kRows, 3 * CrossProducts::kRows + 5}) {
      const std::size_t tri = static_cast<std::size_t>(n) * (n + 1) / 2;
      std::vector<double> start(tri), want(tri);
      for (std::size_t k = 0; k < tri; ++k) want[k] = start[k] = u(rng);
      std::vector<double> ws;
      std::vector<std::vector<double>> es;
      for (int r = 0; r < rows; ++r) {
        const double w = r % 7 == 3 ? 0.0 : 0.5 + u(rng) * u(rng);
        std::vector<double> e(static_cast<std::size_t>(n) + 1, 0.0);
        for (int a = 1; a <= n; ++a) e[static_cast<std::size_t>(a)] = (a + r) % 5 == 0 ? 0.0 : u(rng);
        for (int a = 1; a <= n; ++a) {
          const double wa = w * e[static_cast<std::size_t>(a)];
          for (int b = 1; b <= a; ++b) want[packed(a, b)] += wa * e[static_cast<std::size_t>(b)];
        }
        ws.push_back(w);
        es.push_back(e);
      }
      for (common::Simd s : {common::Simd::Plain, common::Simd::Avx2, common::Simd::Avx512}) {
        if (!common::simd_runs(s)) continue;
        std::vector<double> got = start;
        CrossProducts cp(n);
        for (int r = 0; r < rows; ++r) {
          double* row = cp.next_row(ws[static_cast<std::size_t>(r)]);
          for (int a = 1; a <= n; ++a) row[a] = es[static_cast<std::size_t>(r)][static_cast<std::size_t>(a)];
          if (cp.full()) cp.add_to(s, got.data());
        }
        cp.add_to(s, got.data());
        cp.add_to(s, got.data());  // nothing gathered: no change
        EXPECT_EQ(got, want) << "path " << static_cast<int>(s) << ", order " << n << ", rows " << rows;
      }
    }
  }
}

// One Newton pass over a copy of `base` with the options `o`, summed in
// chunks on `threads` threads or in examinee order: -2 log L and the problem
// it leaves.
std::pair<double, CalibProblem> newton_pass(const CalibProblem& base, CalibOptions o, bool chunked, int threads) {
  Recorder rep;
  Cycles obs;
  CalibProblem pb = base;
  o.chunked_sums = chunked;
  o.threads = threads;
  Engine en(o, pb, obs, rep);
  LOGPQ(o, pb);
  NewtonState ns;
  const double m2ll = NWTSTP(en, ns, false);
  return {m2ll, std::move(pb)};
}

// The Newton pass over `base` on one thread and on eight gives the same
// bytes, and agrees with the pass in examinee order.
void expect_pass_independent_of_threads(const CalibProblem& base, const CalibOptions& o) {
  const auto [m_one, one] = newton_pass(base, o, true, 1);
  const auto [m_eight, eight] = newton_pass(base, o, true, 8);
  const auto [m_seq, seq] = newton_pass(base, o, false, 1);
  EXPECT_EQ(m_one, m_eight);
  EXPECT_EQ(one.slope, eight.slope);
  EXPECT_EQ(one.slots, eight.slots);
  EXPECT_EQ(one.asym, eight.asym);
  EXPECT_EQ(one.slope_se, eight.slope_se);
  EXPECT_EQ(one.slots_se, eight.slots_se);
  EXPECT_EQ(one.asym_se, eight.asym_se);
  ASSERT_EQ(one.records.size(), eight.records.size());
  for (std::size_t i = 0; i < one.records.size(); ++i) EXPECT_EQ(one.records[i].cov, eight.records[i].cov);
  EXPECT_NEAR(m_one, m_seq, 1e-9 * m_seq);
  for (std::size_t k = 0; k < one.slots_se.size(); ++k)
    EXPECT_NEAR(one.slots_se[k], seq.slots_se[k], 1e-9 * seq.slots_se[k]);
  for (std::size_t j = 0; j < one.slope_se.size(); ++j) {
    EXPECT_GT(one.slope_se[j], 0.0);
    EXPECT_NEAR(one.slope_se[j], seq.slope_se[j], 1e-9 * seq.slope_se[j]);
    EXPECT_NEAR(one.asym_se[j], seq.asym_se[j], 1e-9 * seq.asym_se[j]);
  }
}

// The joint information of a test long enough for the blocked update (27
// parameters of nine 3PL items): the Newton pass gives the same bytes on one
// thread and on eight, and agrees with the pass in examinee order.
TEST(Newton, JointInformationDoesNotDependOnTheThreadCount) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 9; ++j) items.push_back({0.7 + 0.15 * j, -1.6 + 0.4 * j, 0.15});
  CalibData data;
  generate(data, items, {{0.0, 1.0, 2 * kChunkExaminees + 301}}, Metric::Normal, 23u);
  const CalibProblem base = make_problem(std::move(data), 1, 3, 15, -4.0, 4.0, 0.15);
  CalibOptions o;
  o.metric = Metric::Normal;
  o.sprior = o.gprior = true;
  expect_pass_independent_of_threads(base, o);
}

// Items with an intercept per group (DIF) or drift terms (DRIFT), in item
// blocks and in the joint matrix: the Newton pass gives the same bytes on
// one thread and on eight, and agrees with the pass in examinee order.
TEST(Newton, GroupInterceptsDoNotDependOnTheThreadCount) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 6; ++j) items.push_back({0.7 + 0.15 * j, -1.2 + 0.4 * j, 0.0});
  std::vector<std::vector<TrueItem>> per(3, items);
  per[1][2].b += 0.4;
  per[2][4].b -= 0.3;
  CalibData data;
  generate(data, per, std::vector<GroupSpec>(3, {0.0, 1.0, kChunkExaminees - 77}), Metric::Logistic, 29u);
  for (int model : {kDif, kDrift})
    for (int nfull : {0, 20}) {
      SCOPED_TRACE(::testing::Message() << "model " << model << ", nfull " << nfull);
      CalibOptions o;
      o.nfull = nfull;
      expect_pass_independent_of_threads(make_group_problem(data, model, 3, 2, 15, -4.0, 4.0), o);
    }
}

TEST(Calibrate, DiagnosticTracesLeaveTheNumbersAlone) {
  for (int iridge : {1, 2}) {
    Small quiet(2, 1), loud(2, 1);
    for (Small* s : {&quiet, &loud}) {
      s->opt.cycles = 4;
      s->opt.newton = 1;
      s->opt.iridge = iridge;
    }
    loud.opt.diag = 6;
    calibrate(quiet.opt, quiet.pb, quiet.obs, quiet.rep);
    calibrate(loud.opt, loud.pb, loud.obs, loud.rep);
    EXPECT_EQ(quiet.pb.slope, loud.pb.slope);
    EXPECT_EQ(quiet.pb.slots_se, loud.pb.slots_se);
    EXPECT_EQ(quiet.obs.count(CycleRecord::Kind::Trace), 0);
    std::set<std::string> names;
    for (const auto& r : loud.obs.recs)
      if (r.kind == CycleRecord::Kind::Trace) names.insert(r.text + (r.matrix.empty() ? "" : ":" + r.matrix));
    std::set<std::string> want{"REGR", "REGR GROUP", "REGR CHANGE", "REGR STEP", "SUBPST", "DIAGPR:FDRV    ",
                               "DIAGPR:COVARNCE", "DIAGPR:CHANGE  "};
    if (iridge == 1) {
      want.insert("REGR SYSTEM");
    } else {
      want.insert({"RIDGE", "DIAGPR:INFOMAT ", "DIAGPR:PIVOT   "});
    }
    for (const auto& w : want) EXPECT_TRUE(names.count(w)) << iridge << " " << w;
    EXPECT_GT(loud.obs.count(CycleRecord::Kind::LogTables), 0);
    // One posterior line per examinee and Newton pass, in examinee order.
    int first = 0;
    for (const auto& r : loud.obs.recs)
      if (r.text == "SUBPST" && first == 0) first = r.ints[0];
    EXPECT_EQ(first, 1);
  }
}

// An item that nobody tried has no information: the inversion of a Newton
// pass stops the phase on it (its message in the report).  A pass whose
// check waits (NWTSTP_unless_singular) ends there instead, with nothing:
// no message, no step, no record of the pass.  Joint matrix and item
// blocks, damped and with a ridge.
TEST(Newton, SingularInformationEndsAWaitingPassWithNothing) {
  struct Case {
    int nfull, iridge;
  } cases[] = {{20, 2}, {20, 1}, {1, 2}, {1, 1}};
  const CalibData untried = transformed(flat_item_data(300, 11), [](int, int j, float& t, float& r) {
    if (j == 0) t = r = 0.0f;
  });
  for (const Case& c : cases) {
    CalibOptions o;
    o.nfull = c.nfull;
    o.iridge = c.iridge;
    CalibProblem pb = make_problem(untried, 1, 2, 21, -4.0, 4.0);
    const CalibProblem before = pb;
    Recorder rep;
    Cycles obs;
    Engine en(o, pb, obs, rep);
    LOGPQ(o, pb);
    NewtonState ns;
    EXPECT_FALSE(NWTSTP_unless_singular(en, ns, false).has_value()) << c.nfull << " " << c.iridge;
    EXPECT_TRUE(rep.lines.empty()) << c.nfull << " " << c.iridge;
    EXPECT_EQ(obs.count(CycleRecord::Kind::NewtonStep), 0);
    EXPECT_EQ(pb.slope, before.slope);
    EXPECT_EQ(pb.slots, before.slots);
    EXPECT_THROW(NWTSTP(en, ns, false), common::PhaseStop) << c.nfull << " " << c.iridge;
    EXPECT_EQ(rep.lines.size(), 1u) << c.nfull << " " << c.iridge;
  }
}

TEST(Cslope, NoInformationGivesFiniteValues) {
  Small s(1, 1);
  Engine en(s.opt, s.pb, s.obs, s.rep);
  std::fill(s.pb.qtry.begin(), s.pb.qtry.end(), 0.0);
  std::fill(s.pb.qrt.begin(), s.pb.qrt.end(), 0.0);
  CSLOPE(en, 3, kOneGroup);
  EXPECT_TRUE(std::isfinite(s.pb.slope[0]));
  EXPECT_GT(s.pb.slope[0], 0.0);
  EXPECT_TRUE(std::isfinite(s.pb.slope_se[0]));
}

TEST(Calibrate, NoFreeParameterSkipsTheNewtonCycles) {
  Small s(2, 1);
  s.pb.fixed.assign(3, 1);
  s.opt.cycles = 3;
  s.opt.no_adjust = true;
  const CalibSummary sum = calibrate(s.opt, s.pb, s.obs, s.rep);
  EXPECT_TRUE(sum.newton_skipped);
  EXPECT_EQ(s.obs.count(CycleRecord::Kind::NewtonSkipped), 1);
  EXPECT_EQ(s.obs.count(CycleRecord::Kind::NewtonStep), 0);
  EXPECT_TRUE(s.rep.lines.empty());  // no singular-matrix stop
  EXPECT_EQ(s.pb.slope[0], 1.0);     // fixed items keep their values
}

TEST(Calibrate, CycleLimitsAndNotes) {
  struct Case {
    int cycles, newton;
    double crit;
    int em_begin, newton_begin, not_converged;
  } cases[] = {
      {0, 0, 0.01, 0, 0, 0},   // nothing run; largest change 0 is within the criterion
      {0, 0, -1.0, 0, 0, 0},   // no cycle allowed: nothing estimated, no convergence note
      {1, 0, -1.0, 1, 0, 1},   // a negative criterion makes even 0 too large
      {1, 0, 1e-9, 1, 0, 1},   // one EM cycle, not converged
      {50, 1, 10.0, 1, 1, 0},  // converges in the first cycle; Newton still runs
  };
  for (const auto& c : cases) {
    Small s(2, 1);
    s.opt.cycles = c.cycles;
    s.opt.newton = c.newton;
    s.opt.crit = c.crit;
    const CalibSummary sum = calibrate(s.opt, s.pb, s.obs, s.rep);
    EXPECT_EQ(s.obs.count(CycleRecord::Kind::EmBegin), c.em_begin);
    EXPECT_EQ(s.obs.count(CycleRecord::Kind::NewtonBegin), c.newton_begin);
    EXPECT_EQ(s.obs.count(CycleRecord::Kind::NotConverged), c.not_converged) << c.cycles << " " << c.crit;
    if (c.newton > 0) {
      EXPECT_EQ(sum.em_cycles, 1);
      EXPECT_EQ(s.obs.count(CycleRecord::Kind::NewtonStep), 2);  // one cycle and the last pass
    }
  }
}

}  // namespace
}  // namespace kvq::p2
