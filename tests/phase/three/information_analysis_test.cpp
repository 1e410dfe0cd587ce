// The forms of the information analysis and the analysis itself, over
// covariance records written as phase 2 writes them: per-form copies matched
// by item, the user's saved file left alone, the item tables, and the test
// information curves in kqxtotinfo_file against sums of item information.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "run_harness.h"
#include "three/information/forms_info.h"
#include "three/information/information_analysis.h"

namespace kvq::p3 {
namespace {

using namespace common;
using kvq::testing::get_file;
using kvq::testing::has_line;
using kvq::testing::Lines;
using kvq::testing::Phase3Run;
using kvq::testing::put_file;
using kvq::testing::split_lines;

// One covariance record's item: its number, name and subtest, then slope a, location b and lower
// asymptote c.
struct Item {
  int number;
  const char* name;
  const char* test;
  double a, b, c;
};
// Two tests of three and two items; item 2 was not calibrated and has no
// record.
const std::vector<Item> kRecords = {{1, "I1", "TEST1", 1.2, -0.5, 0.0},
                                    {3, "I3", "TEST1", 0.8, 0.6, 0.0},
                                    {4, "J4", "TEST2", 1.5, 0.2, 0.0},
                                    {5, "J5", "TEST2", 0.9, -1.0, 0.0}};

// Writes the items in the record layout of kCovLayout, with names padded to their eight-column
// fields. The scale multiplies only the slope, which lets a test tell one set of records from
// another. All items share the same error values, among them variances 0.01 for a and 0.04 for b.
std::string cov_text(const std::vector<Item>& items, double scale = 1.0) {
  std::string t;
  for (const Item& it : items) {
    std::string name(it.name), test(it.test);
    name.resize(8, ' ');
    test.resize(8, ' ');
    for (const std::string& l :
         format_lines(kCovLayout, {it.number, name, test, it.a * scale, it.b, it.c, 0.01, 0.002,
                                   0.04, 0.0, 0.0, 0.0, 0}))
      t += l + "\n";
  }
  return t;
}

// A job ready for the analysis: two main tests, five items, two forms and the records in T97.
// Tests change the fields or the files after construction and then call run; a file that is
// already open is closed before it is rewritten.
struct InfoJob : Phase3Run {
  InfoJob() {
    RUNPAR3& rp = cx.RUNPAR;
    rp.NTEST = rp.NMAIN = 2;
    rp.NTOTAL = 5;
    rp.TESTLEN = {3, 2};
    rp.VARFLAG = {0, 0};
    rp.TESTNAME = {"TEST1   ", "TEST2   "};
    rp.ITEMNUM = {1, 2, 3, 4, 5};
    // Counts the items with records, not the test lengths: TEST1 has three items but only two were
    // calibrated.
    rp.TESTCOUNT = {2, 2};
    rp.COVFLAG = true;
    rp.NFORM = 2;
    // Form 1: items 1, 2, 4, 5; form 2: items 2, 3, 5.
    rp.FORMPOS = {1, 1, 0, 1, 1, 0, 1, 1, 0, 1};
    // Selects the logistic metric, so the expected values below use a scale factor of 1.0 in
    // ITINFO.
    rp.NORMET = false;
    rp.T97 = dir / "job.T97";
    cx.SCORE.INFO = 2;
    cx.SCORE.NFORM = 2;
    open({">SCORE;"});
    // The records must be on disk before the unit is opened, since How::Existing expects the file
    // to be there.
    put_file(rp.T97, cov_text(kRecords));
    cx.units.open_text(kT97, rp.T97, How::Existing);
    cx.units.open_text(kTotInfoUnit, dir / "kqxtotinfo_file", How::OpenOrCreate);
  }
  // FORMDF settles the forms and their populations, and INFO3 works from them. Both output units
  // stay open, so they are flushed for the tests to read the files back from disk.
  void run() {
    const FormPopulations f = FORMDF(cx);
    INFO3(cx, f);
    cx.units.text(kTotInfoUnit).flush();
    cx.units.text(kT97).flush();
  }
  Lines totinfo() { return split_lines(get_file(dir / "kqxtotinfo_file")); }
};

// The item numbers, forms and main tests of the per-form copies.
std::vector<std::array<int, 3>> copies(const std::string& text) {
  // A record takes two lines: the item number is in the first, the form and main test in the
  // second, hence the step of two.
  std::vector<std::array<int, 3>> v;
  const Lines l = split_lines(text);
  for (std::size_t i = 0; i + 1 < l.size(); i += 2)
    v.push_back({std::stoi(l[i].substr(0, 4)), std::stoi(l[i + 1].substr(68, 6)),
                 std::stoi(l[i + 1].substr(74, 6))});
  return v;
}

// Item 1 is in form 1 only, item 3 in form 2 only, item 4 in form 1 only and item 5 in both, which
// makes five copies. Item 2 is in both forms but has no record, so it yields none.
TEST(InformationAnalysis, CopiesPerFormMatchedByItem) {
  InfoJob job;
  job.run();
  using C = std::array<int, 3>;
  EXPECT_EQ(copies(get_file(job.cx.RUNPAR.T97)),
            (std::vector<C>{{1, 1, 1}, {3, 2, 1}, {4, 1, 2}, {5, 1, 2}, {5, 2, 2}}));
  EXPECT_TRUE(has_line(job.listing(), " FORMS DEFINED ACCORDING TO PHASE 1 SPECIFICATIONS"));
}

TEST(InformationAnalysis, TheLastSetOfEachSubtestIsTaken) {
  InfoJob job;
  // An earlier Newton cycle's set of TEST1 before the final one, as phase 2
  // leaves it when it prints every cycle.
  job.cx.units.close(kT97);
  // The earlier set carries tripled slopes, so item 1 would show 3.6 instead of 1.2 if it were
  // taken.
  put_file(job.cx.RUNPAR.T97, cov_text({kRecords[0], kRecords[1]}, 3.0) + cov_text(kRecords));
  job.cx.units.open_text(kT97, job.cx.RUNPAR.T97, How::Existing);
  job.run();
  const Lines l = split_lines(get_file(job.cx.RUNPAR.T97));
  // Five copies of two lines each; more would mean that the earlier set was copied too.
  ASSERT_EQ(l.size(), 10u);
  EXPECT_EQ(l[0].substr(21, 12), "    1.200000");
}

// Each block has 17 lines: a heading, eight lines of information and eight of standard errors, at
// eight values a line for 64 points. The number lists index kRecords, so {2, 3} means items 4 and
// 5. Within a test the forms follow each other, which is why even blocks belong to form 1.
TEST(InformationAnalysis, TestInformationCurvesAreSumsOfItemInformation) {
  InfoJob job;
  job.run();
  const Lines t = job.totinfo();
  ASSERT_EQ(t.size(), 4u * 17u);
  // Blocks: (TEST1, form 1), (TEST1, form 2), (TEST2, form 1), (TEST2, form 2).
  const std::vector<std::pair<std::string, std::vector<int>>> want = {
      {"TEST1   ", {0}}, {"TEST1   ", {1}}, {"TEST2   ", {2, 3}}, {"TEST2   ", {3}}};
  for (std::size_t b = 0; b < 4; ++b) {
    const std::string& h = t[b * 17];
    EXPECT_EQ(h.substr(9, 8), want[b].first);
    EXPECT_EQ(std::stoi(h.substr(27, 8)), b % 2 == 0 ? 1 : 2);
    EXPECT_EQ(h.substr(36, 3), "-1 ");
    std::vector<double> info;
    for (int r = 1; r <= 8; ++r) {
      std::istringstream is(t[b * 17 + r]);
      for (double x; is >> x;) info.push_back(x);
    }
    ASSERT_EQ(info.size(), 64u);
    for (int k = 1; k <= 64; ++k) {
      double sum = 0;
      for (int i : want[b].second) {
        const Item& it = kRecords[static_cast<std::size_t>(i)];
        sum += ITINFO(it.a, it.b, it.c, 1.0, curve_theta(0.0, 1.0, k));
      }
      // The file keeps four decimals, so a value may differ from the sum by half a unit in the
      // last place.
      EXPECT_NEAR(info[static_cast<std::size_t>(k - 1)], sum, 0.5e-4) << b << " " << k;
    }
  }
  const Lines l = job.listing();
  // A two-parameter item: maximum a^2/4 at b (logistic metric).
  EXPECT_TRUE(has_line(l, format_lines("(1X,A8,2('|',F12.4,3X),2('|',F15.4,3X))",
                                       {"I1      ", 1.2 * 1.2 / 4, -0.5, 0.0, 0.0})[0]));
  // The line below the item holds the standard errors. The maximum a^2/4 has the derivative a/2,
  // so its error is 1.2/2 * 0.1 = 0.06, with 0.1 the root of the slope variance 0.01; the error
  // 0.2 of the location is the root of 0.04.
  EXPECT_TRUE(has_line(l, format_lines("(9X,2('|',F12.4,'*',2X),2('|',F15.4,'*',2X))",
                                       {1.2 / 2 * 0.1, 0.2, 0.0, 0.0})[0]));
  // One item alone: its maximum is at the last grid point that reaches it.
  EXPECT_TRUE(has_line(l, format_lines("(' MAXIMUM INFORMATION APPROXIMATELY',D12.4,'  AT',F12.4)",
                                       {ITINFO(1.2, -0.5, 0, 1, -0.5), -0.5})[0]));
}

// T97 is emptied first, so the five copies can only come from the saved file, whose two title
// lines have to be passed over. The copies go to T97, and the saved file must stay the same byte
// for byte.
TEST(InformationAnalysis, SavedCovarianceFileIsOnlyRead) {
  InfoJob job;
  RUNPAR3& rp = job.cx.RUNPAR;
  rp.COV = {job.dir / "items.cov", 2, 19};
  const std::string saved = "JOB TITLE\nSECOND\n" + cov_text(kRecords);
  put_file(rp.COV.name, saved);
  job.cx.units.open_text(rp.COV.unit, rp.COV.name, How::Existing);
  job.cx.units.close(kT97);
  put_file(rp.T97, "");
  job.cx.units.open_text(kT97, rp.T97, How::Existing);
  job.run();
  job.cx.units.close(rp.COV.unit);
  EXPECT_EQ(get_file(rp.COV.name), saved);
  EXPECT_EQ(copies(get_file(rp.T97)).size(), 5u);
  EXPECT_EQ(job.totinfo().size(), 4u * 17u);
}

// The form comes from a >FORMS command instead of phase 1, so FORMPOS starts empty and the item
// numbers and names are filled in for the lookup. Items 1 and 3 fall in TEST1 and item 5 in TEST2,
// giving one form with two blocks.
TEST(InformationAnalysis, UserFormsPopulationsAndCommonScale) {
  InfoJob job;
  RUNPAR3& rp = job.cx.RUNPAR;
  job.cx.SCORE.READF = true;
  job.cx.SCORE.POP = true;
  job.cx.SCORE.YCOMMON = true;
  job.cx.SCORE.NFORM = 1;
  rp.NITEMS = 5;
  rp.INUM = {1, 2, 3, 4, 5};
  rp.INAME = {"I1      ", "I2      ", "I3      ", "J4      ", "J5      "};
  rp.FORMPOS.clear();
  job.cx.units.close(rp.CMDUNIT);
  put_file(rp.CMDNAME, ">SCORE;\n>FORMS LENGTH=3, INUMBERS=(1,3,5), PMN=0.5, PSD=2.5;\n");
  job.cx.units.open_text(rp.CMDUNIT, rp.CMDNAME, How::Existing);
  // The form reader accepts only the next command, so the unit must already stand behind >SCORE.
  job.cx.units.text(rp.CMDUNIT).next_record(job.cx.card);  // past >SCORE
  job.run();
  const Lines t = job.totinfo();
  ASSERT_EQ(t.size(), 2u * 17u);
  EXPECT_EQ(t[0].substr(39, 30), "        0.50000        2.50000");
  const Lines l = job.listing();
  EXPECT_TRUE(has_line(l, " FOR A NORMAL POPULATION WITH MEAN =    0.500  AND S.D. =    2.500"));
  // A population S.D. above 2 shows the information in D format.
  bool d_format = false;
  for (const std::string& s : l) d_format = d_format || (s.rfind(" I1      |", 0) == 0 && s.find("D+") != std::string::npos);
  EXPECT_TRUE(d_format);
  // Both curves are drawn against the larger maximum: the same top label.
  std::vector<std::string> tops;
  // The first plot row, with the top label from column 73 on, comes five lines below the title;
  // the loop bound keeps that line within the listing.
  for (std::size_t i = 0; i + 6 < l.size(); ++i)
    if (l[i].rfind(" TEST INFORMATION CURVE FOR", 0) == 0) tops.push_back(l[i + 5].substr(72));
  ASSERT_EQ(tops.size(), 2u);
  EXPECT_EQ(tops[0], tops[1]);
  EXPECT_TRUE(has_line(l, " FOR A NORMAL POPULATION WITH MEAN   0.500 AND S.D.   2.500"));
}

// Slopes of zero give zero information everywhere, where 1/sqrt(information) would be infinite.
// Populations are requested as well, though no >FORMS command supplies a mean or S.D. The listing
// must show a warning and no NaN, Inf or overflowed field.
TEST(InformationAnalysis, FormsWithoutInformationOrPopulationSdAreEmpty) {
  InfoJob job;
  job.cx.SCORE.POP = true;
  job.cx.units.close(kT97);
  std::vector<Item> flat = kRecords;
  for (Item& it : flat) it.a = 0.0;
  put_file(job.cx.RUNPAR.T97, cov_text(flat));
  job.cx.units.open_text(kT97, job.cx.RUNPAR.T97, How::Existing);
  job.run();
  const Lines l = job.listing();
  EXPECT_TRUE(has_line(l, " *****  WARNING:  TEST TEST1    FORM    1 CARRIES NO INFORMATION;"));
  for (const std::string& s : l) {
    EXPECT_EQ(s.find("NaN"), std::string::npos) << s;
    EXPECT_EQ(s.find("Inf"), std::string::npos) << s;
    // Six asterisks and a blank are the mark of a number too wide for its field; the warnings
    // themselves use only five.
    EXPECT_EQ(s.find("****** "), std::string::npos) << s;
  }
  // Every block still has its entry, of zeros.
  const Lines t = job.totinfo();
  ASSERT_EQ(t.size(), 4u * 17u);
  EXPECT_EQ(t[1], "      0.0000      0.0000      0.0000      0.0000      0.0000      0.0000"
                  "      0.0000      0.0000");
  EXPECT_EQ(t[9], t[1]);
}

// Without records there is nothing to form a curve from: the run warns, still returns, and leaves
// kqxtotinfo_file without a single block, unlike the case above, where records exist but carry no
// information.
TEST(InformationAnalysis, EmptySourceWarns) {
  InfoJob job;
  job.cx.units.close(kT97);
  put_file(job.cx.RUNPAR.T97, "");
  job.cx.units.open_text(kT97, job.cx.RUNPAR.T97, How::Existing);
  job.run();
  EXPECT_TRUE(has_line(job.listing(), " *****  WARNING:  ITEM AND/OR TEST INFORMATION REQUESTED BUT "
                                      "ITEM COVARIANCE FILE IS EMPTY  *****"));
  EXPECT_TRUE(job.totinfo().empty());
}

}  // namespace
}  // namespace kvq::p3
