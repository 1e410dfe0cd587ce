// DRIFT over three occasions with estimated histograms (fixtures generated
// here, fixed seed): the Newton cycles end converged at the maximum, over
// the items and the histograms together, whatever the occasions' origin
// (the same model).  Checked against the test's own sums: a direct
// optimisation over the items' slopes and drift terms given the
// histograms finds nothing lower, and one update of the histograms (each
// group's weights taken to its posterior) gains nothing beyond the
// rounding.  The Newton cycles used to hold the histograms where the EM
// cycles left them: at the criterion 0.01 they ended "not converged", the
// histograms short of settling, and at 0.0001 the origins' -2 log L
// differed by up to 0.4.
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"
#include "two/engine/drift_origin.h"
#include "two/engine/engine.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct OriginCase {
  const char* name;
  double origin;  // the first occasion's design value; the others follow by 1
};

class DriftMaximum : public ::testing::TestWithParam<OriginCase> {};

// Eight items whose intercepts drift by up to 0.3 an occasion (centred),
// occasions 0.25 apart in ability, the first occasion's design value
// `origin` (the others following by `step`); calibrated with estimated
// histograms to the criterion `crit`.
CalibProblem drift_job(double origin, double crit, Cycles& obs, CalibSummary& s, int newton = 30,
                       bool fixed_groups = false, int nfull = 20, bool threshold_prior = false, double step = 1.0) {
  const std::vector<double> drift = {0.3, -0.2, 0.1, 0.0, -0.3, 0.2, 0.1, -0.2};
  std::vector<std::vector<TrueItem>> per(3);
  for (int g = 0; g < 3; ++g)
    for (int j = 0; j < 8; ++j) {
      const double a = 0.8 + 0.1 * j;
      per[static_cast<std::size_t>(g)].push_back({a, -1.4 + 0.4 * j - drift[static_cast<std::size_t>(j)] * (g - 1) / a, 0.0});
    }
  CalibData data;
  generate(data, per, {{0.0, 1.0, 600}, {0.25, 1.0, 600}, {0.5, 1.0, 600}}, Metric::Logistic, 61u);
  CalibProblem pb = make_group_problem(std::move(data), kDrift, 3, 2, 15, -4.0, 4.0);
  for (int g = 0; g < 3; ++g) pb.design[static_cast<std::size_t>(1 + 3 * g)] = origin + step * g;
  CalibOptions o = cycle_options(300, newton, crit);
  o.empirical = !fixed_groups;
  o.nfull = nfull;
  o.tprior = threshold_prior;
  if (threshold_prior) {
    // Thresholds N(0, 0.5): tight enough to pull on the drift terms.
    std::fill(pb.tmean.begin(), pb.tmean.end(), 0.0);
    std::fill(pb.tsd.begin(), pb.tsd.end(), 0.5);
  }
  o.accel = 0.5;
  o.no_adjust = true;
  s = calibrate_unreported(o, pb, obs);
  return pb;
}

TEST_P(DriftMaximum, ConvergesAtTheMaximumWhateverTheOrigin) {
  Cycles obs;
  CalibSummary s;
  const CalibProblem pb = drift_job(GetParam().origin, 0.0001, obs, s);
  EXPECT_EQ(s.newton, Ended::Converged);
  const ItemsGivenHistograms d{pb, 2};
  const double here = d.value(d.start(), nullptr);
  const double top = newton_minimum([&d](const std::vector<double>& q, std::vector<double>* g) { return d.value(q, g); },
                                    d.start());
  EXPECT_LE(here - top, 0.01) << "here " << here << ", maximum " << top;
  EXPECT_LE(histogram_update_drop(pb, 2), em_allowance(pb));
}

// At the criterion 0.01 the EM cycles leave the histograms short of
// settling; the Newton cycles step them with the items and end converged
// with the histograms settled, and the listing has no note.
TEST_P(DriftMaximum, HistogramsSettleInTheNewtonCycles) {
  Cycles obs;
  CalibSummary s;
  const CalibProblem pb = drift_job(GetParam().origin, 0.01, obs, s);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_LE(histogram_update_drop(pb, 2), em_allowance(pb));
  EXPECT_EQ(obs.count(CycleRecord::Kind::NotConverged), 0);
  EXPECT_EQ(obs.count(CycleRecord::Kind::HistogramsMove), 0);
}

