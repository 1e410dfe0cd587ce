// Every example job of examples/ through the three phase programs, on a copy
// of its folder: each phase ends normally, with its listing closed by the
// workspace lines, and phase 3 reports its normal end. A DIF model (the dif
// example) is not scored: its run ends after phase 2, and phase 3 run all
// the same says so and ends normally.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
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
      // Phase 2 ended the job and took away its interface file and the
      // empty phase-3 listing; phase 3 run all the same ends normally and
      // says that the model is not scored.
      EXPECT_FALSE(fs::exists(dir / (stem + ".T99")));
      EXPECT_FALSE(fs::exists(dir / (stem + ".PH3")));
      EXPECT_TRUE(exited_normally(run_phase(dir, stem, 3)));
      EXPECT_NE(get_file(dir / "out3").find("*****THE DIF MODEL CANNOT BE SCORED*****"), std::string::npos);
      EXPECT_TRUE(ends_with_workspace_lines(get_file(dir / (stem + ".PH3")), 3));
      continue;
    }
    EXPECT_NE(get_file(dir / "out3").find("NORMAL TERMINATION OF PHASE 3"), std::string::npos);
  }
}

// A DIF job keeps no file it was not asked for: the dif example without
// its saved item parameter file loses the one phase 1 made, as phase 3
// removes it at the end of other jobs.
TEST(ExampleJobs, ADifJobKeepsOnlyWhatItWasAskedFor) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  std::string job = get_file(std::string(KVQ_SOURCE_DIR) + "/examples/dif/dif.KVQ");
  const std::string saved = ">SAVE PARm = 'dif.PAR', DIF = 'dif.DIF';";
  ASSERT_NE(job.find(saved), std::string::npos);
  job.replace(job.find(saved), saved.size(), ">SAVE DIF = 'dif.DIF';");
  put_file(dir / "dif.KVQ", job);
  put_file(dir / "dif.dat", get_file(std::string(KVQ_SOURCE_DIR) + "/examples/dif/dif.dat"));
  ASSERT_TRUE(run_phases(dir, "dif", 2));
  std::set<std::string> left;
  for (const auto& f : fs::directory_iterator(dir.path())) left.insert(f.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"dif.KVQ", "dif.dat", "dif.PH1", "dif.PH2", "dif.DIF", "kqxicc_file",
                                         "kqxinfo_file", "kqxscore_file", "kqxtotinfo_file", "out1", "out2"}));
}

}  // namespace
}  // namespace kvq::testing
