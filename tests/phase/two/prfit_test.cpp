// The expected-frequencies file: the expected counts against posteriors
// worked apart, and the rows and rules of the file.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/kernels/irt.h"
#include "text_report.h"
#include "two/reports/prfit.h"

namespace kvq::p2 {
namespace {

using testing::UnitLines;

// Builds a two-item problem small enough to sum by hand, tallies the expected counts straight from
// Bayes' rule, and holds first expected_tables and then the rows PRFIT writes against those
// tallies.
TEST(Prfit, ExpectedCountsAndRows) {
  CalibProblem pb;
  pb.nqpt = 7;
  pb.nmain = pb.nitt = 2;
  pb.resize();
  const std::vector<double> x = {-3, -2, -1, 0, 1, 2, 3};
  const std::vector<double> w = {0.02, 0.08, 0.2, 0.4, 0.2, 0.08, 0.02};
  pb.X = x;
  pb.A = w;
  pb.slope = {1.0, 1.5};
  pb.slots = {0.0, -0.75};
  for (int i = 0; i < 2; ++i) {
    std::vector<double> lp(7), lq(7);
    common::log_pq_column(pb.slope[i], pb.slots[i], 0.0, false, Metric::Logistic, x, lp, lq);
    // These logs must describe the same curve as prob below, a plain logistic in slope * x + slot,
    // or the two sides would differ for reasons unrelated to the tables.
    for (int k = 0; k < 7; ++k) pb.lnp[pb.pig(k, i, 0)] = lp[k], pb.lnq[pb.pig(k, i, 0)] = lq[k];
  }
  // t marks the items tried and r those right. The third examinee tried only item 1, and the last
  // tried nothing and must add to no count.
  struct P {
    std::vector<float> t, r;
  } people[] = {{{1, 1}, {1, 0}}, {{1, 1}, {1, 1}}, {{1, 0}, {0, 0}}, {{0, 0}, {0, 0}}};
  for (const P& p : people) pb.data.add(1, 1.0f, p.t, p.r);
  CalibOptions opt;

  // Apart: posterior density ratios pi(q) with sum pi W = 1.
  std::vector<double> tried(14, 0), right(14, 0), resid(14, 0);
  // Item 2 at point 0 gives 1 / (1 + exp(0.75)), about 0.321.
  auto prob = [&](int i, int k) { return 1 / (1 + std::exp(-(pb.slope[i] * x[k] + pb.slots[i]))); };
  for (const P& p : people) {
    if (p.t[0] + p.t[1] == 0) continue;
    // Starting from 1 lets an item not tried leave the likelihood as it is.
    std::vector<double> l(7, 1.0);
    double s = 0;
    for (int k = 0; k < 7; ++k) {
      for (int i = 0; i < 2; ++i)
        if (p.t[i] > 0) l[k] *= p.r[i] > 0 ? prob(i, k) : 1 - prob(i, k);
      s += l[k] * w[k];
    }
    for (int i = 0; i < 2; ++i) {
      if (p.t[i] == 0) continue;
      for (int k = 0; k < 7; ++k) {
        const double pi = l[k] / s, pk = prob(i, k);
        // Each item holds a block of seven points, so item 2 at point 0 (k = 3) is cell 10.
        tried[k + 7 * i] += pi * w[k];
        right[k + 7 * i] += p.r[i] * pi * w[k];
        // The squared residual is weighted by the density ratio pi alone, without w[k], unlike the
        // two counts above.
        resid[k + 7 * i] += (p.r[i] * (1 - pk) * (1 - pk) + (1 - p.r[i]) * pk * pk) * pi;
      }
    }
  }
  const ExpectedTables t = expected_tables(pb, opt);
  for (int c = 0; c < 14; ++c) {
    EXPECT_NEAR(t.tried[c], tried[c], 1e-12) << c;
    EXPECT_NEAR(t.right[c], right[c], 1e-12) << c;
    EXPECT_NEAR(t.resid[c], resid[c], 1e-12) << c;
  }
  double total = 0;
  for (int k = 0; k < 7; ++k) total += t.tried[k];
  EXPECT_NEAR(total, 3.0, 1e-12);  // three examinees tried item 1

  UnitLines f;
  const std::vector<std::string> names = {"ITEM0001", "ITEM0002"};
  PRFIT(f, pb, opt, names);
  ASSERT_EQ(f.lines.size(), 2u * 2u * 8u);  // 2 items, 2 chunks, 7 rows and a rule
  EXPECT_EQ(f.lines[0], "ITEM0001      1  POINT       -3.00000   -2.00000   -1.00000    0.00000    1.00000");
  EXPECT_EQ(f.lines[7], std::string(82, '-'));
  EXPECT_EQ(f.lines[8], "ITEM0001      1  POINT        2.00000    3.00000");
  EXPECT_EQ(f.lines[15], std::string(82, '='));
  char buf[128];
  std::snprintf(buf, sizeof buf, "ITEM0001      1  TRIED     %10.5f %10.5f %10.5f %10.5f %10.5f",
                static_cast<float>(tried[0]), static_cast<float>(tried[1]), static_cast<float>(tried[2]),
                static_cast<float>(tried[3]), static_cast<float>(tried[4]));
  EXPECT_EQ(f.lines[2], buf);
  EXPECT_EQ(f.lines[5].substr(0, 27), "ITEM0001      1  S.E.      ");
  // Values are 10 wide with a space between, from column 27, so column 60 starts the fourth value,
  // at point 0.
  EXPECT_EQ(f.lines[5].substr(60, 5), "    .");  // F6.5 below 1: no leading zero
  EXPECT_EQ(f.lines[5].substr(27, 10), "    ******");  // an S.E. of 1 or more does not fit
  EXPECT_EQ(f.lines[6].substr(17, 10), "MODEL PROP");
}

}  // namespace
}  // namespace kvq::p2
