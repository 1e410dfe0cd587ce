// Whole phase-1 runs over their data: every data type, several groups, the
// DIF model, external posteriors and a record that does not fit its format.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/wait.h>

#include <cstdlib>

#include "common/formats/data_file.h"
#include "job_harness.h"
#include "support/phase_programs.h"

namespace kvq::testing {
namespace {

const std::string T = "TITLE LINE ONE\nTITLE LINE TWO\n";

// A job of one subtest of three items with `input` and inline data.
std::string job(const std::string& global, const std::string& input, const std::string& groups,
                const std::string& format, const std::string& data) {
  return T + global + "\n>LENGTH NIT=(3);\n" + input + "\n>ITEMS;\n>TEST;\n" + groups + format +
         "\n" + data + "\n";
}

// The examinees of the run's master data file.
std::vector<common::Examinee> master(const TempDir& dir, bool ext) {
  common::RecordFile f(dir / "mf.dat", common::How::Existing);
  common::DataFileReader rd(f, ext);
  common::DataFileHeader h;
  std::vector<common::Examinee> out;
  if (rd.read_header(h) != common::DataRead::Ok) return out;
  common::Examinee e;
  while (rd.read_examinee(e) == common::DataRead::Ok) out.push_back(e);
  return out;
}

TEST(Phase1Data, EveryDataTypeRunsToItsEnd) {
  struct Case {
    const char* what;
    std::string input, format, data;
    std::vector<float> tried0, right0;  // the first examinee's items
    float weight0;
  };
  const Case cases[] = {
      {"TYP=1", ">INPUT NID=2;", "(2A1,3A1)", "AA110\nBB011\nCC101\n", {1, 1, 1}, {1, 1, 0}, 1},
      {"TYP=2", ">INPUT NID=2, TYP=2;", "(2A1,F3.1,3A1)", "AA2.5110\nBB0.0011\nCC1.0101\nDD1.0111\n",
       {1, 1, 1}, {1, 1, 0}, 2.5f},
      {"TYP=3", ">INPUT NID=2, TYP=3;", "(2A1,6F2.0)", "AA 2 1 1 0 3 3\nBB 1 1 1 1 1 0\nCC 2 0 2 1 2 2\n",
       {2, 1, 3}, {1, 0, 3}, 1},
      {"TYP=4", ">INPUT NID=2, TYP=4;", "(2A1,F3.1,6F2.0)",
       "AA0.5 2 1 1 0 3 3\nBB1.0 1 1 1 1 1 0\nCC1.0 2 0 2 1 2 2\n", {2, 1, 3}, {1, 0, 3}, 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const JobRun r = run_job(dir, job(">GLOBAL NPA=2;", c.input, "", c.format, c.data));
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_TRUE(r.console.ends_with("NORMAL TERMINATION OF PHASE 1\n"));
    EXPECT_NE(r.listing.find(" ITEM STATISTICS FOR SUBTEST MAINTEST"), std::string::npos);
    const auto e = master(dir, false);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e[0].tried, c.tried0);
    EXPECT_EQ(e[0].right, c.right0);
    EXPECT_EQ(e[0].weight, c.weight0);
    const InterfaceDump d = read_interface(dir / "job.T99");
    EXPECT_EQ(d.head.a1.NSUBJECT, static_cast<std::int32_t>(e.size()));
  }
}

// The data files' layouts: the run's own files (deleted by phase 3) hold
// single-subject data compact, a file the job saves has the full layout, a
// sample of a compact master stays compact unless saved; the examinees read
// back the same from every one.
TEST(Phase1Data, DataFilesAreCompactOnlyWhereTheRunAloneReadsThem) {
  struct Case {
    const char* what;
    std::string global, input, format, data, master, calib;
    bool master_compact, calib_compact;
  };
  const std::string data = "AA110\nBB011\nCC191\nDD111\nEE000\nFF101\n";
  const Case cases[] = {
      {"run's own", ">GLOBAL NPA=2;", ">INPUT NID=2, SAM=4, OFN='o.key';", "(2A1,3A1)", data, "mf.dat", "cf.dat",
       true, true},
      {"master saved", ">GLOBAL NPA=2, SAVE;\n>SAVE MAS='m.dat';", ">INPUT NID=2, SAM=4, OFN='o.key';", "(2A1,3A1)",
       data, "m.dat", "cf.dat", false, false},
      {"sample saved", ">GLOBAL NPA=2, SAVE;\n>SAVE CAL='c.dat';", ">INPUT NID=2, SAM=4, OFN='o.key';", "(2A1,3A1)",
       data, "mf.dat", "c.dat", true, false},
      {"counts", ">GLOBAL NPA=2;", ">INPUT NID=2, TYP=3, SAM=2;", "(2A1,6F2.0)",
       "AA 2 1 1 0 3 3\nBB 1 1 1 1 1 0\nCC 2 0 2 1 2 2\n", "mf.dat", "cf.dat", false, false},
  };
  std::vector<common::Examinee> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string key;
    for (int i = 0; i < 11; ++i) key += "XX999\n";
    put_file(dir / "o.key", key);
    const JobRun r = run_job(dir, job(c.global, c.input, "", c.format, c.data));
    ASSERT_EQ(r.status, 0) << r.console << r.listing;
    for (const auto& [name, compact] : {std::pair{c.master, c.master_compact}, {c.calib, c.calib_compact}}) {
      common::RecordFile f(dir / name, common::How::Existing);
      common::DataFileReader rd(f, false);
      common::DataFileHeader h;
      ASSERT_EQ(rd.read_header(h), common::DataRead::Ok) << name;
      EXPECT_EQ(h.compact, compact) << name;
      std::vector<common::Examinee> got;
      for (common::Examinee e; rd.read_examinee(e) == common::DataRead::Ok;) got.push_back(e);
      ASSERT_EQ(rd.read_examinee(*std::make_unique<common::Examinee>()), common::DataRead::End) << name;
      if (c.input.find("TYP") != std::string::npos) continue;
      if (first.empty()) first = got;
      ASSERT_EQ(got.size(), name == c.master ? 6u : 4u) << name;
      if (name != c.master) continue;
      for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].tried, first[k].tried) << k;
        EXPECT_EQ(got[k].right, first[k].right) << k;
        EXPECT_EQ(got[k].value, first[k].value) << k;
      }
    }
  }
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(first[2].right, (std::vector<float>{1, -1, 1}));
}

