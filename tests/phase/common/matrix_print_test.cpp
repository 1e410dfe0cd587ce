#include "common/numerics/matrix_print.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text/layout.h"
#include "common/text/report.h"
#include "common/text/stop.h"

namespace kvq::common {
namespace {

// Renders every write through the layout engine into a listing and a console.
struct Screen : Report {
  struct Lines : LineSink {
    std::vector<std::string> lines;
    RecordLine open;
    void put_line(std::string_view l) override { lines.emplace_back(l); }
  };
  Lines listing, console;
  void write(Route route, const Layout& layout, std::span<const Arg> args, bool advance) override {
    ASSERT_EQ(route, Route::ListingThenConsole);
    write_formatted(layout, args, listing.open, listing, advance);
    write_formatted(layout, args, console.open, console, advance);
  }
  void write_free(Route, std::span<const Arg>) override { ADD_FAILURE() << "free-form write"; }
};

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// The row line of DIAGPR: number in 6 columns, 3 blanks, a blank label, 2 blanks.
std::string row(int i, const std::string& values) {
  std::string s = std::to_string(i);
  return blanks(6 - static_cast<int>(s.size())) + s + blanks(9) + values;
}

// Column numbers of DIAGPR's fixed-point blocks: 15 blanks, then each number
// in columns 4 to 6 of an 11-column field (trailing blanks not written).
std::string column_numbers(int first, int last) {
  std::string s = blanks(15);
  for (int j = first; j <= last; ++j) {
    std::string n = std::to_string(j);
    if (j > first) s += blanks(5);
    s += blanks(6 - static_cast<int>(n.size())) + n;
  }
  return s;
}

const std::string kPivotTitle = " DISPLAY   0.        DIAGNOSTIC PRINT-OUT FROM SUBROUTINE ..........PIVOT   ";

TEST(Diagpr, PrintsAVectorOnListingAndConsole) {
  Screen out;
  const std::vector<double> v{1.25, -0.5, 3, 4.5, -7.25};
  DIAGPR(out, v, 1, 5, 0, "PIVOT   ");
  const std::vector<std::string> want{
      "",
      kPivotTitle,
      "",
      "",
      "                    1          2          3          4          5",
      blanks(67),  // the blank column labels: 4 blanks, a blank word, 3 blanks each
      "",
      "",
      "     1           1.2500000 -0.5000000  3.0000000  4.5000000 -7.2500000",
      "",
      "",
  };
  EXPECT_EQ(out.listing.lines, want);
  EXPECT_EQ(out.console.lines, want);
  EXPECT_EQ(want[4], column_numbers(1, 5));
}

TEST(Diagpr, SplitsASymmetricMatrixOfOrderSevenIntoTwoBlocks) {
  Screen out;
  std::vector<double> a;
  for (int i = 1; i <= 7; ++i)
    for (int j = 1; j <= i; ++j) a.push_back(i + j / 10.0);  // element (i, j) = i.j
  DIAGPR(out, a, 7, 7, 1, "INFOMAT");  // a short name is padded
  std::vector<std::string> want{"", " DISPLAY   0.        DIAGNOSTIC PRINT-OUT FROM SUBROUTINE ..........INFOMAT ",
                                "", "", column_numbers(1, 6), blanks(15 + 5 * 11 + 8), "", ""};
  for (int i = 1; i <= 7; ++i) {
    std::string values;
    for (int j = 1; j <= std::min(i, 6); ++j) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%11.7f", i + j / 10.0);
      values += buf;
    }
    want.push_back(row(i, values));
  }
  for (const std::string& s : {std::string(""), std::string(""), std::string(""), std::string(""),
                               column_numbers(7, 7), blanks(23), std::string(""), std::string(""),
                               row(7, "  7.7000000"), std::string(""), std::string("")})
    want.push_back(s);
  EXPECT_EQ(out.listing.lines, want);
}

TEST(Diagpr, ChoosesFixedOrExponentFromTheLargestElement) {
  struct Case { double largest; const char* field; };
  // Largest |value| first; a smaller second value shows the same field.
  for (const Case& k : {Case{0.0999, "    0.99900000D-01"}, Case{-0.10001, " -0.1000100"},
                        Case{9.99, "  9.9900000"}, Case{10.0, "  10.000000"}, Case{1e8, "    0.10000000D+09"},
                        Case{0.0, "  0.0000000"}, Case{12345678.0, "  12345678."}}) {
    Screen out;
    const std::vector<double> a{k.largest};
    DIAGPR(out, a, 1, 1, 0, "X");
    ASSERT_EQ(out.listing.lines.size(), 11u) << k.largest;
    EXPECT_EQ(out.listing.lines[8], row(1, k.field)) << k.largest;
  }
}

TEST(Diagpr, ExponentBlocksHoldThreeColumnsOfEighteen) {
  Screen out;
  const std::vector<double> a{1e9, 2e9, 3e9, 4e9};  // diagonal of order 4: one column
  std::vector<double> g{1e9, -2e-3, 0.5, 4.0};
  DIAGPR(out, g, 1, 4, 0, "FDRV");
  ASSERT_EQ(out.listing.lines.size(), 20u);
  // Fields of 18: t = 8 blanks after each number, 7 before it.
  EXPECT_EQ(out.listing.lines[4], blanks(15) + blanks(7) + "  1" + blanks(15) + "  2" + blanks(15) + "  3");
  EXPECT_EQ(out.listing.lines[8], row(1, "    0.10000000D+10   -0.20000000D-02    0.50000000D+00"));
  EXPECT_EQ(out.listing.lines[17], row(1, "    0.40000000D+01"));

  Screen diag;
  DIAGPR(diag, a, 4, 4, 2, "DIAG");
  ASSERT_EQ(diag.listing.lines.size(), 14u);
  EXPECT_EQ(diag.listing.lines[8], row(1, "    0.10000000D+10"));
  EXPECT_EQ(diag.listing.lines[11], row(4, "    0.40000000D+10"));
}

TEST(Prnt, OptionsLabelsAndNarrowLines) {
  Screen out;
  const std::vector<double> a{1.5, -2.0, 0.25, 3.0};  // 2 x 2 general, by columns
  int display = 4;
  const std::string heading = "KAVRO-QX DIAGNOSTICS";
  PRNT(out, a, 2, 2, 0, "ROW1ROW2", "CL01CL02", display, heading, 2, 60, 4, 1, 1,
       "MATRIX OF SECOND DERIVATIVES    FOR THE NEWTON STEP");
  EXPECT_EQ(display, 5);
  // width 60 < 76: 8 title words on the display line, words 9..15 before
  // each block; NSIG 4 and M = 3 give F7.3 fields; room 60 - 13 = 47 holds 6.
  const std::vector<std::string> want{
      " @PRN",
      "    2   2   0   5   0  60   4   1   1",
      "",
      " DISPLAY   5.   MATRIX OF SECOND DERIVATIVES    ",
      blanks(16) + "FOR THE NEWTON STEP" + blanks(9),  // words 9 .. 15, padded
      "",
      "",
      blanks(15) + "   1" + "      2",  // 1 blank, the number in 3, 3 blanks
      blanks(15) + "  CL01" + "   CL02",
      "",
      "",
      "     1   ROW1    1.500  0.250",
      "     2   ROW2   -2.000  3.000",
      "",
      "",
  };
  EXPECT_EQ(out.listing.lines, want);

  Screen narrow;
  int d = -1;
  PRNT(narrow, a, 2, 2, 0, {}, {}, d, {}, 0, 0, 0, 0, 0, {});
  // Width 0 prints in 132 columns; NSIG 0 takes the integer digits of the
  // largest element: F3.0 fields, all in one block.
  EXPECT_EQ(narrow.listing.lines[narrow.listing.lines.size() - 4], "     1 2. 0.");
  EXPECT_EQ(narrow.listing.lines[narrow.listing.lines.size() - 3], "     2-2. 3.");
}

TEST(Prnt, PageHeadingFollowsTheWidthAsPassed) {
  std::string heading;
  for (int k = 1; k <= 30; ++k) heading += "W" + std::string(k < 10 ? "0" : "") + std::to_string(k) + " ";
  auto words = [&](int first, int last) { return heading.substr(4 * (first - 1), 4 * (last - first + 1)); };
  struct Case { int width; std::vector<std::string> lines; };
  // A width of 0 prints in 132 columns, but the heading looks at the width
  // as it was passed.
  for (const Case& k : {Case{120, {"-" + words(1, 30)}},
                        Case{80, {"-" + words(1, 15), " " + words(16, 30)}},
                        Case{0, {"-" + words(1, 10), " " + words(11, 20), " " + words(21, 30)}}}) {
    Screen out;
    int display = 0;
    const std::vector<double> a{1.0};
    PRNT(out, a, 1, 1, 0, {}, {}, display, heading, 1, k.width, 8, 1, 1, {});
    std::vector<std::string> want = k.lines;
    for (const char* s : {"", "", ""}) want.emplace_back(s);  // two after the heading, one before DISPLAY
    ASSERT_GT(out.listing.lines.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(out.listing.lines.begin(), out.listing.lines.begin() + want.size()), want)
        << "width " << k.width;
    EXPECT_EQ(out.listing.lines[want.size()].substr(0, 13), " DISPLAY   1.");
  }
}

TEST(Prnt, RefusesAMatrixOfMoreThan22500Cells) {
  for (int mode : {0, 1}) {
    Screen out;
    int display = 0;
    const std::vector<double> a(1, 0.0);
    EXPECT_THROW(PRNT(out, a, 151, 150, mode, {}, {}, display, {}, 0, 80, 8, 1, 1, {}), PhaseStop);
    EXPECT_EQ(out.listing.lines,
              (std::vector<std::string>{"  ERROR MESSAGE FROM SUBROUTINE PRNT .......... OUTPUT MATRIX TOO LARGE", "1"}));
    EXPECT_EQ(out.console.lines, out.listing.lines);
  }
}

}  // namespace
}  // namespace kvq::common
