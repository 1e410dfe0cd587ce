// The short summary that ./run prints per phase (scripts/run-summary.sh),
// on the listings and files of real runs: items left out counted once each
// whatever the number of groups, and omitted only where every group left
// them out, a test that could not be calibrated and
// scores that are only its 999.0, lower asymptotes held at their bound, the
// scores counted from what the run wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "phase_programs.h"
#include "run_harness.h"

namespace kvq::testing {
namespace {

// What the shell command `line` prints (output and errors), and its status
// as pclose gives it.
std::string shell(const std::string& line, int* status = nullptr) {
  FILE* p = popen((line + " 2>&1").c_str(), "r");
  std::string out;
  char buf[256];
  while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int st = p != nullptr ? pclose(p) : -1;
  if (status != nullptr) *status = st;
  return out;
}

// What the summary script prints for phase `phase` of job `stem` in `dir`.
std::string summary(const TempDir& dir, int phase, const std::string& stem) {
  return shell("sh '" + std::string(KVQ_SOURCE_DIR) + "/scripts/run-summary.sh' " +
               std::to_string(phase) + " '" + (dir / "") + "' " + stem);
}

const char* const kHead = "SUMMARY OF A RUN\nGENERATED RESPONSES\n";

// `n` examinees per group on six items: items 1 to 5 answered right at
// random, item 6 right by everybody in every group (or in the first
// `all_right` groups, at random in the others).
std::string records(int groups, int n, int all_right = -1) {
  if (all_right < 0) all_right = groups;
  std::mt19937 rng(5);
  std::string s;
  int id = 0;
  for (int g = 1; g <= groups; ++g) {
    for (int k = 0; k < n; ++k) {
      char head[16];
      std::snprintf(head, sizeof head, "%05d %d ", ++id, g);
      s += head;
      for (int i = 0; i < 5; ++i) s += (rng() % 3 != 0) ? '1' : '0';
      s += g <= all_right || rng() % 2 != 0 ? "1\n" : "0\n";
    }
  }
  return s;
}

// Records of `n` examinees (abilities N(0, 1), seed `seed`) on `items`
// items, item i right with probability p(i, theta): identification, a blank,
// the responses.
template <class P>
std::string responses(int n, int items, unsigned seed, P p) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> ability(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string data;
  for (int e = 1; e <= n; ++e) {
    char head[16];
    std::snprintf(head, sizeof head, "%05d ", e);
    data += head;
    const double theta = ability(rng);
    for (int i = 0; i < items; ++i) data += u(rng) < p(i, theta) ? '1' : '0';
    data += '\n';
  }
  return data;
}

// Our job of two groups of 150 on the six items, with its >SCORE command.
void write_two_group_job(const TempDir& dir, const std::string& score, int all_right = 2) {
  put_file(dir / "job.dat", records(2, 150, all_right));
  put_file(dir / "job.KVQ",
           std::string(kHead) +
               ">GLOBAL DFName = 'job.dat', NPArm = 2, LOGistic, SAVe;\n"
               ">SAVE PARm = 'job.PAR';\n>LENGTH NITems = (6);\n"
               ">INPUT NTOtal = 6, NIDchar = 5, NGRoup = 2;\n>ITEMS INAmes = (I01(1)I06);\n"
               ">TEST1 TNAme = 'SIX', INUmber = (1(1)6);\n"
               ">GROUP1 GNAme = 'G1', LENgth = 6, INUmbers = (1(1)6);\n"
               ">GROUP2 GNAme = 'G2', LENgth = 6, INUmbers = (1(1)6);\n"
               "(5A1,1X,I1,1X,6A1)\n>CALIB NQPt = 11, CYCles = 10, NEWton = 1;\n" + score + "\n");
}

TEST(RunSummary, AnItemOmittedInEveryGroupCountsOnce) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  write_two_group_job(dir, ">SCORE METhod = 2;");
  ASSERT_TRUE(run_phases(dir, "job"));
  const std::string two = summary(dir, 2, "job");
  EXPECT_NE(two.find("   SIX: 5 items calibrated"), std::string::npos) << two;
  EXPECT_NE(two.find("; 1 item omitted from calibration (6)"), std::string::npos) << two;
  EXPECT_NE(two.find("   file: job.PAR (item parameters)"), std::string::npos) << two;
  // No score file: the scores of the listing, one per examinee.
  const std::string three = summary(dir, 3, "job");
  EXPECT_NE(three.find("   scores listed in job.PH3: 300\n"), std::string::npos) << three;
  const std::string one = summary(dir, 1, "job");
  EXPECT_NE(one.find("   records read from job.dat: 300\n"), std::string::npos) << one;
}

// The variant items' pass prints the main items' -2 log likelihood on the
// latent distribution the main test left: no fit of the variant items, and
// the summary gives the variant subtest none.
TEST(RunSummary, TheVariantItemsHaveNoFigureOfTheMainItems) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  put_file(dir / "job.dat", responses(400, 9, 11u, [](int i, double theta) {
             return 1.0 / (1.0 + std::exp(-1.7 * (theta - (-1.0 + 0.25 * i))));
           }));
  put_file(dir / "job.KVQ",
           std::string(kHead) +
               ">GLOBAL DFName = 'job.dat', NPArm = 2, SAVe, NVTest = 1;\n"
               ">SAVE PARm = 'job.PAR';\n>LENGTH NITems = (9), NVAriant = (3);\n"
               ">INPUT NTOtal = 9, NIDchar = 5;\n>ITEMS INAmes = (I01(1)I09);\n"
               ">TEST1 TNAme = 'MAIN', INUmber = (1(1)6);\n>TEST2 TNAme = 'VAR', INUmber = (7(1)9);\n"
               "(5A1,1X,9A1)\n>CALIB NQPt = 11, CYCles = 20, NEWton = 2;\n>SCORE METhod = 2;\n");
  ASSERT_TRUE(run_phases(dir, "job"));
  const std::string listing = get_file(dir / "job.PH2");
  ASSERT_NE(listing.find("THE VARIANT ITEMS' E-STEP WEIGHS"), std::string::npos) << listing;
  const std::string two = summary(dir, 2, "job");
  EXPECT_NE(two.find("   MAIN: 6 items calibrated, -2 log likelihood "), std::string::npos) << two;
  EXPECT_NE(two.find("   VAR: 3 items calibrated\n"), std::string::npos) << two;
}