// The three origins are one model: one maximum, within what the verdict
// allows a histogram short of its last update (the EM allowance).
TEST(DriftHistograms, OneMaximumWhateverTheOrigin) {
  std::vector<double> m2ll;
  double most = 0.0;
  for (double origin : {-1.0, 0.0, 1.0}) {
    Cycles obs;
    CalibSummary s;
    const CalibProblem pb = drift_job(origin, 0.0001, obs, s);
    const ItemsGivenHistograms d{pb, 2};
    m2ll.push_back(d.value(d.start(), nullptr));
    most = em_allowance(pb);
  }
  EXPECT_NEAR(m2ll[1], m2ll[0], most);
  EXPECT_NEAR(m2ll[2], m2ll[0], most);
}

// The cycles take the terms about the mean of the occasions, in units of
// their spacing, whatever the user's origin and unit, so two origins (or
// units) go the same way: the same cycles, the
// same -2 log L, every group's intercepts the same, and the terms and
// their standard errors those of the centred origin carried to the
// user's: with occasions at 1, 2, 3 rather than -1, 0, 1 the constant term
// is c - 2d, its variance var(c) - 4 cov(c, d) + 4 var(d) from the
// centred run's estimate record (a run whose terms are never moved).  The
// origins used to go their own ways (step bounds, acceleration and the
// criterion act on the terms as they stand) and could end at different
// maxima of the histograms' likelihood.
TEST(DriftHistograms, OriginsGoTheSameWay) {
  Cycles obs0, obs1;
  CalibSummary s0, s1;
  const CalibProblem a = drift_job(-1.0, 0.0001, obs0, s0);
  const CalibProblem b = drift_job(1.0, 0.0001, obs1, s1);
  EXPECT_EQ(s1.em_cycles, s0.em_cycles);
  EXPECT_EQ(s1.newton_cycles, s0.newton_cycles);
  EXPECT_NEAR(s1.m2ll, s0.m2ll, 1e-6);
  for (int g = 0; g < 3; ++g) {  // the user's design back
    EXPECT_DOUBLE_EQ(b.design[static_cast<std::size_t>(3 * g)], 1.0);
    EXPECT_DOUBLE_EQ(b.design[static_cast<std::size_t>(1 + 3 * g)], 1.0 + g);
  }
  ASSERT_EQ(a.records.size(), b.records.size());
  for (int j = 0; j < 8; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    const double c = a.slots[3 * ju], d = a.slots[1 + 3 * ju];
    EXPECT_NEAR(b.slope[ju], a.slope[ju], 1e-6) << "item " << j;
    EXPECT_NEAR(b.slots[1 + 3 * ju], d, 1e-6) << "item " << j;
    EXPECT_NEAR(b.slots[3 * ju], c - 2.0 * d, 1e-6) << "item " << j;
    const ItemRecord* r = nullptr;
    for (const ItemRecord& x : a.records)
      if (x.item == j) r = &x;
    ASSERT_NE(r, nullptr);
    const double var_c = r->cov[packed(1, 1)], cov_cd = r->cov[packed(2, 1)], var_d = r->cov[packed(2, 2)];
    EXPECT_NEAR(b.slots_se[1 + 3 * ju], a.slots_se[1 + 3 * ju], 1e-6) << "item " << j;
    EXPECT_NEAR(b.slots_se[3 * ju], std::sqrt(var_c - 4.0 * cov_cd + 4.0 * var_d), 1e-6) << "item " << j;
  }
  // Occasions at 0, 10, 20: the drift a tenth a unit, the constant c - d.
  Cycles obs2;
  CalibSummary s2;
  const CalibProblem e = drift_job(0.0, 0.0001, obs2, s2, 30, false, 20, false, 10.0);
  EXPECT_EQ(s2.em_cycles, s0.em_cycles);
  EXPECT_NEAR(s2.m2ll, s0.m2ll, 1e-6);
  for (int j = 0; j < 8; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    EXPECT_NEAR(e.slots[1 + 3 * ju], a.slots[1 + 3 * ju] / 10.0, 1e-7) << "item " << j;
    EXPECT_NEAR(e.slots[3 * ju], a.slots[3 * ju] - a.slots[1 + 3 * ju], 1e-6) << "item " << j;
    EXPECT_NEAR(e.slots_se[1 + 3 * ju], a.slots_se[1 + 3 * ju] / 10.0, 1e-7) << "item " << j;
  }
}

// With one Newton cycle the histograms have not settled: the listing says
// so, naming the Newton cycles, with what one update of them would gain at
// least.  That bound holds by the test's own sums.
TEST(DriftHistograms, NewtonCyclesSayTheHistogramsHaveNotSettled) {
  Cycles obs;
  CalibSummary s;
  const CalibProblem pb = drift_job(1.0, 0.001, obs, s, 1);
  ASSERT_EQ(obs.count(CycleRecord::Kind::HistogramsMove), 1);
  double gain = 0.0;
  bool stepped = false;
  for (const CycleRecord& r : obs.recs)
    if (r.kind == CycleRecord::Kind::HistogramsMove) {
      gain = r.m2ll;
      stepped = r.newton;
    }
  EXPECT_GT(gain, em_allowance(pb));
  EXPECT_TRUE(stepped);
  EXPECT_NE(s.newton, Ended::Converged);
  EXPECT_GE(histogram_update_drop(pb, 2), gain - 0.01);
}

