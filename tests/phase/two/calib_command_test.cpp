// The >CALIB command: its report, its defaults and the values it refuses.
#include "job2_harness.h"

namespace kvq::testing {
namespace {

using namespace common;

// A refused >CALIB ends the phase without a stop text and without the
// completion lines; the interface file keeps phase 1's layout.
struct Refusal {
  const char* command;
  int model;
  const char* message;
};

class CalibRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CalibRefusal, StopsWithItsMessage) {
  const Refusal& c = GetParam();
  TempDir dir;
  Job2 job;
  job.command = c.command;
  job.model = c.model;
  if (c.model >= 1) {
    job.ngroup = 2;
    job.group_names = {"G1      ", "G2      "};
    job.difint.assign(12, 0.0f);
  }
  job.write(dir);
  const std::string t99 = get_file(dir / "job.T99");
  const Run2 r = run_kvq2_in(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.listing, c.message)) << r.listing;
  EXPECT_TRUE(contains(r.console, c.message));
  EXPECT_FALSE(contains(r.listing, "BYTES OF NUMERICAL WORKSPACE"));
  EXPECT_FALSE(contains(r.console, "NORMAL TERMINATION"));
  EXPECT_EQ(get_file(dir / "job.T99"), t99);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibRefusal,
    ::testing::Values(
        Refusal{">INPUT NTO=1;\n", 0, " ***** CALIBRATION PARAMETERS COMMAND NOT FOUND *****"},
        Refusal{">CALIB BOGUS=1;\n", 0, "PARAMETERS COMMAND *****"},
        Refusal{">CALIB REF=2;\n", 0, "REFERENCE MUST BE 0 OR A GROUP NUMBER"},
        Refusal{">CALIB REF=-1;\n", 1, "REFERENCE MUST BE 0 OR A GROUP NUMBER"},
        Refusal{">CALIB SELECT=(2);\n", 0, "EVERY SELECT VALUE MUST BE 0 OR 1"},
        Refusal{">CALIB NSD=0;\n", 0, "NSD MUST BE 1 OR MORE"},
        Refusal{">CALIB NSD=2147483647;\n", 0, "NSD MUST BE 50 OR LESS"},
        Refusal{">CALIB CRIT=-1;\n", 0, "CRITERION MUST BE 0 OR MORE"},
        Refusal{">CALIB ACCEL=-1;\n", 0, "ACCELERATION MUST BE 0 TO 1"},
        Refusal{">CALIB ACCEL=-1E38;\n", 0, "ACCELERATION MUST BE 0 TO 1"},
        Refusal{">CALIB ACCEL=99999;\n", 0, "ACCELERATION MUST BE 0 TO 1"},
        Refusal{">CALIB CHISQUARE=(20,0);\n", 0, "THE SECOND CHISQUARE VALUE MUST BE 1 OR MORE"},
        Refusal{">CALIB RIDGE=(2,0.0,0.01);\n", 0, "THE SECOND RIDGE VALUE MUST BE ABOVE 0"},
        Refusal{">CALIB ITE=0;\n", 0, "ITERATIONS MUST BE 1 OR MORE"},
        Refusal{">CALIB IDIST=1, NQPT=151;\n", 0, "NQPT MUST NOT EXCEED 150 WITH POINTS FROM >QUAD"},
        Refusal{">CALIB RASCH;\n", 2,
                " ***** RASCH SCALING CONVENTIONS NOT APPLICABLE TO THE DIF OR DRIFT MODELS;"
                " JOB ABORTED."}));

