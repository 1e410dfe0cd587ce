// The rescaling and information steps as the phase-3 program runs them (the
// scoring step is not part of this): a user transformation rewrites the
// item parameter file, and the information analysis draws its curve and
// writes kqxtotinfo_file from the calibration's covariance records.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "job_files.h"
#include "three/information/forms_info.h"
#include "three/information/information.h"
#include "three/information/rescale.h"

namespace kvq::p3 {
namespace {

using namespace common;
using namespace kvq::testing;

// The four items' covariance records as phase 2 writes them to .T97.
std::string t97_of(const ItemParamFile& items) {
  std::string t;
  for (const ItemRecord& r : items.items) {
    const double a = r.values[kSlope], b = -r.values[kIntercept] / a;
    for (const std::string& l : format_lines(kCovLayout, {r.number, r.name, r.test, a, b, 0.0, 0.01,
                                                          0.001, 0.02, 0.0, 0.0, 0.0, 0}))
      t += l + "\n";
  }
  return t;
}

TEST(RescaleAndInformationRun, UserTransformationAndTestInformation) {
  Job job;
  job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;",
                 ">SCORE METHOD=2, NQPT=11, RSCTYPE=1, SCALE=2.0, LOCATION=1.0, INFO=2;"};
  job.f.b1.IFDISP = 2;  // a file the job saves: it stays after the run
  job.write();
  put_file(job.f.b3.T97, t97_of(job.items));
  LaterSteps real;
  ASSERT_EQ(run_kvq3(std::vector<std::string>{job.stem}, job.console, real), 0)
      << job.console.str();

  // The item parameter file holds the rescaled items.
  const ItemFileRead back = read_item_file_text(get_file(job.f.b1.IFNAME));
  ASSERT_TRUE(back.ok()) << back.error->text() << "\n" << get_file(job.f.b1.IFNAME);
  for (std::size_t i = 0; i < 4; ++i) {
    auto want = job.items.items[i].values;
    rescale_item(want, 2.0, 1.0);
    EXPECT_NEAR(back.file.items[i].values[kSlope], want[kSlope], 0.6e-5);
    EXPECT_NEAR(back.file.items[i].values[kIntercept], want[kIntercept], 0.6e-5);
  }
  const auto l = job.listing();
  EXPECT_TRUE(has_line(l, " TEST    TEST0001;  RESCALED ITEM PARAMETERS "));
  EXPECT_TRUE(has_line(l, " FORMS DEFINED ACCORDING TO PHASE 1 SPECIFICATIONS"));
  EXPECT_TRUE(has_line(l, " ITEM INFORMATION STATISTICS FOR TEST TEST0001 FORM    1"));
  EXPECT_TRUE(has_line(l, " TEST INFORMATION CURVE FOR  TEST:   TEST0001        FORM:       1"));

  // One entry in kqxtotinfo_file, its curve the sum of the items' information
  // in the normal metric (the records carry the calibration's parameters).
  const auto t = split_lines(get_file(job.dir / "kqxtotinfo_file"));
  ASSERT_EQ(t.size(), 17u);
  std::istringstream is(t[1]);
  double first = 0;
  is >> first;
  double want = 0;
  for (const ItemRecord& r : job.items.items) {
    const double a = r.values[kSlope];
    want += ITINFO(a, -r.values[kIntercept] / a, 0.0, 1.7, -4.0);
  }
  EXPECT_NEAR(first, want, 0.5e-4);
  ASSERT_GE(l.size(), 2u);
  EXPECT_NE(l[l.size() - 2].find(" BYTES OF CHARACTER WORKSPACE USED OF"), std::string::npos);
}

}  // namespace
}  // namespace kvq::p3
