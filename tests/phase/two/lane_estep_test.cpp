// The E-step of examinees who answered every item right or wrong (eight at
// a time, one to a vector lane) against the plain sums of each examinee's
// posterior over his own points: -2 log L, the group posteriors and the
// expected numbers tried and right.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "calib_fixture.h"
#include "two/engine.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// Three parameters in the normal metric or two in the logistic one.
struct Case {
  const char* name;
  int items, ngroup, nqpt;
  bool three, weighted;
  // The first item certain to be right at the top point: ln P 0, ln Q -inf.
  bool certain;
  int nparm() const { return three ? 3 : 2; }
  Metric metric() const { return three ? Metric::Normal : Metric::Logistic; }
};

// The sums the E-step forms, examinee by examinee in plain loops.
struct Direct {
  double m2ll = 0.0;
  std::vector<double> P, qtry, qrt;
};

Direct direct_sums(const Engine& en) {
  const CalibProblem& pb = en.pb;
  const int nq = pb.nqpt;
  Direct d;
  d.P.assign(pb.P.size(), 0.0);
  d.qtry.assign(pb.qtry.size(), 0.0);
  d.qrt.assign(pb.qrt.size(), 0.0);
  std::vector<double> ll(static_cast<std::size_t>(nq));
  for (int e = 0; e < pb.data.count(); ++e) {
    const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
    int score = 0;
    for (int j = 0; j < pb.nitt; ++j) score += pb.data.right(e, j) > 0.5f ? 1 : 0;
    const Engine::PointRange& pr = en.range_of(g, score);
    for (int k = 0; k < nq; ++k) {
      double s = 0.0;
      for (int j = 0; j < pb.nitt; ++j)
        s += pb.data.right(e, j) > 0.5f ? pb.lnp[pb.pig(k, j, g)] : pb.lnq[pb.pig(k, j, g)];
      ll[static_cast<std::size_t>(k)] = s;
    }
    double m = -1.0e69;
    for (int k = pr.lo; k < pr.hi; ++k) m = std::max(m, ll[static_cast<std::size_t>(k)]);
    double s = 0.0;
    for (int k = pr.lo; k < pr.hi; ++k) s += pb.A[static_cast<std::size_t>(k + nq * g)] * std::exp(ll[static_cast<std::size_t>(k)] - m);
    const double w = pb.data.weight[static_cast<std::size_t>(e)];
    d.m2ll -= 2.0 * w * (m + std::log(s));
    for (int k = pr.lo; k < pr.hi; ++k) {
      const double post = w * pb.A[static_cast<std::size_t>(k + nq * g)] * std::exp(ll[static_cast<std::size_t>(k)] - m) / s;
      d.P[static_cast<std::size_t>(k + nq * g)] += post;
      for (int j = 0; j < pb.nitt; ++j) {
        d.qtry[pb.pig(k, j, g)] += post;
        if (pb.data.right(e, j) > 0.5f) d.qrt[pb.pig(k, j, g)] += post;
      }
    }
  }
  for (int g = 0; g < pb.ngroup; ++g) {
    double s = 0.0;
    for (int k = 0; k < nq; ++k) s += d.P[static_cast<std::size_t>(k + nq * g)];
    for (int k = 0; k < nq; ++k) d.P[static_cast<std::size_t>(k + nq * g)] /= s;
  }
  return d;
}

// Every value within a relative 1e-12 of the largest of its kind.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, const char* what,
                  const char* name) {
  ASSERT_EQ(got.size(), want.size());
  double top = 0.0;
  for (double x : want) top = std::max(top, std::fabs(x));
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_NEAR(got[i], want[i], 1e-12 * top) << name << ", " << what << " at " << i;
}

class LaneEStep : public ::testing::TestWithParam<Case> {};

TEST_P(LaneEStep, SumsAreEachExamineesOwnPosterior) {
  const Case& c = GetParam();
  std::vector<TrueItem> items;
  for (int j = 0; j < c.items; ++j)
    items.push_back({0.6 + 1.3 * ((j * 7) % c.items) / c.items, -2.0 + 4.0 * j / (c.items - 1),
                     c.three ? 0.2 : 0.0});
  std::vector<GroupSpec> groups{{0.0, 1.0, 1100}};
  if (c.ngroup == 2) groups.push_back({0.6, 0.8, 900});
  CalibData data;
  generate(data, items, groups, c.metric(), 5u);
  if (c.weighted) {
    CalibData w;
    w.nitems = data.nitems;
    std::vector<float> t(static_cast<std::size_t>(data.nitems)), r(t.size());
    for (int e = 0; e < data.count(); ++e) {
      for (int j = 0; j < data.nitems; ++j) data.values(e, j, t[static_cast<std::size_t>(j)], r[static_cast<std::size_t>(j)]);
      w.add(data.group[static_cast<std::size_t>(e)], 0.25f + 0.5f * static_cast<float>(e % 4), t, r);
    }
    data = std::move(w);
  }
  CalibProblem pb = make_problem(data, c.ngroup, c.nparm(), c.nqpt, -4.0, 4.0, c.three ? 0.2 : 0.0);
  for (int j = 0; j < c.items; ++j) {
    pb.slope[static_cast<std::size_t>(j)] = 0.7 + 0.04 * j;
    for (int g = 0; g < c.ngroup; ++g) pb.slots[static_cast<std::size_t>(c.ngroup * j + g)] = 0.4 - 0.08 * j;
  }
  CalibOptions opt;
  opt.metric = c.metric();
  opt.case_weights = c.weighted;
  Recorder rep;
  Cycles obs;
  Engine en(opt, pb, obs, rep);
  LOGPQ(opt, pb);
  if (c.certain)
    for (int g = 0; g < c.ngroup; ++g) {
      pb.lnp[pb.pig(c.nqpt - 1, 0, g)] = 0.0;
      pb.lnq[pb.pig(c.nqpt - 1, 0, g)] = -HUGE_VAL;
    }
  const double m2ll = ESTEP(en, false);
  const Direct d = direct_sums(en);
  EXPECT_NEAR(m2ll, d.m2ll, 1e-12 * std::fabs(d.m2ll)) << c.name;
  expect_close(pb.P, d.P, "posterior", c.name);
  expect_close(pb.qtry, d.qtry, "tried", c.name);
  expect_close(pb.qrt, d.qrt, "right", c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LaneEStep,
    ::testing::Values(Case{"ThreeParam", 15, 1, 20, true, false, false},
                      Case{"TwoGroupsWeighted", 21, 2, 13, false, true, false},
                      Case{"CertainAtTheTop", 9, 1, 20, false, false, true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kvq::p2
