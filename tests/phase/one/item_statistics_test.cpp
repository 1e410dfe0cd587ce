// The classical item statistics tables of a small calibration file, byte
// for byte, against values computed apart (double precision sums, the exact
// inverse normal); the starting values they leave.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>

#include "common/formats/examinee_cap.h"
#include "one/data/code_sums.h"
#include "one/commands/item_stats.h"
#include "pass_harness.h"

namespace kvq::testing {
namespace {

struct Person {
  std::vector<float> right, tried;
  std::int32_t group;
};

// Ten examinees on three items; -1 marks an omitted response.  Group 2
// does not take item 3.
const Person kPeople[] = {
    {{1, 1, 1}, {1, 1, 1}, 1},  {{1, 1, 0}, {1, 1, 1}, 1}, {{1, 0, 0}, {1, 1, 1}, 1},
    {{0, 0, 0}, {1, 1, 1}, 1},  {{1, 0, 1}, {1, 1, 1}, 2}, {{1, -1, 0}, {1, 1, 1}, 2},
    {{0, 1, 1}, {1, 1, 1}, 2},  {{1, 1, 0}, {1, 1, 0}, 2}, {{0, 0, 1}, {1, 1, 1}, 2},
    {{1, 0, 0}, {1, 0, 1}, 2}};

// The calibration file of these examinees; with groups, group 2's item 3
// is neither tried nor right, as the data pass leaves an item that the
// group does not take.
void calibration_file(PassRun& run, bool groups, int copies = 1, bool compact = false) {
  common::RecordFile& f = run.cx.units.records(11);
  common::DataFileWriter w(f, false);
  common::DataFileHeader h = p1::run_data_header(run.cx, run.design);
  h.compact = compact;
  w.write_header(h);
  common::Examinee e;
  e.reset(w.shape());
  for (int c = 0; c < copies; ++c)
  for (const Person& p : kPeople) {
    e.group = {groups ? p.group : 1};
    e.tried = p.tried;
    e.right = p.right;
    if (groups && p.group == 2) e.tried[2] = e.right[2] = 0;
    e.test_tried = {e.tried[0] + e.tried[1] + e.tried[2]};
    float R = 0;
    for (int j = 0; j < 3; ++j) R += e.tried[j] > 0 ? std::max(e.right[j], 0.0f) : 0.0f;
    e.test_right = {R};
    e.value = {0};
    w.write_examinee(e);
  }
  f.flush();
}

const std::string kRule = " " + std::string(73, '-') + "\n";
const std::string kCorr = std::string(54, ' ') + "ITEM*TEST CORRELATION\n";

TEST(ITSTAT, TablesOfOneGroup) {
  for (const bool normal : {false, true}) {
    PassRun run(plain_design({3}));
    run.cx.TITLE.NORMET = normal;
    run.cx.FILUNT.ISTFLAG = 2;
    run.cx.FILUNT.ISTUNIT = 19;
    run.cx.units.open_text(19, run.dir / "is.dat", common::How::Replace);
    calibration_file(run, false);
    p1::ItemStarts s = run.marks();
    p1::item_statistics(run.cx, run.design, s);
    const std::string want =
        "\n\n ITEM STATISTICS FOR SUBTEST T1      \n\n" + kCorr +
        " ITEM   NAME        #TRIED    #RIGHT   PCT    " +
        (normal ? "LOGIT/1.7  PEARSON  BISERIAL\n" : "  LOGIT    PEARSON  BISERIAL\n") + kRule +
        (normal ? "    1   I01          10.0       7.0    70.0    -0.50    -0.079   -0.104\n"
                  "    2   I02           9.0       4.0    44.4     0.13     0.395    0.497\n"
                  "    3   I03           9.0       4.0    44.4     0.13    -0.135   -0.170\n"
                : "    1   I01          10.0       7.0    70.0    -0.85    -0.079   -0.104\n"
                  "    2   I02           9.0       4.0    44.4     0.22     0.395    0.497\n"
                  "    3   I03           9.0       4.0    44.4     0.22    -0.135   -0.170\n") +
        kRule;
    EXPECT_EQ(run.listing(), want);
    run.cx.units.text(19).flush();
    EXPECT_EQ(get_file(run.dir / "is.dat"), want);
    // Starting values: derived for every item; item 3's biserial estimate
    // below -0.15 gives a negative slope and dispersion, threshold and
    // intercept 0.
    EXPECT_GT(s.slope[1], 0.0f);
    EXPECT_FLOAT_EQ(s.dispersion[1], 1.0f / s.slope[1]);
    EXPECT_FLOAT_EQ(s.intercept[1], -s.threshold[1] * s.slope[1]);
    EXPECT_LT(s.slope[2], 0.0f);
    EXPECT_EQ(s.dispersion[2], 0.0f);
    EXPECT_EQ(s.threshold[2], 0.0f);
    EXPECT_EQ(s.intercept[2], 0.0f);
  }
}

TEST(ITSTAT, OneParameterCommonSlopeAndAnItemFileRead) {
  PassRun run(plain_design({3}));
  run.cx.RUNPAR.NPARM = 1;
  calibration_file(run, false);
  p1::ItemStarts s = run.marks();
  p1::item_statistics(run.cx, run.design, s);
  // Only item 2's slope is at or above 0.05: the common slope is its own.
  EXPECT_EQ(s.slope[0], s.slope[1]);
  EXPECT_EQ(s.slope[2], s.slope[1]);
  EXPECT_GT(s.slope[1], 0.05f);

  PassRun read(plain_design({3}));
  read.cx.FILUNT.IFDISP = 1;
  calibration_file(read, false);
  p1::ItemStarts kept = read.marks();
  p1::item_statistics(read.cx, read.design, kept);
  EXPECT_EQ(kept.slope, read.marks().slope);
  EXPECT_EQ(kept.threshold, read.marks().threshold);
}

TEST(ITSTMG, TablesPerGroupAndCombined) {
  PassRun run(plain_design({3}, 1, 2));
  run.design.takes = {1, 1, 1, 1, 1, 0};
  calibration_file(run, true);
  p1::ItemStarts s = run.marks();
  p1::item_statistics(run.cx, run.design, s);
  const std::string head = kCorr + " ITEM   NAME        #TRIED    #RIGHT    PCT     LOGIT    PEARSON"
                                   "  BISERIAL\n" + kRule;
  const std::string want =
      "\n\n\n SUBTEST    1    T1      \n"
      "\n\n\n ITEM STATISTICS FOR GROUP:  1    GROUP1  \n\n" + head +
      "    1   I01           4.0       3.0   0.750    -1.10     0.522    0.712\n"
      "    2   I02           4.0       2.0   0.500     0.00     0.707    0.886\n"
      "    3   I03           4.0       1.0   0.250     1.10     0.522    0.712\n" + kRule +
      "\n\n\n"
      "\n\n\n ITEM STATISTICS FOR GROUP:  2    GROUP2  \n\n" + head +
      "    1   I01           5.0       3.0   0.600    -0.41    -0.167   -0.211\n"
      "    2   I02           5.0       2.0   0.400     0.41    -0.167   -0.211\n" + kRule +
      "\n\n\n"
      "\n\n\n ITEM STATISTICS FOR MULTIPLE GROUPS      T1      \n\n" + head +
      "    1   I01           9.0       6.0   0.667    -0.69     0.086    0.111\n"
      "    2   I02           9.0       4.0   0.444     0.22     0.142    0.179\n"
      "    3   I03           4.0       1.0   0.250     1.10     0.522    0.712\n" + kRule +
      "\n\n\n";
  EXPECT_EQ(run.listing(), want);
}

// A calibration file of many examinees is summed in blocks on the run's
// threads: the ten examinees taken a thousand times over give their tables
// with the counts a thousand times over, on one thread and on three alike.
TEST(ITSTAT, ManyExamineesInBlocksOnAnyThreadCount) {
  const char* was = std::getenv("KVQ_THREADS");
  const std::string saved = was != nullptr ? was : "";
  std::vector<std::string> listings;
  for (const char* threads : {"1", "3"}) {
    ::setenv("KVQ_THREADS", threads, 1);
    PassRun run(plain_design({3}, 1, 2));
    calibration_file(run, true, 1000);
    p1::ItemStarts s = run.marks();
    p1::item_statistics(run.cx, run.design, s);
    listings.push_back(run.listing());
  }
  if (was != nullptr) {
    ::setenv("KVQ_THREADS", saved.c_str(), 1);
  } else {
    ::unsetenv("KVQ_THREADS");
  }
  EXPECT_EQ(listings[0], listings[1]);
  PassRun ten(plain_design({3}, 1, 2));
  calibration_file(ten, true);
  p1::ItemStarts s = ten.marks();
  p1::item_statistics(ten.cx, ten.design, s);
  // The table rows of the ten with #TRIED and #RIGHT (two F8.1 fields from
  // column 18 and from column 28) a thousand times over.
  std::string want;
  for (const std::string& line : split_lines(ten.listing())) {
    std::string l = line;
    if (l.size() > 36 && l.compare(5, 5, "   I0") == 0) {
      for (std::size_t at : {std::size_t{17}, std::size_t{27}}) {
        char field[16];
        std::snprintf(field, sizeof field, "%8.1f", 1000.0 * std::stod(l.substr(at, 8)));
        l.replace(at, 8, field);
      }
    }
    want += l + "\n";
  }
  EXPECT_EQ(listings[0], want);
}

// No more examinees than the cap (999999; lowered here so that a small
// file passes it) are summed: the ten examinees twice over give the tables
// of the ten after a warning of the ten after them, whether the file is read
// in blocks or (a piece of an examinee at its end) in order; what lies
// beyond the cap, a damaged piece included, is not read.
TEST(ITSTAT, SumsNoMoreExamineesThanTheCap) {
  PassRun ten(plain_design({3}));
  calibration_file(ten, false);
  p1::ItemStarts s10 = ten.marks();
  p1::item_statistics(ten.cx, ten.design, s10);
  struct Case {
    int cap;
    bool torn_end;  // a piece of an examinee after the last whole one
    const char* warning;  // nullptr: none
  };
  for (const Case& c : {Case{10, false, "      10 MORE ON "}, Case{10, true, "      11 MORE ON "},
                        Case{20, false, nullptr}}) {
    SCOPED_TRACE(std::to_string(c.cap) + (c.torn_end ? " torn" : ""));
    PassRun run(plain_design({3}));
    calibration_file(run, false, 2);
    if (c.torn_end) {
      run.cx.units.records(11).file().write("\0\0\0", 3);
      run.cx.units.records(11).flush();
    }
    const common::ScopedExamineeCap cap(c.cap);
    p1::ItemStarts s = run.marks();
    p1::item_statistics(run.cx, run.design, s);
    const std::string l = run.listing();
    if (c.warning == nullptr) {
      EXPECT_EQ(l.find("NOT USED"), std::string::npos) << l;
      continue;
    }
    // The warning follows the pass, before the tables.
    EXPECT_EQ(l, "\n **** WARNING  ONLY THE FIRST 10 EXAMINEES OF THE CALIBRATION DATA ARE READ:\n" +
                     std::string(c.warning) + (run.dir / "cf.dat") + " ARE NOT USED ****\n" + ten.listing());
    EXPECT_NE(run.console.str().find("ARE NOT USED ****"), std::string::npos);
    EXPECT_EQ(s.slope, s10.slope);
    EXPECT_EQ(s.threshold, s10.threshold);
  }
}

TEST(ITSTMG, AnExamineeWithAGroupOutOfRangeIsNotCounted) {
  // A calibration file of an earlier run may carry such a group: the
  // examinee is left out of every table (its group would index nothing).
  PassRun run(plain_design({3}, 1, 2));
  calibration_file(run, true);
  {
    common::RecordFile& f = run.cx.units.records(11);
    common::DataFileWriter w(f, false);
    common::DataFileHeader h = p1::run_data_header(run.cx, run.design);
    common::DataFileReader rd(f, false);
    std::vector<common::Examinee> all;
    common::Examinee e;
    ASSERT_EQ(rd.read_header(h), common::DataRead::Ok);
    while (rd.read_examinee(e) == common::DataRead::Ok) all.push_back(e);
    all.push_back(all.front());
    all.back().group = {3};
    f.rewind();
    w.write_header(h);
    for (const auto& x : all) w.write_examinee(x);
    f.flush();
  }
  p1::ItemStarts s = run.marks();
  p1::item_statistics(run.cx, run.design, s);
  const std::string l = run.listing();
  EXPECT_NE(l.find(" **** WARNING          1 EXAMINEES OF THE CALIBRATION DATA WITH A GROUP\n"
                   "      NUMBER OUT OF RANGE ARE NOT COUNTED ****\n"),
            std::string::npos)
      << l;
  // The combined table is that of the fixture without the eleventh.
  EXPECT_NE(l.find("    1   I01           9.0       6.0   0.667"), std::string::npos);
}

TEST(ITSTAT, VariantItemsUseTheMainTotalsAndItsRule) {
  // A main test of two items and its variant of one: the variant item is
  // correlated with the proportion right on the main test; an examinee who
  // tried nothing of the main test is passed over for it.
  PassRun run(plain_design({2, 1}));
  run.design.variant_follows = {1, 0};
  common::RecordFile& f = run.cx.units.records(11);
  common::DataFileWriter w(f, false);
  w.write_header(p1::run_data_header(run.cx, run.design));
  common::Examinee e;
  e.reset(w.shape());
  const float rows[][6] = {// tried 1..3, right 1..3
                           {1, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 0, 0}, {1, 1, 0, 1, 1, 1},
                           {1, 1, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 1}};
  for (const auto& r : rows) {
    e.tried = {r[0], r[1], r[2]};
    e.right = {r[3], r[4], r[5]};
    e.test_tried = {r[0] + r[1], r[2]};
    e.test_right = {r[3] + r[4], r[5]};
    w.write_examinee(e);
  }
  f.flush();
  p1::ItemStarts s = run.marks();
  p1::item_statistics(run.cx, run.design, s);
  // The variant item is tried by examinees 1, 2 and 5; the fifth has no
  // main tries and is passed over: N 2, R 1 with P = 1 and 0, a Pearson
  // correlation of 1.
  EXPECT_NE(run.listing().find("    1   I03           2.0       1.0    50.0     0.00     1.000"),
            std::string::npos)
      << run.listing();
}

// A compact calibration file (its items' values as codes, summed by code)
// gives the tables and starting values of the same examinees in the full
// layout, with one group and with several, on one thread and on three.
TEST(ITSTAT, CompactFilesGiveTheTablesOfTheFullLayout) {
  const char* was = std::getenv("KVQ_THREADS");
  const std::string saved = was != nullptr ? was : "";
  for (const char* threads : {"1", "3"}) {
    ::setenv("KVQ_THREADS", threads, 1);
    for (const bool groups : {false, true}) {
      std::vector<std::string> listings;
      std::vector<std::vector<float>> slopes;
      for (const bool compact : {false, true}) {
        PassRun run(plain_design({3}, 1, groups ? 2 : 1));
        calibration_file(run, groups, 501, compact);
        p1::ItemStarts s = run.marks();
        p1::item_statistics(run.cx, run.design, s);
        listings.push_back(run.listing());
        slopes.push_back(s.slope);
        slopes.push_back(s.intercept);
      }
      EXPECT_EQ(listings[0], listings[1]) << threads << ' ' << groups;
      EXPECT_EQ(slopes[0], slopes[2]);
      EXPECT_EQ(slopes[1], slopes[3]);
    }
  }
  if (was != nullptr) {
    ::setenv("KVQ_THREADS", saved.c_str(), 1);
  } else {
    ::unsetenv("KVQ_THREADS");
  }
}

// The sums by code on every vector path this processor runs, against their
// rule (each sum gets its code's term, code 0's where the item is not
// taken): runs of every length up to 37, terms of every kind of value.
TEST(ITSTAT, CodeTermsAddTheSameOnEveryPath) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  const double values[] = {0.0, -0.0, 1.0, -2.5, 0.1, 1e300, -1e-300, nan, inf, -inf, 3.0, 0.7};
  p1::CodeTerms terms{};
  for (std::size_t k = 0; k < 6; ++k) {
    for (std::size_t c = 0; c < 8; ++c) terms[k][c] = values[(k * 5 + c * 7) % 12];
  }
  std::uint32_t seed = 7;
  auto draw = [&](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (const common::Simd s : {common::Simd::Plain, common::Simd::Avx2, common::Simd::Avx512}) {
    if (!common::simd_runs(s)) continue;
    for (int n = 0; n <= 37; ++n) {
      std::vector<std::uint8_t> codes(static_cast<std::size_t>(n)), taken(static_cast<std::size_t>(n));
      std::vector<std::vector<double>> col(6, std::vector<double>(static_cast<std::size_t>(n) + 1));
      for (int j = 0; j < n; ++j) {
        codes[j] = static_cast<std::uint8_t>(draw(8));
        taken[j] = static_cast<std::uint8_t>(draw(4) != 0);
        for (auto& c : col) c[j] = values[draw(12)];
      }
      for (auto& c : col) c[n] = 42.0;
      const std::vector<std::vector<double>> before = col;
      double* cols[6];
      for (int k = 0; k < 6; ++k) cols[k] = col[k].data();
      p1::add_code_terms(s, cols, taken.data(), codes.data(), n, terms);
      for (std::size_t k = 0; k < 6; ++k) {
        for (int j = 0; j < n; ++j) {
          const double want = before[k][j] + terms[k][taken[j] != 0 ? codes[j] : 0];
          EXPECT_EQ(std::bit_cast<std::uint64_t>(col[k][j]), std::bit_cast<std::uint64_t>(want))
              << common::simd_name(s) << " n " << n << " k " << k << " j " << j;
        }
        EXPECT_EQ(col[k][n], 42.0);
      }
    }
  }
}

}  // namespace
}  // namespace kvq::testing
