// Each examinee's sums run over the points where his posterior carries
// weight.  With an estimated histogram the prior need not fall off where the
// posterior does: a lump at an end point, cut off from the rest by points
// with next to no weight, holds weight that the points of his range miss
// when the range ends at the gap.  Under the 3PL model the likelihood of a
// low scorer hardly falls toward the bottom (the guessing level), so such a
// lump can hold much of his posterior.  Every way of forming the sums (the
// E-step's lanes and one examinee at a time, the Newton cycles' check) must
// then give the -2 log L of plain quadrature over every point.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "calib_fixture.h"
#include "support/simd_paths.h"
#include "two/engine/engine.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct TailCase {
  const char* name;
  bool lump_below;  // the lump at the lowest point (else at the highest)
  bool reference;   // every examinee alone, in plain loops
};

class HistogramTails : public ::testing::TestWithParam<TailCase> {};

TEST_P(HistogramTails, SumsMissNoWeightBeyondAGap) {
  const TailCase& c = GetParam();
  const double side = c.lump_below ? 1.0 : -1.0;
  std::vector<TrueItem> items;
  for (int j = 0; j < 20; ++j) items.push_back({0.8 + 0.05 * j, side * (-1.5 + 0.15 * j), 0.2});
  CalibData generated;
  generate(generated, items, {{0.0, 1.0, 1200}, {-2.5 * side, 0.5, 300}}, Metric::Normal, 11u);
  // One examinee in seven was not given one item: he goes alone, the rest
  // in the lanes.
  const CalibData mixed = transformed(generated, [](int e, int j, float& t, float& r) {
    if (e % 7 == 0 && j == e % 20) t = r = 0.0f;
  });
  CalibData one_group;
  one_group.nitems = mixed.nitems;
  std::vector<float> t(20), r(20);
  for (int e = 0; e < mixed.count(); ++e) {
    for (int j = 0; j < 20; ++j) mixed.values(e, j, t[static_cast<std::size_t>(j)], r[static_cast<std::size_t>(j)]);
    one_group.add(1, 1.0f, t, r);
  }
  CalibProblem pb = make_problem(one_group, 1, 3, 30, -4.0, 4.0, 0.2);
  for (int j = 0; j < 20; ++j) {
    const TrueItem& it = items[static_cast<std::size_t>(j)];
    pb.slope[static_cast<std::size_t>(j)] = it.a;
    pb.slots[static_cast<std::size_t>(j)] = -it.a * it.b;
  }
  pb.common_c = pb.asym[0];
  // A histogram as the EM cycles leave one under the 3PL model: a lump at
  // the end point, two points of next to nothing beside it, and a steep
  // rise to the rest (so that a low scorer's posterior falls off steeply
  // toward the gap, and the points of his range end there).
  const std::vector<double> shape = {0.061,  0.015, 0.0015, 0.00013, 1.6e-05, 1.4e-05, 0.0019, 0.016, 0.044, 0.049,
                                     0.017,  0.024, 0.062,  0.073,   0.025,   0.029,   0.065,  0.12,  0.17,  0.047,
                                     0.016,  0.11,  0.042,  0.002,   0.00011, 1.0e-12, 1.0e-12, 1.0e-12, 1.0e-12, 1.0e-12};
  double total = 0.0;
  for (double a : shape) total += a;
  for (int k = 0; k < 30; ++k)
    pb.A[static_cast<std::size_t>(k)] = shape[static_cast<std::size_t>(c.lump_below ? k : 29 - k)] / total;

  std::vector<double> d(20);
  for (int j = 0; j < 20; ++j) d[static_cast<std::size_t>(j)] = pb.slots[static_cast<std::size_t>(j)];
  const double direct = direct_m2ll(pb.data, 30, pb.X, pb.A, pb.slope, d, pb.asym, Metric::Normal);

  CalibOptions o;
  o.metric = Metric::Normal;
  o.reference_sums = c.reference;
  for (common::Simd s : c.reference ? std::vector<common::Simd>{common::simd_best()} : common::simd_paths()) {
    SCOPED_TRACE(static_cast<int>(s));
    common::use_simd(s);
    CalibProblem p = pb;
    Recorder rep;
    Cycles obs;
    Engine en(o, p, obs, rep);
    LOGPQ(o, p);
    // Sums over part of the points hold part of the likelihood: no less
    // -2 log L, and no more than the tails the points leave by design
    // (under 0.1 over these examinees; the lump's weight missed below
    // added 3.1).
    const double estep = ESTEP(en, false);
    EXPECT_GE(estep, direct - 1e-6);
    EXPECT_LE(estep, direct + 0.25);
    const double check = newton_m2ll(en);
    EXPECT_GE(check, direct - 1e-6);
    EXPECT_LE(check, direct + 0.25);
  }
  common::use_simd(common::simd_best());
}

INSTANTIATE_TEST_SUITE_P(Ends, HistogramTails,
                         ::testing::Values(TailCase{"LumpBelow", true, false}, TailCase{"LumpAbove", false, false},
                                           TailCase{"LumpBelowReference", true, true}),
                         [](const ::testing::TestParamInfo<TailCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kvq::p2