// External posteriors on the records: one pass and no cycles, so no figure
// and no word on convergence; with CYCLES 0 nothing is estimated.  The
// subtest keeps its own name under the heading that external posteriors get.
TEST(RunSummary, ExternalPosteriorsCalibrateInOnePass) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  std::mt19937 rng(17);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string data;
  for (int e = 1; e <= 300; ++e) {
    const double theta = z(rng);
    char head[40];
    std::snprintf(head, sizeof head, "%05d %7.4f %6.4f ", e, theta + 0.3 * z(rng), 0.3);
    data += head;
    for (int i = 0; i < 6; ++i) data += u(rng) < 1.0 / (1.0 + std::exp(-1.7 * (theta - 0.3 * (i - 2)))) ? '1' : '0';
    data += '\n';
  }
  for (const char* cycles : {"10", "0"}) {
    SCOPED_TRACE(cycles);
    TempDir dir;
    put_file(dir / "job.dat", data);
    put_file(dir / "job.KVQ", std::string(kHead) +
                                  ">GLOBAL DFName = 'job.dat', NPArm = 2, SAVe;\n>SAVE PARm = 'job.PAR';\n"
                                  ">LENGTH NITems = (6);\n>INPUT NTOtal = 6, NIDchar = 5, EXTernal;\n"
                                  ">ITEMS INAmes = (I01(1)I06);\n>TEST1 TNAme = 'EXT', INUmber = (1(1)6);\n"
                                  "(5A1,1X,F7.4,1X,F6.4,1X,6A1)\n>CALIB NQPt = 11, CYCles = " +
                                  cycles + ", NEWton = 2;\n>SCORE METhod = 2;\n");
    ASSERT_TRUE(run_phases(dir, "job"));
    const std::string two = summary(dir, 2, "job");
    EXPECT_NE(two.find(std::string(cycles) == "0"
                           ? "   EXT: not estimated: the item file keeps the starting values"
                           : "   EXT: 6 items calibrated in one pass on the external posteriors (no cycles)\n"),
              std::string::npos)
        << two;
    EXPECT_EQ(two.find("CONVERGENCE"), std::string::npos) << two;
  }
}

