// The DIF report: adjustments by each method against sums worked by hand,
// the shifted thresholds and points, the panels and the DIF file records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_report.h"
#include "two/reports/difout.h"

namespace kvq::p2 {
namespace {

using testing::TextReport;

using Lines = testing::UnitLines;

// Builds n items and ng groups with the same three points, -1, 0 and 1, in every group. X runs
// group after group, three places each, so group g starts at 3 * g. The counts are set before
// resize(), since the loop below writes a place for each point of each group.
CalibProblem dif_items(int n, int ng) {
  CalibProblem pb;
  pb.nqpt = 3;
  pb.ngroup = ng;
  pb.nmain = pb.nitt = n;
  pb.model = kDif;
  pb.nparm = 1;
  pb.resize();
  for (int g = 0; g < ng; ++g) pb.X[static_cast<std::size_t>(3 * g)] = -1.0, pb.X[static_cast<std::size_t>(3 * g + 1)] = 0.0,
                               pb.X[static_cast<std::size_t>(3 * g + 2)] = 1.0;
  return pb;
}

TEST(Difout, PlainMeanOfDifferencesWithPanelsAndFile) {
  CalibProblem pb = dif_items(3, 2);
  // Thresholds and errors run item by item with the groups side by side: item i of group g, both
  // from 0, sits at 2 * i + g. DIFOUT writes the adjusted thresholds back into b, so b can't be
  // const here.
  std::vector<double> b = {0.0, 0.5, 1.0, 1.25, -1.0, -0.25};
  const std::vector<double> se = {0.1, 0.2, 0.1, 0.2, 0.3, 0.4};
  const std::vector<std::string> names = {"ITEM0001", "ITEM0002", "ITEM0003"};
  TextReport r;
  Lines f;
  DIFOUT(r, &f, pb, 1, 1, names, "MATH    ", b, se);
  // Group 2's adjustment is the plain mean of (0.5, 0.25, 0.75).
  EXPECT_EQ(b, (std::vector<double>{0.0, 0.0, 1.0, 0.75, -1.0, -0.75}));
  // The points of group 2 move down by the same 0.5 as its thresholds, which keeps every distance
  // between point and threshold; group 1 stays put.
  EXPECT_EQ(pb.X, (std::vector<double>{-1.0, 0.0, 1.0, -1.5, -0.5, 0.5}));
  // The differences come from the adjusted thresholds, as in 0.750 - 1.000 = -0.250 for the second
  // item. Their errors are the root of the summed squares: sqrt(0.01 + 0.04) = 0.224 and sqrt(0.09
  // + 0.16) = 0.500.
  const std::vector<std::string> want = {
      "", "", "", " THRESHOLD MEANS", "", " GROUP       ADJUSTMENT  ", " ------------------------",
      "     1         0.000",
      "     2         0.500",
      " ------------------------", "",
      "", "", "", " MODEL FOR GROUP DIFFERENTIAL ITEM FUNCTIONING:", " ADJUSTED THRESHOLD VALUES", "",
      "   ITEM             GROUP          ",
      "                 1          2",
      std::string(34, '-'),
      "   ITEM0001 |   0.000  |   0.000",
      "            |   0.100* |   0.200*",
      "            |          |",
      "   ITEM0002 |   1.000  |   0.750",
      "            |   0.100* |   0.200*",
      "            |          |",
      "   ITEM0003 |  -1.000  |  -0.750",
      "            |   0.300* |   0.400*",
      std::string(34, '-'),
      " *STANDARD ERROR", "", "",
      "", "", " MODEL FOR GROUP DIFFERENTIAL ITEM FUNCTIONING:", " GROUP THRESHOLD DIFFERENCES", "",
      "   ITEM        GROUP    ",
      "                2 - 1",
      std::string(23, '-'),
      "   ITEM0001 |   0.000",
      "            |   0.224*",
      "            |",
      "   ITEM0002 |  -0.250",
      "            |   0.224*",
      "            |",
      "   ITEM0003 |   0.250",
      "            |   0.500*",
      std::string(23, '-'),
      " *STANDARD ERROR", "", ""};
  EXPECT_EQ(r.listing, want);
  // Panel lines reach the console one column to the right; the others as they are.
  EXPECT_EQ(r.console[17], "    ITEM             GROUP          ");
  EXPECT_EQ(r.console[3], " THRESHOLD MEANS");
  // The file holds the listing's numbers to five decimals, thresholds first and differences after,
  // an empty record ahead of each block and each item's errors under its values.
  const std::vector<std::string> file = {
      "",
      "MATH      ITEM0001     0.00000   0.00000",
      "                       0.10000   0.20000",
      "MATH      ITEM0002     1.00000   0.75000",
      "                       0.10000   0.20000",
      "MATH      ITEM0003    -1.00000  -0.75000",
      "                       0.30000   0.40000",
      "",
      "MATH      ITEM0001     0.00000",
      "                       0.22361",
      "MATH      ITEM0002    -0.25000",
      "                       0.22361",
      "MATH      ITEM0003     0.25000",
      "                       0.50000"};
  EXPECT_EQ(f.lines, file);
}

TEST(Difout, WeightedMethods) {
  const std::vector<double> b0 = {0.0, 0.5, 1.0, 1.25, -1.0, -0.25};
  const std::vector<double> se = {0.1, 0.2, 0.1, 0.2, 0.3, 0.4};
  const std::vector<std::string> names = {"ITEM0001", "ITEM0002", "ITEM0003"};
  // Method 0: weighted mean thresholds per group, shifted onto group 1's.
  double s1 = 0, w1 = 0, s2 = 0, w2 = 0;
  // The weights are 100, 100 and 11.11 for group 1 and 25, 25 and 6.25 for group 2, giving means
  // of 88.89 / 211.11 = 0.421 and 42.19 / 56.25 = 0.75.
  for (int i = 0; i < 3; ++i) {
    s1 += b0[2 * i] / (se[2 * i] * se[2 * i]);
    w1 += 1 / (se[2 * i] * se[2 * i]);
    s2 += b0[2 * i + 1] / (se[2 * i + 1] * se[2 * i + 1]);
    w2 += 1 / (se[2 * i + 1] * se[2 * i + 1]);
  }
  const double adj0 = s1 / w1 - s2 / w2;
  // Method 2: differences weighted by 1/se_g^2 + 1/se_r^2.
  double sd = 0, wd = 0;
  // The weights 125, 125 and 17.36 on the differences 0.5, 0.25 and 0.75 give a mean of about
  // 0.399.
  for (int i = 0; i < 3; ++i) {
    const double w = 1 / (se[2 * i + 1] * se[2 * i + 1]) + 1 / (se[2 * i] * se[2 * i]);
    sd += w * (b0[2 * i + 1] - b0[2 * i]);
    wd += w;
  }
  struct Case {
    int method;
    // What is added to group 2's thresholds. adj0 is already group 1 less group 2, while sd / wd
    // is group 2 less group 1 and so changes sign.
    double shift2;
  } cases[] = {{0, adj0}, {2, -sd / wd}};
  for (const Case& c : cases) {
    // Both are made anew for each method, because DIFOUT shifts the points and the thresholds in
    // place.
    CalibProblem pb = dif_items(3, 2);
    std::vector<double> b = b0;
    TextReport r;
    DIFOUT(r, nullptr, pb, c.method, 1, names, "MATH    ", b, se);
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(b[2 * i], b0[2 * i]);
      EXPECT_NEAR(b[2 * i + 1], b0[2 * i + 1] + c.shift2, 1e-12);
    }
    // Place 4 is group 2's middle point, which starts at 0 and so ends as the shift itself.
    EXPECT_NEAR(pb.X[4], c.shift2, 1e-12);
  }
  // Checks the sums worked above against fixed numbers, apart from DIFOUT.
  EXPECT_NEAR(adj0, 0.421053 - 0.75, 1e-6);
}

// The count grows with the second argument, 9, 12 and 16 giving 1, 2 and 3 difference panels when
// the first is 2, and falls as the first grows, down to one panel even at 30.
TEST(Difout, PanelCounts) {
  EXPECT_EQ(threshold_panels(2, 12), 2);
  EXPECT_EQ(threshold_panels(3, 12), 1);
  EXPECT_EQ(threshold_panels(2, 9), 1);
  EXPECT_EQ(difference_panels(2, 12), 2);
  EXPECT_EQ(difference_panels(2, 16), 3);
  EXPECT_EQ(difference_panels(2, 9), 1);
  EXPECT_EQ(difference_panels(4, 10), 2);
  EXPECT_EQ(difference_panels(5, 30), 1);
}

}  // namespace
}  // namespace kvq::p2