// The report of a >CALIB without keywords, one group, three parameters.
TEST(CalibReport, DefaultsWithOneGroup) {
  TempDir dir;
  Job2 job;
  job.nparm = 3;
  job.command = ">CALIB ;\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const char* expected =
      "\n"
      " CALIBRATION PARAMETERS\n"
      " ======================\n"
      "\n"
      " MAXIMUM NUMBER OF EM CYCLES:                 20\n"
      "\n"
      " MAXIMUM NUMBER OF NEWTON CYCLES:              2\n"
      " CONVERGENCE CRITERION:                       0.0100\n"
      " ACCELERATION CONSTANT:                       1.0000\n"
      "\n"
      " LATENT DISTRIBUTION:                       NORMAL PRIOR FOR EACH GROUP\n"
      " PLOT EMPIRICAL VS. FITTED ICC'S:           NO\n"
      " DATA HANDLING:                             DATA ON SCRATCH FILE\n"
      " CONSTRAINT DISTRIBUTION ON ASYMPTOTES:     YES\n"
      " CONSTRAINT DISTRIBUTION ON SLOPES:         YES\n"
      " CONSTRAINT DISTRIBUTION ON THRESHOLDS:     NO \n"
      " SOURCE OF ITEM CONSTRAINT DISTIBUTION\n"
      "       MEANS AND STANDARD DEVIATIONS:       PROGRAM DEFAULTS\n";
  EXPECT_TRUE(contains(r.listing, expected)) << r.listing;
  EXPECT_FALSE(contains(r.listing, "REFERENCE GROUP:"));
  EXPECT_FALSE(contains(r.listing, "WILL BE UPDATED EACH CYCLE"));
  const LatentDump lat = read_latent(dir);
  EXPECT_EQ(lat.ngroup, 1);
  EXPECT_EQ(lat.npoints, 15);
}

// How the number of quadrature points, CASE and the cycle count come out.
struct PointsCase {
  const char* command;
  int points;        // in the .T03 head; -1: no head written
  bool warning;      // the too-few-points warning
  const char* note;  // a further line expected, or ""
};

class CalibPoints : public ::testing::TestWithParam<PointsCase> {};

TEST_P(CalibPoints, AsReported) {
  const PointsCase& c = GetParam();
  TempDir dir;
  Job2 job;
  job.command = c.command;
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(contains(r.listing, "\n    MORE THAN THE NUMBER OF INTERVALS\n") ? 0 : 1, c.warning ? 0 : 1);
  if (*c.note) {
    EXPECT_TRUE(contains(r.listing, c.note)) << r.listing;
  }
  if (contains(c.note, "IDIST")) {
    EXPECT_TRUE(contains(r.listing, " LATENT DISTRIBUTION:                       NORMAL PRIOR FOR EACH GROUP\n"))
        << r.listing;
  }
  const LatentDump lat = read_latent(dir);
  EXPECT_EQ(lat.npoints, c.points);
  if (c.points > 0) {
    ASSERT_EQ(lat.sets.size(), 1u);
    EXPECT_EQ(lat.sets[0].points.size(), static_cast<std::size_t>(c.points));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibPoints,
    ::testing::Values(
        PointsCase{">CALIB NQPT=9;\n", 10, true, ""},
        PointsCase{">CALIB NQPT=10;\n", 10, false, ""},
        PointsCase{">CALIB NQPT=200;\n", 150, false,
                   " ---> THE NUMBER OF QUADRATURE POINTS IS AT MOST 150;\n"
                   "     THE NUMBER OF QUADRATURE POINTS HAS BEEN DECREASED TO 150"},
        PointsCase{">CALIB NQPT=7, CHISQUARE=(20,3), CASE=2;\n", 7, false,
                   " ***** CASE = 2 IS NOT PERMITTED IN KAVRO-QX.\n      CASE = 3 SUBSTITUTED."},
        PointsCase{">CALIB CYCLES=0;\n", 15, false, ""},
        PointsCase{">CALIB METHOD=2;\n", 15, false, " ***** NOTE: METHOD =    2 ESTIMATES NOTHING"},
        // An IDIST out of range is taken as 0, named, and the listing
        // shows the distribution used.
        PointsCase{">CALIB IDIST=7;\n", 15, false,
                   " ***** IDIST = 7 IS NOT 0 TO 3.\n      IDIST = 0 SUBSTITUTED.\n"},
        PointsCase{">CALIB IDIST=-2;\n", 15, false,
                   " ***** IDIST = -2 IS NOT 0 TO 3.\n      IDIST = 0 SUBSTITUTED.\n"}));

// With CYC 0 the selected subtest goes through no cycle: its items keep the
// values given (the file stays as it was), the listing says so, and phase
// 3 gets the subtest as calibrated, with a covariance record per item.
TEST(CalibReport, NoCyclesKeepsTheItemsGiven) {
  TempDir dir;
  Job2 job;
  job.command = ">CALIB CYCLES=0;\n";
  job.engine = true;
  job.write(dir);
  const std::string items = get_file(dir / "job.PRM");
  const Run2 r = run_kvq2_in(dir, {"job"}, true);
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.listing, "CALIBRATION OF MAINTEST"));
  EXPECT_TRUE(contains(r.listing, " ***** NOTE: NO CYCLE WAS ALLOWED (>CALIB CYCLES = 0): THE ITEMS ARE"));
  EXPECT_TRUE(contains(r.listing, "       PARAMETER FILE KEEPS ITS RECORDS AS GIVEN, STANDARD ERRORS TOO,\n"
                                  "       WHERE THE FINAL TABLE SHOWS 0.000 *****\n"))
      << r.listing;
  EXPECT_FALSE(contains(r.listing, "CONVERGENCE HAS NOT BEEN REACHED"));
  EXPECT_EQ(get_file(dir / "job.PRM"), items);
  RecordFile f(dir / "job.T99", How::Existing);
  f.set_seal(Seal::Records);
  t99::InterfaceB b;
  ASSERT_EQ(t99::read_interface_b(f, b), t99::InterfaceRead::Ok);
  EXPECT_EQ(b.b6.SEL, std::vector<std::int32_t>{1});
  EXPECT_TRUE(b.b6.SELECTED);
  ASSERT_EQ(b.b6.COVCOUNT.size(), 1u);
  EXPECT_GT(b.b6.COVCOUNT[0], 0);
}

