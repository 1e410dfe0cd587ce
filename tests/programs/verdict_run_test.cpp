// The listing's last word on convergence, run as a user runs the programs.
// Newton cycles that meet the criterion after EM cycles that did not used
// to leave the EM cycles' "CONVERGENCE HAS NOT BEEN REACHED" as the last
// statement of the listing and the console; EM cycles alone with an
// estimated histogram said nothing when they met the criterion while
// -2 log L still fell well above the maximum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <regex>
#include <sstream>

#include "program_run.h"

using namespace kvq::testing;

namespace {

// A one-group job of `count` examinees on twenty items of `nparm`
// parameters (slopes 0.7 to 1.9, or 1 under one parameter; thresholds from
// `low` to `low` + 2.5, the normal metric) with abilities from a mixture of
// two normal curves and `calib` for its >CALIB keywords, in `dir`.
void write_job(const std::filesystem::path& dir, unsigned seed, int count, int nparm, double low,
               const std::string& calib) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> ability(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::ostringstream dat;
  for (int e = 1; e <= count; ++e) {
    const double theta = u(rng) < 0.7 ? ability(rng) - 0.5 : 0.6 * ability(rng) + 1.2;
    char id[8];
    std::snprintf(id, sizeof id, "%05d", e % 100000);
    dat << id << "   ";
    for (int j = 0; j < 20; ++j) {
      const double a = nparm == 1 ? 1.0 : 0.7 + 1.2 * ((j * 7) % 20) / 19.0, b = low + 2.5 * j / 19.0;
      dat << (u(rng) < 1.0 / (1.0 + std::exp(-1.7 * a * (theta - b))) ? '1' : '0');
    }
    dat << "\n";
  }
  put_file(dir / "job.dat", dat.str());
  put_file(dir / "job.KVQ",
           "ONE GROUP, TWENTY ITEMS\nGENERATED IN THE TEST\n"
           ">GLOBAL DFName = 'job.dat', NPArm = " + std::to_string(nparm) + ", SAVe;\n>SAVE PARm = 'job.PAR';\n"
           ">LENGTH NITems = (20);\n>INPUT NTOtal = 20, NIDchar = 5;\n>ITEMS INUmbers = (1(1)20);\n"
           ">TEST1 TNAme = 'GEN', INUmber = (1(1)20);\n(5A1,3X,20A1)\n>CALIB " + calib + ";\n");
}

// The last of the statements "CONVERGENCE HAS NOT BEEN REACHED" and
// "CONVERGENCE HAS BEEN REACHED" in `text`, or "" when there is none.
std::string last_verdict(const std::string& text) {
  const std::size_t no = text.rfind("CONVERGENCE HAS NOT BEEN REACHED"), yes = text.rfind("CONVERGENCE HAS BEEN REACHED");
  if (no == std::string::npos && yes == std::string::npos) return "";
  if (no == std::string::npos) return "reached";
  if (yes == std::string::npos) return "not reached";
  return yes > no ? "reached" : "not reached";
}

// The last -2 log L of a listing, of the EM cycles or the Newton cycles.
double last_value(const std::string& listing) {
  static const std::regex m2ll(R"(-2 LOG LIKELIHOOD *[=:] +([0-9.]+))");
  double last = 0.0;
  for (std::sregex_iterator it(listing.begin(), listing.end(), m2ll), end; it != end; ++it)
    last = std::stod((*it)[1].str());
  return last;
}

// The largest change of the last cycle of a listing.
double last_change(const std::string& listing) {
  static const std::regex change(R"(LARGEST CHANGE= +([0-9.]+))");
  double last = -1.0;
  for (std::sregex_iterator it(listing.begin(), listing.end(), change), end; it != end; ++it)
    last = std::stod((*it)[1].str());
  return last;
}

// Three EM cycles leave a 1PL job of 2,000 examinees on easy items short of
// the criterion; the Newton cycles then meet it, and say so last, in the
// listing and on the console.
TEST(VerdictRun, NewtonCyclesThatMeetTheCriterionHaveTheLastWord) {
  TempDir dir;
  write_job(dir.path(), 11, 2000, 1, -2.5, "CYCles = 3, NEWton = 10, CRIt = 0.001");
  const RunEnd one = run_program(dir.path(), "job", 1, kSanitized ? 240 : 60);
  ASSERT_EQ(one.status, 0) << one.console;
  const RunEnd two = run_program(dir.path(), "job", 2, kSanitized ? 240 : 60);
  ASSERT_EQ(two.status, 0) << two.console;
  const std::string listing = get_file(dir / "job.PH2");
  // The EM cycles ran out above the criterion and the last Newton cycle met
  // it (the listing's own cycle lines).
  const std::size_t newton = listing.find("NEWTON CYCLES]");
  ASSERT_NE(newton, std::string::npos);
  ASSERT_NE(listing.substr(0, newton).find("CONVERGENCE HAS NOT BEEN REACHED"), std::string::npos);
  EXPECT_LE(last_change(listing), 0.001);
  EXPECT_EQ(last_verdict(listing), "reached") << listing.substr(newton);
  EXPECT_EQ(last_verdict(two.console), "reached") << two.console;
}

// EM cycles alone with the histogram estimated, at CRIt 0.01: every change
// falls below the criterion while -2 log L still falls by more than the EM
// allowance (2e-5 an examinee): the run says it has not converged, and why.
// The Newton cycles that step the histogram with the items, from the same
// start, end well below where the EM cycles stopped.
TEST(VerdictRun, EmCyclesAloneThatStillMoveSaySo) {
  TempDir em, newton;
  write_job(em.path(), 5, 3000, 2, -1.5, "NEWton = 0, EMPirical, CYCles = 300, CRIt = 0.01");
  write_job(newton.path(), 5, 3000, 2, -1.5, "NEWton = 30, EMPirical, CYCles = 300, CRIt = 0.0001");
  ASSERT_TRUE(phases_end_normally(em.path(), "job"));
  ASSERT_TRUE(phases_end_normally(newton.path(), "job"));
  const std::string listing = get_file(em / "job.PH2"), best = get_file(newton / "job.PH2");
  ASSERT_NE(last_verdict(best), "not reached") << best;
  const double allowance = 1.0e-4 + 2.0e-5 * 3000;
  // Independently: the EM cycles' end is short of the maximum.
  ASSERT_GT(last_value(listing) - last_value(best), allowance);
  EXPECT_EQ(last_verdict(listing), "not reached") << listing;
  EXPECT_NE(listing.find("THE LAST EM CYCLE"), std::string::npos) << listing;
}

}  // namespace
