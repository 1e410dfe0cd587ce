// The fast ways of the E-step and the Newton pass against their reference
// (CalibOptions::reference_sums: every examinee alone, in plain loops):
// every vector path this processor runs, in examinee order and in chunks on
// one thread and on four, with complete examinees (runs of vector lanes,
// batches) and incomplete ones (omits, items not presented: one examinee at
// a time).  Each fast way agrees with the reference to a relative 1e-10 of
// the largest value of its kind; the vector paths give the same bytes as
// one another, and so do one thread and four.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "calib_fixture.h"
#include "support/simd_paths.h"
#include "two/engine/engine.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct Case {
  const char* name;
  int items, ngroup, nqpt;
  bool three, weighted;
  // The first item certain to be right at the top point: ln P 0, ln Q -inf.
  bool certain;
  // The groups' latent distributions normal, the second group's mean and
  // S.D. parameters of the Newton step.
  bool moments = false;
  // One common slope (1PL), or one common asymptote of three parameters.
  bool one_pl = false, common_asymptote = false;
  int nparm() const { return three ? 3 : (one_pl ? 1 : 2); }
  Metric metric() const { return three ? Metric::Normal : Metric::Logistic; }
};

// What the E-step and then a Newton step leave.
struct Sums {
  double estep_m2ll = 0.0, newton_m2ll = 0.0;
  std::vector<double> P, qtry, qrt, newton_P, slope, slots, asym, slope_se, slots_se, asym_se, mu, sd;
};

// A way of forming the sums.
struct Way {
  bool reference, chunked;
  int threads;
};

Sums run(const CalibProblem& base, CalibOptions o, const Case& c, const Way& way) {
  CalibProblem pb = base;
  o.reference_sums = way.reference;
  o.chunked_sums = way.chunked;
  o.threads = way.threads;
  Recorder rep;
  Cycles obs;
  Engine en(o, pb, obs, rep);
  LOGPQ(o, pb);
  NewtonState ns;
  if (c.moments) {
    ns.moment_groups = newton_moment_groups(o, pb);
    start_moment_curves(pb, ns.moment_groups);
  }
  if (c.certain)
    for (int g = 0; g < c.ngroup; ++g) {
      pb.lnp[pb.pig(c.nqpt - 1, 0, g)] = 0.0;
      pb.lnq[pb.pig(c.nqpt - 1, 0, g)] = -HUGE_VAL;
    }
  Sums s;
  s.estep_m2ll = ESTEP(en, false);
  s.P = pb.P;
  s.qtry = pb.qtry;
  s.qrt = pb.qrt;
  s.newton_m2ll = NWTSTP(en, ns, false);
  s.newton_P = pb.P;
  s.slope = pb.slope;
  s.slots = pb.slots;
  s.asym = pb.asym;
  s.slope_se = pb.slope_se;
  s.slots_se = pb.slots_se;
  s.asym_se = pb.asym_se;
  s.mu = pb.mu;
  s.sd = pb.sd;
  return s;
}

// Every value within a relative 1e-10 of the largest of its kind.
void expect_close(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
  ASSERT_EQ(got.size(), want.size());
  double top = 0.0;
  for (double x : want) top = std::max(top, std::fabs(x));
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-10 * top) << what << " at " << i;
}

void expect_close(const Sums& got, const Sums& want) {
  EXPECT_NEAR(got.estep_m2ll, want.estep_m2ll, 1e-10 * std::fabs(want.estep_m2ll));
  EXPECT_NEAR(got.newton_m2ll, want.newton_m2ll, 1e-10 * std::fabs(want.newton_m2ll));
  expect_close(got.P, want.P, "posterior");
  expect_close(got.qtry, want.qtry, "tried");
  expect_close(got.qrt, want.qrt, "right");
  expect_close(got.newton_P, want.newton_P, "Newton posterior");
  expect_close(got.slope, want.slope, "slope");
  expect_close(got.slots, want.slots, "intercept");
  expect_close(got.asym, want.asym, "asymptote");
  expect_close(got.slope_se, want.slope_se, "slope S.E.");
  expect_close(got.slots_se, want.slots_se, "intercept S.E.");
  expect_close(got.asym_se, want.asym_se, "asymptote S.E.");
  expect_close(got.mu, want.mu, "group mean");
  expect_close(got.sd, want.sd, "group S.D.");
}

void expect_same_bytes(const Sums& a, const Sums& b) {
  EXPECT_EQ(a.estep_m2ll, b.estep_m2ll);
  EXPECT_EQ(a.newton_m2ll, b.newton_m2ll);
  EXPECT_EQ(a.P, b.P);
  EXPECT_EQ(a.qtry, b.qtry);
  EXPECT_EQ(a.qrt, b.qrt);
  EXPECT_EQ(a.newton_P, b.newton_P);
  EXPECT_EQ(a.slope, b.slope);
  EXPECT_EQ(a.slots, b.slots);
  EXPECT_EQ(a.asym, b.asym);
  EXPECT_EQ(a.slope_se, b.slope_se);
  EXPECT_EQ(a.slots_se, b.slots_se);
  EXPECT_EQ(a.asym_se, b.asym_se);
  EXPECT_EQ(a.mu, b.mu);
  EXPECT_EQ(a.sd, b.sd);
}

