// Starting values from the item parameter file and its rewrite after the
// calibration (the stand-in leaves the starting values, so a rewritten item
// shows phase 2's column 7, a / sqrt(1 + a^2), where phase 1 wrote 1 / a).
#include <cmath>
#include <filesystem>
#include <set>

#include "job2_harness.h"

namespace kvq::testing {
namespace {

using namespace common;

struct StartCase {
  const char* name;
  std::function<char(int)> mark;
  std::function<double(int)> slope;
  std::function<double(int)> intercept;
  std::vector<const char*> messages;
  std::vector<const char*> absent;
  std::string marks;     // in the file after the run
  std::string rewritten; // 'n' new values, 'o' old record, per item
  int status = 0;        // 1 when no test could be calibrated
};

auto ones = [](int) { return '1'; };
auto unit_slope = [](int) { return 1.0; };
auto small_intercept = [](int j) { return 0.1 * j; };

class StartValues : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartValues, ReadAndRewritten) {
  const StartCase& c = GetParam();
  TempDir dir;
  Job2 job;
  job.mark = c.mark;
  job.slope = c.slope;
  job.intercept = c.intercept;
  job.file_tag = 0.5;  // an old record keeps it
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, c.status) << r.console;
  for (const char* m : c.messages) EXPECT_TRUE(contains(r.listing, m)) << m << "\n" << r.listing;
  for (const char* m : c.absent) EXPECT_FALSE(contains(r.listing, m)) << m;
  const ItemParamFile f = read_items(dir);
  std::string marks, rewritten;
  for (const ItemRecord& it : f.items) {
    marks += it.mark;
    rewritten += it.values[kSeSixth] == 0.5 ? 'o' : 'n';
    // Every record of a file phase 2 rewrote holds in columns 77-86 the
    // loading of its slope, an old record too (phase 1 wrote the dispersion
    // 1/slope there).
    const double a = it.values[kSlope];
    if (c.rewritten != std::string(6, 'o'))
      EXPECT_NEAR(it.values[kLoading], a / std::sqrt(1 + a * a), 1e-5) << it.name;
  }
  EXPECT_EQ(marks, c.marks);
  EXPECT_EQ(rewritten, c.rewritten);
  EXPECT_EQ(f.title[0].substr(0, 14), "TITLE LINE ONE");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartValues,
    ::testing::Values(
        StartCase{"BlankMarkTakenOut", [](int j) { return j == 2 ? ' ' : '1'; },
                  [](int j) { return j == 2 ? 0.30 : 1.0; }, small_intercept, {},
                  {"INITIAL SLOPE"}, "1 1111", "nonnnn"},
        StartCase{"BlankMarkLowSlope", [](int j) { return j == 2 ? ' ' : '1'; },
                  [](int j) { return j == 2 ? 0.02 : 1.0; }, small_intercept,
                  {"\n ***** ITEM:   2 OMITTED FROM CALIBRATION. *****\n"
                   " INITIAL SLOPE LESS THAN -0.15.\n"},
                  {}, "1 1111", "nonnnn"},
        StartCase{"BlankMarkSlopeAtLimit", [](int j) { return j == 2 ? ' ' : '1'; },
                  [](int j) { return j == 2 ? 0.05 : 1.0; }, small_intercept, {},
                  {"INITIAL SLOPE"}, "1 1111", "nonnnn"},
        // A new slope of 0.01 or less is written with its estimates (the
        // final table's), blank-marked, and the listing says so.
        StartCase{"SlopeAtTheFloor", ones,
                  [](int j) { return j == 2 ? 0.01 : j == 3 ? 0.0101 : 1.0; }, small_intercept,
                  {"\n ***** ITEM:   2 OF SUBTEST TESTA   : SLOPE 0.01 OR LESS; THE ITEM\n"
                   "       PARAMETER FILE HOLDS ITS ESTIMATES, MARKED NOT CALIBRATED *****\n"},
                  {"ITEM:   3 OF SUBTEST TESTA   : SLOPE"}, "1 1111", "nnnnnn"},
        // A threshold beyond ten columns with five decimals is not written.
        StartCase{"ValueTooWide", ones, [](int j) { return j == 4 ? 0.05 : 1.0; },
                  [](int j) { return j == 4 ? 999.0 : 0.1 * j; },
                  {"\n ***** ITEM:   4 OF SUBTEST TESTA   : AN ESTIMATE DOES NOT FIT THE\n"},
                  {}, "111 11", "nnnonn"},
        StartCase{"TooFewMarkedItems", [](int j) { return j <= 4 ? ' ' : '1'; },
                  [](int) { return 1.0; }, small_intercept,
                  {" ***** MAINTEST: GROUP    1 HAS ONLY  2 ITEMS  \n"
                   " ***** WITH NOT ALL CORRECT OR ALL INCORRECT RESPONSES.  \n"
                   " ***** THE TEST HAS BEEN OMITTED FROM CALIBRATION.\n"},
                  {"CONSTRAINT DISTRIBUTIONS ON ITEM PARAMETERS"}, "    11", "oooooo", 1},
        // Every slope at 0.01 or less: no item of the test is left to
        // score, and the phase stops rather than hand phase 3 the test;
        // the item parameter file holds what the listing said of each
        // item, its estimates marked not calibrated (it kept phase 1's
        // values).
        StartCase{"NoItemLeftCalibrated", ones, [](int) { return 0.005; }, small_intercept,
                  {"\n ***** NO ITEM OF SUBTEST TESTA    ENDS CALIBRATED (EVERY SLOPE 0.01\n"
                   "       OR LESS, OR ESTIMATES THE ITEM PARAMETER FILE CANNOT HOLD):\n"
                   "       PHASE 3 CANNOT SCORE IT *****\n"},
                  {}, "      ", "nnnnnn", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A phase 2 that stops, wherever it stops, leaves the folder as phase 1 left
// it but for its listing and what the listing says it wrote: no scratch file
// that it made itself (the work files .T03 to .T98 were left behind, empty
// or half written, beside the interface file that says phase 2 did not end),
// no temporary plot file; the scratch and interface files phase 1 left
// stay, for a new run.
TEST(PhaseTwoStop, LeavesNoFileOfItsOwnButItsListing) {
  struct StopCase {
    const char* name;
    std::function<void(Job2&)> set;
    std::function<void(const TempDir&)> after_write;  // a change between the phases
    const char* message;
  };
  const StopCase cases[] = {
      {"NoTestCalibrated", [](Job2& j) { j.mark = [](int k) { return k <= 4 ? ' ' : '1'; }; }, nullptr,
       " ***** NO TEST COULD BE CALIBRATED"},
      {"NoItemLeftCalibrated", [](Job2& j) { j.slope = [](int) { return 0.005; }; }, nullptr,
       " ***** NO ITEM OF SUBTEST TESTA    ENDS CALIBRATED"},
      {"ItemFileChanged", [](Job2&) {},
       [](const TempDir& d) {
         std::string text = get_file(d / "job.PRM");
         text[text.rfind("ITEM") + 4] = 'X';
         put_file(d / "job.PRM", text);
       },
       " WAS CHANGED AT RECORD"},
      {"DataOfAnotherRun", [](Job2&) {},
       [](const TempDir& d) {
         TempDir other;
         Job2 longer;
         longer.tests = {{"TESTA", 7}};
         longer.write(other);
         std::filesystem::copy_file(other / "cf.dat", d / "cf.dat",
                                    std::filesystem::copy_options::overwrite_existing);
       },
       " DOES NOT HOLD THE SUBTESTS OF THIS RUN"},
  };
  auto names = [](const TempDir& d) {
    std::set<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(d.path())) out.insert(e.path().filename().string());
    return out;
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Job2 job;
    c.set(job);
    job.write(dir);
    if (c.after_write) c.after_write(dir);
    // As phase 1 leaves them beside the interface file.
    put_file(dir / "job.T02", "");
    put_file(dir / "kqxtmp_file", " TEMP ICC FILE\n");
    std::set<std::string> expected = names(dir);
    const Run2 r = run_kvq2_in(dir);
    ASSERT_EQ(r.status, 1) << r.console;
    EXPECT_TRUE(contains(r.listing, c.message)) << r.listing;
    expected.erase("kqxtmp_file");
    expected.insert("job.PH2");
    EXPECT_EQ(names(dir), expected);
  }
}

// A stop in a later main test, after the first test's estimates were
// written: the item parameter file is left as it was (never one test's
// estimates beside another's starting values), and the listing, which gave
// the first test's final table and said the file held an item's estimates,
// ends by saying that the file is left as it was (it said nothing).
TEST(PhaseTwoStop, ALaterTestsStopSaysTheItemFileIsLeftAsItWas) {
  TempDir dir;
  Job2 job;
  job.tests = {{"TESTA", 6}, {"TESTB", 6}};
  job.slope = [](int j) { return j == 2 ? 0.005 : 1.0; };
  job.command = ">CALIB IDIST=1, NQPT=3, CHISQUARE=(20,2);\n"
                ">QUAD POINTS=(-1,0,1), WEIGHTS=(1,2,1);\n"
                ">QUAD POINTS=(-1,0,1), WEIGHTS=(0,0,0);\n";
  job.write(dir);
  const std::string before = get_file(dir / "job.PRM");
  const Run2 r = run_kvq2_in(dir);
  ASSERT_EQ(r.status, 1) << r.console;
  EXPECT_TRUE(contains(r.listing, "ITEM:   2 OF SUBTEST TESTA   : SLOPE 0.01 OR LESS; THE ITEM\n"
                                  "       PARAMETER FILE HOLDS ITS ESTIMATES")) << r.listing;
  EXPECT_EQ(get_file(dir / "job.PRM"), before);
  const std::string left = "\n ***** THE ITEM PARAMETER FILE job.PRM\n"
                           "       IS LEFT AS IT WAS: PHASE 2 STOPPED BEFORE IT TOOK THE ESTIMATES ABOVE *****\n";
  EXPECT_TRUE(r.listing.ends_with(left)) << r.listing;
  EXPECT_TRUE(contains(r.console, left)) << r.console;
  // A stop before any estimate was written says nothing of the file.
  TempDir early;
  Job2 one;
  one.command = ">CALIB IDIST=1, NQPT=3, CHISQUARE=(20,2);\n>QUAD POINTS=(-1,0,1), WEIGHTS=(0,0,0);\n";
  const Run2 e = run_job2(early, one);
  ASSERT_EQ(e.status, 1) << e.console;
  EXPECT_FALSE(contains(e.listing, "IS LEFT AS IT WAS")) << e.listing;
}

// With a previously created file read by phase 1 (dispositions 1 and 3),
// the file phase 2 rewrites is the one phase 1 wrote for the job (the
// >SAVE PARm file, or the job's own copy), never the file read: it takes
// the estimates as with any other disposition.
TEST(ItemFileRewrite, TheFilePhaseOneWroteTakesTheEstimatesWhateverTheDisposition) {
  for (int ifd : {0, 1, 2, 3}) {
    SCOPED_TRACE(ifd);
    TempDir dir;
    Job2 job;
    job.ifdisp = ifd;
    job.write(dir);
    const std::string before = get_file(dir / "job.PRM");
    ASSERT_EQ(run_kvq2_in(dir).status, 0);
    EXPECT_NE(get_file(dir / "job.PRM"), before);
    for (const ItemRecord& it : read_items(dir).items) {
      const double a = it.values[kSlope];
      EXPECT_NEAR(it.values[kLoading], a / std::sqrt(1 + a * a), 1e-5) << it.name;
    }
  }
}

TEST(ItemFileRewrite, AFileOfAnotherRunIsRefusedAndKept) {
  TempDir dir;
  Job2 job;
  job.file_lengths = {3, 3};  // two subtests where the run has one
  job.write(dir);
  const std::string before = get_file(dir / "job.PRM");
  const Run2 r = run_kvq2_in(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.listing, " ***** THE ITEM PARAMETER FILE HOLDS    2 SUBTESTS AND     6 ITEMS;\n"
                                  "       THIS RUN HAS    1 SUBTESTS AND     6 ITEMS *****"))
      << r.listing;
  EXPECT_EQ(get_file(dir / "job.PRM"), before);
}

TEST(ItemFileRewrite, EachMainTestRewritesTheWholeFile) {
  TempDir dir;
  Job2 job;
  job.tests = {{"TESTA", 6}, {"TESTB", 5, 3}};
  job.file_title = {"AN OLD TITLE", ""};
  job.write(dir);
  namespace fs = std::filesystem;
  fs::permissions(dir / "job.PRM", fs::perms::owner_read | fs::perms::owner_write |
                                       fs::perms::group_read | fs::perms::others_read);
  const Run2 r = run_kvq2_in(dir);
  ASSERT_EQ(r.status, 0) << r.console;
  const ItemParamFile f = read_items(dir);
  ASSERT_EQ(f.items.size(), 14u);
  EXPECT_EQ(f.title[0].substr(0, 14), "TITLE LINE ONE");
  EXPECT_EQ(f.lengths, (std::vector<int>{6, 5, 3}));
  for (const ItemRecord& it : f.items) {
    EXPECT_EQ(it.mark, '1') << it.name;
    EXPECT_NEAR(it.values[kLoading], 1 / std::sqrt(2.0), 1e-5) << it.name;
  }
  // Rewritten in place of the old file: its permissions kept, no other file left.
  EXPECT_EQ(fs::status(dir / "job.PRM").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("job.PRM.")) << e.path();
  }
}

