// MFSAMP: the calibration sample, the whole file, the header check, a master
// file of another layout and a subject count that is wrong.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/formats/examinee_cap.h"
#include "one/data/mfsamp.h"
#include "pass_harness.h"

namespace kvq::testing {
namespace {

// A master file of `n` examinees with identifications 0001, 0002, ...
void master_of(PassRun& run, int n) {
  run.cx.RUNPAR.NIDCHAR = 4;
  std::string data;
  for (int i = 1; i <= n; ++i) {
    char rec[16];
    std::snprintf(rec, sizeof rec, "%04d%d%d\n", i, i % 2, i % 3 == 0);
    data += rec;
  }
  run.data(data);
  ASSERT_EQ(run.pass("(4A1,2A1)"), std::nullopt);
}

std::optional<std::string> sample(PassRun& run) {
  try {
    p1::MFSAMP(run.cx, run.design);
  } catch (const common::PhaseStop& s) {
    return s.text;
  }
  return std::nullopt;
}

std::vector<std::string> ids(const std::vector<common::Examinee>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) {
    std::string s;
    for (int k = 0; k < 4; ++k) s += e.id[static_cast<std::size_t>(4 * k)];
    out.push_back(s);
  }
  return out;
}

// The sample by the rule written out in 64-bit arithmetic: 13 s wrapped to
// 32 bits, its remainder mod 2^21 with the sign of the product.
std::vector<std::string> expected_sample(int n, int size, std::int32_t seed) {
  const float r = static_cast<float>(size) / static_cast<float>(n);
  std::vector<std::string> out;
  std::int64_t s = seed;
  int written = 0;
  for (int i = 1; i <= n; ++i) {
    const int left = n + 1 - i;
    bool take;
    if (written >= size) {
      take = false;
    } else if (left <= size - written) {
      take = true;
    } else {
      std::int64_t prod = (13 * s) & 0xffffffff;
      if (prod >= 0x80000000) prod -= 0x100000000;
      s = prod % (1 << 21);
      if (s < 0) s += 1 << 21;
      take = static_cast<float>(s) / static_cast<float>(1 << 21) <= r;
    }
    if (take) {
      char id[8];
      std::snprintf(id, sizeof id, "%04d", i);
      out.push_back(id);
      ++written;
    }
  }
  return out;
}

TEST(MFSAMP, TheSameSeedFileAndSizeGiveTheSameSample) {
  std::vector<std::string> first;
  for (int round = 0; round < 2; ++round) {
    PassRun run(plain_design({2}));
    master_of(run, 40);
    run.cx.RUNPAR.NSAMPLE = 15;
    run.cx.RUNPAR.ISEED = 1048593;  // seed 0
    ASSERT_EQ(sample(run), std::nullopt);
    const auto got = ids(run.examinees(11));
    EXPECT_EQ(got, expected_sample(40, 15, 1048593));
    EXPECT_EQ(got.size(), 15u);
    if (round == 0) first = got;
    EXPECT_EQ(got, first);
    EXPECT_NE(run.cx.RUNPAR.ISEED, 1048593);  // advanced in place
    EXPECT_NE(run.listing().find("\n\n\n\n REPORT ON SUBJECT SAMPLING:\n\n\n"
                                 " LEVEL OF SAMPLING =     0.3750\n\n\n"
                                 "        40 SUBJECTS READ FROM FILE:    mf.dat\n"
                                 "        15 SUBJECTS WRITTEN TO FILE:   cf.dat\n\n"),
              std::string::npos)
        << run.listing();
  }
  // A seed whose product wraps in 32 bits.
  PassRun run(plain_design({2}));
  master_of(run, 30);
  run.cx.RUNPAR.NSAMPLE = 10;
  run.cx.RUNPAR.ISEED = 2000000001;
  ASSERT_EQ(sample(run), std::nullopt);
  EXPECT_EQ(ids(run.examinees(11)), expected_sample(30, 10, 2000000001));
}

TEST(MFSAMP, TheWholeFile) {
  {
    PassRun run(plain_design({2}));
    master_of(run, 6);
    run.cx.RUNPAR.NSAMPLE = 6;
    ASSERT_EQ(sample(run), std::nullopt);
    EXPECT_EQ(run.cx.FILUNT.CFUNIT, run.cx.FILUNT.MFUNIT);
    EXPECT_FALSE(std::filesystem::exists(run.dir / "cf.dat"));
    EXPECT_EQ(run.listing().find("REPORT ON SUBJECT SAMPLING"), std::string::npos);
  }
  {
    // A calibration file that >SAVE keeps is written as a full copy.
    PassRun run(plain_design({2}));
    master_of(run, 6);
    run.cx.FILUNT.CFDISP = 2;
    ASSERT_EQ(sample(run), std::nullopt);
    EXPECT_EQ(run.cx.FILUNT.CFUNIT, 11);
    EXPECT_EQ(ids(run.examinees(11)), ids(run.examinees(1)));
    EXPECT_NE(run.listing().find(" LEVEL OF SAMPLING =     1.0000\n\n\n"
                                 "         6 SUBJECTS READ FROM FILE:    mf.dat\n"
                                 "         6 SUBJECTS WRITTEN TO FILE:   cf.dat\n"),
              std::string::npos);
  }
  {
    // Sample size 0: the header records only.
    PassRun run(plain_design({2}));
    master_of(run, 6);
    run.cx.RUNPAR.NSAMPLE = 0;
    ASSERT_EQ(sample(run), std::nullopt);
    EXPECT_TRUE(run.examinees(11).empty());
  }
}

TEST(MFSAMP, MasterFilesThatDoNotFitTheRun) {
  {
    PassRun run(plain_design({2}));
    master_of(run, 6);
    run.design.test_len = {3};
    EXPECT_EQ(sample(run), "RUN ABORTED");
    EXPECT_NE(run.listing().find(" ****** RUN ABORTED BECAUSE MASTER FILE PARAMETERS \n"
                                 " DO NOT MATCH GLOBAL INPUT PARAMETERS. *****\n\n\n"
                                 " PARAMETER   GLOBAL    MFILE\n    NTEST         1       1\n"
                                 "    NIDW          4       4\n NITEMS:          3       2\n"),
              std::string::npos)
        << run.listing();
  }
  {
    // An existing master file written with external posteriors, read by a
    // run without them.
    PassRun run(plain_design({2}));
    run.cx.RUNPAR.EXTPOST = true;
    run.cx.FILUNT.DATATYPE = 1;
    run.cx.RUNPAR.NIDCHAR = 1;
    run.data("A 0.5 1.011\n");
    ASSERT_EQ(run.pass("(A1,2F4.1,2A1)"), std::nullopt);
    run.cx.RUNPAR.EXTPOST = false;
    run.cx.FILUNT.MFDISP = 1;
    run.cx.RUNPAR.NSUBJECT = 1;
    EXPECT_EQ(sample(run), "RUN ABORTED");
    EXPECT_NE(run.listing().find(" ***** DATA FILE "), std::string::npos);
    EXPECT_NE(run.listing().find("(EXAMINEE 1): 28 BYTES WHERE THIS RUN EXPECTS 24\n"),
              std::string::npos)
        << run.listing();
  }
}

TEST(MFSAMP, ExistingMasterFileCounts) {
  // No count given: the examinees are counted.
  PassRun run(plain_design({2}));
  master_of(run, 12);
  run.cx.FILUNT.MFDISP = 1;
  run.cx.RUNPAR.NSUBJECT = -1;
  run.cx.RUNPAR.NSAMPLE = 4;
  ASSERT_EQ(sample(run), std::nullopt);
  EXPECT_EQ(run.cx.RUNPAR.NSUBJECT, 12);
  EXPECT_EQ(run.examinees(11).size(), 4u);

  // A count below the file's: the examinees past it are taken without a
  // draw until the quota is full, and the count becomes -1.
  PassRun low(plain_design({2}));
  master_of(low, 12);
  low.cx.FILUNT.MFDISP = 1;
  low.cx.RUNPAR.NSUBJECT = 8;
  low.cx.RUNPAR.NSAMPLE = 6;
  ASSERT_EQ(sample(low), std::nullopt);
  EXPECT_EQ(low.cx.RUNPAR.NSUBJECT, -1);
  EXPECT_EQ(low.examinees(11).size(), 6u);
  EXPECT_NE(low.listing().find("\n\n *****  WARNING:  USER-SUPPLIED SUBJECT COUNT \n"
                               " DOES NOT MATCH ACTUAL COUNT ON MFILE.  *****\n"),
            std::string::npos);
}

// No more examinees of the master file than the cap (999999; lowered here
// so that a few pass it) are counted, drawn from or copied; the examinees
// after it are said where this pass leaves them unread (when the whole
// master file serves, the pass that reads it says so).
TEST(MFSAMP, ReadsNoMoreThanTheCap) {
  struct Case {
    const char* what;
    int existing_count;  // -1: counted; 0: the data pass's count (8); a count given
    int sample, cfdisp;
    std::int32_t subjects_after;
    std::size_t written;  // 0 with a draw from 8: those of the rule among the first 5
    bool warned;
  };
  for (const Case& c : {Case{"counted, drawn", -1, 3, 0, 5, 3, true},
                        Case{"counted, whole file", -1, 5, 0, 5, 0, false},
                        Case{"counted, copied", -1, 5, 2, 5, 5, true},
                        Case{"the pass's count", 0, 3, 0, -1, 0, true}}) {
    SCOPED_TRACE(c.what);
    PassRun run(plain_design({2}));
    master_of(run, 8);
    const common::ScopedExamineeCap cap(5);
    if (c.existing_count != 0) {
      run.cx.FILUNT.MFDISP = 1;
      run.cx.RUNPAR.NSUBJECT = c.existing_count;
    }
    run.cx.RUNPAR.NSAMPLE = c.sample;
    run.cx.FILUNT.CFDISP = c.cfdisp;
    const std::int32_t seed = run.cx.RUNPAR.ISEED;
    ASSERT_EQ(sample(run), std::nullopt);
    EXPECT_EQ(run.cx.RUNPAR.NSUBJECT, c.subjects_after);
    const std::string l = run.listing();
    EXPECT_EQ(l.find("NOT USED") != std::string::npos, c.warned) << l;
    if (!c.warned) continue;
    EXPECT_NE(l.find("\n **** WARNING  ONLY THE FIRST 5 EXAMINEES OF THE MASTER DATA ARE READ:\n"
                     "      3 MORE ON " + (run.dir / "mf.dat") + " ARE NOT USED ****\n"),
              std::string::npos)
        << l;
    EXPECT_NE(run.console.str().find("ARE NOT USED ****"), std::string::npos);
    EXPECT_NE(l.find("         5 SUBJECTS READ FROM FILE:    mf.dat\n"), std::string::npos) << l;
    const auto got = ids(run.examinees(11));
    if (c.written > 0) {
      EXPECT_EQ(got.size(), c.written);
      for (const std::string& id : got) EXPECT_LE(id, "0005");
    } else {
      // The subject count (8) still rules the draws; the last three are
      // never reached.
      std::vector<std::string> want;
      for (const std::string& id : expected_sample(8, 3, seed)) {
        if (id <= "0005") want.push_back(id);
      }
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
}  // namespace kvq::testing
