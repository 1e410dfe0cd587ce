#include "three/commands/item_params.h"

#include <gtest/gtest.h>

#include "common/formats/item_param_file.h"
#include "run_harness.h"

using namespace kvq;
using namespace kvq::testing;
using common::ItemRecord;

namespace {

ItemRecord item(double c, double a, double g, char mark, int number, int flag = 0) {
  ItemRecord r;
  r.name = "ITEM" + std::to_string(number);
  r.test = "TEST";
  r.values[common::kIntercept] = c;
  r.values[common::kSlope] = a;
  r.values[common::kAsymptote] = g;
  r.mark = mark;
  r.number = number;
  r.flag = flag;
  return r;
}

// A run whose tests have the given lengths and variant flags, with the item
// parameter file written from `items` and connected.
void set_up(Phase3Run& run, std::vector<std::int32_t> lengths, std::vector<std::int32_t> varflag,
            int nmain, const std::vector<ItemRecord>& items, int ngroup = 1) {
  p3::RUNPAR3& rp = run.cx.RUNPAR;
  rp.NTEST = static_cast<int>(lengths.size());
  rp.NMAIN = nmain;
  rp.TESTLEN = lengths;
  rp.VARFLAG = varflag;
  rp.P3FLAG.assign(lengths.size(), 0);
  for (std::size_t t = 0; t < lengths.size(); ++t) rp.P3FLAG[t] = static_cast<int>(t + 1);
  rp.NTOTAL = static_cast<int>(items.size());
  rp.NGROUP = ngroup;
  rp.ITMGRP.assign(items.size() * static_cast<std::size_t>(ngroup), 1);
  common::ItemParamFile f;
  f.title = {"TITLE ONE", "TITLE TWO"};
  f.lengths = lengths;
  f.items = items;
  std::string text;
  ASSERT_FALSE(common::format_item_file(f, text).has_value());
  put_file(rp.IFNAME, text);
  rp.IFSUMS = common::line_sums(rp.IFNAME);  // as phase 2 hands them over
  run.open({});
  run.cx.units.open_text(rp.IFUNIT, rp.IFNAME, common::How::Existing);
}

TEST(ItemParams, AllCalibratedItemsAreTakenAsRead) {
  Phase3Run run;
  set_up(run, {3}, {0}, 1,
         {item(0.5, 1.2, 0.0, '1', 1), item(-0.25, 0.8, 0.2, '1', 2, 1),
          item(1.0, 1.0, 0.15, '1', 3)});
  run.cx.RUNPAR.NPARM = 3;
  p3::RDPARM(run.cx);
  const p3::ITEMS3& it = run.cx.ITEMS;
  EXPECT_FALSE(it.DROP);
  EXPECT_EQ(it.NSCORED, 3);
  EXPECT_EQ(it.ITLN2, std::vector<std::int32_t>{3});
  EXPECT_EQ(it.IINT, (std::vector<double>{0.5, -0.25, 1.0}));
  EXPECT_EQ(it.ISLO, (std::vector<double>{1.2, 0.8, 1.0}));
  EXPECT_EQ(it.IGUE, (std::vector<double>{0.0, 0.2, 0.15}));
  EXPECT_EQ(it.LINK, (std::vector<std::int32_t>{0, 1, 0}));
  EXPECT_TRUE(run.listing().empty());
}

// Without a third parameter the items have no lower asymptote: the scores
// take none, so the information and the curves take none either, whatever
// the file holds.
TEST(ItemParams, AsymptotesAreZeroWithFewerThanThreeParameters) {
  for (int nparm : {1, 2}) {
    Phase3Run run;
    set_up(run, {3}, {0}, 1,
           {item(0.5, 1.2, 0.25, '1', 1), item(-0.25, 0.8, 0.2, '1', 2), item(1.0, 1.0, 0.0, '1', 3)});
    run.cx.RUNPAR.NPARM = nparm;
    p3::RDPARM(run.cx);
    EXPECT_EQ(run.cx.ITEMS.IGUE, (std::vector<double>{0.0, 0.0, 0.0})) << nparm;
    EXPECT_EQ(run.cx.ITEMS.ISLO, (std::vector<double>{1.2, 0.8, 1.0})) << nparm;
  }
}

TEST(ItemParams, UncalibratedItemIsNamedByItsRecordAndDropped) {
  Phase3Run run;
  set_up(run, {2, 2}, {0, 0}, 2,
         {item(0.1, 1.0, 0, '1', 11), item(0.2, 1.1, 0, '1', 12), item(0.3, 1.2, 0, ' ', 57),
          item(0.4, 1.3, 0, '1', 14)},
         2);
  run.cx.RUNPAR.ITMGRP = {1, 0, 0, 1, 1, 1, 0, 0};  // groups of an item together
  p3::RDPARM(run.cx);
  const p3::ITEMS3& it = run.cx.ITEMS;
  EXPECT_TRUE(it.DROP);
  EXPECT_EQ(it.IKEY, (std::vector<char>{'1', '1', ' ', '1'}));
  EXPECT_EQ(it.ITLN2, (std::vector<std::int32_t>{2, 1}));
  EXPECT_EQ(it.NSCORED, 3);
  EXPECT_EQ(it.IINT, (std::vector<double>{0.1, 0.2, 0.4}));
  EXPECT_EQ(it.ISLO, (std::vector<double>{1.0, 1.1, 1.3}));
  EXPECT_EQ(it.ITMGRP, (std::vector<std::uint8_t>{1, 0, 0, 1, 0, 0}));
  const std::string line = "  ****ITEM    3 HAS NOT BEEN CALIBRATED AND WILL NOT BEUSED IN SCORING****";
  EXPECT_EQ(run.listing(), Lines{line});
  EXPECT_EQ(run.console_lines(), Lines{line});
}

TEST(ItemParams, VariantTestsAreDroppedWithoutWarnings) {
  Phase3Run run;
  // Main test of 2 with a variant of 2 (all uncalibrated), then a main test of 1.
  set_up(run, {2, 2, 1}, {1, 0, 0}, 2,
         {item(0.1, 1.0, 0, '1', 1), item(0.2, 1.1, 0, '1', 2), item(0.3, 1.2, 0, '1', 3),
          item(0.4, 1.3, 0, '1', 4), item(0.5, 1.4, 0, '1', 5)});
  p3::RDPARM(run.cx);
  const p3::ITEMS3& it = run.cx.ITEMS;
  EXPECT_TRUE(it.DROP);
  EXPECT_EQ(it.ITLN2, (std::vector<std::int32_t>{2, 1}));
  EXPECT_EQ(it.NSCORED, 3);
  EXPECT_EQ(it.IINT, (std::vector<double>{0.1, 0.2, 0.5}));
  EXPECT_EQ(it.IKEY, (std::vector<char>{'1', '1', ' ', ' ', '1'}));
  EXPECT_EQ(run.cx.RUNPAR.P3FLAG, (std::vector<std::int32_t>{1, 3}));
  EXPECT_TRUE(run.listing().empty());
}

TEST(ItemParams, MainTestWithoutCalibratedItemsStops) {
  Phase3Run run;
  set_up(run, {1, 1, 2}, {1, 0, 0}, 2,
         {item(0.1, 1.0, 0, '1', 1), item(0.2, 1.1, 0, ' ', 2), item(0.3, 1.2, 0, ' ', 3),
          item(0.4, 1.3, 0, ' ', 4)});
  EXPECT_EQ(run.stop_of([&] { p3::RDPARM(run.cx); }), "");
  // The position counts the variant test before it.
  EXPECT_EQ(run.listing().back(), " **** THERE ARE NO CALIBRATED ITEMS IN TEST   3; JOBABORTED.");
}

TEST(ItemParams, LengthsOnTheFileAreReadPastOverSeveralRecords) {
  Phase3Run run;
  std::vector<ItemRecord> items;
  std::vector<std::int32_t> lengths(21, 1);
  for (int i = 1; i <= 21; ++i) items.push_back(item(0.01 * i, 1.0, 0, '1', i));
  set_up(run, lengths, std::vector<std::int32_t>(21, 0), 21, items);
  // The interface file's lengths hold, whatever the file says.
  run.cx.RUNPAR.TESTLEN[0] = 1;
  p3::RDPARM(run.cx);
  EXPECT_EQ(run.cx.ITEMS.NSCORED, 21);
  EXPECT_DOUBLE_EQ(run.cx.ITEMS.IINT[20], 0.21);
}

// A file of another job: counts of subtests or items that are not the run's,
// or an item named otherwise than the run's item at its place, stops the
// phase before a score is computed from it.  Names are compared where both
// the file and the run have one.
TEST(ItemParams, AFileOfAnotherJobStops) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> run_lengths;  // the run's tests (the file has one of 3)
    std::vector<std::string> run_names;     // the >ITEMS names of items 1, 2, 3
    std::vector<std::string> file_names;    // the names on the file's records
    Lines stop;                             // the message; empty: no stop
  };
  const Case cases[] = {
      {"more items", {4}, {}, {"ITEM1", "ITEM2", "ITEM3"},
       {" ***** THE ITEM PARAMETER FILE HOLDS    1 SUBTESTS AND     3 ITEMS;",
        "       THIS RUN HAS    1 SUBTESTS AND     4 ITEMS *****"}},
      {"two tests", {2, 1}, {}, {"ITEM1", "ITEM2", "ITEM3"},
       {" ***** THE ITEM PARAMETER FILE HOLDS    1 SUBTESTS AND     3 ITEMS;",
        "       THIS RUN HAS    2 SUBTESTS AND     3 ITEMS *****"}},
      {"another name", {3}, {"A", "B", "C"}, {"A", "X", "C"},
       {" ***** ITEM     2 OF THE ITEM PARAMETER FILE IS X;",
        "       THIS RUN HAS B IN ITS PLACE *****"}},
      {"the same names", {3}, {"A", "B", "C"}, {"A", "B", "C"}, {}},
      {"names the file lacks", {3}, {"A", "B", "C"}, {"", "", ""}, {}},
      {"names the run lacks", {3}, {}, {"A", "B", "C"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Phase3Run run;
    std::vector<ItemRecord> items;
    for (int i = 1; i <= 3; ++i) {
      items.push_back(item(0.1 * i, 1.0, 0.0, '1', i));
      items.back().name = c.file_names[static_cast<std::size_t>(i - 1)];
    }
    set_up(run, {3}, {0}, 1, items);
    p3::RUNPAR3& rp = run.cx.RUNPAR;
    rp.NTEST = rp.NMAIN = static_cast<int>(c.run_lengths.size());
    rp.TESTLEN = c.run_lengths;
    rp.VARFLAG.assign(c.run_lengths.size(), 0);
    rp.NTOTAL = 0;
    for (std::int32_t n : c.run_lengths) rp.NTOTAL += n;
    rp.ITMGRP.assign(static_cast<std::size_t>(rp.NTOTAL), 1);
    rp.ITEMNUM = {1, 2, 3};
    rp.INUM = {3, 2, 1};  // the >ITEMS list need not follow the positions
    rp.INAME.clear();
    for (auto n = c.run_names.rbegin(); n != c.run_names.rend(); ++n) rp.INAME.push_back(*n);
    if (c.stop.empty()) {
      p3::RDPARM(run.cx);
      EXPECT_EQ(run.cx.ITEMS.NSCORED, 3);
      continue;
    }
    EXPECT_EQ(run.stop_of([&] { p3::RDPARM(run.cx); }), "");
    const Lines l = run.listing();
    ASSERT_GE(l.size(), c.stop.size() + 1);
    // The message, then the file and the record at fault.
    EXPECT_EQ(Lines(l.end() - static_cast<std::ptrdiff_t>(c.stop.size()) - 1, l.end() - 1), c.stop);
    const std::string record = c.stop[0].find("HOLDS") != std::string::npos ? "3" : "6";
    EXPECT_EQ(l.back(), "       (FILE " + run.cx.RUNPAR.IFNAME + ", RECORD     " + record + ")");
    EXPECT_TRUE(run.console_lines().size() >= c.stop.size());
  }
}

TEST(ItemParams, ShortOrBadFilesStopNamingTheFile) {
  struct Case {
    const char* name;
    std::size_t keep_lines;  // lines of the good file kept
    const char* replace;     // a last line put instead, or null
    const char* head;
  };
  const Case cases[] = {
      {"ends in the items", 5, nullptr,
       " ***** FILE ERROR ON UNIT   31: ITEM PARAMETER FILE, RECORD 6 (ITEM 2): THE FILE ENDS "
       "WHERE ITEM 2 OF 2 SHOULD BE"},
      {"no lengths", 3, nullptr,
       " ***** FILE ERROR ON UNIT   31: ITEM PARAMETER FILE, RECORD 4: THE FILE ENDS WHERE A "
       "LINE OF SUBTEST LENGTHS SHOULD BE"},
      {"short item line", 4, "ITEM1   TEST       0.50000   0.00000   1.2x000",
       " ***** FILE ERROR ON UNIT   31: ITEM PARAMETER FILE, RECORD 5 (ITEM 1): THE LINE HAS 46 "
       "COLUMNS; AN ITEM RECORD HAS 152"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Phase3Run run;
    set_up(run, {2}, {0}, 1, {item(0.5, 1.2, 0.0, '1', 1), item(0.1, 1.0, 0.0, '1', 2)});
    Lines lines = split_lines(get_file(run.cx.RUNPAR.IFNAME));
    lines.resize(c.keep_lines);
    if (c.replace) lines.push_back(c.replace);
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    run.cx.units.close(run.cx.RUNPAR.IFUNIT);
    put_file(run.cx.RUNPAR.IFNAME, text);
    run.cx.units.open_text(run.cx.RUNPAR.IFUNIT, run.cx.RUNPAR.IFNAME, common::How::Existing);
    EXPECT_EQ(run.stop_of([&] { p3::RDPARM(run.cx); }), "");
    const Lines l = run.listing();
    EXPECT_TRUE(has_line(l, c.head));
    EXPECT_EQ(l.back(), " ***** FILE: " + run.cx.RUNPAR.IFNAME);
  }
}

}  // namespace