// With the groups' distributions fixed (>CALIB FIXed: every group N(0, 1)
// on its points) the centring of the drift terms moves no points: it is a
// constraint of the model, each term's sum over the items nothing, and the
// Newton step must keep it.  They used to step off it and have the
// centring take them back: the first step was refused ("NO NEWTON STEP
// LOWERS"), and the run ended "not converged" where the EM cycles left it,
// far above the maximum on the constraint that a direct optimisation in
// the test finds (the last item's term the others' sum with its sign
// turned).
TEST_P(DriftMaximum, FixedGroupsConvergeAtTheMaximumOnTheCentredTerms) {
  // With the joint matrix (eight items) and with item blocks (NFUll 0).
  for (int nfull : {20, 0}) {
    SCOPED_TRACE(nfull);
    Cycles obs;
    CalibSummary s;
    const CalibProblem pb = drift_job(GetParam().origin, 0.0001, obs, s, 30, true, nfull);
    EXPECT_EQ(s.newton, Ended::Converged);
    const ItemsGivenHistograms d{pb, 2};
    const std::vector<double> all = d.start();
    const std::size_t last = all.size() - 1;  // the last item's second term
    auto value = [&](const std::vector<double>& q, std::vector<double>* g) {
      std::vector<double> p = q;
      double sum = 0.0;
      for (std::size_t j = 0; j + 1 < static_cast<std::size_t>(pb.nitt); ++j) sum += q[3 * j + 2];
      p.push_back(-sum);
      std::vector<double> gp;
      const double v = d.value(p, g ? &gp : nullptr);
      if (g) {
        g->assign(gp.begin(), gp.end() - 1);
        for (std::size_t j = 0; j + 1 < static_cast<std::size_t>(pb.nitt); ++j) (*g)[3 * j + 2] -= gp[last];
      }
      return v;
    };
    std::vector<double> q(all.begin(), all.end() - 1);
    double others = 0.0;
    for (std::size_t j = 0; j + 1 < static_cast<std::size_t>(pb.nitt); ++j) others += q[3 * j + 2];
    EXPECT_NEAR(all[last], -others, 1e-6);  // the run's terms are centred
    const double here = value(q, nullptr);
    const double top = newton_minimum(value, q);
    EXPECT_LE(here - top, 1.0e-4) << "here " << here << ", maximum " << top;
  }
}

// The prior on the thresholds puts a prior on each drift term, which the
// centring's move of the groups' points does not leave as it was: with
// the points moving, each Newton step and the move after it raised the
// penalised -2 log L a little, and the cycles crept on without converging.
// Under that prior the centring moves no points; it is a constraint that
// the Newton step keeps, and the cycles converge within the 30 allowed,
// the penalised -2 log L falling from cycle to cycle.  The Newton cycles
// hold the reference group's histogram at mean 0 and S.D. 1, on which the
// prior weighs the items: here that maximum lies 12.6 below where the EM
// cycles leave the estimates (their histograms on points stretched to
// plus/minus 8, a weight the maximum gives 0.003 next to nothing), and the
// cycles take 25 to 28 steps to it; cycles that leave the scale to the
// final adjustment stopped after 5 or 6, converged 12.2 above it.
TEST_P(DriftMaximum, ThresholdPriorCyclesConverge) {
  Cycles obs;
  CalibSummary s;
  drift_job(GetParam().origin, 0.0001, obs, s, 30, false, 20, true);
  EXPECT_EQ(s.newton, Ended::Converged);
  double last = HUGE_VAL;
  for (const CycleRecord& r : obs.recs) {
    if (r.kind != CycleRecord::Kind::NewtonStep || !r.has_prior || r.final_pass) continue;
    EXPECT_LE(r.m2ll_prior, last + 1e-6) << "cycle " << r.cycle;
    last = r.m2ll_prior;
  }
}

