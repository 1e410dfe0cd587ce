// The Newton cycles after the EM cycles: a step that would raise -2 log L is
// halved, and when no halving helps the cycles end with the best estimates
// so far.  Fixtures generated here (fixed seeds): a nearly flat item among
// five ordinary ones, and a short 1PL test taken by few examinees; -2 log L
// is recomputed by plain quadrature, independently of the engine's sums.
#include <gtest/gtest.h>

#include <algorithm>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct NewtonCase {
  const char* name;
  int nparm;
  std::vector<TrueItem> items;
  int examinees;
  unsigned seed;
  int nqpt;
  double range;
  Ended newton;  // how the Newton cycles end
};

CalibProblem newton_problem(const NewtonCase& nc) {
  CalibData data;
  generate(data, nc.items, {{0.0, 1.0, nc.examinees}}, Metric::Logistic, nc.seed);
  return make_problem(std::move(data), 1, nc.nparm, nc.nqpt, -nc.range, nc.range);
}

CalibOptions tight(int newton) {
  CalibOptions o;
  o.cycles = 2000;
  o.newton = newton;
  o.crit = 0.00001;
  o.no_adjust = true;  // the records keep the scale of the estimates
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

  // The lines of the listing: the Newton cycles' values fall from the last
  // E-step's on.
  const std::vector<double> e = m2ll_lines(obs, CycleRecord::Kind::EStep);
  const std::vector<double> n = m2ll_lines(obs, CycleRecord::Kind::NewtonStep);
  ASSERT_FALSE(e.empty());
  ASSERT_FALSE(n.empty());
  expect_never_rises(e.back(), n, 0.001);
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

// The flat item: the EM cycles leave its slope at the floor, and no Newton
// step from there, however far halved, does better (the cycles end on the
// first).  The 1PL test: the Newton steps, in full, would climb from 522.18
// to 529.7 in twenty cycles; halved where they have to be, they stay on the
// EM solution.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, NewtonCycles,
    ::testing::Values(
        NewtonCase{"FlatItem2PL", 2,
                   {{1.0, -1.0, 0.0}, {1.4, -0.3, 0.0}, {0.8, 0.2, 0.0}, {1.7, 0.6, 0.0}, {1.1, 1.2, 0.0},
                    {0.09, 3.4, 0.0}},
                   1005, 75u, 121, 6.0, Ended::NoImprovement},
        NewtonCase{"FewExaminees1PL", 1,
                   {{1.0, -1.5, 0.0}, {1.0, -1.0, 0.0}, {1.0, -0.5, 0.0}, {1.0, 0.0, 0.0}, {1.0, 0.3, 0.0},
                    {1.0, 0.7, 0.0}, {1.0, 1.2, 0.0}, {1.0, 1.8, 0.0}},
                   54, 5u, 121, 6.0, Ended::CycleLimit}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