// Item 6 right by everybody of the first group alone: that group leaves it
// out, the second calibrates it.
TEST(RunSummary, AnItemSomeGroupsLeftOutIsCalibrated) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  write_two_group_job(dir, ">SCORE METhod = 2;", 1);
  ASSERT_TRUE(run_phases(dir, "job"));
  const std::string two = summary(dir, 2, "job");
  EXPECT_NE(two.find("   SIX: 6 items calibrated"), std::string::npos) << two;
  EXPECT_NE(two.find("; 1 item left out by some groups (6)"), std::string::npos) << two;
  EXPECT_EQ(two.find("omitted from calibration"), std::string::npos) << two;
}

TEST(RunSummary, ATestLeftUncalibratedScoresNothing) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  std::string data;
  for (int e = 1; e <= 40; ++e) {
    char line[32];
    std::snprintf(line, sizeof line, "%05d 11111\n", e);
    data += line;
  }
  put_file(dir / "job.dat", data);
  put_file(dir / "job.KVQ",
           std::string(kHead) +
               ">GLOBAL DFName = 'job.dat', NPArm = 2, LOGistic, SAVe;\n"
               ">SAVE PARm = 'job.PAR', SCOre = 'job.SCO';\n>LENGTH NITems = (5);\n"
               ">INPUT NTOtal = 5, NIDchar = 5;\n>ITEMS INAmes = (I01(1)I05);\n"
               ">TEST1 TNAme = 'ALLRIGHT', INUmber = (1(1)5);\n"
               "(5A1,1X,5A1)\n>CALIB NQPt = 11, CYCles = 10;\n>SCORE METhod = 2;\n");
  // Phase 2 says so and ends with status 1: there is nothing to score with.
  ASSERT_TRUE(run_phases(dir, "job", 1));
  EXPECT_FALSE(exited_normally(run_phase(dir, "job", 2)));
  const std::string two = summary(dir, 2, "job");
  EXPECT_NE(two.find("   ALLRIGHT: NOT CALIBRATED (too few items left to calibrate); "
                     "5 items omitted from calibration (1 2 3 4 5)"),
            std::string::npos)
      << two;
  EXPECT_NE(get_file(dir / "job.PH2").find("NO TEST COULD BE CALIBRATED"), std::string::npos);
}