// Under DIF the starting intercepts of an item are those at its own place in
// the run's table, also in the second main test.
TEST(ItemFileRewrite, DifStartingInterceptsByRunPlace) {
  TempDir dir;
  Job2 job;
  job.model = 2;
  job.ngroup = 2;
  job.group_names = {"G1      ", "G2      "};
  job.group_of = [](int e) { return 1 + e % 2; };
  job.tests = {{"TESTA", 6}, {"TESTB", 6}};
  job.difint.resize(24);
  for (int p = 1; p <= 12; ++p) {
    job.difint[static_cast<std::size_t>(2 * (p - 1))] = 0.25f * p;       // group 1
    job.difint[static_cast<std::size_t>(2 * (p - 1) + 1)] = -0.25f * p;  // group 2
  }
  job.command = ">CALIB NQPT=5, CHISQUARE=(20,4);\n";
  // The item parameter file named by >SAVE: phase 2, which ends a DIF job,
  // keeps it.
  job.ifdisp = 2;
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const ItemParamFile f = read_items(dir);
  for (int p = 1; p <= 12; ++p) {
    EXPECT_NEAR(f.items[static_cast<std::size_t>(p - 1)].values[kIntercept], 0.25 * p, 1e-5) << p;
  }
}

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

using namespace common;

