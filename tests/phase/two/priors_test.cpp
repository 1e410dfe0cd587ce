// The item priors: defaults, >PRIORS values, the slope-prior check, and
// which main test a >PRIORS command belongs to.
#include "job2_harness.h"

namespace kvq::testing {
namespace {

using namespace common;

// One run of the job and the line its prior table must open with. The command text carries >CALIB
// and any >PRIORS commands together, and the name is also read by the test body, where a
// "Deselected" prefix changes the setup.
struct PriorCase {
  const char* name;
  int nparm;
  int nalt;
  const char* command;
  const char* row;  // the first item's row of the table
};

class PriorTable : public ::testing::TestWithParam<PriorCase> {};

// Runs the whole job and looks for the table's heading with the expected row directly beneath it.
// Because heading, row and line end are matched as one string, the row must come first in its
// table and have nothing after its last column.
TEST_P(PriorTable, FirstRow) {
  const PriorCase& c = GetParam();
  TempDir dir;
  Job2 job;
  job.nparm = c.nparm;
  job.nalt = c.nalt;
  job.command = c.command;
  // Two tests of six items each make ITEM0007 the first item of the second test, which is the row
  // the deselected case expects. A new case whose name starts with "Deselected" gets this setup
  // too.
  if (std::string(c.name).starts_with("Deselected")) job.tests = {{"TESTA", 6}, {"TESTB", 6}};
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_TRUE(contains(r.listing, " CONSTRAINT DISTRIBUTIONS ON ITEM PARAMETERS\n"
                                  "  (THRESHOLDS, NORMAL; SLOPES, LOG-NORMAL; GUESSING, BETA)\n\n"
                                  "                 THRESHOLDS          SLOPES          ASYMPTOTES    \n"
                                  " ITEM          MU     SIGMA      MU     SIGMA     ALPHA       BETA\n"
                                  " ----------------------------------------------------------------------\n" +
                                      std::string(c.row) + "\n"))
      << r.listing;
}

// With four alternatives the asymptote pair is 20/4 + 1 = 6 and 20 (3/4) + 1 = 16. The default
// slope spread 1.649 is exp(0.5). Threshold columns hold dashes unless TPRIOR is given, and the
// two-parameter rows end after the slopes. In ReadThresholdsAndSlopes the TSIGMA of -1 shows as
// 0.000, since a spread not above 0 becomes 0.00001 and the table has three decimals.
INSTANTIATE_TEST_SUITE_P(
    Cases, PriorTable,
    ::testing::Values(
        // No alternatives given: five are taken, alpha 20/5 + 1, beta 20 (4/5) + 1.
        PriorCase{"NoAlternatives", 3, 0, ">CALIB NQPT=5, CHISQUARE=(20,4);\n",
                  " ITEM0001     -        -       1.000    1.649       5.00      17.00"},
        PriorCase{"FourAlternatives", 3, 4, ">CALIB NQPT=5, CHISQUARE=(20,4);\n",
                  " ITEM0001     -        -       1.000    1.649       6.00      16.00"},
        PriorCase{"SlopesOnly", 2, 4, ">CALIB NQPT=5, CHISQUARE=(20,4);\n",
                  " ITEM0001     -        -       1.000    1.649"},
        PriorCase{"ReadThresholdsAndSlopes", 2, 4,
                  ">CALIB NQPT=5, CHISQUARE=(20,4), TPRIOR, READPRI;\n"
                  ">PRIORS TMU=(0.5,0,0,0,0,0), TSIGMA=(-1,2,2,2,2,2),\n"
                  "  SMU=(1.2,1,1,1,1,1), SSIGMA=(1.5,2,2,2,2,2);\n",
                  " ITEM0001    0.500    0.000    1.200    1.500"},
        // The >PRIORS command of a deselected main test is not the next one's.
        PriorCase{"DeselectedTestsCommandPassedOver", 2, 4,
                  ">CALIB NQPT=5, CHISQUARE=(20,4), READPRI, SELECT=(0,1);\n"
                  ">PRIORS SMU=(2,2,2,2,2,2);\n"
                  ">PRIORS SMU=(1.5,1.5,1.5,1.5,1.5,1.5);\n",
                  " ITEM0007     -        -       1.500    1.649"}),
    [](const auto& info) { return std::string(info.param.name); });

// A command the job must refuse, with the message that ends the run.
struct PriorStop {
  const char* name;
  const char* command;
  const char* message;
};

class PriorRefusal : public ::testing::TestWithParam<PriorStop> {};

// The message must stand in the listing and also be the very last line on the console, so output
// written after the stop would fail the case.
TEST_P(PriorRefusal, Stops) {
  const PriorStop& c = GetParam();
  TempDir dir;
  Job2 job;
  job.command = c.command;
  const Run2 r = run_job2(dir, job);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.listing, c.message)) << r.listing;
  EXPECT_TRUE(r.console.ends_with(std::string(c.message) + "\n")) << r.console;
}

