// The four small readers: kvrofile, kvroicc1, kvroinf1, kvrhist1.
#include "core/plot_readers.h"
#include "support/plot_files.h"

namespace kvq::plotdata {
namespace {

using namespace testing;

class Counts : public PlotFolder {};

TEST_F(Counts, PlotFileNeedsThreeRecords) {
  struct Case {
    std::vector<std::string> recs;
    std::int32_t error;
  };
  // The limit is three records, whatever they contain; more than three is fine.
  const Case cases[] = {
      {{" ITEM ICC FILE"}, 1},  // what the first phase leaves behind
      {{"a", "b"}, 1},
      {{"a", "b", "c"}, 0},
      {{"a", "b", "c", "d"}, 0},
  };
  int k = 0;
  for (const auto& c : cases)
    EXPECT_EQ(check_plot_file(write("f" + std::to_string(k++), c.recs)), c.error);
  EXPECT_EQ(check_plot_file(path("missing")), 1);
  // A name of blanks counts as a missing file.
  EXPECT_EQ(check_plot_file("   "), 1);
}

// An item curve file as the calibration leaves it: fitted-item blocks, then
// the appended parameter-only blocks.
std::vector<std::string> icc_file(int fitted, int parameter_only) {
  std::vector<std::string> f;
  for (int i = 1; i <= fitted; ++i) {
    const Item it{0, 2, i, "FIT" + std::to_string(i), 1.0, 0.0, 0.0};
    // A fitted block ends with a chi-square record; the parameter-only block below has just a
    // header and a parameter record, both passed through appended.
    append(f, std::vector{fit_header_one_group(it, "MATH"), parameter_record(it),
                          chisq_record(3.5, 4.0, 0.4778)});
  }
  for (int i = 1; i <= parameter_only; ++i) {
    const Item it{0, 2, i, "PAR" + std::to_string(i), 1.0, 0.0, 0.0};
    append(f, std::vector{appended(parameter_header(it, "MATH")), appended(parameter_record(it))});
  }
  return f;
}

TEST_F(Counts, ItemBlocksWithFallbackToParameterOnly) {
  // Type 1 asks for fitted blocks and turns into 2 when there are none: {0, 3, 1} counts the 3
  // parameter blocks and reports type 2. Any other type, such as 7, is handled as 2.
  struct Case {
    int fitted, parameter_only;
    std::int32_t lType_in, nItems, lType_out;
  };
  const Case cases[] = {
      {2, 3, 1, 2, 1}, {2, 3, 2, 3, 2}, {0, 3, 1, 3, 2},
      {0, 0, 1, 0, 2}, {0, 0, 2, 0, 2}, {2, 3, 7, 3, 2},
  };
  for (const auto& c : cases) {
    // The sum is the condition. With no blocks at all, one meaningless record is written, so the
    // file exists and is not empty but has nothing to count.
    const auto p = write("icc", c.fitted + c.parameter_only ? icc_file(c.fitted, c.parameter_only)
                                                            : std::vector<std::string>{"x"});
    // The -5 values show that both counts are really set, even when the result is 0.
    IccBlockCount io{-5, -5, c.lType_in};
    count_icc_blocks(p, io);
    EXPECT_EQ(io.nItems, c.nItems) << c.fitted << " " << c.parameter_only << " " << c.lType_in;
    EXPECT_EQ(io.lType, c.lType_out);
    EXPECT_EQ(io.nColmax, 3);
  }
  // With an empty path nothing is touched, not even the type, so callers must set the fields
  // beforehand.
  IccBlockCount untouched{-5, -5, 1};
  count_icc_blocks("", untouched);
  EXPECT_EQ(untouched.nItems, -5);
  EXPECT_EQ(untouched.nColmax, -5);
  EXPECT_EQ(untouched.lType, 1);
}

TEST_F(Counts, ItemNumbersOfTheBlocksOfOneKind) {
  // Fit plots for items 2 and 5 only, parameter blocks for all five.
  std::vector<std::string> f;
  for (int i : {2, 5}) {
    const Item it{0, 2, i, "FIT" + std::to_string(i), 1.0, 0.0, 0.0};
    // Unlike icc_file, these blocks also have a count and an observed record before the chi-square
    // record, so the length of a block is not fixed.
    append(f, std::vector{fit_header_one_group(it, "MATH"), parameter_record(it), count_record(1),
                          observed_record({0.5, 0.6, 0.1, 0.62}), chisq_record(3.5, 4.0, 0.4778)});
  }
  for (int i = 1; i <= 5; ++i) {
    const Item it{0, 2, i, "PAR" + std::to_string(i), 1.0, 0.0, 0.0};
    append(f, std::vector{appended(parameter_header(it, "MATH")), appended(parameter_record(it))});
  }
  const auto p = write("icc", f);
  // The item numbers come from the headers, not from the position in the file: the second fitted
  // block is item 5.
  EXPECT_EQ(icc_block_items(p, 1), (std::vector<std::int32_t>{2, 5}));
  EXPECT_EQ(icc_block_items(p, 2), (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  // An unknown kind yields an empty list here, whereas count_icc_blocks takes 7 as 2.
  EXPECT_TRUE(icc_block_items(p, 3).empty());
  EXPECT_TRUE(icc_block_items(path("missing"), 1).empty());
  EXPECT_TRUE(icc_block_items("  ", 2).empty());
}

TEST_F(Counts, InformationFileHeaderTellsTheWritingPhase) {
  // Calibration and item curves are written with 61 points, scoring curves with 64.
  const std::vector<double> zeros(61, 0.0), zeros64(64, 0.0);
  std::vector<std::string> cal, scoring, items, odd;
  for (int s = 0; s < 2; ++s) {
    cal.push_back(total_header_calibration("MATH", 1, 2));
    append(cal, curve_records(zeros));
    append(cal, curve_records(zeros));
  }
  for (int s = 0; s < 3; ++s) {
    scoring.push_back(total_header_scoring("MATH", s + 1, 250.0, 50.0));
    append(scoring, curve_records(zeros64));
    append(scoring, curve_records(zeros64));
  }
  // An item named with "-1" in columns 37-38 of its header.
  for (const char* name : {"AB-1CDEF", "ITEM0002"}) {
    items.push_back(info_header(Item{0, 2, 1, name}, "MATH"));
    append(items, curve_records(zeros));
  }
  struct Case {
    std::vector<std::string> recs;
    std::int32_t nItems, lastphase;
    float XMN, XSD;
  };
  // Only the scoring header yields phase 3 and its own mean and deviation, 250 and 50; the others
  // report phase 2 with 0 and 1. The item file must do so despite the "-1" in its first header.
  // nItems matches the number of headers written, as with the three scoring blocks.
  const Case cases[] = {
      {cal, 2, 2, 0.0f, 1.0f},
      {scoring, 3, 3, 250.0f, 50.0f},
      {items, 2, 2, 0.0f, 1.0f},
  };
  for (const auto& c : cases) {
    // Every field starts at -1, which none of the cases expects, so a field left unset shows up.
    InfoFileHeader io{-1, -1, -1, -1, -1};
    read_info_header(write("info", c.recs), io);
    EXPECT_EQ(io.iErr, 0);
    EXPECT_EQ(io.nItems, c.nItems);
    EXPECT_EQ(io.lastphase, c.lastphase);
    EXPECT_EQ(io.XMN, c.XMN);
    EXPECT_EQ(io.XSD, c.XSD);
  }
  // An empty file is not an error and gives the defaults of phase 2; only a blank name sets iErr.
  InfoFileHeader empty{-1, -1, -1, -1, -1};
  read_info_header(write("empty", {}), empty);
  EXPECT_EQ(empty.iErr, 0);
  EXPECT_EQ(empty.lastphase, 2);
  EXPECT_EQ(empty.XMN, 0.0f);
  EXPECT_EQ(empty.XSD, 1.0f);
  InfoFileHeader blank;
  read_info_header(" ", blank);
  EXPECT_EQ(blank.iErr, 1);
}

TEST_F(Counts, LargestGroupOfTheScoreFile) {
  // The result is the highest group number, not the number of different groups: 1, 3, 1 gives 3.
  const auto p =
      write("score", score_file({{1, 1.0, 0.1, 50.0}, {3, 1.0, 0.2, 60.0}, {1, 1.0, 0.3, 70.0}}));
  ScoreGroupCount io{-1, -1};
  count_score_groups(p, io);
  EXPECT_EQ(io.nGroups, 3);
  EXPECT_EQ(io.iError, 0);

  // Counting stops at the first record whose group does not read.
  auto recs = score_file({{2, 1.0, 0.1, 50.0}});
  recs.push_back("abc");
  // Takes just the last record, the score of group 9. Behind "abc" it must not be reached, so the
  // answer stays 2.
  recs.push_back(score_file({{9, 1.0, 0.1, 50.0}}).back());
  ScoreGroupCount stop;
  count_score_groups(write("stop", recs), stop);
  EXPECT_EQ(stop.nGroups, 2);

  // A blank name is reported through iError.
  ScoreGroupCount blank;
  count_score_groups("", blank);
  EXPECT_EQ(blank.iError, 1);
}

}  // namespace
}  // namespace kvq::plotdata
