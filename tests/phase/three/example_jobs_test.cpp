// Every example job of examples/ through the three phase programs, on a copy
// of its folder: each phase ends normally, with its listing closed by the
// workspace lines, and phase 3 reports its normal end. A DIF model (the dif
// example) is not scored: its run ends after phase 2, and phase 3 says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "phase_programs.h"

namespace kvq::testing {
namespace {

namespace fs = std::filesystem;

TEST(ExampleJobs, EveryExampleRunsToTheEndOfPhaseThree) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  std::vector<fs::path> jobs;
  for (const auto& d : fs::directory_iterator(std::string(KVQ_SOURCE_DIR) + "/examples"))
    if (d.is_directory())
      for (const auto& f : fs::directory_iterator(d.path()))
        if (f.path().extension() == ".KVQ") jobs.push_back(f.path());
  ASSERT_GE(jobs.size(), 3u);
  for (const fs::path& job : jobs) {
    SCOPED_TRACE(job.string());
    TempDir dir;
    fs::copy(job.parent_path(), dir.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string stem = job.stem().string();
    const int last = stem == "dif" ? 2 : 3;
    ASSERT_TRUE(run_phases(dir, stem, last));
    for (int p = 1; p <= last; ++p)
      EXPECT_TRUE(ends_with_workspace_lines(get_file(dir / (stem + ".PH" + std::to_string(p))), p)) << p;
    if (last == 2) {
      EXPECT_FALSE(exited_normally(run_phase(dir, stem, 3)));
      EXPECT_NE(get_file(dir / (stem + ".PH3")).find("THE DIF MODEL CANNOT BE SCORED"), std::string::npos);
      continue;
    }
    EXPECT_NE(get_file(dir / "out3").find("NORMAL TERMINATION OF PHASE 3"), std::string::npos);
  }
}

}  // namespace
}  // namespace kvq::testing
