// The note that the estimated histograms have not settled gives what one
// update of them lowers -2 log L by, measured at the estimates the cycles
// end with.  It gave a bound from the last pass's posteriors (the rise of
// the expected complete-data log likelihood, "OR MORE"), which on
// generated jobs was 8 to 20 times below that fall.  Checked by the test's
// own sums (em_update_fall: each examinee's likelihood at each point, the
// groups' posterior weights, -2 log L before and after the weights are
// taken to them).  No prior weighs the items: the update is the EM
// update, which moves the scale.
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct FallCase {
  const char* name;
  int ngroup;
  int cycles, newton;  // EM and Newton cycles: too few to settle the histograms
};

class HistogramUpdateFall : public ::testing::TestWithParam<FallCase> {};

// Fifteen 2PL items, 800 examinees a group (the second 0.4 more able and
// narrower), the histograms estimated on 21 points, a few EM and Newton
// cycles, no final adjustment.
TEST_P(HistogramUpdateFall, TheNoteGivesTheFallOfOneUpdate) {
  const FallCase& fc = GetParam();
  std::vector<TrueItem> items;
  for (int j = 0; j < 15; ++j) items.push_back({0.6 + 0.1 * (j % 8), -2.0 + 4.0 * ((j * 7) % 15) / 14.0, 0.0});
  std::vector<GroupSpec> groups{{0.0, 1.0, 800}};
  if (fc.ngroup == 2) groups.push_back({0.4, 0.8, 800});
  CalibProblem pb = generated_problem(items, groups, Metric::Logistic, 8911u, 2, 21, -4.0, 4.0);
  CalibOptions o = cycle_options(fc.cycles, fc.newton, 0.001);
  o.empirical = true;
  o.no_adjust = true;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  ASSERT_NE(s.newton, Ended::Converged);
  ASSERT_EQ(obs.count(CycleRecord::Kind::HistogramsMove), 1);
  const double fall = em_update_fall(pb);
  ASSERT_GT(fall, 0.01);
  for (const CycleRecord& r : obs.recs)
    if (r.kind == CycleRecord::Kind::HistogramsMove) {
      EXPECT_TRUE(r.has_m2ll);
      EXPECT_TRUE(r.ints.empty());
      EXPECT_NEAR(r.m2ll, fall, 1e-4 + 1e-3 * fall);
    }
}

INSTANTIATE_TEST_SUITE_P(Groups, HistogramUpdateFall,
                         ::testing::Values(FallCase{"OneGroup", 1, 15, 2}, FallCase{"TwoGroups", 2, 8, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
