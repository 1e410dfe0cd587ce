// What the phase-2 listing says of what it did: switches the model does
// not take, items left out of the calibration (and what the item parameter
// file keeps of them), and the figure of the variant items' pass.
#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "job2_harness.h"

namespace kvq::testing {
namespace {

using namespace common;

// A switch given that the run's model does not take is noted under the
// report of the calibration parameters; given where the model takes it,
// no note.
struct UnusedSwitch {
  const char* name;
  int nparm;
  int ngroup;
  const char* command;
  const char* note;  // nullptr: none of the notes
};

class UnusedSwitches : public ::testing::TestWithParam<UnusedSwitch> {};

TEST_P(UnusedSwitches, AreNotedInTheReport) {
  const UnusedSwitch& c = GetParam();
  TempDir dir;
  Job2 job;
  job.nparm = c.nparm;
  job.ngroup = c.ngroup;
  job.model = c.ngroup > 1 ? 1 : 0;
  job.group_names = {"G1      ", "G2      "};
  job.group_of = [&](int e) { return c.ngroup > 1 ? 1 + e % 2 : 1; };
  job.command = c.command;
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  if (c.note == nullptr) {
    EXPECT_FALSE(contains(r.listing, "NOT USED WITH")) << r.listing;
    return;
  }
  EXPECT_TRUE(contains(r.listing, c.note)) << r.listing;
  EXPECT_TRUE(contains(r.console, c.note));
}

#define NOTE_COLUMN "                                            "
INSTANTIATE_TEST_SUITE_P(
    Cases, UnusedSwitches,
    ::testing::Values(
        UnusedSwitch{"SpriorWithOneParameter", 1, 1, ">CALIB NQPT=5, CHISQUARE=(20,4), SPRIOR;\n",
                     NOTE_COLUMN "**NOTE: SPRIOR NOT USED WITH\n" NOTE_COLUMN "ONE ITEM PARAMETER\n"},
        UnusedSwitch{"GpriorWithTwoParameters", 2, 1, ">CALIB NQPT=5, CHISQUARE=(20,4), GPRIOR;\n",
                     NOTE_COLUMN "**NOTE: GPRIOR NOT USED WITHOUT\n" NOTE_COLUMN "THREE ITEM PARAMETERS\n"},
        UnusedSwitch{"CommonWithOneParameter", 1, 1, ">CALIB NQPT=5, CHISQUARE=(20,4), COMMON;\n",
                     NOTE_COLUMN "**NOTE: COMMON NOT USED WITHOUT\n" NOTE_COLUMN "THREE ITEM PARAMETERS\n"},
        UnusedSwitch{"CommonWithTwoParameters", 2, 1, ">CALIB NQPT=5, CHISQUARE=(20,4), COMMON;\n",
                     NOTE_COLUMN "**NOTE: COMMON NOT USED WITHOUT\n" NOTE_COLUMN "THREE ITEM PARAMETERS\n"},
        UnusedSwitch{"NormalWithOneGroup", 2, 1, ">CALIB NQPT=5, CHISQUARE=(20,4), NORMAL;\n",
                     NOTE_COLUMN "**NOTE: NORMAL NOT USED WITH\n" NOTE_COLUMN "ONE GROUP\n"},
        UnusedSwitch{"SpriorWithTwoParameters", 2, 1, ">CALIB NQPT=5, CHISQUARE=(20,4), SPRIOR;\n", nullptr},
        UnusedSwitch{"CommonWithThreeParameters", 3, 1, ">CALIB NQPT=5, CHISQUARE=(20,4), COMMON;\n", nullptr},
        UnusedSwitch{"NormalWithTwoGroups", 2, 2, ">CALIB NQPT=5, CHISQUARE=(20,4), NORMAL;\n", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });
#undef NOTE_COLUMN

// An item that nobody tried (item 6) and one that everybody answered right
// (item 5) are taken out before the cycles: the note under the final table
// names both, and the item parameter file keeps their records, marked not
// calibrated, with columns 77-96 the loading of the slope they keep and its
// standard error, where phase 1 wrote the dispersion 1/slope.
TEST(UncalibratedItems, AreNamedUnderTheTableAndKeepTheirRecordsWithTheirLoading) {
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.tests = {{"TESTA", 7}};
  job.examinees = 300;
  job.command = ">CALIB NQPT=11, CYCLES=20, NEWTON=2, CHISQUARE=(20,4);\n";
  job.slope = [](int j) { return j == 6 ? 0.25 : 1.0; };
  job.response = [](int e, int j) { return j == 6 ? -1 : j == 5 ? 1 : Job2::default_response(e, j); };
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const std::string note =
      "\n NOTE:    2 ITEMS ARE NOT CALIBRATED AND HAVE NO ROW IN THE TABLE ABOVE:\n"
      "       ITEM0005 ITEM0006\n"
      " THEY WERE TAKEN OUT BEFORE THE CYCLES: NO GROUP THAT TOOK ONE ANSWERED\n"
      " IT BOTH RIGHT AND WRONG, OR THE ITEM PARAMETER FILE MARKS IT NOT\n"
      " CALIBRATED (SEE THE MESSAGES BEFORE THE CYCLES).\n"
      " THE ITEM PARAMETER FILE KEEPS THEIR VALUES AS THEY WERE, MARKED NOT\n"
      " CALIBRATED, WITH THE LOADING OF THE SLOPE IT KEEPS.\n";
  EXPECT_TRUE(contains(r.listing, note)) << r.listing;
  const ItemParamFile f = read_items(dir);
  ASSERT_EQ(f.items.size(), 7u);
  for (int j = 1; j <= 7; ++j) {
    const ItemRecord& it = f.items[static_cast<std::size_t>(j - 1)];
    const double a = it.values[kSlope];
    EXPECT_NEAR(it.values[kLoading], a / std::sqrt(1.0 + a * a), 1e-5) << it.name;
    if (j != 5 && j != 6) {
      EXPECT_EQ(it.mark, '1') << it.name;
      continue;
    }
    // The values as phase 1's file gave them.
    EXPECT_EQ(it.mark, ' ') << it.name;
    EXPECT_NEAR(a, job.slope(j), 1e-9) << it.name;
    EXPECT_NEAR(it.values[kIntercept], job.intercept(j), 1e-9) << it.name;
    EXPECT_NEAR(it.values[kThreshold], -job.intercept(j) / job.slope(j), 1e-5) << it.name;
  }
  // One item: the note in the singular.
  TempDir one;
  job.response = [](int e, int j) { return j == 6 ? -1 : Job2::default_response(e, j); };
  const Run2 r1 = run_job2(one, job);
  ASSERT_EQ(r1.status, 0) << r1.console;
  EXPECT_TRUE(contains(r1.listing,
                       "\n NOTE: 1 ITEM IS NOT CALIBRATED AND HAS NO ROW IN THE TABLE ABOVE:\n"
                       "       ITEM0006\n"
                       " IT WAS TAKEN OUT BEFORE THE CYCLES: NO GROUP THAT TOOK IT ANSWERED\n"))
      << r1.listing;
  EXPECT_TRUE(contains(r1.listing, " THE ITEM PARAMETER FILE KEEPS ITS VALUES AS THEY WERE, MARKED NOT\n"));
}

// The variant items' pass prints the -2 log likelihood of its E-step: the
// main items' on the latent distributions the main test left, not the
// calibration's fit; the line before it says so.
TEST(VariantPass, ItsFigureIsSaidToBeNoFitOfTheCalibration) {
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.tests = {{"TESTA", 8, 3}};
  job.examinees = 400;
  job.command = ">CALIB NQPT=11, CYCLES=20, NEWTON=2, CHISQUARE=(20,4);\n";
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const std::size_t variant = r.listing.find(" CALIBRATION OF VARIANT ITEMS \n");
  ASSERT_NE(variant, std::string::npos) << r.listing;
  const std::size_t said = r.listing.find(
      "\n THE VARIANT ITEMS' E-STEP WEIGHS THE MAIN TEST'S ITEMS ON THE LATENT\n"
      " DISTRIBUTIONS THE MAIN TEST LEFT: ITS -2 LOG LIKELIHOOD BELOW IS NOT\n"
      " THE FIT OF THE CALIBRATION ABOVE.\n\n -2 LOG LIKELIHOOD =",
      variant);
  EXPECT_NE(said, std::string::npos) << r.listing.substr(variant);
  // The main test's E-steps have no such line.
  EXPECT_EQ(r.listing.find("THE VARIANT ITEMS' E-STEP"), said + 2);
}

}  // namespace
}  // namespace kvq::testing

namespace kvq::testing {
namespace {

// The Newton cycles may end converged on what the last step promised (its
// fall within what converged estimates leave) while the last cycle shown
// changed a parameter by more than the criterion: a 2PL of 20 items and
// 1,000 examinees with the default priors does.  The listing then says
// why, right under that cycle.
TEST(NewtonVerdict, AChangeAboveTheCriterionTakenAsConvergedIsExplained) {
  const int n = 1000, items = 20;
  std::mt19937 rng(88u);
  std::normal_distribution<double> ability(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> a(items), b(items);
  for (int j = 0; j < items; ++j) {
    a[static_cast<std::size_t>(j)] = 0.6 + 1.2 * u(rng);
    b[static_cast<std::size_t>(j)] = -1.5 + 3.0 * u(rng);
  }
  std::vector<std::vector<int>> resp(n, std::vector<int>(items));
  for (auto& r : resp) {
    const double t = ability(rng);
    for (int j = 0; j < items; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      r[ju] = u(rng) < 1.0 / (1.0 + std::exp(-1.7 * a[ju] * (t - b[ju]))) ? 1 : 0;
    }
  }
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.tests = {{"GEN", items}};
  job.examinees = n;
  job.command = ">CALIB NQPT=21, CYCLES=50, NEWTON=20, CRIT=0.001, CHISQUARE=(20,4);\n";
  job.response = [&](int e, int j) { return resp[static_cast<std::size_t>(e)][static_cast<std::size_t>(j - 1)]; };
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  ASSERT_EQ(r.listing.find("NOT BEEN REACHED"), std::string::npos) << r.listing;
  const std::size_t newton = r.listing.find("[NEWTON CYCLES]");
  ASSERT_NE(newton, std::string::npos);
  static const std::regex cycle(R"( CYCLE +\d+;   LARGEST CHANGE= +([0-9.]+)\n)");
  std::smatch m, last;
  for (auto it = r.listing.cbegin() + static_cast<std::ptrdiff_t>(newton);
       std::regex_search(it, r.listing.cend(), m, cycle); it = m[0].second)
    last = m;
  ASSERT_FALSE(last.empty());
  const double change = std::stod(last[1].str());
  // The case the note is for: above the criterion, yet converged.
  ASSERT_GT(change, 0.001) << r.listing;
  const std::string after = last.suffix().str();
  static const std::regex note(
      R"(^\n ====> NOTE: THE LAST NEWTON CYCLE'S LARGEST CHANGE, +([0-9.]+), IS ABOVE\n)"
      R"(       THE CRITERION, BUT THE LAST NEWTON STEP PROMISED TO LOWER\n)"
      R"(       -2 LOG L - 2 LOG PRIOR BY +([0-9.]+) ONLY \( *([0-9.]+) PER 1,000\n)"
      R"(       EXAMINEES\): THE CHANGE LIES ALONG A DIRECTION IN WHICH IT HARDLY\n)"
      R"(       MOVES, AND THE ESTIMATES ARE TAKEN AS CONVERGED.\n)");
  std::smatch nm;
  ASSERT_TRUE(std::regex_search(after, nm, note)) << after.substr(0, 600);
  EXPECT_EQ(std::stod(nm[1].str()), change);
  // The promise is within what converged estimates leave, 0.01 per 1,000
  // examinees, and its share per 1,000 is its own figure over 1,000.
  const double promised = std::stod(nm[2].str());
  EXPECT_LE(promised, 0.01 * n / 1000.0 + 5e-5);
  EXPECT_NEAR(std::stod(nm[3].str()), promised * 1000.0 / n, 1e-4);
}

}  // namespace
}  // namespace kvq::testing