// Five examinees in each of two groups; group 2 does not take item 3.
const std::string kGroups = ">GROUP1 GNA='LOWER';\n>GROUP2 GNA='UPPER', LEN=2, INU=(1,2);\n";
const std::string kGroupData =
    "A1110\nB1011\nC1100\nD1111\nE1000\nF2110\nG2010\nH2111\nI2100\nJ2011\n";

TEST(Phase1Data, SeveralGroupsAndTheDifModel) {
  for (const char* model : {"", ", DIF"}) {
    SCOPED_TRACE(model);
    TempDir dir;
    const JobRun r = run_job(dir, job(">GLOBAL NPA=2;", std::string(">INPUT NID=1, NGR=2") + model + ";",
                                      kGroups, "(A1,I1,3A1)", kGroupData));
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_NE(r.listing.find("             GROUP   2    UPPER         5 OBSERVATIONS\n"),
              std::string::npos);
    // Group 2's table has no line for item 3; the combined table has.
    const std::size_t g2 = r.listing.find(" ITEM STATISTICS FOR GROUP:  2    UPPER");
    const std::size_t all = r.listing.find(" ITEM STATISTICS FOR MULTIPLE GROUPS");
    ASSERT_NE(g2, std::string::npos);
    ASSERT_NE(all, std::string::npos);
    EXPECT_EQ(r.listing.substr(g2, all - g2).find("    3   ITEM0003"), std::string::npos);
    EXPECT_NE(r.listing.find("    3   ITEM0003", all), std::string::npos);
    const InterfaceDump d = read_interface(dir / "job.T99");
    ASSERT_TRUE(d.ok);
    if (d.head.a5.MODEL == 2) {
      // The group intercepts of the DIF model are derived where a group
      // takes the item (item by item, group within item).
      ASSERT_EQ(d.a7.DIFPAR.size(), 6u);
      for (int k : {0, 1, 2, 3, 4}) EXPECT_NE(d.a7.DIFPAR[k], 0.00001f) << k;
      EXPECT_EQ(d.a7.DIFPAR[5], 0.00001f);
    }
  }
}