// FIX under DIF or DRIFT: REF becomes 0, the note says so, and REF 1
// reaches phase 3 with each group's latent distribution.  A DIF job ends
// with phase 2, which removes the hand-over as phase 3 would.
TEST(CalibReport, FixUnderDifOrDriftKeepsAReferenceGroup) {
  for (const int model : {2, 3}) {
    SCOPED_TRACE(model);
    TempDir dir;
    Job2 job;
    job.model = model;
    job.ngroup = 2;
    job.group_names = {"G1      ", "G2      "};
    if (model == 2) job.difint.assign(12, 0.0f);
    job.group_of = [](int e) { return 1 + e % 2; };
    job.command = ">CALIB FIXED, NQPT=5, CHISQUARE=(20,4);\n";
    const Run2 r = run_job2(dir, job);
    ASSERT_EQ(r.status, 0) << r.console;
    const char* note =
        "                                            **NOTE: REFERENCE = 0 NOT PERMITTED\n"
        "                                            WITH DIF OR DRIFT\n"
        "                                            REFERENCE GROUP CHANGED TO GROUP 1\n"
        "                                            REFERENCE GROUP:   1\n";
    EXPECT_TRUE(contains(r.listing, note)) << r.listing;
    EXPECT_TRUE(contains(r.console, note));
    // Both jobs end with phase 2, which removes the hand-over to phase 3.
    for (const char* gone : {"job.T99", "job.T03", "job.T94", "job.T97"})
      EXPECT_FALSE(std::filesystem::exists(dir / gone)) << gone;
  }
}

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

// LIMit: the latent distributions are held after that EM cycle; when the
// cycles ran past it the listing says so before the group tables, and which
// figures those give.
TEST(CalibReport, LimitSaysTheLatentDistributionsWereHeld) {
  for (const int lim : {2, 1000}) {
    TempDir dir;
    Job2 job;
    job.engine = true;
    job.model = 1;
    job.ngroup = 2;
    job.group_names = {"G1      ", "G2      "};
    job.group_of = [](int e) { return 1 + e % 2; };
    job.examinees = 400;
    job.command = ">CALIB NQPT=9, CYCLES=8, NEWTON=1, CRIT=0.000001, EMPIRICAL,\n  LIMIT=" + std::to_string(lim) +
                  ", CHISQUARE=(20,4);\n";
    const Run2 r = run_job2(dir, job);
    ASSERT_EQ(r.status, 0) << r.console;
    const std::string note =
        " ***** NOTE: THE LATENT DISTRIBUTIONS WERE ESTIMATED IN THE FIRST    2 EM\n"
        "       CYCLES ONLY (>CALIB LIMIT) AND HELD AFTER THEM: LATER CYCLES\n"
        "       STEPPED THE ITEMS ALONE. THE TABLES BELOW GIVE THE POSTERIORS OF\n"
        "       THE LAST PASS, NOT THE HELD WEIGHTS THE ITEMS WERE FITTED TO *****\n";
    EXPECT_EQ(contains(r.listing, note), lim == 2) << r.listing;
  }
}

}  // namespace
}  // namespace kvq::testing
