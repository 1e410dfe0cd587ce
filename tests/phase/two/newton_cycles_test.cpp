// The Newton cycles after the EM cycles: a step that would raise -2 log L is
// halved, and when no halving helps the cycles end with the best estimates
// so far; the EM cycles likewise, for steps spoilt on purpose.  Fixtures generated here (fixed seeds): a nearly flat item among
// five ordinary ones, and a short 1PL test taken by few examinees; -2 log L
// is recomputed by plain quadrature, independently of the engine's sums.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct NewtonCase {
  const char* name;
  int nparm;
  CalibData (*data)();
  Ended newton;  // how the Newton cycles end
};

// 121 points over [-6, 6].
CalibProblem newton_problem(const NewtonCase& nc) { return make_problem(nc.data(), 1, nc.nparm, 121, -6.0, 6.0); }

// A short 1PL test taken by 54 examinees.
CalibData few_examinees() {
  CalibData data;
  generate(data,
           {{1.0, -1.5, 0.0}, {1.0, -1.0, 0.0}, {1.0, -0.5, 0.0}, {1.0, 0.0, 0.0}, {1.0, 0.3, 0.0}, {1.0, 0.7, 0.0},
            {1.0, 1.2, 0.0}, {1.0, 1.8, 0.0}},
           {{0.0, 1.0, 54}}, Metric::Logistic, 5u);
  return data;
}

CalibOptions tight(int newton) {
  CalibOptions o = cycle_options(2000, newton, 0.00001);
  o.no_adjust = true;  // the records keep the scale of the estimates
  return o;
}

// The same without the squared extrapolation: the guards of the
// per-parameter extrapolation, which the other models take, alone.
CalibOptions tight_plain(int newton) {
  CalibOptions o = tight(newton);
  o.squared = false;
  return o;
}

std::vector<double> m2ll_lines(const Cycles& obs, CycleRecord::Kind kind) {
  std::vector<double> v;
  for (const CycleRecord& r : obs.recs)
    if (r.kind == kind && r.has_m2ll) v.push_back(r.m2ll);
  return v;
}

class NewtonCycles : public ::testing::TestWithParam<NewtonCase> {};

TEST_P(NewtonCycles, NeverRaiseMinusTwoLogLikelihood) {
  const NewtonCase& nc = GetParam();
  // The EM solution alone, and the same job with its Newton cycles.
  CalibProblem em = newton_problem(nc);
  CalibProblem nw = newton_problem(nc);
  Recorder rep;
  Cycles obs_em, obs;
  calibrate(tight(0), em, obs_em, rep);
  const CalibSummary s = calibrate(tight(20), nw, obs, rep);
  ASSERT_EQ(s.em, Ended::Converged);

  // The lines of the listing: from the EM solution's own value (the first
  // Newton cycle's) the values never rise.
  const std::vector<double> n = m2ll_lines(obs, CycleRecord::Kind::NewtonStep);
  ASSERT_FALSE(n.empty());
  expect_never_rises(n.front(), n, 0.001);
  EXPECT_EQ(s.newton, nc.newton);
  EXPECT_EQ(obs.count(CycleRecord::Kind::NewtonStopped), nc.newton == Ended::NoImprovement ? 1 : 0);

  // Recomputed over every point: the final estimates fit at least as well
  // as the EM solution, and stay by it.
  const double at_em = direct_m2ll(em, Metric::Logistic);
  const double at_end = direct_m2ll(nw, Metric::Logistic);
  EXPECT_LE(at_end, at_em + 0.001);
  for (int j = 0; j < nw.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    if (em.slope[ju] < 0.05) continue;  // no threshold to speak of
    EXPECT_NEAR(nw.slope[ju], em.slope[ju], 0.01) << "item " << j;
    EXPECT_NEAR(threshold(nw, j), threshold(em, j), 0.01) << "item " << j;
  }
  // The last pass leaves standard errors and records at the kept estimates.
  ASSERT_EQ(nw.records.size(), static_cast<std::size_t>(nw.nitt));
  for (const ItemRecord& r : nw.records) {
    const auto i = static_cast<std::size_t>(r.item);
    EXPECT_EQ(r.slope, nw.slope[i]);
    EXPECT_EQ(r.slots[0], nw.slots[i]);
  }
}