// READPRI is what makes a >PRIORS command required: the first case leaves the command out, the
// second gives it a keyword that is not accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, PriorRefusal,
    ::testing::Values(
        PriorStop{"NotFound", ">CALIB NQPT=5, CHISQUARE=(20,4), READPRI;\n",
                  " ***** ITEM PRIORS COMMAND EXPECTED BUT NOT FOUND *****"},
        PriorStop{"ScanError", ">CALIB NQPT=5, CHISQUARE=(20,4), READPRI;\n>PRIORS XYZ=1;\n",
                  " ***** ERROR OCCURRED WHILE READING ITEM PRIORS *****"}),
    [](const auto& info) { return std::string(info.param.name); });

// Under DRIFT each item has a threshold prior per power of the drift
// polynomial: block k of TMU holds slot k of every item.
TEST(PriorTable, DriftTermsEachHaveTheirPrior) {
  TempDir dir;
  Job2 job;
  job.model = 3;
  // Two terms for six items take twelve TMU values. Item 2 finds its priors at places 2 and 6 + 2
  // = 8, which are 0.2 and 1.2.
  job.nterms = 2;
  job.ngroup = 2;
  job.group_names = {"G1      ", "G2      "};
  // Examinees alternate between the two groups, so both have data.
  job.group_of = [](int e) { return 1 + e % 2; };
  job.command =
      ">CALIB NQPT=5, CHISQUARE=(20,4), TPRIOR, NOSPRIOR, READPRI;\n"
      ">PRIORS TMU=(0.1,0.2,0.3,0.4,0.5,0.6,1.1,1.2,1.3,1.4,1.5,1.6);\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  // The second term's row leaves the item name blank. TSIGMA is not given, so each spread is the
  // default 2.000, and NOSPRIOR leaves out the slope columns.
  EXPECT_TRUE(contains(r.listing, " ITEM0001    0.100    2.000\n"
                                  "             1.100    2.000\n"
                                  " ITEM0002    0.200    2.000\n"
                                  "             1.200    2.000\n"))
      << r.listing;
}

TEST(PriorRefusal, SlopeSpreadOfOneStops) {
  TempDir dir;
  Job2 job;
  // A spread of exactly 1 is refused although the message speaks of less than 1.0: the slope prior
  // is log-normal, and log 1 = 0 would leave it no width.
  job.command = ">CALIB NQPT=5, CHISQUARE=(20,4), READPRI;\n>PRIORS SSIGMA=(1,1,1,1,1,1);\n";
  const Run2 r = run_job2(dir, job);
  EXPECT_EQ(r.status, 1);
  const char* m = " ****PRIOR SLOPE MEAN NOT POSITIVE OR S.D. LESS THAN 1.0;  JOB ABORTED****";
  EXPECT_TRUE(contains(r.listing, m)) << r.listing;
  EXPECT_TRUE(contains(r.console, m));
  // The check comes before the table is printed, so a refused prior never appears there as if it
  // had been used.
  EXPECT_FALSE(contains(r.listing, "CONSTRAINT DISTRIBUTIONS ON ITEM PARAMETERS"));
}

