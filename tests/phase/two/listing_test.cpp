// The phase-2 listing of a short job up to the calibration, as a whole: the
// banner and title, the >CALIB echo and report, the heading of the main
// test, the method, the prior of the latent distribution, the item priors
// and the completion lines.  The expected text was checked line by line
// against the layouts it is written with.
#include <regex>

#include "job2_harness.h"

namespace kvq::testing {
namespace {

TEST(Listing2, ShortJobUpToTheCalibration) {
  TempDir dir;
  Job2 job;
  job.tests = {{"TESTA", 4}};
  job.examinees = 30;
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;
  const std::string listing = std::regex_replace(
      r.listing, std::regex(R"(\n {11}\d\d/\d\d/\d{4}  \d\d:\d\d:\d\d\n)"),
      "\n           <DATE AND TIME>\n");
  EXPECT_EQ(listing, get_file(std::string(KVQ_TEST_DATA_DIR) + "/short_job.PH2"));
}

}  // namespace
}  // namespace kvq::testing