// A case weight, an external posterior mean or S.D., or a number tried or
// right that the format reads as a word for infinity or NaN, or beyond the
// range of a real, stops the run with the record's number and what is wrong,
// and no master data file is left for the later phases.
TEST(Phase1Data, ValuesThatAreNotFiniteStopTheRun) {
  struct Case {
    const char* input;
    const char* format;
    const char* data;
    const char* said;
  };
  const Case cases[] = {
      {">INPUT NID=1, EXT;", "(A1,2F4.1,3A1)", "A 0.5 0.9111\nB NaN 0.7000\n",
       "THE EXTERNAL POSTERIOR MEAN OF SUBTEST 1 IS NOT A FINITE NUMBER (NaN)"},
      {">INPUT NID=1, EXT;", "(A1,2F4.1,3A1)", "A 0.5 0.9111\nB 0.2 Inf000\n",
       "THE EXTERNAL POSTERIOR S.D. OF SUBTEST 1 IS NOT A FINITE NUMBER (Infinity)"},
      {">INPUT NID=1, EXT;", "(A1,2E6.1,3A1)", "A1.0E39 0.5111\n", "THE EXTERNAL POSTERIOR MEAN OF SUBTEST 1 IS NOT A FINITE NUMBER (Infinity)"},
      {">INPUT NID=2, TYP=2;", "(2A1,F3.1,3A1)", "AA2.5110\nBBnan011\n", "THE CASE WEIGHT IS NOT A FINITE NUMBER (NaN)"},
      {">INPUT NID=2, TYP=3;", "(2A1,6F4.0)", "AA   2   1   1   0   3   3\nBB   1   1   1-Inf   1   0\n",
       "THE NUMBER RIGHT AT POSITION 2 IS NOT A FINITE NUMBER (-Infinity)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    TempDir dir;
    const JobRun r = run_job(dir, job(">GLOBAL NPA=2;", c.input, "", c.format, c.data));
    EXPECT_NE(r.status, 0) << r.console;
    EXPECT_NE(r.listing.find(c.said), std::string::npos) << r.listing;
    EXPECT_NE(r.listing.find("RESPONSE RECORD"), std::string::npos) << r.listing;
    EXPECT_FALSE(std::filesystem::exists(dir / "mf.dat"));
  }
}

TEST(Phase1Data, ExternalPosteriorsAndPersonalizedTests) {
  TempDir dir;
  const JobRun r = run_job(
      dir, job(">GLOBAL NPA=2;", ">INPUT NID=1, EXT;", "", "(A1,2F4.1,3A1)",
               "A 0.5 0.9111\nB-1.0 0.7000\nC 1.5 0.4110\n"));
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.listing.find(" SUMMARY STATISTICS FOR CASE POSTERIOR MEANS AND STANDARD DEVIATIONS\n"),
            std::string::npos);
  const auto e = master(dir, true);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[1].value, std::vector<float>{-1.0f});
  EXPECT_EQ(e[1].post_sd, std::vector<float>{0.7f});

  // Two main tests with a group field each; an examinee with either out of
  // range is refused.
  TempDir two;
  std::string data;
  for (int i = 0; i < 5; ++i) data += "A11" + std::string("110") + "\nB22011\n";
  data += "C13111\n";
  const JobRun p = run_job(
      two, T + ">GLOBAL NPA=2, NTE=2;\n>LENGTH NIT=(2,1);\n>INPUT NID=1, NGR=2, PER;\n>ITEMS;\n"
                ">TEST;\n>TEST;\n>GROUP1;\n>GROUP2;\n(A1,2I1,3A1)\n" + data + "\n");
  ASSERT_EQ(p.status, 0) << p.console;
  EXPECT_NE(p.listing.find("OUT OF RANGE FOR SOME SUBTESTS.\n               SUBJECT #    11,  ID:C"),
            std::string::npos)
      << p.listing;
  EXPECT_EQ(master(two, false).size(), 10u);
}

