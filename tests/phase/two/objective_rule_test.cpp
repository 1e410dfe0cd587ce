// The EM and the Newton cycles judge a step by one objective: estimates
// without a number have none, however low the -2 log L their passes give
// (an examinee whose likelihood is no number drops out of the sums).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <utility>

#include "calib_fixture.h"
#include "cycle_listing_bench.h"
#include "two/run/routines2.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// The spoilt step is halved in vain and the Newton cycles end with the
// estimates the step started from, the EM cycles' (before, the step was
// taken as an improvement and the estimates ended without numbers).
TEST(ObjectiveRule, NewtonStepWithoutANumberIsNoImprovement) {
  CalibData data;
  generate(data, {{1.2, -1.0, 0.0}, {0.8, -0.4, 0.0}, {1.5, 0.0, 0.0}, {1.0, 0.5, 0.0}, {0.7, 1.1, 0.0}},
           {{0.0, 1.0, 400}}, Metric::Logistic, 77u);
  CalibProblem pb = make_problem(std::move(data), 1, 2, 41, -4.0, 4.0);
  CalibOptions o;
  o.cycles = 200;
  o.newton = 5;
  o.crit = 0.000001;  // the Newton step still has more than the criterion to do
  o.no_adjust = true;
  Recorder rep;
  SpoiltNewtonStep obs(pb);
  const CalibSummary s = calibrate(o, pb, obs, rep);
  ASSERT_TRUE(obs.spoilt);
  EXPECT_EQ(s.newton, Ended::NoImprovement);
  EXPECT_EQ(obs.count(CycleRecord::Kind::NewtonStopped), 1);
  EXPECT_EQ(pb.slope, obs.slope);
  EXPECT_EQ(pb.slots, obs.slots);
  EXPECT_TRUE(std::isfinite(s.m2ll));
}

// The note of EM cycles that end on a step without a number, and of Newton
// cycles in which no step lowers -2 log L, says what happened, on the
// listing and the console.
TEST(ObjectiveRule, NotesOfStoppedCyclesSayWhatHappened) {
  const std::pair<CycleRecord::Kind, const char*> cases[] = {
      {CycleRecord::Kind::EmStopped,
       "\n\n ====> NOTE: AN EM STEP LEFT ESTIMATES WITHOUT A NUMBER; THE LAST ESTIMATES WITH NUMBERS ARE KEPT\n\n"},
      {CycleRecord::Kind::NewtonStopped,
       "\n\n ====> NOTE: NO NEWTON STEP LOWERS -2 LOG LIKELIHOOD; BEST ESTIMATES KEPT\n\n"},
  };
  for (const auto& [kind, note] : cases) {
    testing::ListingBench bench;
    ASSERT_TRUE(bench.ready);
    CycleRecord r;
    r.kind = kind;
    const std::string console = bench.show(r);
    EXPECT_NE(console.find(note), std::string::npos) << console;
  }
}

// The penalised -2 log L under a Newton pass's -2 log L keeps its column
// (its last figure where the -2 log L line's is) and a blank after the
// label: F13.4 while the value fits, fewer decimals beyond, so that two
// cycles' values 2.55 apart near 1.1E+07 still differ (E13.6 printed both
// as 0.111956E+08).  A prior S.D. near 0 (>PRIORS allows it) makes the
// value run to many millions, where F13.4 ran into the label or printed a
// field of stars; beyond one decimal the field widens.
TEST(ObjectiveRule, PenalisedLineKeepsItsColumn) {
  const struct {
    double value;
    const char* line;
  } cases[] = {
      {2190.2851, " -2 LOG L - 2 LOG PRIOR:    2190.2851\n"},
      {9999999.25, " -2 LOG L - 2 LOG PRIOR: 9999999.2500\n"},
      {-999999.25, " -2 LOG L - 2 LOG PRIOR: -999999.2500\n"},
      {-1999999.25, " -2 LOG L - 2 LOG PRIOR: -1999999.250\n"},
      {11195612.3412, " -2 LOG L - 2 LOG PRIOR: 11195612.341\n"},
      {11195614.8912, " -2 LOG L - 2 LOG PRIOR: 11195614.891\n"},
      {24049778.7041, " -2 LOG L - 2 LOG PRIOR: 24049778.704\n"},
      {99999999.9999, " -2 LOG L - 2 LOG PRIOR: 100000000.00\n"},
      {3456789012.34, " -2 LOG L - 2 LOG PRIOR: 3456789012.3\n"},
      {4.85967e14, " -2 LOG L - 2 LOG PRIOR:       485967000000000.0\n"},
  };
  for (const auto& c : cases) {
    testing::ListingBench bench;
    ASSERT_TRUE(bench.ready);
    say(bench.cx, penalised_line_layout(c.value), {c.value});
    EXPECT_NE(bench.console.str().find(c.line), std::string::npos) << bench.console.str();
  }
}

// The penalised figure at the adjusted estimates keeps a blank before its
// number by the same rule (F13.4 ran into the label above 1E+07).
TEST(ObjectiveRule, AdjustedPenalisedLineKeepsABlank) {
  const struct {
    double value;
    const char* line;
  } cases[] = {
      {16705.2115, " -2 LOG L - 2 LOG PRIOR AT THE ADJUSTED ESTIMATES:   16705.2115\n"},
      {9999999.25, " -2 LOG L - 2 LOG PRIOR AT THE ADJUSTED ESTIMATES: 9999999.2500\n"},
      {11660338.4169, " -2 LOG L - 2 LOG PRIOR AT THE ADJUSTED ESTIMATES: 11660338.417\n"},
      {3456789012.34, " -2 LOG L - 2 LOG PRIOR AT THE ADJUSTED ESTIMATES: 3456789012.3\n"},
      {4.85967e14, " -2 LOG L - 2 LOG PRIOR AT THE ADJUSTED ESTIMATES:       485967000000000.0\n"},
  };
  for (const auto& c : cases) {
    testing::ListingBench bench;
    ASSERT_TRUE(bench.ready);
    say(bench.cx, adjusted_penalised_layout(c.value), {c.value});
    EXPECT_NE(bench.console.str().find(c.line), std::string::npos) << bench.console.str();
  }
}

}  // namespace
}  // namespace kvq::p2
