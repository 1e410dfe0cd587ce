// The phase-2 program and driver: the command line, the interface file it
// must find, the workspace, the subtests it calibrates and what it prints
// and saves around them.
#include "common/files/command_line.h"
#include "job2_harness.h"

namespace kvq::testing {
namespace {

using namespace common;

struct LineCase {
  const char* name;
  std::vector<std::string> args;
  std::string console;  // a text the console shows
  int status;
};

class CommandLine2 : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine2, AsTheArgumentsSay) {
  const LineCase& c = GetParam();
  TempDir dir;
  Job2 job;
  job.write(dir);
  const Run2 r = run_kvq2_in(dir, c.args);
  EXPECT_EQ(r.status, c.status) << r.console;
  EXPECT_TRUE(contains(r.console, c.console)) << r.console;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine2,
    ::testing::Values(
        LineCase{"LowerCaseIgnored", {"job", "char=700"},
                 "    409600 AVAILABLE IN PHASE-2", 0},
        LineCase{"BadNumber", {"job", "CHAR=1O0"},
                 " You have entered:\n   \"CHAR=1O0\"\n\n Usage:\n CHAR=n\n"
                 " Where n is a positive number\n Note: NO spaces\n", 1},
        LineCase{"TooMuchMemory", {"job", "NUM=3000000"},
                 " *** Unable to allocate requested memory *** \n"
                 " ***   Decrease CHAR and/or NUM space    *** \n", 1},
        LineCase{"BlankName", {"   "},
                 "        !!!  PLEASE TYPE THE COMMAND FILE NAME (WITHOUT EXTENSION)\n", 1},
        LineCase{"NameTooLong", {std::string(120, 'j')},
                 " ***** THE COMMAND FILE NAME IS LONGER THAN 119 CHARACTERS *****\n"
                 "\nPHASE-2 ABORTED\n", 1},
        // The name in fields of 50, 50 and 29 columns, told once.
        LineCase{"NoInterfaceFile", {"other"},
                 (" Sorry, cannot find  other.T99" + std::string(41, ' ') + "\n" +
                  std::string(82, ' ') + "\n" + std::string(61, ' ') + "\n" +
                  "   Run phase 1 of the program!\nJob aborted.\n")
                     , 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Driver2, SizesFromTheCommandLineInEitherOrder) {
  TempDir dir;
  Job2 job;
  job.write(dir);
  const Run2 r = run_kvq2_in(dir, {"job", "NUM=3000", "CHAR=700"});
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.listing, " BYTES OF NUMERICAL WORKSPACE USED OF  12288000 AVAILABLE IN PHASE-2\n"));
  EXPECT_TRUE(contains(r.listing, " BYTES OF CHARACTER WORKSPACE USED OF   2867200 AVAILABLE IN PHASE-2\n"));
}

TEST(Driver2, AnInterfaceFileThatIsNotPhaseOnesIsNotRead) {
  TempDir dir;
  Job2 job;
  job.write(dir);
  for (const std::string& bytes : {std::string("not a record file"), std::string()}) {
    put_file(dir / "job.T99", bytes);
    const Run2 r = run_kvq2_in(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.console, " ***** THE INTERFACE FILE job.T99 IS DAMAGED AT RECORD  1:\n"
                                    "       RUN PHASE 1 AGAIN *****\n"))
        << r.console;
    EXPECT_TRUE(contains(get_file(dir / "job.PH2"),
                         " ***** THE INTERFACE FILE job.T99 IS DAMAGED AT RECORD  1:\n"));
    EXPECT_TRUE(r.console.ends_with("Job aborted.\n"));
    EXPECT_EQ(get_file(dir / "job.T99"), bytes);
  }
}

TEST(Driver2, TheStemKeepsItsFolder) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  Job2 job;
  // The job's files lie in sub/, the run starts one folder up; the names the
  // interface file holds are relative to the run's folder.
  job.write(dir);
  for (const char* f : {"job.KVQ", "job.T99", "cf.dat", "job.PRM"}) {
    std::filesystem::rename(dir.path() / f, dir.path() / "sub" / f);
  }
  const Run2 r = run_kvq2_in(dir, {"  sub/job  "});
  // The interface file is found beside the command file (its names, written
  // for a run in sub/, then do not fit) ...
  EXPECT_FALSE(contains(r.console, "Run phase 1 of the program!")) << r.console;
  EXPECT_TRUE(contains(r.console, "THE INTERFACE FILE sub/job.T99 IS DAMAGED")) << r.console;
  // ... and the plot files would lie there too; as the run stopped before
  // its inputs were found, it made none.
  EXPECT_EQ(common::plot_folder("  sub/job  "), "sub/");
  for (const char* folder : {"", "sub/"})
    EXPECT_FALSE(std::filesystem::exists(dir.path() / (std::string(folder) + "kqxscore_file"))) << folder;
}