// The EM cycles with an item whose slope in the sample is just below 0 (a
// nearly flat item, a = 0.09, b = 3.4): the slope crosses 0 and the cycles
// settle there, fitting at least as well as the generating values (by
// plain quadrature), instead of sending the item's intercept away.
TEST(EmCycles, SlopeBelowZeroSettles) {
  const std::vector<TrueItem> items = {{1.0, -1.0, 0.0}, {1.4, -0.3, 0.0}, {0.8, 0.2, 0.0},
                                       {1.7, 0.6, 0.0},  {1.1, 1.2, 0.0},  {0.09, 3.4, 0.0}};
  CalibProblem pb = generated_problem(items, {{0.0, 1.0, 1005}}, Metric::Logistic, 4242u, 2, 121, -6.0, 6.0);
  Recorder rep;
  Cycles obs;
  const CalibSummary s = calibrate(tight(0), pb, obs, rep);
  ASSERT_EQ(s.em, Ended::Converged);
  EXPECT_LT(pb.slope[5], 0.0);
  EXPECT_NEAR(pb.slots[5], -0.35, 0.01);  // the logit of the item's proportion right
  const std::vector<double> e = m2ll_lines(obs, CycleRecord::Kind::EStep);
  EXPECT_LE(e.back(), *std::min_element(e.begin(), e.end()) + 0.01);
  std::vector<double> a, d, c;
  for (const TrueItem& it : items) {
    a.push_back(it.a);
    d.push_back(-it.a * it.b);
    c.push_back(0.0);
  }
  EXPECT_LE(direct_m2ll(pb, Metric::Logistic),
            direct_m2ll(pb.data, pb.nqpt, pb.X, pb.A, a, d, c, Metric::Logistic));
}

// Spoils every M-step from EM cycle `from` on (the slopes made no number),
// so that no E-step after it, however much the step is shortened, has a
// -2 log L; keeps the estimates that the last M-step before `from` left.
struct SpoiltSteps : Cycles {
  SpoiltSteps(CalibProblem& p, int f) : pb(p), from(f) {}
  void on_cycle(const CycleRecord& r, const CalibProblem& seen) override {
    Cycles::on_cycle(r, seen);
    if (r.kind != CycleRecord::Kind::EmCycle) return;
    if (r.cycle < from) {
      slope = pb.slope;
      slots = pb.slots;
      return;
    }
    for (double& a : pb.slope) a = std::nan("");
  }
  CalibProblem& pb;
  int from;
  std::vector<double> slope, slots;
};

// Five items, 400 examinees.
CalibProblem five_items() {
  CalibData data;
  generate(data, {{1.2, -1.0, 0.0}, {0.8, -0.4, 0.0}, {1.5, 0.0, 0.0}, {1.0, 0.5, 0.0}, {0.7, 1.1, 0.0}},
           {{0.0, 1.0, 400}}, Metric::Logistic, 77u);
  return make_problem(std::move(data), 1, 2, 121, -6.0, 6.0);
}

