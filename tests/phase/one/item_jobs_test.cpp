// Whole jobs of the item commands: a DIF job of two main subtests (one with
// variant items), two forms and three groups, and a DRIFT job, each with its
// listing byte for byte (the date line aside), its item parameter file and
// the item, form and group tables of its interface file.
#include <gtest/gtest.h>

#include <regex>

#include "job_harness.h"

using namespace kvq::testing;
namespace t99 = kvq::common::t99;

namespace {

const std::string kGolden = KVQ_TEST_DATA_DIR "/golden/";

std::string without_date(const std::string& listing) {
  static const std::regex date(R"(\n {11}\d\d/\d\d/\d{4}  \d\d:\d\d:\d\d\n)");
  return std::regex_replace(listing, date, "\n           MM/DD/YYYY  HH:MM:SS\n");
}

JobRun run_golden(const TempDir& dir, const std::string& job,
                  std::initializer_list<const char*> files) {
  for (const char* f : files) put_file(dir / f, get_file(kGolden + f));
  return run_job(dir, get_file(kGolden + job + ".KVQ"));
}

}  // namespace

TEST(ItemJobs, DifJobListingAndItemFile) {
  TempDir dir;
  JobRun r = run_golden(dir, "dif", {"dif.dat", "dif.key"});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(without_date(r.listing), get_file(kGolden + "dif.PH1"));
  const std::string par = get_file(dir / "dif.par");
  EXPECT_EQ(par, get_file(kGolden + "dif.par"));
  // Title lines of 80 columns, the counts and lengths four columns each, and
  // every item record 152 columns ending in its mark and the flag 0.
  const std::vector<std::string> lines = lines_of(par);
  ASSERT_EQ(lines.size(), 14u);
  EXPECT_EQ(lines[0].size(), 80u);
  EXPECT_EQ(lines[2], "   3  10");
  EXPECT_EQ(lines[3], "   4   4   2");
  for (std::size_t i = 4; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), 152u) << lines[i];
    EXPECT_TRUE(lines[i].ends_with("10")) << lines[i];
  }
}

TEST(ItemJobs, DifJobInterfaceTables) {
  TempDir dir;
  ASSERT_EQ(run_golden(dir, "dif", {"dif.dat", "dif.key"}).status, 0);
  InterfaceDump d = read_interface(dir / "job.T99");
  ASSERT_TRUE(d.ok);
  // Three groups, ten subtest items, two forms, twelve items a record:
  // A6 = 72 + 120 + 80 + 40 + 48 + 96 + 24 + 40 bytes and the sums of the
  // item parameter file's 14 lines (4 + 14 x 4), A7 = 3 x 10 reals.
  ASSERT_EQ(d.sizes.size(), 7u);
  ASSERT_EQ(d.a6.IFSUMS.size(), 14u);
  EXPECT_EQ(d.sizes[5], t99::RecordA6::bytes(3, 10, 2, 12) + 60);
  EXPECT_EQ(d.sizes[5], 580u);
  EXPECT_EQ(d.sizes[6], 120u);
  EXPECT_EQ(d.head.a5.MODEL, 2);
  EXPECT_EQ(d.head.a5.NTERMS, 1);
  const t99::RecordA6& a6 = d.a6;
  EXPECT_EQ(a6.MIDPOW, (std::vector<double>{1, 0, 0, 1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(a6.ITEMNUM, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 11, 12}));
  // Form 1 holds items 1 to 8 in order; form 2 items 1-4, 9-12 and 5.
  EXPECT_EQ(a6.FORMPOS, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0,  //
                                                   1, 2, 3, 4, 9, 0, 0, 0, 7, 8}));
  // Group by group for each item: REF holds 1-8, FOCAL1 1-5 and 9-12,
  // FOCAL2 every item.
  const std::int32_t T = -1, F = 0;
  EXPECT_EQ(a6.INGRP, (std::vector<std::int32_t>{T, T, T, T, T, T, T, T, T, T, T, T, T, T, T,
                                                 T, F, T, T, F, T, T, F, T, F, T, T, F, T, T}));
  EXPECT_EQ(a6.INUM, (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(a6.INAME.front(), "A01     ");
  EXPECT_EQ(a6.INAME.back(), "A12     ");
  EXPECT_EQ(a6.GROUPNAME, (std::vector<std::string>{"REF     ", "FOCAL1  ", "FOCAL2  "}));
  EXPECT_EQ(a6.ITEMFIX, (std::vector<std::int32_t>{T, F, F, T, F, F, F, F, F, F}));
  // The item statistics give each group's value of an item the group takes;
  // the others keep their mark.
  ASSERT_EQ(d.a7.DIFPAR.size(), a6.INGRP.size());
  for (std::size_t k = 0; k < a6.INGRP.size(); ++k) {
    if (a6.INGRP[k] == T) {
      EXPECT_NE(d.a7.DIFPAR[k], 0.00001f) << k;
    } else {
      EXPECT_EQ(d.a7.DIFPAR[k], 0.00001f) << k;
    }
  }
  EXPECT_EQ(d.head.a3.TESTNAME, (std::vector<std::string>{"ANCHOR  ", "MAIN2   ", "MAIN2V  "}));
}

TEST(ItemJobs, DriftJobListingAndTables) {
  TempDir dir;
  JobRun r = run_golden(dir, "drift", {"drift.dat"});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(without_date(r.listing), get_file(kGolden + "drift.PH1"));
  InterfaceDump d = read_interface(dir / "job.T99");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.head.a5.MODEL, 3);
  EXPECT_EQ(d.head.a5.NTERMS, 3);
  // Column g: 1, the midpoint and its square; row 4 stays 0.
  EXPECT_EQ(d.a6.MIDPOW, (std::vector<double>{1, 0.5, 0.25, 0, 1, 1, 1, 0, 1, 1.5, 2.25, 0,
                                              1, 2, 4, 0}));
  EXPECT_EQ(d.a6.ITEMNUM, (std::vector<std::int32_t>{101, 102, 103, 104, 105, 106}));
  // Three tables of six zeros: phase 1 gives them no values.
  ASSERT_EQ(d.sizes.size(), 7u);
  EXPECT_EQ(d.sizes[6], 3u * 6 * 8);
  for (const std::vector<double>* v : {&d.a7.DRIFTA, &d.a7.DRIFTB, &d.a7.DRIFTC}) {
    EXPECT_EQ(*v, std::vector<double>(6, 0.0));
  }
}

// The item parameter file that phase 1 writes reads back as a previously
// created file and is written again unchanged.
TEST(ItemJobs, ItemFileReadsBackUnchanged) {
  TempDir dir;
  ASSERT_EQ(run_golden(dir, "dif", {"dif.dat", "dif.key"}).status, 0);
  const std::string first = get_file(dir / "dif.par");
  std::string again = get_file(kGolden + "dif.KVQ");
  again = std::regex_replace(again, std::regex("SAVe;"), "\n  IFName = 'dif.par', SAVe;");
  again = std::regex_replace(again, std::regex("'dif.par';"), "'again.par';");
  ASSERT_NE(again.find("IFName = 'dif.par'"), std::string::npos);
  JobRun r = run_job(dir, again);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.listing.find("\n PREVIOUSLY-PREPARED ITEM FILE READ FROM FILE # 12\n"), std::string::npos);
  EXPECT_EQ(get_file(dir / "again.par"), first);
  EXPECT_EQ(get_file(dir / "dif.par"), first);  // read, not replaced
}
