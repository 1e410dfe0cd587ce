// The EM cycles' fixed point is the maximum of the marginal likelihood.  On
// a few steep items (fixtures generated here, fixed seeds) the normal
// approximation of an examinee's posterior misses much of it, and sums over
// the points where the approximation puts weight are not the likelihood's:
// the plain EM cycles (no acceleration, which would not move the fixed
// point) must still end at the maximum that a direct optimisation over
// every point finds, within 0.01 of -2 log L.
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// Four nearly deterministic items, normal metric slopes 3 to 5.
const std::vector<TrueItem> kSteep = {{3.0, -0.9, 0.0}, {4.5, -0.2, 0.0}, {3.5, 0.4, 0.0}, {5.0, 1.0, 0.0}};
const std::vector<TrueItem> kSteepClose = {{5.0, -0.5, 0.0}, {4.0, -0.1, 0.0}, {3.0, 0.2, 0.0}, {4.5, 0.6, 0.0}};

struct Case {
  const std::vector<TrueItem>* items;
  int n, nparm, nqpt;
  double span;  // points over [-span, span]
  unsigned seed;
};

class EmFixedPoint : public ::testing::TestWithParam<Case> {};

TEST_P(EmFixedPoint, IsTheMaximumOverEveryPoint) {
  const Case& cs = GetParam();
  CalibProblem pb = generated_problem(*cs.items, {{0.0, 1.0, cs.n}}, Metric::Normal, cs.seed, cs.nparm, cs.nqpt, -cs.span, cs.span);
  CalibOptions o;
  o.metric = Metric::Normal;
  o.cycles = 2000;
  o.newton = 0;
  o.crit = 0.00001;
  o.accel = 0.0;
  o.no_adjust = true;
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  ASSERT_EQ(s.em, Ended::Converged);

  // The maximum from the EM's estimates: one common slope under 1PL.
  DirectFit d{pb, Metric::Normal, {}, {}, {}, {}};
  std::vector<double> p;
  if (cs.nparm == 1) p.push_back(pb.slope[0]);
  for (int j = 0; j < pb.nitt; ++j) {
    if (cs.nparm == 1) {
      d.sl.push_back(0);
    } else {
      d.sl.push_back(static_cast<int>(p.size()));
      p.push_back(pb.slope[static_cast<std::size_t>(j)]);
    }
    d.in.push_back(static_cast<int>(p.size()));
    p.push_back(pb.slots[static_cast<std::size_t>(j)]);
  }
  const double here = d.value(p, nullptr);
  const double top = d.minimum(p);
  EXPECT_LE(here - top, 0.01);
  EXPECT_GE(here - top, -1e-6);
}

// Before the E-step looked beyond the approximation's points the first and
// the third case ended 0.031 and 0.023 above the maximum.
INSTANTIATE_TEST_SUITE_P(Steep, EmFixedPoint,
                         ::testing::Values(Case{&kSteepClose, 400, 2, 121, 6.0, 2u},
                                           Case{&kSteepClose, 400, 1, 121, 6.0, 2u},
                                           Case{&kSteep, 379, 2, 201, 8.0, 4u},
                                           Case{&kSteep, 379, 1, 121, 6.0, 3u}));

}  // namespace
}  // namespace kvq::p2