// The first spoilt step (extrapolated) is shortened in vain, and the cycle
// goes back to the best estimates with the acceleration anew; the plain
// step from there has no number either, and the EM cycles end there, with
// one note, the best estimates and their -2 log L (as plain quadrature
// gives it).
TEST(EmCycles, NoStepLowersMinusTwoLogLikelihoodBestEstimatesKept) {
  CalibProblem pb = five_items();
  Recorder rep;
  SpoiltSteps obs(pb, 4);
  const CalibSummary s = calibrate(tight_plain(0), pb, obs, rep);

  EXPECT_EQ(s.em, Ended::NoImprovement);
  EXPECT_EQ(s.em_cycles, 5);  // cycle 5 went back once; cycle 6 stopped
  ASSERT_EQ(obs.count(CycleRecord::Kind::EmStopped), 1);
  EXPECT_EQ(obs.count(CycleRecord::Kind::EmCycle), 5);
  EXPECT_EQ(pb.slope, obs.slope);
  EXPECT_EQ(pb.slots, obs.slots);
  for (double a : pb.slope) EXPECT_GT(a, 0.0);
  // The E-step lines: one per cycle, the last three at the kept estimates.
  const std::vector<double> e = m2ll_lines(obs, CycleRecord::Kind::EStep);
  ASSERT_EQ(e.size(), 6u);
  expect_never_rises(e.front(), e, 0.001);
  EXPECT_EQ(e[4], e[3]);
  EXPECT_EQ(s.m2ll, e[3]);
  EXPECT_EQ(e.back(), e[3]);
  // Over every point the kept estimates' -2 log L is a little lower: the
  // E-step sums each examinee's likelihood only where his posterior carries
  // weight.  The cycle before is 1.4 higher.
  EXPECT_NEAR(s.m2ll, direct_m2ll(pb, Metric::Logistic), 0.05);
}

// Spoils the first extrapolated M-step from EM cycle 4 on (the slopes turned
// round and made ten times steeper), once: a cycle whose number is not a
// multiple of 3 keeps the factors its step took.
struct SpoiltExtrapolation : Cycles {
  explicit SpoiltExtrapolation(CalibProblem& p) : pb(p) {}
  void on_cycle(const CycleRecord& r, const CalibProblem& seen) override {
    Cycles::on_cycle(r, seen);
    if (r.kind != CycleRecord::Kind::EmCycle || spoilt > 0 || r.cycle < 4 || r.cycle % 3 == 0) return;
    if (std::none_of(seen.acc_slope.begin(), seen.acc_slope.end(), [](const AccelState& a) { return a.f != 0.0; }))
      return;
    for (double& a : pb.slope) a *= -10.0;
    spoilt = r.cycle;
  }
  CalibProblem& pb;
  int spoilt = 0;
};

// The spoilt step raises -2 log L: it is shortened, then gone back on, and
// the cycles go on from the best estimates to the criterion, at the
// estimates of the same job unspoilt; no E-step line rises.
TEST(EmCycles, ExtrapolationThatRaisesMinusTwoLogLikelihoodIsGoneBackOn) {
  CalibProblem plain = five_items(), pb = five_items();
  Recorder rep;
  Cycles obs_plain;
  calibrate(tight_plain(0), plain, obs_plain, rep);
  SpoiltExtrapolation obs(pb);
  const CalibSummary s = calibrate(tight_plain(0), pb, obs, rep);
  EXPECT_GT(obs.spoilt, 0);
  EXPECT_EQ(s.em, Ended::Converged);
  EXPECT_EQ(obs.count(CycleRecord::Kind::EmStopped), 0);
  const std::vector<double> e = m2ll_lines(obs, CycleRecord::Kind::EStep);
  expect_never_rises(e.front(), e, 0.001);
  for (int j = 0; j < pb.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    EXPECT_GT(pb.slope[ju], 0.0);
    EXPECT_NEAR(pb.slope[ju], plain.slope[ju], 0.001) << "item " << j;
    EXPECT_NEAR(threshold(pb, j), threshold(plain, j), 0.001) << "item " << j;
  }
}