// Prior values the calibration replaces are named in the listing: the
// item, the value given and what is used instead (a flat asymptote prior
// keeps the default pair, a threshold S.D. not above 0 becomes 0.00001).
struct Replaced {
  const char* name;
  const char* command;
  const char* warning;  // empty: none
  const char* row;      // the first item's row of the table
};

// Unlike the refusals above, these jobs must run to the end with status 0, the replacement being
// only a warning.
class PriorReplaced : public ::testing::TestWithParam<Replaced> {};

// Checks the warning and the table together, so that the value named as the replacement is also
// the one the table shows.
TEST_P(PriorReplaced, IsNamedInTheListing) {
  const Replaced& c = GetParam();
  TempDir dir;
  Job2 job;
  // Three parameters bring in the asymptote columns, and four alternatives fix the default pair at
  // 6 and 16, which the replaced cases fall back on.
  job.nparm = 3;
  job.nalt = 4;
  job.command = c.command;
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  if (*c.warning) {
    EXPECT_TRUE(contains(r.listing, c.warning)) << r.listing;
    EXPECT_TRUE(contains(r.console, c.warning));
  } else {
    // This wording is that of the asymptote warning, the one a case with its own ALPHA and BETA
    // could set off.
    EXPECT_FALSE(contains(r.listing, "ARE REPLACED BY")) << r.listing;
  }
  EXPECT_TRUE(contains(r.listing, std::string(c.row) + "\n")) << r.listing;
}

// The asymptote pair is replaced as a whole: an ALPHA of 0.5 is enough to drop both values, even
// with BETA at its default 16. The bound itself is refused, so 1 and 1 are replaced while 1.5 and
// 1.5 stand. The threshold spread of 0.00001 shows as 0.000 in the table, so the warning is where
// the value used can be read.
INSTANTIATE_TEST_SUITE_P(
    Cases, PriorReplaced,
    ::testing::Values(
        Replaced{"FlatAsymptotePrior",
                 ">CALIB NQPT=5, CHISQUARE=(20,4), READPRI;\n>PRIORS ALPHA=(1,7,7,7,7,7), BETA=(1,17,17,17,17,17);\n",
                 " ***** WARNING: ITEM ITEM0001: ASYMPTOTE PRIOR ALPHA    1.0000, BETA    1.0000\n"
                 "       ARE NOT BOTH ABOVE 1; THEY ARE REPLACED BY ALPHA   6.00, BETA  16.00 *****\n",
                 " ITEM0001     -        -       1.000    1.649       6.00      16.00"},
        Replaced{"AlphaBelowOne",
                 ">CALIB NQPT=5, CHISQUARE=(20,4), READPRI;\n>PRIORS ALPHA=(0.5,7,7,7,7,7);\n",
                 " ***** WARNING: ITEM ITEM0001: ASYMPTOTE PRIOR ALPHA    0.5000, BETA   16.0000\n"
                 "       ARE NOT BOTH ABOVE 1; THEY ARE REPLACED BY ALPHA   6.00, BETA  16.00 *****\n",
                 " ITEM0001     -        -       1.000    1.649       6.00      16.00"},
        Replaced{"ThresholdSpreadNotAboveZero",
                 ">CALIB NQPT=5, CHISQUARE=(20,4), TPRIOR, READPRI;\n>PRIORS TSIGMA=(0,2,2,2,2,2);\n",
                 " ***** WARNING: ITEM ITEM0001: THRESHOLD PRIOR S.D.    0.0000 IS NOT ABOVE 0;\n"
                 "       IT IS REPLACED BY 0.00001 *****\n",
                 " ITEM0001    0.000    0.000    1.000    1.649       6.00      16.00"},
        Replaced{"TakenAsGiven",
                 ">CALIB NQPT=5, CHISQUARE=(20,4), READPRI;\n>PRIORS ALPHA=(1.5,7,7,7,7,7), BETA=(1.5,17,17,17,17,17);\n",
                 "", " ITEM0001     -        -       1.000    1.649       1.50       1.50"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::testing