// Puts the processor's own vector path back when the test ends.
struct BestPath {
  ~BestPath() { common::use_simd(common::simd_best()); }
};

class FastPaths : public ::testing::TestWithParam<Case> {};

TEST_P(FastPaths, AgreeWithTheReference) {
  const Case& c = GetParam();
  std::vector<TrueItem> items;
  for (int j = 0; j < c.items; ++j)
    items.push_back({0.6 + 1.3 * ((j * 7) % c.items) / c.items, -2.0 + 4.0 * j / (c.items - 1),
                     c.three ? 0.2 : 0.0});
  // Two chunks of examinees and some more.
  std::vector<GroupSpec> groups{{0.0, 1.0, c.ngroup == 2 ? kChunkExaminees : 2 * kChunkExaminees}};
  if (c.ngroup == 2) groups.push_back({0.6, 0.8, kChunkExaminees});
  groups[0].count += 301;
  CalibData generated;
  generate(generated, items, groups, c.metric(), 5u);
  // One examinee in 13 omits an item, one in 17 was not given one; case
  // weights 0.25 to 1.75.
  const CalibData data = transformed(generated, [](int e, int j, float& t, float& r) {
    if (e % 13 == 0 && j == e % 5) r = -1.0f;
    if (e % 17 == 0 && j == 1 + e % 3) t = r = 0.0f;
  });
  CalibData weighted;
  weighted.nitems = data.nitems;
  std::vector<float> t(static_cast<std::size_t>(data.nitems)), r(t.size());
  for (int e = 0; e < data.count(); ++e) {
    for (int j = 0; j < data.nitems; ++j) data.values(e, j, t[static_cast<std::size_t>(j)], r[static_cast<std::size_t>(j)]);
    weighted.add(data.group[static_cast<std::size_t>(e)], c.weighted ? 0.25f + 0.5f * static_cast<float>(e % 4) : 1.0f,
                 t, r);
  }
  CalibProblem base = make_problem(weighted, c.ngroup, c.nparm(), c.nqpt, -4.0, 4.0, c.three ? 0.2 : 0.0);
  for (int j = 0; j < c.items; ++j) {
    base.slope[static_cast<std::size_t>(j)] = c.one_pl ? 1.1 : 0.7 + 0.04 * j;
    for (int g = 0; g < c.ngroup; ++g) base.slots[static_cast<std::size_t>(c.ngroup * j + g)] = 0.4 - 0.08 * j;
  }
  base.common_c = base.asym[0];  // as the cycles start it
  if (c.one_pl) base.fixed[3] = 1;  // its slope follows the common one
  CalibOptions o;
  o.metric = c.metric();
  o.case_weights = c.weighted;
  o.sprior = true;
  o.gprior = c.three;
  o.common = c.common_asymptote;
  o.normal_latent = o.empirical = c.moments;

  const Sums ref = run(base, o, c, {true, false, 1});
  BestPath restore;
  std::vector<Sums> seq, chunks;
  for (common::Simd s : common::simd_paths()) {
    SCOPED_TRACE(static_cast<int>(s));
    common::use_simd(s);
    seq.push_back(run(base, o, c, {false, false, 1}));
    const Sums one = run(base, o, c, {false, true, 1});
    const Sums four = run(base, o, c, {false, true, 4});
    expect_close(seq.back(), ref);
    expect_close(one, ref);
    expect_same_bytes(four, one);
    chunks.push_back(one);
  }
  for (std::size_t p = 1; p < seq.size(); ++p) {
    SCOPED_TRACE(p);
    expect_same_bytes(seq[p], seq[0]);
    expect_same_bytes(chunks[p], chunks[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FastPaths,
    ::testing::Values(Case{"ThreeParam", 15, 1, 20, true, false, false},
                      // Lanes of up to 41 points, the low scores' widened to the lowest.
                      Case{"ThreeParamFortyOnePoints", 24, 1, 41, true, false, false},
                      // Tables of every subset of eight items would pass 1 MB: blocks of four.
                      Case{"BlocksOfFourItems", 130, 1, 61, false, false, false},
                      Case{"TwoGroupsWeighted", 21, 2, 13, false, true, false},
                      Case{"CertainAtTheTop", 9, 1, 20, false, false, true},
                      Case{"GroupMomentsInTheStep", 12, 2, 15, false, false, false, true},
                      Case{"CommonSlopeItemBlocks", 21, 1, 15, false, false, false, false, true},
                      Case{"CommonAsymptoteItemBlocks", 21, 1, 15, true, false, false, false, false, true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kvq::p2