// The trials of the steps print nothing: at DIA 5 every examinee's posterior
// is traced once per Newton pass, as many passes as -2 log L lines plus the
// last pass, however many trials the step's check, its halvings and their
// comparisons over every point took (the flat item: one Newton cycle whose
// step is halved four times in vain; the 1PL test: four cycles).
TEST(NewtonCyclesTrials, LeaveNoTraces) {
  struct Traced {
    NewtonCase nc;
    int passes;
  };
  for (const auto& [nc, passes_expected] :
       {Traced{{"FlatItem2PL", 2, [] { return flat_item_data(1005, 13u); }, Ended::Converged}, 6},
        Traced{{"FewExaminees1PL", 1, few_examinees, Ended::Converged}, 5}}) {
    CalibProblem pb = newton_problem(nc);
    CalibOptions o = tight(20);
    o.diag = 5;
    Cycles obs;
    const CalibSummary s = calibrate_unreported(o, pb, obs);
    int traced = 0;
    for (const CycleRecord& r : obs.recs) traced += r.kind == CycleRecord::Kind::Trace && r.text == "SUBPST" ? 1 : 0;
    const int passes = static_cast<int>(m2ll_lines(obs, CycleRecord::Kind::NewtonStep).size()) + 1;
    EXPECT_EQ(traced, passes * pb.data.count()) << nc.name;
    EXPECT_EQ(passes, passes_expected) << nc.name;
    EXPECT_EQ(s.newton, nc.newton) << nc.name;
  }
}

// The flat item's best slope in the sample is below 0, so the maximum
// within the bounds holds it at its floor 0, where its answers no longer
// depend on the points: that maximum is the other items' own (a direct
// minimisation here over their slopes and intercepts) plus the flat item's
// proportion right alone (closed form).  The Newton cycles hold its slope
// above the floor with the rest of the item stepping conditionally, and
// end there; cutting the whole item's step each time its slope would pass
// 0, they ended 0.074 above it ("NO NEWTON STEP LOWERS").
TEST(NewtonCyclesFlat, EndAtTheMaximumWithinTheSlopeFloor) {
  const CalibData full = flat_item_data(1005, 13u);
  CalibProblem nw = make_problem(flat_item_data(1005, 13u), 1, 2, 121, -6.0, 6.0);
  Recorder rep;
  Cycles obs;
  const CalibSummary s = calibrate(tight(20), nw, obs, rep);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_LT(nw.slope[5], 0.001);

  CalibData five;
  five.nitems = 5;
  double n = 0.0, right = 0.0;
  for (int e = 0; e < full.count(); ++e) {
    std::vector<float> t(5, 1.0f), r(5);
    for (int j = 0; j < 5; ++j) r[static_cast<std::size_t>(j)] = full.right(e, j);
    five.add(1, 1.0f, t, r);
    n += 1.0;
    right += full.right(e, 5);
  }
  CalibProblem rest = make_problem(std::move(five), 1, 2, 121, -6.0, 6.0);
  DirectFit fit{rest, Metric::Logistic, {}, {}, {}, {}};
  const std::vector<TrueItem> truth = {{1.0, -1.0, 0.0}, {1.4, -0.3, 0.0}, {0.8, 0.2, 0.0}, {1.7, 0.6, 0.0},
                                       {1.1, 1.2, 0.0}};
  std::vector<double> start;
  for (int j = 0; j < 5; ++j) {
    fit.sl.push_back(2 * j);
    fit.in.push_back(2 * j + 1);
    start.push_back(truth[static_cast<std::size_t>(j)].a);
    start.push_back(-truth[static_cast<std::size_t>(j)].a * truth[static_cast<std::size_t>(j)].b);
  }
  const double p = right / n;
  const double top = fit.minimum(start) - 2.0 * (right * std::log(p) + (n - right) * std::log(1.0 - p));
  EXPECT_NEAR(direct_m2ll(nw, Metric::Logistic), top, 0.002);
}

// The flat item: the EM cycles leave its slope near 0; the Newton steps
// hold the slope above its floor while the rest of the item moves, and
// converge below the EM solution (cutting the whole item's step there, no
// step did better and the cycles ended on the first).  The 1PL test: the Newton steps on the cross products, in full,
// would climb from 522.18 to 529.7 in twenty cycles; halved where they have
// to be, they stay on the EM solution, and the steps on the observed
// information that follow them there converge.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, NewtonCycles,
    ::testing::Values(NewtonCase{"FlatItem2PL", 2, [] { return flat_item_data(1005, 13u); }, Ended::Converged},
                      NewtonCase{"FewExaminees1PL", 1, few_examinees, Ended::Converged}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
