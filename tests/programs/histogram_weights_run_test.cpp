// The two-form example with estimated histograms, calibrated after four
// approximate EM cycles: the Newton cycles used to end "converged" at
// -2 log L 19612.49 while one point's weight, small, was still a third of
// what one update of the histograms gives it (a ratio of 3.3: its update
// gains little only because the weight is small).  They go on until no
// weight is that far from its update, and end lower; with too few cycles
// the note gives the factor.
#include <gtest/gtest.h>


#include "program_run.h"

using namespace kvq::testing;

namespace {

// The job's listing of phase 2 after the two-form example ran with `calib`
// for its >CALIB keywords.
std::string two_forms_listing(const std::string& calib) {
  TempDir dir;
  copy_example("twoforms", dir.path());
  const std::string command = "twoforms.KVQ";
  std::string cmd = get_file(dir / command);
  const std::size_t at = cmd.find("NQPt = 21, CYCles = 50, NEWton = ");
  EXPECT_NE(at, std::string::npos);
  if (at == std::string::npos) return {};
  cmd.replace(at, cmd.find(';', at) - at, calib);
  put_file(dir / command, cmd);
  EXPECT_TRUE(phases_end_normally(dir.path(), "twoforms"));
  return get_file(dir / "twoforms.PH2");
}


TEST(HistogramWeightsRun, SmallWeightFarFromItsUpdateIsNotSettled) {
  const std::string settled = two_forms_listing("NQPt = 21, CYCles = 4, NEWton = 40, CRIt = 0.001, APProximate");
  EXPECT_LT(last_m2ll(settled), 19611.5);
  EXPECT_EQ(settled.find("NOT SETTLED"), std::string::npos) << settled;
  const std::string short_of_it = two_forms_listing("NQPt = 21, CYCles = 4, NEWton = 12, CRIt = 0.001, APProximate");
  EXPECT_NE(short_of_it.find("       MORE NEWTON CYCLES (NEWTON) SETTLE THEM, OR NORMAL\n"
                             "       THAT UPDATE WOULD RAISE ONE POINT'S WEIGHT BY A FACTOR"),
            std::string::npos)
      << short_of_it;
}

}  // namespace
