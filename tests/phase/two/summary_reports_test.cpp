// The parameter summary and the DRIFT threshold table on small item sets
// worked by hand, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_report.h"
#include "two/reports/summary_reports.h"

namespace kvq::p2 {
namespace {

using testing::TextReport;

// Builds a problem in which every item is a main item. The dimensions are assigned before
// resize(), which takes no arguments and so has only the members to work from; the tests then
// overwrite just the arrays that matter to them.
CalibProblem items(int nmain, int ngroup, int model, int nparm) {
  CalibProblem pb;
  pb.nqpt = 5;
  pb.ngroup = ngroup;
  pb.nmain = pb.nitt = nmain;
  pb.model = model;
  pb.nparm = nparm;
  pb.maxpower = ngroup;
  pb.resize();
  return pb;
}

const std::string kRule = " " + std::string(35, '-');

TEST(Prsumm, TwoParameterOneGroup) {
  CalibProblem pb = items(4, 1, kOneGroup, 2);
  pb.slope = {1.0, 2.0, 0.5, 9.0};
  // A threshold is minus the intercept over the slope: 0.5, -0.5 and -0.5 for the first three
  // items, so the mean is -0.5 / 3 = -0.167. The S.D. divides by n - 1: sqrt(0.6667 / 2) = 0.577.
  pb.slots = {-0.5, 1.0, 0.25, 5.0};
  pb.calibrated[3] = 0;  // a blank mark: not in the summary
  TextReport r;
  const SummaryPlaces s = PRSUMM(r, pb);
  const std::vector<std::string> want = {
      "", "", " PARAMETER       MEAN  STN DEV", kRule,
      " SLOPE          1.167    0.764",
      " LOG(SLOPE)     0.000    0.693",
      " THRESHOLD     -0.167    0.577"};
  EXPECT_EQ(r.listing, want);
  EXPECT_EQ(r.console, want);
  EXPECT_EQ(s.count[0], 3);
  // The returned mean keeps full precision; only the printed line is rounded to three decimals.
  EXPECT_NEAR(s.mean[0], -1.0 / 6.0, 1e-15);
}

TEST(Prsumm, DifGroupsWithOneAndNoItems) {
  // Three groups: group 2 takes only item 1, group 3 none.  One-parameter
  // model: no slope lines.
  CalibProblem pb = items(3, 3, kDif, 1);
  pb.slope = {1.0, 1.0, 0.0};  // item 3: slope 0 counts with threshold 0
  // Three group slots an item, item by item. Group 1 reads 0.5, -1 and 0 as thresholds, with mean
  // -0.167; group 2 has only -0.75 / 1, and a single item gives an S.D. of 0.
  pb.slots = {-0.5, 0.75, 0, 1.0, 0, 0, 2.0, 0, 0};
  pb.taken = {1, 1, 0, 1, 0, 0, 1, 0, 0};
  TextReport r;
  const SummaryPlaces s = PRSUMM(r, pb);
  const std::vector<std::string> want = {
      "", "", " PARAMETER       MEAN  STN DEV", kRule,
      " GROUP:   1  NUMBER OF ITEMS:     3",
      " THRESHOLD     -0.167    0.764",
      " GROUP:   2  NUMBER OF ITEMS:     1",
      " THRESHOLD     -0.750    0.000",
      " GROUP:   3  NUMBER OF ITEMS:     0",
      " THRESHOLD      0.000    0.000",
      kRule};
  EXPECT_EQ(r.listing, want);
  EXPECT_EQ(s.count1[1], 0);
  // One DIF group: no group line, the closing rule stays.
  CalibProblem one = items(3, 1, kDif, 1);
  one.slots = {0.0, 0.0, 0.0};
  TextReport r1;
  PRSUMM(r1, one);
  EXPECT_EQ(r1.listing.back(), kRule);
  EXPECT_EQ(r1.listing[r1.listing.size() - 2], " THRESHOLD      0.000    0.000");
}

TEST(Prsumm, DriftPowersThreeParameter) {
  CalibProblem pb = items(3, 3, kDrift, 3);
  pb.slope = {1.0, 1.0, 1.0};
  pb.asym = {0.1, 0.2, 0.3};
  // The terms include the intercept, so 2 means one power of drift and 1 means none.
  pb.nterms = {2, 2, 1};
  // Each item's intercept comes first, then its powers. Power 1 averages 0.5 and 0.25 over the two
  // items that have it, giving 0.375; item 3 stays out of that count.
  pb.slots = {-1.0, 0.5, 0, 0.0, 0.25, 0, 1.0, 0, 0};
  TextReport r;
  PRSUMM(r, pb);
  const std::vector<std::string> want = {
      "", "", " PARAMETER       MEAN  STN DEV", kRule,
      " ASYMPTOTE      0.200    0.100",
      " SLOPE          1.000    0.000",
      " LOG(SLOPE)     0.000    0.000",
      " THRESHOLD      0.000    1.000",
      " DRIFT PARAMETER",
      " POWER   NUMBER OF ITEMS",
      "     1             2",
      "                0.375    0.177"};  // power 2 has no item: not listed
  EXPECT_EQ(r.listing, want);
}

TEST(Prdrft, ThresholdsPerGroup) {
  CalibProblem pb = items(2, 3, kDrift, 2);
  // Design values: group g has (1, g - 2, (g - 2)^2).
  pb.design = {1, -1, 1, 1, 0, 0, 1, 1, 1};
  pb.nterms = {2, 3};
  pb.taken = {1, 1, 1, 1, 1, 0};
  const std::vector<double> coef = {0.5, 0.25, 0.0, -1.0, 0.5, 0.125};
  const std::vector<std::string> names = {"ITEM0001", "ITEM0002"};
  // Filled with 9 so that an entry PRDRFT failed to write would show.
  std::vector<double> adj(6, 9.0);
  TextReport r;
  PRDRFT(r, pb, names, coef, adj);
  // Each value is the item's coefficients times the group's design row: item 2 in group 1 is -1 -
  // 0.5 + 0.125 = -1.375. Group 3 did not take item 2, so its entry is 0 and not -0.375.
  EXPECT_EQ(adj, (std::vector<double>{0.25, 0.5, 0.75, -1.375, -1.0, 0.0}));
  const std::vector<std::string> want = {
      "", "", "", " DRIFT MODEL:", " ADJUSTED THRESHOLD VALUES", "",
      "     ITEM/GROUP       1          2          3",
      "", "",
      "    1 ITEM0001     0.250      0.500      0.750",
      "    2 ITEM0002    -1.375     -1.000      0.000"};
  EXPECT_EQ(r.listing, want);
}

}  // namespace
}  // namespace kvq::p2