// The verdict is the last cycles': EM cycles that run out and Newton
// cycles that converge after them make a converged calibration (the
// listing's note after the EM cycles stays), and the summary says nothing;
// cycles that end above the criterion, the EM cycles' or the Newton
// cycles' after them, are said, and so are approximate E-steps that no
// Newton cycle followed (their estimates are not the likelihood's).
TEST(RunSummary, TheLastCyclesTellWhetherTheCalibrationConverged) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  struct Case {
    const char* calib;
    int notes;  // "CONVERGENCE HAS NOT BEEN REACHED" in the listing
    bool converged;
    bool approximate;  // said: approximate E-steps that no Newton cycle followed
  };
  const Case cases[] = {
      {"CYCles = 1, NEWton = 10, CRIt = 0.01", 1, true, false},
      {"CYCles = 1, NEWton = 0, CRIt = 0.01", 1, false, false},
      {"CYCles = 1, NEWton = 1, CRIt = 0.00000001", 2, false, false},
      // The second Newton cycle's step meets the criterion without cutting
      // the first one's change by the slow rate: what it leaves is known
      // only from the next pass, which the third cycle takes and the second
      // has not.
      {"CYCles = 50, NEWton = 2, CRIt = 0.01", 1, false, false},
      {"CYCles = 50, NEWton = 3, CRIt = 0.01", 0, true, false},
      // Approximate E-steps alone end at their approximation's fixed point,
      // away from the maximum, whatever their changes: not converged.
      {"CYCles = 50, NEWton = 0, CRIt = 0.01, APProximate", 1, false, true},
      {"CYCles = 50, NEWton = 10, CRIt = 0.01, APProximate", 0, true, false},
      // Nothing estimated: no convergence to speak of.
      {"CYCles = 0, NEWton = 0", 0, true, false},
  };
  // One group of 600 on eight 2PL items (abilities N(0, 1)).
  const std::string data = responses(600, 8, 11, [](int i, double theta) {
    return 1.0 / (1.0 + std::exp(-(0.8 + 0.2 * i) * (theta - 0.4 * (i - 4))));
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.calib);
    TempDir dir;
    put_file(dir / "job.dat", data);
    put_file(dir / "job.KVQ", std::string(kHead) +
                                  ">GLOBAL DFName = 'job.dat', NPArm = 2, LOGistic;\n>LENGTH NITems = (8);\n"
                                  ">INPUT NTOtal = 8, NIDchar = 5;\n>ITEMS INAmes = (I01(1)I08);\n"
                                  ">TEST1 TNAme = 'SIX', INUmber = (1(1)8);\n(5A1,1X,8A1)\n>CALIB " +
                                  c.calib + ";\n>SCORE METhod = 2;\n");
    ASSERT_TRUE(run_phases(dir, "job"));
    const std::string listing = get_file(dir / "job.PH2");
    int notes = 0;
    for (std::size_t at = listing.find("CONVERGENCE HAS NOT BEEN REACHED"); at != std::string::npos;
         at = listing.find("CONVERGENCE HAS NOT BEEN REACHED", at + 1))
      ++notes;
    EXPECT_EQ(notes, c.notes);
    const std::string two = summary(dir, 2, "job");
    EXPECT_EQ(two.find("SIX: CONVERGENCE HAS NOT BEEN REACHED") == std::string::npos, c.converged) << two;
    EXPECT_EQ(two.find("SIX: APPROXIMATE E-STEPS AND NO NEWTON CYCLE") != std::string::npos, c.approximate) << two;
    // Items that no cycle estimated are said to be kept as given, not calibrated.
    const bool given = std::string(c.calib).starts_with("CYCles = 0");
    EXPECT_EQ(two.find("SIX: 8 items kept as given, not estimated (>CALIB CYCLES = 0)") != std::string::npos, given)
        << two;
    EXPECT_EQ(two.find("SIX: 8 items calibrated") != std::string::npos, !given) << two;
    // The -2 log likelihood said is the cycles' last, not a figure of the
    // notes after them (the estimates written after the final adjustment).
    static const std::regex cycles_m2ll(R"(-2 LOG LIKELIHOOD *[=:] *([0-9.]+))");
    std::string last;
    for (std::sregex_iterator it(listing.begin(), listing.end(), cycles_m2ll), end; it != end; ++it)
      last = (*it)[1].str();
    if (!given && !last.empty()) {
      EXPECT_NE(two.find("-2 log likelihood " + last), std::string::npos) << two;
    }
  }
}