// A data format that holds fewer values than the job names per examinee
// starts over on the next line: each examinee takes more lines than the
// format has, and the run says so with the counts, in the listing and on
// the console, before it reads a record.  A format that holds them all,
// over one line or several, gets no word.
TEST(Phase1Data, AFormatShortOfTheJobsValuesIsWarnedAbout) {
  struct Case {
    const char* what;
    std::string input, groups, format, data, warning;  // warning: empty for none
  };
  const std::string ones = "A110\nB011\nC101\nD111\nE100\nF010\n";
  const Case cases[] = {
      {"a response short", ">INPUT NID=1;", "", "(A1,2A1)", ones,
       " **** WARNING  THE DATA FORMAT READS 3 VALUES BEFORE IT STARTS OVER;\n"
       "      THE JOB NAMES 4 PER EXAMINEE (IDENTIFICATION 1, RESPONSES 3):\n"
       "      EACH EXAMINEE IS READ FROM 2 LINES OF THE DATA, WHERE THE FORMAT HAS 1 ****\n"},
      {"no group field", ">INPUT NID=1, NGR=2;", kGroups, "(A1,3A1)", kGroupData,
       " **** WARNING  THE DATA FORMAT READS 4 VALUES BEFORE IT STARTS OVER;\n"
       "      THE JOB NAMES 5 PER EXAMINEE (IDENTIFICATION 1, GROUP 1, RESPONSES 3):\n"
       "      EACH EXAMINEE IS READ FROM 2 LINES OF THE DATA, WHERE THE FORMAT HAS 1 ****\n"},
      {"counts short over two lines", ">INPUT NID=1, TYP=3;", "", "(A1,2F2.0/2F2.0)",
       "A 1 1\n 1 0\nB 1 0\n 1 1\nC 1 1\n 1 1\n",
       " **** WARNING  THE DATA FORMAT READS 5 VALUES BEFORE IT STARTS OVER;\n"
       "      THE JOB NAMES 7 PER EXAMINEE (IDENTIFICATION 1, TRIED AND RIGHT COUNTS 6):\n"
       "      EACH EXAMINEE IS READ FROM 3 LINES OF THE DATA, WHERE THE FORMAT HAS 2 ****\n"},
      {"every value on one line", ">INPUT NID=1;", "", "(A1,3A1)", ones, ""},
      {"every value over two lines", ">INPUT NID=1;", "", "(A1/3A1)",
       "A\n110\nB\n011\nC\n101\nD\n111\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const JobRun r = run_job(dir, job(">GLOBAL NPA=2;", c.input, c.groups, c.format, c.data));
    if (c.warning.empty()) {
      EXPECT_EQ(r.status, 0) << r.console;
      EXPECT_EQ(r.listing.find("THE DATA FORMAT READS"), std::string::npos) << r.listing;
      continue;
    }
    EXPECT_NE(r.listing.find(c.warning), std::string::npos) << r.listing;
    EXPECT_NE(r.console.find(c.warning), std::string::npos) << r.console;
  }
}

// A data format that is no layout, a response record and a key record that
// do not read: the message names the column, the record and its file.
TEST(Phase1Data, WhatDoesNotReadStopsWithItsMessage) {
  struct Case {
    const char* what;
    std::string command_file, key_file, message;
  };
  const Case cases[] = {
      {"format", job(">GLOBAL NPA=2;", ">INPUT NID=2;", "", "(2A1,3A1", "AA110\n"), "",
       " ***** ERROR IN THE DATA FORMAT STATEMENT AT COLUMN  81:\n       missing ')' *****\n"},
      {"response record",
       job(">GLOBAL NPA=2;", ">INPUT NID=2, TYP=2;", "", "(2A1,F3.1,3A1)",
           "AA1.0110\nBB1.0011\nCCx.0101\n"),
       "",
       " ***** RESPONSE RECORD          3 OF FILE job.KVQ\n"
       "       DOES NOT FIT THE DATA FORMAT: COLUMN    3, FIELD 'x.0'\n"},
      {"key record",
       job(">GLOBAL NPA=2;", ">INPUT NID=3, TYP=2, KFN='k.key';", "", "(3A1,F3.1,3A1)",
           "AA11.0110\n"),
       "KEYx.0111\n",
       " ***** KEY RECORD          1 OF FILE k.key\n"
       "       DOES NOT FIT THE DATA FORMAT: COLUMN    4, FIELD 'x.0'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (!c.key_file.empty()) put_file(dir / "k.key", c.key_file);
    const JobRun r = run_job(dir, c.command_file);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.listing.find(c.message), std::string::npos) << r.listing;
    EXPECT_TRUE(r.console.ends_with("RUN ABORTED\n"));
    EXPECT_FALSE(r.t99);
  }
}

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

// Runs an example job of ours in a copy of its folder; the listing.
std::string run_example(const TempDir& dir, const std::string& name,
                        std::initializer_list<const char*> files) {
  const std::string src = KVQ_SOURCE_DIR "/examples/" + name + "/";
  for (const char* f : files) put_file(dir / f, get_file(src + f));
  EXPECT_TRUE(exited_normally(run_program(dir.path().string(), "KVQ1", name, "out.txt")));
  EXPECT_TRUE(get_file(dir / "out.txt").ends_with("NORMAL TERMINATION OF PHASE 1\n"));
  return get_file(dir / (name + ".PH1"));
}

TEST(Phase1Examples, OneGroupWithACalibrationSample) {
  TempDir dir;
  const std::string l = run_example(dir, "sat12", {"sat12.KVQ", "sat12.dat", "sat12.key"});
  EXPECT_NE(l.find("       600 OBSERVATIONS READ FROM FILE:   sat12.dat\n"), std::string::npos);
  EXPECT_NE(l.find("       600 SUBJECTS READ FROM FILE:    mf.dat\n"
                   "       400 SUBJECTS WRITTEN TO FILE:   cf.dat\n"),
            std::string::npos);
  EXPECT_NE(get_file(dir / "sat12.IST").find(" ITEM STATISTICS FOR SUBTEST SAT12"), std::string::npos);
  EXPECT_NE(get_file(dir / "sat12.PAR").find("SC32    SAT12"), std::string::npos);
}

TEST(Phase1Examples, TwoGroupsOnTwoForms) {
  TempDir dir;
  const std::string l = run_example(
      dir, "twoforms", {"twoforms.KVQ", "twoforms.dat", "twoforms.key", "twoforms.omt"});
  EXPECT_NE(l.find("             GROUP   1    GRADE8      600 OBSERVATIONS\n"
                   "             GROUP   2    GRADE9      600 OBSERVATIONS\n"),
            std::string::npos);
  // Items 11 to 20 are on both forms: tried by both groups.
  const std::size_t all = l.find(" ITEM STATISTICS FOR MULTIPLE GROUPS");
  ASSERT_NE(all, std::string::npos);
  EXPECT_NE(l.find("   11   SC11       1000.0", all), std::string::npos);
  EXPECT_NE(get_file(dir / "twoforms.IST").find(" ITEM STATISTICS FOR MULTIPLE GROUPS"),
            std::string::npos);
}

}  // namespace
}  // namespace kvq::testing
