// The quadrature points of a main test: the built-in rules, >QUAD commands,
// and which test a >QUAD command belongs to.  The points are observed in the
// .T03 records, which the stand-in cycles write from the prior.
#include <cmath>

#include "job2_harness.h"

namespace kvq::testing {
namespace {

using namespace common;

struct RuleCase {
  const char* name;
  const char* command;
  std::vector<double> points;
  std::vector<double> weights;
  double tol;
};

class QuadRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(QuadRule, PointsAndWeights) {
  const RuleCase& c = GetParam();
  TempDir dir;
  Job2 job;
  job.command = c.command;
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const LatentDump lat = read_latent(dir);
  ASSERT_EQ(lat.sets.size(), 1u);
  const LatentDistribution& d = lat.sets[0];
  ASSERT_EQ(d.points.size(), c.points.size());
  for (std::size_t k = 0; k < c.points.size(); ++k) {
    EXPECT_NEAR(d.points[k], c.points[k], c.tol) << k;
    EXPECT_NEAR(d.weights[k], c.weights[k], c.tol) << k;
  }
}

// The 5-point rule for the standard normal: nodes 0, +-sqrt(5 -+ sqrt(10)),
// weights (7 +- 2 sqrt(10))... taken here from their closed forms.
std::vector<double> gh5_points() {
  const double a = std::sqrt(5.0 - std::sqrt(10.0)), b = std::sqrt(5.0 + std::sqrt(10.0));
  return {-b, -a, 0.0, a, b};
}
std::vector<double> gh5_weights() {
  // w(x) = n! / (n^2 He_{n-1}(x)^2) with He_4(x) = x^4 - 6x^2 + 3.
  auto w = [](double x) {
    const double he4 = x * x * x * x - 6 * x * x + 3;
    return 120.0 / (25.0 * he4 * he4);
  };
  std::vector<double> v;
  for (double x : gh5_points()) v.push_back(w(x));
  return v;
}

std::vector<double> normal_weights(const std::vector<double>& x) {
  std::vector<double> w;
  double s = 0;
  for (double v : x) s += std::exp(-0.5 * v * v);
  for (double v : x) w.push_back(std::exp(-0.5 * v * v) / s);
  return w;
}

std::vector<double> spaced(int n, double range) {
  std::vector<double> x;
  for (int k = 0; k < n; ++k) x.push_back(-range / 2 + k * range / (n - 1));
  return x;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuadRule,
    ::testing::Values(
        RuleCase{"Default15", ">CALIB ;\n", spaced(15, 8), normal_weights(spaced(15, 8)), 1e-6},
        RuleCase{"Default5", ">CALIB NQPT=5, CHISQUARE=(20,4);\n", spaced(5, 4),
                 normal_weights(spaced(5, 4)), 1e-6},
        RuleCase{"GaussHermite2", ">CALIB IDIST=3, NQPT=2, CHISQUARE=(20,1);\n", {-1, 1},
                 {0.5, 0.5}, 1e-6},
        RuleCase{"GaussHermite5", ">CALIB IDIST=3, NQPT=5, CHISQUARE=(20,4);\n", gh5_points(),
                 gh5_weights(), 1e-6},
        // The weights become a distribution: each divided by their sum.
        RuleCase{"QuadCommand",
                 ">CALIB IDIST=1, NQPT=3, CHISQUARE=(20,2);\n"
                 ">QUAD POINTS=(-1.5,0,1.5), WEIGHTS=(1,2,1);\n",
                 {-1.5, 0, 1.5}, {0.25, 0.5, 0.25}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct QuadStop {
  const char* name;
  const char* command;
  const char* message;
  const char* stop_text;
};

class QuadRefusal : public ::testing::TestWithParam<QuadStop> {};

TEST_P(QuadRefusal, Stops) {
  const QuadStop& c = GetParam();
  TempDir dir;
  Job2 job;
  job.command = c.command;
  const Run2 r = run_job2(dir, job);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.console, c.message)) << r.console;
  EXPECT_TRUE(r.console.ends_with(std::string(c.message).find("GAMMA") != std::string::npos
                                      ? std::string(c.stop_text) + "\n"
                                      : std::string(c.message) + "\n"))
      << r.console;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuadRefusal,
    ::testing::Values(
        // Gauss-Hermite points are computed for every count up to 150.
        QuadStop{"GaussHermiteBeyond150", ">CALIB IDIST=3, NQPT=151;\n",
                 " ***** CALIBRATION PARAMETERS: NQPT MUST NOT EXCEED 150 WITH GAUSS-HERMITE"
                 " POINTS *****",
                 ""},
        QuadStop{"NotFound", ">CALIB IDIST=1, NQPT=3, CHISQUARE=(20,2);\n",
                 " ***** QUAD COMMAND EXPECTED BUT NOT FOUND *****", ""},
        QuadStop{"NegativeWeight",
                 ">CALIB IDIST=1, NQPT=3, CHISQUARE=(20,2);\n>QUAD POINTS=(-1,0,1), WEIGHTS=(1,-1,1);\n",
                 "       AND MUST HAVE A POSITIVE SUM *****", ""},
        QuadStop{"ZeroSum",
                 ">CALIB IDIST=1, NQPT=3, CHISQUARE=(20,2);\n>QUAD POINTS=(-1,0,1), WEIGHTS=(0,0,0);\n",
                 "       AND MUST HAVE A POSITIVE SUM *****", ""},
        // One place has all the weight: no S.D. to set the scale by (the
        // slopes came out 0 and the thresholds without a number).
        QuadStop{"AllWeightOnOnePoint",
                 ">CALIB IDIST=1, NQPT=3, CHISQUARE=(20,2);\n>QUAD POINTS=(-1,0,1), WEIGHTS=(0,1,0);\n",
                 "       POINTS OR MORE, AT DIFFERENT PLACES *****", ""},
        QuadStop{"EveryPointAtOnePlace",
                 ">CALIB IDIST=1, NQPT=3, CHISQUARE=(20,2);\n>QUAD POINTS=(0.5,0.5,0.5), WEIGHTS=(1,2,1);\n",
                 "       POINTS OR MORE, AT DIFFERENT PLACES *****", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Which main test a >QUAD command belongs to.
struct OwnerCase {
  const char* name;
  const char* command;
  std::vector<double> first, second;  // points of the two main tests' records
};

class QuadOwner : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(QuadOwner, PointsOfEachMainTest) {
  const OwnerCase& c = GetParam();
  TempDir dir;
  Job2 job;
  job.tests = {{"TESTA", 6}, {"TESTB", 6}};
  job.command = c.command;
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const LatentDump lat = read_latent(dir);
  ASSERT_EQ(lat.sets.size(), 2u);
  EXPECT_EQ(lat.sets[0].points, c.first);
  EXPECT_EQ(lat.sets[1].points, c.second);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QuadOwner,
    ::testing::Values(
        // Read once under IDIST 2 and kept for every main test, also after a
        // test whose item parameter file was not rewritten.
        OwnerCase{"ReadOnce",
                  ">CALIB IDIST=2, NQPT=3, CHISQUARE=(20,2);\n"
                  ">QUAD POINTS=(-1,0,1), WEIGHTS=(1,2,1);\n",
                  {-1, 0, 1}, {-1, 0, 1}},
        // One command per main test under IDIST 1; a deselected test's
        // command is not given to the next test: it is that test's prior.
        OwnerCase{"DeselectedTestsCommandPassedOver",
                  ">CALIB IDIST=1, NQPT=3, CHISQUARE=(20,2), SELECT=(0,1);\n"
                  ">QUAD POINTS=(-1.5,0,1.5), WEIGHTS=(1,2,1);\n"
                  ">QUAD POINTS=(-2,0,2), WEIGHTS=(1,2,1);\n",
                  {-1.5, 0, 1.5}, {-2, 0, 2}},
        // Under IDIST 2 the commands are the first calibrated test's; a test
        // not calibrated before it gets the default prior.
        OwnerCase{"DeselectedFirstGetsTheDefault",
                  ">CALIB IDIST=2, NQPT=3, CHISQUARE=(20,2), SELECT=(0,1);\n"
                  ">QUAD POINTS=(-2,0,2), WEIGHTS=(1,2,1);\n",
                  {-1, 0, 1}, {-2, 0, 2}},
        OwnerCase{"EachTestItsOwn",
                  ">CALIB IDIST=1, NQPT=3, CHISQUARE=(20,2);\n"
                  ">QUAD POINTS=(-1,0,1), WEIGHTS=(1,2,1);\n"
                  ">QUAD POINTS=(-2,0,2), WEIGHTS=(1,2,1);\n",
                  {-1, 0, 1}, {-2, 0, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::testing