// Three-parameter items started all at slope 1 and threshold 0 (>TEST), the
// EM cycles alone, two items guessed right seven times in ten: their lower
// asymptotes end at their bound 0.5, and the summary says how many, as the
// listing does.  (Easy items' asymptotes used to end there too, held by the
// item step on their way: no longer.)
TEST(RunSummary, AsymptotesAtTheirBoundAreSaid) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  const std::string data = responses(3000, 40, 17, [](int i, double theta) {
    const double a = 0.6 + 0.1 * ((i * 7) % 11), b = -2.0 + 4.0 * ((i * 13) % 40) / 39.0;
    const double c = i == 5 || i == 17 ? 0.7 : 0.2;
    return c + (1.0 - c) / (1.0 + std::exp(-1.7 * a * (theta - b)));
  });
  TempDir dir;
  put_file(dir / "job.dat", data);
  put_file(dir / "job.KVQ", std::string(kHead) +
                                ">GLOBAL DFName = 'job.dat', NPArm = 3;\n>LENGTH NITems = (40);\n"
                                ">INPUT NTOtal = 40, NIDchar = 5;\n>ITEMS INAmes = (I01(1)I40);\n"
                                ">TEST1 TNAme = 'FORTY', INUmber = (1(1)40),\n"
                                "       SLOpe = (1.0(0)40), THReshold = (0.0(0)40);\n(5A1,1X,40A1)\n"
                                ">CALIB CYCles = 300, NEWton = 0, CRIt = 0.0001;\n>SCORE ;\n");
  ASSERT_TRUE(run_phases(dir, "job", 2));
  const std::string listing = get_file(dir / "job.PH2");
  const std::size_t at = listing.find("ITEMS END AT THEIR BOUND 0.5");
  ASSERT_NE(at, std::string::npos) << "the job no longer takes an asymptote to its bound";
  const std::size_t from = listing.rfind("ASYMPTOTES OF", at);
  const int n = std::stoi(listing.substr(from + 13, at - from - 13));
  const std::string two = summary(dir, 2, "job");
  EXPECT_NE(two.find("FORTY: the lower asymptotes of " + std::to_string(n) + (n == 1 ? " item" : " items") +
                     " end at their bound 0.5 (see the listing)"),
            std::string::npos)
      << two;
}

// ML scores still moving at the iteration limit: the summary counts them.
TEST(RunSummary, ScoresNotConvergedAreCounted) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  write_two_group_job(dir, ">SCORE METhod = 1, ITErations = 1;");
  ASSERT_TRUE(run_phases(dir, "job"));
  const std::string three = summary(dir, 3, "job");
  EXPECT_NE(three.find("   300 examinees with a score still moving after the last iteration "
                       "(>SCORE ITErations raises the limit)\n"),
            std::string::npos)
      << three;
}

// ./run's options take the place of its workspace sizes: a phase reads its
// second and third arguments only, so the user's NUM=n and CHAR=n must be
// the ones passed (each listing reports the workspace it had, in bytes);
// an argument that is not a size is refused before any phase runs.
TEST(RunSummary, TheUsersWorkspaceSizesReachEveryPhase) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  const std::string run = "sh '" + std::string(KVQ_SOURCE_DIR) + "/scripts/run-phases.sh' '" + kPhaseBin + "' '";
  struct Case {
    const char* args;
    long num, chr;  // units of 1024 four-byte locations
  };
  for (const Case& c : {Case{"NUM=4000", 4000, 500}, Case{"CHAR=700 NUM=3000", 3000, 700},
                        Case{"", 2000, 500}}) {
    SCOPED_TRACE(c.args);
    TempDir dir;
    write_two_group_job(dir, ">SCORE METhod = 2;");
    int status = -1;
    const std::string out = shell(run + (dir / "") + "' job " + c.args, &status);
    ASSERT_TRUE(exited_normally(status)) << out;
    for (int phase = 1; phase <= 3; ++phase) {
      const std::string listing = get_file(dir / ("job.PH" + std::to_string(phase)));
      const std::string tail = " AVAILABLE IN PHASE-" + std::to_string(phase);
      EXPECT_NE(listing.find(" " + std::to_string(c.num * 4096) + tail), std::string::npos) << phase;
      EXPECT_NE(listing.find(" " + std::to_string(c.chr * 4096) + tail), std::string::npos) << phase;
    }
  }
  TempDir dir;
  write_two_group_job(dir, ">SCORE METhod = 2;");
  int status = -1;
  const std::string out = shell(run + (dir / "") + "' job NUM=4000 SIZE=9", &status);
  EXPECT_FALSE(exited_normally(status));
  EXPECT_NE(out.find("\"SIZE=9\" is not an option of the phases"), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(dir / "job.PH1"));
}