TEST(Driver2, VariantSubtestsAreCalibratedWithTheirMainTest) {
  TempDir dir;
  Job2 job;
  job.tests = {{"TESTA", 6, 2}, {"TESTB", 6}};
  job.command = ">CALIB NQPT=5, CHISQUARE=(20,4), DIAGNOSIS=3;\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_TRUE(contains(r.listing, "   CALIBRATION OF MAINTEST    \n\n                                   TESTA   \n"));
  EXPECT_TRUE(contains(r.listing, "                                   TESTB   \n"));
  EXPECT_FALSE(contains(r.listing, "TESTAVR \n"));
  // DIA 3: the control values of each main test, no pointers.
  EXPECT_TRUE(contains(r.listing, " CALIBRATION PARAMETERS FOR SUBTEST TESTA   \n\n"
                                  "   KTEST   KASE   KQPT   KITM KNGROUP KMULTF\n"
                                  "       1      3      5      6      1      0\n"));
  EXPECT_TRUE(contains(r.listing, "       3      3      5      6      1      0\n"));
  EXPECT_TRUE(contains(r.listing, "    1  ITEM0001  1     0.100     1.000     0.000\n"));
  EXPECT_FALSE(contains(r.listing, "POINTERS FROM SUBROUTINE"));
  EXPECT_EQ(read_latent(dir).sets.size(), 2u);  // one per main test
}

TEST(Driver2, DiagnosisFourPrintsThePointers) {
  TempDir dir;
  Job2 job;
  job.command = ">CALIB NQPT=5, CHISQUARE=(20,4), DIAGNOSIS=4;\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_TRUE(contains(r.listing, " POINTERS FROM SUBROUTINE PHASE2:\n\n"
                                  "  IBASEK   IIDN   ITRI   IRTI   ITRT   IRTT   IABL  IWGHT\n"));
  EXPECT_TRUE(contains(r.console, " POINTERS FROM SUBROUTINE PHASE2:\n"));
  std::size_t n = 0;
  for (std::size_t at = 0; (at = r.listing.find(" POINTERS FROM SUBROUTINE MMLSET:", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 2u);
}

TEST(Driver2, ApproximateWithTenCyclesRunsFive) {
  TempDir dir;
  Job2 job;
  job.command = ">CALIB NQPT=5, CHISQUARE=(20,4), APP, CYCLES=10;\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const char* method = " METHOD OF SOLUTION:\n\n EM CYCLES (MAXIMUM OF     5)\n"
                       " FOLLOWED BY NEWTON-RAPHSON STEPS (MAXIMUM OF   2)\n";
  EXPECT_TRUE(contains(r.listing, method)) << r.listing;
  EXPECT_TRUE(contains(r.console, method));
}

TEST(Driver2, SaveFilesGetTheirTitles) {
  TempDir dir;
  Job2 job;
  job.save_pdi = job.save_gra = true;
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const std::string t1 = "TITLE LINE ONE" + std::string(66, ' ');
  const std::string t2 = "TITLE LINE TWO" + std::string(66, ' ');
  EXPECT_EQ(get_file(dir / "job.PDI"), t1 + "\n" + t2 + "\n");
  EXPECT_EQ(get_file(dir / "job.GRA"), t1 + "\n" + t2 + "\n           1   NUMBER OF SUBTESTS\n");
}

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

// The parameter-only item records gathered on the temporary plot file follow
// the item curve file's records, 128 columns each; the temporary file goes.
TEST(Driver2, TemporaryPlotRecordsAreAppended) {
  TempDir dir;
  Job2 job;
  job.write(dir);
  put_file(dir / "kqxtmp_file", "** ITEM0001\n 1.0 2.0\n");
  const Run2 r = run_kvq2_in(dir);
  ASSERT_EQ(r.status, 0) << r.console;
  std::string a = "** ITEM0001", b = " 1.0 2.0";
  a.resize(128, ' ');
  b.resize(128, ' ');
  EXPECT_EQ(get_file(dir / "kqxicc_file"), a + "\n" + b + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "kqxtmp_file"));
}

// A main test that the data check omits leaves its commands to nobody: the
// next main test reads its own, and each test has its latent records.
TEST(Driver2, AnOmittedTestsCommandsAreNotTheNextOnes) {
  TempDir dir;
  Job2 job;
  job.tests = {{"TESTA", 6}, {"TESTB", 6}};
  job.response = [](int e, int j) { return j <= 4 ? 1 : Job2::default_response(e, j); };
  job.command =
      ">CALIB IDIST=1, NQPT=3, CHISQUARE=(20,2), READPRI;\n"
      ">QUAD POINTS=(-1.5,0,1.5), WEIGHTS=(1,2,1);\n"
      ">PRIORS SMU=(2,2,2,2,2,2);\n"
      ">QUAD POINTS=(-2,0,2), WEIGHTS=(1,2,1);\n"
      ">PRIORS SMU=(1.5,1.5,1.5,1.5,1.5,1.5);\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_TRUE(contains(r.listing, " *****  THE TEST HAS BEEN OMITTED FROM CALIBRATION.\n"));
  EXPECT_TRUE(contains(r.listing, " ITEM0007     -        -       1.500    1.649\n")) << r.listing;
  const LatentDump lat = read_latent(dir);
  ASSERT_EQ(lat.sets.size(), 2u);
  EXPECT_EQ(lat.sets[0].points, (std::vector<double>{-1.5, 0, 1.5}));
  EXPECT_EQ(lat.sets[1].points, (std::vector<double>{-2, 0, 2}));
}

}  // namespace
}  // namespace kvq::testing