INSTANTIATE_TEST_SUITE_P(Origins, DriftMaximum,
                         ::testing::Values(OriginCase{"Centred", -1.0}, OriginCase{"FromZero", 0.0},
                                           OriginCase{"FromOne", 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A quadratic drift over four occasions at 1.5, 2.5, 4.5, 5.5: the cycles
// take the terms about the mean 3.5 in units of the mean spacing 4/3.
// Checked by what no basis changes:
// every group's intercept, and the variance of every group's intercept
// and its covariance with the slope (x' C x and x' C e on the design
// column x of each basis).  Back in the user's midpoints the terms, the
// design and the terms' standard errors are his again.
TEST(DriftOrigin, QuadraticTermsAndCovariancesGoBack) {
  const double t[4] = {1.5, 2.5, 4.5, 5.5};
  CalibProblem pb;
  pb.nqpt = 5;
  pb.ngroup = 4;
  pb.nmain = pb.nitt = 1;
  pb.model = kDrift;
  pb.maxpower = 3;
  pb.resize();
  pb.nterms.assign(1, 3);
  for (std::size_t g = 0; g < 4; ++g) {
    pb.design[1 + 4 * g] = t[g];
    pb.design[2 + 4 * g] = t[g] * t[g];
  }
  const std::vector<double> user_design = pb.design, u = {0.4, -0.3, 0.05, 0.0};
  pb.slots = u;
  auto intercepts = [](const CalibProblem& p) {
    std::vector<double> c(4, 0.0);
    for (std::size_t g = 0; g < 4; ++g)
      for (std::size_t k = 0; k < 3; ++k) c[g] += p.slots[k] * p.design[k + 4 * g];
    return c;
  };
  const std::vector<double> before = intercepts(pb);
  take_drift_origin(pb, CalibOptions{});
  ASSERT_DOUBLE_EQ(pb.drift_origin, 3.5);
  ASSERT_DOUBLE_EQ(pb.drift_unit, 4.0 / 3.0);
  const double h = 4.0 / 3.0;
  for (std::size_t g = 0; g < 4; ++g) {
    EXPECT_NEAR(pb.design[1 + 4 * g], (t[g] - 3.5) / h, 1e-15);
    EXPECT_NEAR(intercepts(pb)[g], before[g], 1e-12) << "group " << g;
  }
  // A record in the cycles' terms: three terms, slope, asymptote; its
  // covariances L L' for a lower triangle L.
  ItemRecord rec;
  rec.item = 0;
  rec.slots = pb.slots;
  rec.ipd = 3;
  rec.ipa = 4;
  rec.ipg = 5;
  rec.cov.assign(21, 0.0);
  double L[5][5] = {};
  for (int p = 0; p < 5; ++p)
    for (int q = 0; q <= p; ++q) L[p][q] = p == q ? 0.3 + 0.1 * p : 0.05 * (p - q) - 0.02 * q;
  double C[5][5] = {};
  for (int p = 0; p < 5; ++p)
    for (int q = 0; q < 5; ++q)
      for (int s = 0; s < 5; ++s) C[p][q] += L[p][s] * L[q][s];
  for (int p = 1; p <= 5; ++p)
    for (int q = 1; q <= p; ++q) rec.cov[packed(p, q)] = C[p - 1][q - 1];
  const ItemRecord back = record_in_user_terms(pb, rec);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(back.slots[k], u[k], 1e-12);
  for (std::size_t g = 0; g < 4; ++g) {
    const double z = (t[g] - 3.5) / h, x[3] = {1.0, t[g], t[g] * t[g]}, s[3] = {1.0, z, z * z};
    double vu = 0.0, vc = 0.0, su = 0.0, sc = 0.0;
    for (int p = 0; p < 3; ++p) {
      for (int q = 0; q < 3; ++q) {
        vu += x[p] * x[q] * back.cov[packed(p + 1, q + 1)];
        vc += s[p] * s[q] * C[p][q];
      }
      su += x[p] * back.cov[packed(p + 1, 4)];
      sc += s[p] * C[p][3];
    }
    EXPECT_NEAR(vu, vc, 1e-10) << "group " << g;
    EXPECT_NEAR(su, sc, 1e-10) << "group " << g;
  }
  EXPECT_DOUBLE_EQ(back.cov[packed(4, 4)], C[3][3]);
  pb.records = {rec};
  pb.slots_se.assign(4, 0.1);
  restore_drift_origin(pb);
  EXPECT_EQ(pb.design, user_design);
  EXPECT_EQ(pb.drift_origin, 0.0);
  EXPECT_EQ(pb.drift_unit, 1.0);
  EXPECT_TRUE(pb.user_design.empty());
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(pb.slots[k], u[k], 1e-12);
    EXPECT_NEAR(pb.slots_se[k], std::sqrt(back.cov[packed(static_cast<int>(k) + 1, static_cast<int>(k) + 1)]), 1e-12);
  }
}


}  // namespace
}  // namespace kvq::p2
