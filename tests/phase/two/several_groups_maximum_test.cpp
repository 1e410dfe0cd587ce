// Several groups with normal latent distributions (REFERENCE=1, fixtures
// generated here, fixed seed): the EM cycles, and the Newton cycles after
// them, end within 0.02 of the maximum of the marginal likelihood over
// every point, items and the other groups' curves together, that a direct
// optimisation in the test finds (with the scale on the reference group, or
// on all groups together).  Where the points cut a group's curve off
// (points over [-4, 4]), the EM cycles drew it with its posterior's moments
// as parameters and ended 0.08 above the maximum.  On four steep items the
// E-step's sums over the points of each examinee's normal approximation
// alone ended 3.7 (two groups) and 1.4 (three groups) above it.
//
// The Newton cycles end within 0.0005 of that maximum.  Over the points of
// each examinee's normal approximation alone they ended 0.001 to 0.006
// above it, and with a fourth group far from the reference and wide (mean
// 1.92, S.D. 1.63, on 121 points over [-6, 6]) they refused their steps
// there ("no Newton step lowers") and ended not converged.
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct GroupsCase {
  const char* name;
  std::vector<GroupSpec> groups;
  int nqpt, newton;
  bool steep = false;  // four steep items, normal metric
  int em_cycles = 3000;  // fewer: the Newton cycles take the job from there
  double range = 6.0;    // points over [-range, range]
  int ref = 1;           // the reference group (0: all groups together)
};

// Four groups, the fourth far from the reference and wide.
const std::vector<GroupSpec> kWideFour = {{0.0, 1.0, 1000}, {0.6, 1.2, 1000}, {1.2, 1.4, 1000}, {1.92, 1.63, 1000}};

class SeveralGroupsMaximum : public ::testing::TestWithParam<GroupsCase> {};

TEST_P(SeveralGroupsMaximum, EmEndsAtTheMaximum) {
  const GroupsCase& gc = GetParam();
  const std::vector<TrueItem> items =
      gc.steep ? std::vector<TrueItem>{{5.0, -0.5, 0.0}, {4.0, -0.1, 0.0}, {3.0, 0.2, 0.0}, {4.5, 0.6, 0.0}}
               : std::vector<TrueItem>{{1.3, -0.8, 0.0}, {1.0, -0.2, 0.0}, {1.6, 0.3, 0.0},
                                       {1.1, 0.9, 0.0},  {0.9, 0.1, 0.0},  {1.4, -0.4, 0.0}};
  const Metric metric = gc.steep ? Metric::Normal : Metric::Logistic;
  CalibData data;
  generate(data, items, gc.groups, metric, 7u);
  const int ng = static_cast<int>(gc.groups.size());
  CalibProblem pb = make_problem(std::move(data), ng, 2, gc.nqpt, -gc.range, gc.range);
  CalibOptions o = normal_groups_options(cycle_options(gc.em_cycles, gc.newton, 0.00001), gc.ref, metric);
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(gc.em_cycles < 3000 ? s.newton : s.em, Ended::Converged);

  DirectFit d{pb, metric, {}, {}, {}, {}};
  std::vector<double> p;
  for (int j = 0; j < pb.nitt; ++j) {
    d.sl.push_back(static_cast<int>(p.size()));
    p.push_back(pb.slope[static_cast<std::size_t>(j)]);
    d.in.push_back(static_cast<int>(p.size()));
    p.push_back(pb.slots[static_cast<std::size_t>(ng * j)]);
  }
  group_curves(d, p, pb, 0);
  const double here = d.value(p, nullptr);
  const double top = d.minimum(p);
  EXPECT_LE(here - top, gc.newton > 0 ? 0.0005 : 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, SeveralGroupsMaximum,
    ::testing::Values(GroupsCase{"TwoEm", {{0.0, 1.0, 1500}, {0.6, 1.3, 1500}}, 41, 0},
                      GroupsCase{"FourEm", {{0.0, 1.0, 1000}, {-0.5, 0.8, 1000}, {0.4, 1.2, 1000}, {1.0, 0.7, 1000}}, 41, 0},
                      GroupsCase{"ThreeEm", {{0.0, 1.0, 800}, {0.5, 0.9, 800}, {-0.3, 1.2, 800}}, 21, 0},
                      GroupsCase{"TwoSteep", {{0.0, 1.0, 500}, {0.6, 1.3, 500}}, 121, 0, true},
                      GroupsCase{"ThreeSteep", {{0.0, 1.0, 400}, {0.5, 0.9, 400}, {-0.3, 1.2, 400}}, 61, 0, true},
                      GroupsCase{"FourEmCut", {{0.0, 1.0, 1000}, {0.5, 1.2, 1000}, {-0.4, 0.8, 1000}, {1.0, 1.0, 1000}}, 30, 0, false, 3000, 4.0},
                      GroupsCase{"FourNewton", {{0.0, 1.0, 1000}, {-0.5, 0.8, 1000}, {0.4, 1.2, 1000}, {1.0, 0.7, 1000}}, 41, 10},
                      GroupsCase{"TwoNewtonAfterFiveEm", {{0.0, 1.0, 1500}, {0.6, 1.3, 1500}}, 41, 20, false, 5},
                      // The scale on all groups together: the Newton cycles
                      // step the other groups' curves with the items, and no
                      // longer wander through their twenty cycles.
                      GroupsCase{"TwoNewtonScaleOnAll", {{0.0, 1.0, 1500}, {0.6, 1.3, 1500}}, 121, 20, false, 5, 6.0, 0},
                      GroupsCase{"FourNewtonScaleOnAll", kWideFour, 61, 20, false, 5, 6.0, 0},
                      GroupsCase{"FourNewtonWideGroup", kWideFour, 121, 20, false, 100},
                      GroupsCase{"FourNewtonWideGroupScaleOnAll", kWideFour, 121, 20, false, 100, 6.0, 0},
                      GroupsCase{"TwoNewtonOn121Points", {{0.0, 1.0, 1500}, {0.5, 1.2, 1500}}, 121, 20, false, 100}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