// With fewer than three parameters the items have no lower asymptote: a
// starting asymptote in the item file (from >TEST GUEssing, a PRName or an
// IFName file) leaves the fit as it is, and the final table, its item fit
// and the item file must show the asymptote the fit used, 0.  The same job
// started at asymptote 0 is the independent reference: its table and its
// file never saw the given values.
class GivenAsymptotes : public ::testing::TestWithParam<int> {};

TEST_P(GivenAsymptotes, AreZeroWithoutAThirdParameter) {
  const int nparm = GetParam();
  auto run = [&](const TempDir& dir, double c) {
    Job2 job;
    job.engine = true;
    job.nparm = nparm;
    job.tests = {{"TESTA", 8}};
    job.examinees = 400;
    job.command = ">CALIB NQPT=11, CYCLES=30, NEWTON=2, CRIT=0.001, CHISQUARE=(20,4);\n";
    job.asymptote = [c](int) { return c; };
    return run_job2(dir, job);
  };
  TempDir given_dir, zero_dir;
  const Run2 given = run(given_dir, 0.25), zero = run(zero_dir, 0.0);
  ASSERT_EQ(given.status, 0) << given.console;
  ASSERT_EQ(zero.status, 0) << zero.console;

  // The final table with its chi-squares, line for line.
  auto final_table = [](const std::string& listing) {
    const std::size_t at = listing.rfind("ITEM PARAMETERS AFTER CYCLE");
    EXPECT_NE(at, std::string::npos);
    const std::size_t end = listing.find(" TOTAL", at);
    return listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  EXPECT_EQ(final_table(given.listing), final_table(zero.listing));
  EXPECT_TRUE(contains(given.listing, " ***** NOTE: THE STARTING LOWER ASYMPTOTES GIVEN FOR    8 ITEMS ARE NOT\n"
                                      "       USED WITH NPARM BELOW 3: EVERY ASYMPTOTE IS 0 *****\n"))
      << given.listing;
  EXPECT_FALSE(contains(zero.listing, "STARTING LOWER ASYMPTOTES GIVEN")) << zero.listing;

  const ItemParamFile fg = read_items(given_dir), fz = read_items(zero_dir);
  ASSERT_EQ(fg.items.size(), fz.items.size());
  for (std::size_t j = 0; j < fg.items.size(); ++j) {
    EXPECT_EQ(fg.items[j].values[kAsymptote], 0.0) << j;
    for (int k : {kIntercept, kSlope, kThreshold}) {
      EXPECT_EQ(fg.items[j].values[static_cast<std::size_t>(k)], fz.items[j].values[static_cast<std::size_t>(k)])
          << j << " " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, GivenAsymptotes, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "OnePL" : "TwoPL"; });

// Variant items with several groups: the item file holds each one's
// intercept of the last group it was presented to, and the listing prints
// those values beside the final table (which gives the first group's).
TEST(ItemFileRewrite, VariantItemsOfSeveralGroupsAreListedAsTheFileHoldsThem) {
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.model = 1;
  job.ngroup = 2;
  job.group_names = {"G1      ", "G2      "};
  job.group_of = [](int e) { return 1 + e % 2; };
  job.tests = {{"TESTA", 6, 2}};
  job.examinees = 600;
  job.command = ">CALIB NQPT=9, CYCLES=10, NEWTON=1, CHISQUARE=(20,4);\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const ItemParamFile f = read_items(dir);
  ASSERT_EQ(f.items.size(), 8u);
  std::string rows;
  for (std::size_t j = 6; j < 8; ++j) {
    const ItemRecord& it = f.items[j];
    ASSERT_EQ(it.mark, '1') << it.name;
    char row[64];
    std::snprintf(row, sizeof row, " %-8s%7d%11.3f%11.3f\n", it.name.c_str(), 2, it.values[kIntercept],
                  it.values[kThreshold]);
    rows += row;
  }
  EXPECT_TRUE(contains(r.listing, " THE ITEM PARAMETER FILE HOLDS EACH VARIANT ITEM'S INTERCEPT AND\n"
                                  " THRESHOLD OF THE LAST GROUP IT WAS PRESENTED TO:\n\n"
                                  " ITEM      GROUP  INTERCEPT  THRESHOLD\n" +
                                      rows))
      << r.listing;
}

}  // namespace
}  // namespace kvq::testing
