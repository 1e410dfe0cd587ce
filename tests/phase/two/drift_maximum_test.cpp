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

#include "calib_fixture.h"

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
// `origin` (the others following by 1); calibrated with estimated
// histograms to the criterion `crit`.
CalibProblem drift_job(double origin, double crit, Cycles& obs, CalibSummary& s, int newton = 30,
                       bool fixed_groups = false, int nfull = 20, bool threshold_prior = false) {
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
  for (int g = 0; g < 3; ++g) pb.design[static_cast<std::size_t>(1 + 3 * g)] = origin + g;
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
// the Newton step keeps, and the cycles converge, the penalised -2 log L
// falling from cycle to cycle.
TEST_P(DriftMaximum, ThresholdPriorCyclesConverge) {
  Cycles obs;
  CalibSummary s;
  drift_job(GetParam().origin, 0.0001, obs, s, 30, false, 20, true);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_LE(s.newton_cycles, 20);
}

INSTANTIATE_TEST_SUITE_P(Origins, DriftMaximum,
                         ::testing::Values(OriginCase{"Centred", -1.0}, OriginCase{"FromZero", 0.0},
                                           OriginCase{"FromOne", 1.0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
