// Between the scoring passes: which statistics run, and the rescaling
// constants with their report.
#include "three/run/score_statistics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "run_harness.h"

namespace kvq::p3 {
namespace {

using namespace kvq::testing;

// Abilities of -1, 0.5 and 2 with equal weights. The group number runs 1, 2, 1 for two groups, so
// group 1 gets -1 and 2 and group 2 gets 0.5: the mean is 0.5 in each group and overall.
ScoringSums three_examinees(int ngroup) {
  ScoringSums sums(1, ngroup);
  const float theta[] = {-1.0f, 0.5f, 2.0f};
  for (int e = 0; e < 3; ++e) {
    std::vector<TestScore> ts(1);
    ts[0].group = 1 + e % ngroup;
    ts[0].theta = theta[e];
    ts[0].se = 0.5f;
    sums.add(ts, 1.0f, Method::ML);
  }
  return sums;
}

// ML scoring of one main test, rescaled by `rsctype` to `scale` and `location`.
void ml_rescaled(Phase3Run& run, int rsctype, double scale, double location) {
  // RDSCOR is not called; open only readies the run and its listing, and the values are put into
  // SCORE by hand.
  run.open({">SCORE;"});
  SCOPAR& s = run.cx.SCORE;
  s.METHOD = 1;
  s.RSCTYPE = rsctype;
  s.SCALE = {scale};
  s.LOCATION = {location};
}

TEST(ScoreStatistics, SampleRescalingGivesLocationAndScale) {
  Phase3Run run;
  ml_rescaled(run, 3, 10.0, 50.0);
  const ScoreStatistics st = report_score_statistics(run.cx, three_examinees(1), nullptr, nullptr);
  // The mean square is 5.25 / 3 = 1.75, less the squared mean 0.25 gives 1.5, so the S.D. is about
  // 1.225. The divisor is 3, not 2.
  const double sd = std::sqrt((1.0 + 0.25 + 4.0) / 3.0 - 0.25);
  EXPECT_NEAR(*st.score_mean(0), 0.5, 1e-7);
  EXPECT_NEAR(*st.score_sd(0), sd, 1e-7);
  const RescalingConstants c = report_rescaling(run.cx, st);
  // The scale is 10 / 1.225, about 8.165, and the location 50 - 0.5 × 8.165, about 45.918, which
  // moves the sample to mean 50 and S.D. 10.
  EXPECT_NEAR(c.scale[0], 10.0 / sd, 1e-6);
  EXPECT_NEAR(c.location[0], 50.0 - 0.5 * 10.0 / sd, 1e-6);
  const Lines l = run.listing();
  EXPECT_TRUE(has_line(l, " SUMMARY STATISTICS FOR SCORE ESTIMATES"));
  EXPECT_TRUE(has_run(l, {" RESCALING WITH RESPECT TO SAMPLE DISTRIBUTION",
                          " ---------------------------------------------------", "",
                          "          RESCALING  CONSTANTS ", " TEST       SCALE    LOCATION",
                          common::format_lines("(1X,A8,2F10.3)",
                                               {"TEST0001", c.scale[0], c.location[0]})[0]}));
}

TEST(ScoreStatistics, GroupsWithAReferenceGroupAndTheUserTransformation) {
  Phase3Run run;
  ml_rescaled(run, 1, 2.0, -1.0);
  RUNPAR3& rp = run.cx.RUNPAR;
  rp.NGROUP = 2;
  rp.MODEL = 1;
  rp.GROUPNAME = {"G1      ", "G2      "};
  run.cx.SCORE.REFGRP = 1;
  const ScoreStatistics st = report_score_statistics(run.cx, three_examinees(2), nullptr, nullptr);
  EXPECT_FALSE(st.score_mean(0).has_value());  // no combined statistics
  // Tests are counted from 0 here and groups from 1.
  EXPECT_NEAR(*st.score_mean(0, 1), 0.5, 1e-7);
  EXPECT_NEAR(*st.score_mean(0, 2), 0.5, 1e-7);
  const RescalingConstants c = report_rescaling(run.cx, st);
  // The user's scale is passed on as given, whatever the sample's S.D. is.
  EXPECT_EQ(c.scale, std::vector<double>{2.0});
  const Lines l = run.listing();
  EXPECT_TRUE(has_line(l, " SUMMARY STATISTICS FOR SCORE ESTIMATES BY GROUP"));
  EXPECT_FALSE(has_line(l, " SUMMARY STATISTICS FOR SCORE ESTIMATES OF COMBINED GROUPS"));
  EXPECT_TRUE(has_line(l, " RESCALING WITH USER-SUPPLIED LINEAR TRANSFORMATION"));
  EXPECT_TRUE(has_line(l, " TEST0001     2.000    -1.000"));
}

}  // namespace
}  // namespace kvq::p3
