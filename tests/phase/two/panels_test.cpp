// The panelled item tables: how items are dealt to panels, and every line
// kind byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text_report.h"
#include "two/reports/panels.h"

namespace kvq::p2 {
namespace {

using testing::TextReport;

// Items run down the first panel, then the next. The line count is the item count divided by the
// panels, rounded up, and leftover items go one each to the leftmost panels: 10 items in 3 panels
// make 4, 3 and 3. Panels that run short show -1 on the last line.
TEST(Panels, ItemsDealtToPanels) {
  struct Case {
    int nitem, npanel, lines;
    std::vector<std::vector<int>> shown;  // per line, per panel (-1 blank)
  } cases[] = {
      {5, 2, 3, {{0, 3}, {1, 4}, {2, -1}}},
      {10, 3, 4, {{0, 4, 7}, {1, 5, 8}, {2, 6, 9}, {3, -1, -1}}},
      {6, 2, 3, {{0, 3}, {1, 4}, {2, 5}}},
      {16, 3, 6, {{0, 6, 11}, {1, 7, 12}, {2, 8, 13}, {3, 9, 14}, {4, 10, 15}, {5, -1, -1}}},
  };
  for (const Case& c : cases) {
    PanelLine pl{c.nitem, c.npanel, 1};
    EXPECT_EQ(pl.lines(), c.lines);
    for (int k = 1; k <= c.lines; ++k) {
      pl.k = k;
      // Lines and panels are counted from 1, while the items returned are indices from 0.
      for (int p = 1; p <= c.npanel; ++p) EXPECT_EQ(pl.item(p), c.shown[k - 1][p - 1]);
    }
  }
}

// CENTER returns format text padded to 80 characters, not the centred heading itself. In a field
// of 22, the 5 letters leave 17 blanks, and the odd one goes to the right: 8 before, 9 after.
TEST(Panels, CenterBuildsTheLayout) {
  EXPECT_EQ(CENTER(33, "GROUP"), "14X, 'GROUP', 14X" + std::string(63, ' '));
  EXPECT_EQ(CENTER(22, "GROUP"), "8X, 'GROUP', 9X" + std::string(65, ' '));
}

TEST(Panels, LinesByteForByte) {
  TextReport r;
  const std::vector<std::string> names = {"ITEM0001", "ITEM0002", "ITEM0003", "ITEM0004",
                                          "ITEM0005"};
  // Values lie item by item, two columns each, so ITEM0004 (index 3) takes v[6] and v[7], which
  // are 1.0 and 2.0.
  const std::vector<double> v = {0.5, -1.25, 0.25, 0.75, 0.1, 0.2, 1.0, 2.0, 10000.0, -3.0};
  const std::vector<double> se = {0.1, 0.2, 0.3, 0.4, 0.05, 0.06, 0.07, 0.08, 0.09, 0.1};
  TABHDR(r, 22, 2, "GROUP");
  TABRUL(r, 2, 11, 2, '+');
  PanelLine pl{5, 2, 1};
  TABVAL(r, 2, names, v, pl);
  TABSE(r, 2, se, pl);
  TABBLK(r, 2, 2);
  // The third line is the last of 5 items in 2 panels, so its second panel has no item and must
  // keep its column bars with blank cells.
  pl.k = 3;
  TABVAL(r, 2, names, v, pl);
  TABRUL(r, 2, 11, 2, '-');
  const std::vector<std::string> want = {
      "   ITEM             GROUP         |   ITEM             GROUP          ",
      "----------------------------------+----------------------------------",
      "   ITEM0001 |   0.500  |  -1.250  |   ITEM0004 |   1.000  |   2.000",
      "            |   0.100* |   0.200* |            |   0.070* |   0.080*",
      "            |          |          |            |          |",
      "   ITEM0003 |   0.100  |   0.200  |            |          |",
      std::string(69, '-'),
  };
  ASSERT_EQ(r.listing.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(r.listing[i], want[i]) << i;
    EXPECT_EQ(r.console[i], " " + want[i]) << i;
  }
  // A value too large for F8.3 shows as asterisks.
  TextReport big;
  pl.k = 2;
  TABVAL(big, 2, names, v, pl);
  EXPECT_EQ(big.listing[0], "   ITEM0002 |   0.250  |   0.750  |   ITEM0005 |********  |  -3.000");
}

TEST(Panels, DifferencesFromTheReferenceColumn) {
  TextReport r;
  const std::vector<std::string> names = {"A1      ", "A2      "};
  const std::vector<double> v = {1.0, 1.5, 0.25, -1.0, -1.0, 0.0};
  // The S.E. of a difference is the root of the summed squares: 0.3 and 0.4 give 0.5, while 0.3
  // and 0.0 give 0.3.
  const std::vector<double> se = {0.3, 0.4, 0.0, 0.1, 0.1, 0.1};
  PanelLine pl{2, 1, 1};
  TABDIF(r, 3, 1, names, v, pl);
  TABDSE(r, 3, 1, se, pl);
  pl.k = 2;
  // The reference column is left out and subtracted from the others: for A2, -1.0 - (-1.0) = 0.000
  // and 0.0 - (-1.0) = 1.000.
  TABDIF(r, 3, 2, names, v, pl);  // reference column 2: columns 1 and 3
  EXPECT_EQ(r.listing[0], "   A1       |   0.500  |  -0.750");
  EXPECT_EQ(r.listing[1], "            |   0.500* |   0.300*");
  EXPECT_EQ(r.listing[2], "   A2       |   0.000  |   1.000");
}

}  // namespace
}  // namespace kvq::p2
