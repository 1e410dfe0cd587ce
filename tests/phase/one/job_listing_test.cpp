// A whole small job: its listing byte for byte (the date line aside), its
// console, and the interface file it leaves, read back record by record.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <regex>

#include "job_harness.h"
#include "support/phase_programs.h"

using namespace kvq::testing;
namespace t99 = kvq::common::t99;

namespace {

const std::string kGolden = KVQ_TEST_DATA_DIR "/golden/";

// Copies the golden job's files into `dir`.
void put_golden_job(const TempDir& dir) {
  for (const char* f : {"small.dat", "small.key"}) put_file(dir / f, get_file(kGolden + f));
}

std::string without_date(const std::string& listing) {
  static const std::regex date(R"(\n {11}\d\d/\d\d/\d{4}  \d\d:\d\d:\d\d\n)");
  return std::regex_replace(listing, date, "\n           MM/DD/YYYY  HH:MM:SS\n");
}

std::string trimmed(const std::string& s) {
  std::size_t e = s.find_last_not_of(std::string(" \0", 2));
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

}  // namespace

TEST(Phase1Job, GoldenListing) {
  TempDir dir;
  put_golden_job(dir);
  JobRun r = run_job(dir, get_file(kGolden + "small.KVQ"));
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(without_date(r.listing), get_file(kGolden + "small.PH1"));
  // The date line is the system's date and time in its fixed form.
  EXPECT_TRUE(std::regex_search(r.listing, std::regex(R"(\n {11}\d\d/\d\d/\d{4}  \d\d:\d\d:\d\d\n\n\n$)")));
  // The console ends like the listing, then the termination text.
  EXPECT_TRUE(r.console.ends_with("\n\n\nNORMAL TERMINATION OF PHASE 1\n"));
  EXPECT_NE(r.console.find("       184 BYTES OF NUMERICAL WORKSPACE USED OF   2048000 AVAILABLE"
                           " IN PHASE-1\n\n      1048 BYTES OF CHARACTER WORKSPACE USED OF"
                           "    409600 AVAILABLE IN PHASE-1\n\n"),
            std::string::npos);
  // The later phases' listings are there and empty; the classical item
  // statistics file starts with the title.
  EXPECT_EQ(get_file(dir / "job.PH2"), "");
  EXPECT_EQ(get_file(dir / "job.PH3"), "");
  std::string title1 = "SMALL GOLDEN JOB: TWO SUBTESTS, ONE WITH VARIANT ITEMS";
  title1.resize(80, ' ');
  std::string title2 = "SECOND TITLE LINE";
  title2.resize(80, ' ');
  // After the title, the statistics tables as the listing has them.
  const std::size_t first = r.listing.find(" ITEM STATISTICS FOR SUBTEST") - 2;
  const std::size_t last = r.listing.find("\n **** ITEM ", first);
  EXPECT_EQ(get_file(dir / "small.ist"),
            title1 + "\n" + title2 + "\n" + r.listing.substr(first, last - first));
}

TEST(Phase1Job, InterfaceFileOfTheGoldenJob) {
  TempDir dir;
  put_golden_job(dir);
  ASSERT_EQ(run_job(dir, get_file(kGolden + "small.KVQ")).status, 0);
  InterfaceDump d = read_interface(dir / "job.T99");
  ASSERT_TRUE(d.ok);
  // Three subtests (two main, one variant part): A3 is 8 + 20 x 3 bytes.
  // A6 of one group, ten subtest items, one form and ten items a record:
  // 8 + 40 + 40 + 40 + 40 + 80 + 8 + 40 bytes and the sums of the item
  // parameter file's 14 lines (4 + 14 x 4); no A7 for one group.
  EXPECT_EQ(d.sizes, (std::vector<std::size_t>{2960, 952, 68, 28, 44, 356}));
  EXPECT_EQ(d.a6.IFSUMS, kvq::common::line_sums(dir / "small.par"));
  const t99::RecordA1& a1 = d.head.a1;
  EXPECT_EQ(a1.DFUNIT, 15);
  EXPECT_EQ(a1.MFUNIT, 1);
  EXPECT_EQ(a1.CFUNIT, 1);  // the sample takes every examinee: the master file serves
  EXPECT_EQ(a1.IFUNIT, 10);  // >SAVE's IFO default
  EXPECT_EQ(a1.SFUNIT, 8);
  EXPECT_EQ(a1.POSUNIT, 13);
  EXPECT_EQ(trimmed(a1.scratch[0]), "job.T02");
  EXPECT_EQ(trimmed(a1.scratch[10]), "job.T99");
  EXPECT_EQ(a1.DATATYPE, 1);
  EXPECT_EQ(a1.MFDISP, 0);
  EXPECT_EQ(a1.IFDISP, 2);
  EXPECT_EQ(a1.POSFLAG, 0);
  EXPECT_EQ(a1.NTEST, 3);
  EXPECT_EQ(a1.NTOTAL, 10);
  EXPECT_EQ(a1.NIDCHAR, 4);
  EXPECT_EQ(a1.NPARM, 3);
  EXPECT_EQ(a1.NSUBJECT, 2);
  EXPECT_EQ(a1.NWGHT, 3);
  EXPECT_EQ(a1.NGROUP, 1);
  EXPECT_EQ(a1.NFORM, 1);
  EXPECT_EQ(a1.TESTLEN_ptr, 10);
  EXPECT_EQ(a1.TESTNAME_ptr, 6);
  EXPECT_EQ(a1.CMDUNIT, 5);
  EXPECT_EQ(a1.LIST1, 55);
  EXPECT_EQ(a1.TITLE.substr(0, 17), "SMALL GOLDEN JOB:");
  EXPECT_EQ(trimmed(a1.DFNAME), "small.dat");  // the case written
  EXPECT_EQ(trimmed(a1.IFNAME), "small.par");
  EXPECT_EQ(trimmed(a1.CMDNAME), "job.KVQ");
  EXPECT_EQ(trimmed(a1.PH1NAME), "job.PH1");
  EXPECT_EQ(trimmed(a1.POSNAME), "PF.DAT");

  const t99::RecordA2& a2 = d.head.a2;
  EXPECT_EQ(trimmed(a2.COV.name), "small.cov");
  EXPECT_EQ(a2.COV.flag, 2);
  EXPECT_EQ(a2.COV.unit, 9);
  EXPECT_EQ(trimmed(a2.DRI.name), "DR.DAT");
  EXPECT_EQ(a2.DRI.unit, 25);
  EXPECT_EQ(a2.DIF.unit, 26);
  EXPECT_EQ(a2.PDI.unit, 27);
  // In the file the units run COV, EXP, TST, GRA, DIF, PDI, DRI, unlike the
  // names and flags: the raw record shows it.
  kvq::common::RecordFile f(dir / "job.T99", kvq::common::How::Existing);
  f.set_seal(kvq::common::Seal::Records);
  kvq::common::RecordIn in;
  ASSERT_EQ(f.skip(), kvq::common::RecStatus::Ok);
  ASSERT_EQ(f.read(in), kvq::common::RecStatus::Ok);
  std::string names(7 * 128 + 7 * 4, ' ');
  std::int32_t units[7];
  in.raw(names.data(), names.size()).i4s(units);
  EXPECT_EQ(std::vector<std::int32_t>(units, units + 7),
            (std::vector<std::int32_t>{9, 4, 20, 24, 26, 27, 25}));

  const t99::RecordA3& a3 = d.head.a3;
  EXPECT_EQ(a3.NUMNEXT, 13);   // 10 + NTEST
  EXPECT_EQ(a3.CHARNEXT, 17);  // 11 + 2 NTEST
  EXPECT_EQ(a3.TESTLEN, (std::vector<std::int32_t>{4, 4, 2}));
  EXPECT_EQ(a3.P3FLAG, (std::vector<std::int32_t>{1, 1, 1}));
  EXPECT_EQ(a3.VARFLAG, (std::vector<std::int32_t>{0, 1, 0}));

  EXPECT_EQ(d.head.a4.NALT, 4);
  EXPECT_EQ(d.head.a4.NCALIB, 50);
  EXPECT_TRUE(d.head.a4.NORMET);
  EXPECT_TRUE(d.head.a4.OMITRECIP);
  EXPECT_TRUE(d.head.a4.VARTEST);
  EXPECT_EQ(d.head.a5.MODEL, 0);
  EXPECT_EQ(d.head.a5.NTERMS, 1);
  EXPECT_EQ(d.head.a5.NMAIN, 2);
  EXPECT_EQ(d.head.a5.NITEMS, 10);
  EXPECT_FALSE(d.head.a5.OMITASYMP);

  const t99::RecordA6& a6 = d.a6;
  const std::vector<std::int32_t> one_to_ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(a6.MIDPOW, std::vector<double>{1.0});
  EXPECT_EQ(a6.INGRP, std::vector<std::int32_t>(10, -1));
  EXPECT_EQ(a6.FORMPOS, one_to_ten);
  EXPECT_EQ(a6.ITEMNUM, one_to_ten);
  EXPECT_EQ(a6.INUM, one_to_ten);
  ASSERT_EQ(a6.INAME.size(), 10u);
  EXPECT_EQ(a6.INAME[0], "I01     ");
  EXPECT_EQ(a6.INAME[9], "I10     ");
  EXPECT_EQ(a6.GROUPNAME, std::vector<std::string>{"        "});
  EXPECT_EQ(a6.ITEMFIX, (std::vector<std::int32_t>{0, 0, 0, 0, 0, -1, 0, 0, 0, 0}));
}

// Without >SAVE nothing names the save files: their names are all NULs in
// A2 (and the case weight file's in A1), their flags and units 0, and a
// reader takes them as absent.
TEST(Phase1Job, NoSaveCommandLeavesTheSaveFilesUnset) {
  TempDir dir;
  JobRun r = run_job(dir, "T1\nT2\n>GLOBAL NPA=1, NTE=3;\n>LENGTH NIT=(3,2,1);\n>INPUT;\n>ITEMS;\n>TEST;\n>TEST;\n>TEST;\n(6A1)\n" +
                             all_right_records() + "\n");
  ASSERT_EQ(r.status, 0) << r.console;
  InterfaceDump d = read_interface(dir / "job.T99");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.sizes[2], 68u);
  EXPECT_EQ(d.head.a3.NUMNEXT, 13);
  EXPECT_EQ(d.head.a3.CHARNEXT, 17);
  EXPECT_EQ(d.head.a3.P3FLAG, (std::vector<std::int32_t>{0, 0, 0}));
  EXPECT_EQ(d.head.a1.POSNAME, std::string(128, '\0'));
  EXPECT_EQ(d.head.a1.POSFLAG, 0);
  EXPECT_EQ(d.head.a1.POSUNIT, 0);
  for (const t99::SaveFile* f : {&d.head.a2.COV, &d.head.a2.EXP, &d.head.a2.TST, &d.head.a2.GRA,
                                 &d.head.a2.DRI, &d.head.a2.DIF, &d.head.a2.PDI}) {
    EXPECT_EQ(f->name, std::string(128, '\0'));
    EXPECT_FALSE(t99::name_given(f->name));
    EXPECT_EQ(f->flag, 0);
    EXPECT_EQ(f->unit, 0);
  }
  // No data file: the data follow in the command file.
  EXPECT_EQ(d.head.a1.DFUNIT, 5);
}

// The example job runs to phase 1's normal end (its data pass comes with a
// later step), with the program itself in the example's folder.
TEST(Phase1Job, ExampleLsat7) {
  TempDir dir;
  const std::string src = KVQ_SOURCE_DIR "/examples/lsat7/";
  for (const char* f : {"lsat7.KVQ", "lsat7.dat", "lsat7.key"}) put_file(dir / f, get_file(src + f));
  EXPECT_TRUE(exited_normally(run_program(dir.path().string(), "KVQ1", "lsat7", "out.txt")));
  EXPECT_TRUE(get_file(dir / "out.txt").ends_with("NORMAL TERMINATION OF PHASE 1\n"));
  InterfaceDump d = read_interface(dir / "lsat7.T99");
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.sizes.size(), 6u);
  EXPECT_EQ(trimmed(d.head.a1.DFNAME), "lsat7.dat");
  EXPECT_EQ(trimmed(d.head.a1.IFNAME), "lsat7.PAR");
  EXPECT_EQ(trimmed(d.head.a1.SFNAME), "lsat7.SCO");
  EXPECT_FALSE(d.head.a4.NORMET);
  EXPECT_EQ(d.head.a5.NITEMS, 5);
}
