// Newton cycles after approximate E-steps on a small sample, run as a user
// runs the programs: the EM cycles' approximate posteriors leave the items
// far from the maximum, and the Newton steps on the cross products cut
// their largest change by a tenth a cycle (from 0.96 to 0.29 in 20 cycles
// on a job of 250 examinees).  Once a few of them have crawled the steps
// take the observed information, and the run ends converged where the
// exact E-steps' run of the same job ends.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "program_run.h"

using namespace kvq::testing;

namespace {

// A one-group job of `count` examinees on twenty 2PL items (slopes 0.6 to
// 2.2, thresholds -2.5 to 2.5, the normal metric) with `calib` for its
// >CALIB keywords; the listing of phase 2.
std::string small_job_listing(unsigned seed, int count, const std::string& calib) {
  TempDir dir;
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> ability(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::ostringstream dat;
  for (int e = 1; e <= count; ++e) {
    const double theta = ability(rng);
    char id[8];
    std::snprintf(id, sizeof id, "%05d", e);
    dat << id << "   ";
    for (int j = 0; j < 20; ++j) {
      const double a = 0.6 + 1.6 * ((j * 7) % 20) / 19.0, b = -2.5 + 5.0 * j / 19.0;
      dat << (u(rng) < 1.0 / (1.0 + std::exp(-1.7 * a * (theta - b))) ? '1' : '0');
    }
    dat << "\n";
  }
  put_file(dir / "small.dat", dat.str());
  put_file(dir / "small.KVQ",
           "SMALL SAMPLE, 2PL\nGENERATED IN THE TEST\n"
           ">GLOBAL DFName = 'small.dat', NPArm = 2, SAVe;\n>SAVE PARm = 'small.PAR';\n"
           ">LENGTH NITems = (20);\n>INPUT NTOtal = 20, NIDchar = 5;\n>ITEMS INUmbers = (1(1)20);\n"
           ">TEST1 TNAme = 'SMALL', INUmber = (1(1)20);\n(5A1,3X,20A1)\n>CALIB " + calib + ";\n");
  EXPECT_TRUE(phases_end_normally(dir.path(), "small"));
  return get_file(dir / "small.PH2");
}


// Three data sets on which the cycles used to run out 0.01 to 1.8 above
// the exact E-steps' maximum: they end converged at it.
TEST(CrawlingStepsRun, ApproximateEStepsThenNewtonReachTheExactMaximum) {
  for (unsigned seed : {1u, 3u, 9u}) {
    SCOPED_TRACE(seed);
    const std::string approx = small_job_listing(seed, 250, "APProximate, CYCles = 300, NEWton = 20, CRIt = 0.0001");
    const std::string exact = small_job_listing(seed, 250, "CYCles = 300, NEWton = 20, CRIt = 0.0001");
    EXPECT_EQ(exact.find("NOT BEEN REACHED"), std::string::npos);
    EXPECT_EQ(approx.find("NOT BEEN REACHED"), std::string::npos) << approx;
    EXPECT_NEAR(last_m2ll(approx), last_m2ll(exact), 0.01);
  }
}

}  // namespace