// ./run on our DIF example (scripts/run-phases.sh is ./run after its
// build), and on the same data under the DRIFT model (two occasions):
// phases 1 and 2 with their summaries, then the note that phase 3 does not
// score the model, and success.
const char* const kEnded =
    "   Phase 2 ended the job: phase 3 scores neither the DIF nor the DRIFT model. The item\n"
    "   parameters, the model's report and the plots of each group come from phase 2.\n";

TEST(RunSummary, DifAndDriftJobsEndWithSuccessAfterPhaseTwo) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  struct Case {
    const char* model;
    bool drift;
    std::string file, note;
  };
  const Case cases[] = {
      {"DIF", false, "   file: dif.DIF (DIF parameters)\n", kEnded},
      {"DRIFT", true, "   file: dif.DRI (DRIFT parameters)\n", kEnded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    TempDir dir;
    put_file(dir / "dif.dat", get_file(std::string(KVQ_SOURCE_DIR) + "/examples/dif/dif.dat"));
    std::string job = get_file(std::string(KVQ_SOURCE_DIR) + "/examples/dif/dif.KVQ");
    if (c.drift) {
      ASSERT_NE(job.find(", DIF;\n"), std::string::npos);
      job.replace(job.find(", DIF;\n"), 6, ", DRIft;");
      job.replace(job.find("DIF = 'dif.DIF'"), 15, "DRIft = 'dif.DRI'");
      job.insert(job.find("(4A1"), ">DRIFT MAXpower = 1;\n");
    }
    put_file(dir / "dif.KVQ", job);
    int status = -1;
    const std::string out = shell("sh '" + std::string(KVQ_SOURCE_DIR) + "/scripts/run-phases.sh' '" +
                                      kPhaseBin + "' '" + (dir / "") + "' dif",
                                  &status);
    EXPECT_TRUE(exited_normally(status)) << out;
    EXPECT_NE(out.find("===== KVQ2 dif\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.file), std::string::npos) << out;
    EXPECT_NE(out.find("===== KVQ3 dif: scoring does not apply\n" + c.note), std::string::npos) << out;
    EXPECT_EQ(out.find("did not end normally"), std::string::npos) << out;
    // Phase 2 ended the job: no interface file, no empty phase-3 listing.
    EXPECT_FALSE(std::filesystem::exists(dir / "dif.T99"));
    EXPECT_FALSE(std::filesystem::exists(dir / "dif.PH3"));
  }
}

// The run of the phases learns from phase 2 itself whether the job ends
// there, not from what a listing says: a job of the plain model whose
// comment quotes the lines of a DIF job's listing is scored all the same.
TEST(RunSummary, OnlyPhaseTwoEndsTheRunOfTheModelsPhaseThreeDoesNotScore) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  for (const char* f : {"lsat7.dat", "lsat7.key"})
    put_file(dir / f, get_file(std::string(KVQ_SOURCE_DIR) + "/examples/lsat7/" + f));
  std::string job = get_file(std::string(KVQ_SOURCE_DIR) + "/examples/lsat7/lsat7.KVQ");
  job.insert(job.find(">GLOBAL"), ">COMMENT\n DIFFERENTIAL ITEM FUNCTIONING MODEL IS EMPLOYED\n"
                                  " PARAMETER DRIFTING MODEL IS EMPLOYED\n");
  put_file(dir / "lsat7.KVQ", job);
  int status = -1;
  const std::string out = shell("sh '" + std::string(KVQ_SOURCE_DIR) + "/scripts/run-phases.sh' '" +
                                    kPhaseBin + "' '" + (dir / "") + "' lsat7",
                                &status);
  EXPECT_TRUE(exited_normally(status)) << out;
  EXPECT_NE(out.find("===== KVQ3 lsat7\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("scoring does not apply"), std::string::npos) << out;
  EXPECT_TRUE(std::filesystem::exists(dir / "lsat7.SCO"));
}

// A long phase is not silent: each phase's start and each calibration
// cycle reach the terminal as the phase prints them, before the phase's
// summary; the console files are gone afterwards.
TEST(RunSummary, ThePhasesProgressIsShownAsTheyRun) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  for (const char* f : {"lsat7.KVQ", "lsat7.dat", "lsat7.key"})
    put_file(dir / f, get_file(std::string(KVQ_SOURCE_DIR) + "/examples/lsat7/" + f));
  int status = -1;
  const std::string out = shell("sh '" + std::string(KVQ_SOURCE_DIR) + "/scripts/run-phases.sh' '" +
                                    kPhaseBin + "' '" + (dir / "") + "' lsat7",
                                &status);
  EXPECT_TRUE(exited_normally(status)) << out;
  const std::size_t head = out.find("===== KVQ2 lsat7\n   RUNNING PHASE 2");
  const std::size_t cycle = out.find("\n   CYCLE      1;   LARGEST CHANGE=");
  const std::size_t summary = out.find("listing: " + (dir / "lsat7.PH2"));
  ASSERT_NE(head, std::string::npos) << out;
  ASSERT_NE(cycle, std::string::npos) << out;
  EXPECT_LT(head, cycle);
  EXPECT_LT(cycle, summary) << out;
  EXPECT_FALSE(std::filesystem::exists(dir / "lsat7.console2"));
  EXPECT_FALSE(std::filesystem::exists(dir / "lsat7.status2"));
}

// Fake phase programs in `bin`, with the real KVQLOCK and KVQKEEP: each writes a
// complete listing, or stops at once when "mode<k>" says "fail"; phase 1
// runs `first` (shell lines) before.
void fake_phases(const std::filesystem::path& bin, const std::string& first) {
  std::filesystem::create_symlink(kPhaseBin + "/KVQLOCK", bin / "KVQLOCK");  // the locks
  std::filesystem::create_symlink(kPhaseBin + "/KVQKEEP", bin / "KVQKEEP");  // the copies
  for (int k = 1; k <= 3; ++k) {
    const std::string n = std::to_string(k);
    put_file(bin / ("KVQ" + n),
             "#!/bin/sh\n" + (k == 1 ? first : std::string()) +
                 "[ \"$(cat mode" + n + " 2>/dev/null)\" = fail ] && { echo ' REFUSED'; exit 1; }\n"
                 "printf 'LISTING " + n + "\\n%10d BYTES OF NUMERICAL WORKSPACE USED OF%10d AVAILABLE "
                 "IN PHASE-" + n + "\\n\\n%10d BYTES OF CHARACTER WORKSPACE USED OF%10d AVAILABLE IN "
                 "PHASE-" + n + "\\n' 1 2 3 4 > \"$1.PH" + n + "\"\n");
    std::filesystem::permissions(bin / ("KVQ" + n), std::filesystem::perms::owner_all);
  }
}

// ./run keeps the earlier listings (phase 1 makes them anew, empty) over the
// whole run, as KVQWin does: a run that stops in a phase puts back every
// listing but the one the stopping phase wrote (it tells why; one it left
// empty comes back too), and no copy is left. Fake phase programs: each
// writes a complete listing, or stops at once when "mode<k>" says "fail".
TEST(RunSummary, TheListingsOfThePhasesAfterTheOneThatStoppedComeBack) {
  TempDir bin;
  fake_phases(bin.path(), ": > \"$1.PH2\"; : > \"$1.PH3\"; echo interface > \"$1.T99\"\n");
  const struct {
    int stops;  // the phase that stops (0: none)
    const char* ph2;
    const char* ph3;
  } cases[] = {{1, "EARLIER 2\n", "EARLIER 3\n"},
               {2, "EARLIER 2\n", "EARLIER 3\n"},
               {3, "EARLIER 2\n", "EARLIER 3\n"},
               {0, "LISTING 2\n", "LISTING 3\n"}};
  for (const auto& c : cases) {
    TempDir dir;
    put_file(dir / "job.KVQ", "A JOB\n");
    put_file(dir / "job.PH2", "EARLIER 2\n");
    put_file(dir / "job.PH3", "EARLIER 3\n");
    if (c.stops > 0) put_file(dir / ("mode" + std::to_string(c.stops)), "fail\n");
    int status = -1;
    const std::string out = shell("sh '" + std::string(KVQ_SOURCE_DIR) + "/scripts/run-phases.sh' '" +
                                      (bin / "") + "' '" + (dir / "") + "' job",
                                  &status);
    EXPECT_EQ(exited_normally(status), c.stops == 0) << out;
    // A listing's first line ("" when it is empty).
    const auto head = [&](const char* name) {
      const std::string text = get_file(dir / name);
      return text.substr(0, text.find('\n') + 1);
    };
    EXPECT_EQ(head("job.PH2"), c.ph2) << c.stops;
    EXPECT_EQ(head("job.PH3"), c.ph3) << c.stops;
    EXPECT_FALSE(std::filesystem::exists(dir / "job.PH2.kvq-keep")) << c.stops;
    EXPECT_FALSE(std::filesystem::exists(dir / "job.PH3.kvq-keep")) << c.stops;
  }
}

// ./run removes only the names it owns (common/owned_names.h): the consoles
// and status files of phases 1 to 3 and the phases' own work files. A user's
// file named like them but for one character ("job.consoles", "job.status9",
// a result saved as "job.T50" that phase 1 wrote) stays, whether the run
// ends or stops. Phase 1 writes a work file and the result; phase 2 ends,
// or stops.
TEST(RunSummary, OnlyTheNamesTheRunOwnsAreRemoved) {
  TempDir bin;
  fake_phases(bin.path(), "echo work > \"$1.T02\"; echo result > \"$1.T50\"\n");
  const std::vector<std::string> users = {"job.consoles", "job.console4", "job.status9",
                                          "job.statusX"};
  for (const bool stops : {false, true}) {
    SCOPED_TRACE(stops ? "phase 2 stops" : "the run ends");
    TempDir dir;
    put_file(dir / "job.KVQ", "A JOB\n");
    put_file(dir / "job.T50", "EARLIER RESULT\n");
    for (const std::string& name : users) put_file(dir / name, "MINE " + name + "\n");
    if (stops) put_file(dir / "mode2", "fail\n");
    int status = -1;
    const std::string out = shell("sh '" + std::string(KVQ_SOURCE_DIR) + "/scripts/run-phases.sh' '" +
                                      (bin / "") + "' '" + (dir / "") + "' job",
                                  &status);
    EXPECT_EQ(exited_normally(status), !stops) << out;
    for (const std::string& name : users) EXPECT_EQ(get_file(dir / name), "MINE " + name + "\n") << name;
    EXPECT_EQ(get_file(dir / "job.T50"), "result\n");
    // The run's own work file goes when the run stops.
    EXPECT_EQ(std::filesystem::exists(dir / "job.T02"), !stops);
    for (const char* own : {"job.console1", "job.console2", "job.status1", "job.status2"})
      EXPECT_FALSE(std::filesystem::exists(dir / own)) << own;
  }
}

}  // namespace
}  // namespace kvq::testing
