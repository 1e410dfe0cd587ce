// A phase that refuses a run (a file name it may not take, a file the
// command file names that is not there) leaves every file of the folder as
// it was but its own listing, which says why: the real phase programs on the
// example job lsat7, after a complete run of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "program_run.h"
#include "support/folder_sums.h"
#include "support/temp_dir.h"

namespace kvq::testing {
namespace {

namespace fs = std::filesystem;


struct Refused {
  std::string from, to;  // the command file's text and what replaces it
  std::string said;      // on the console
};

// Phase 1 refused on a >SAVE name the programs own, on one that is the data
// file, on a key file that is not there, and on the name of a file a later
// phase writes (scores, test information, graphics display) that is a folder
// or lies in no folder: the plot files keep the curves and scores of the run
// before, the later listings and the interface file stay, and no work file
// is made.
TEST(RefusedRun, Phase1ChangesNothingButItsListing) {
  const std::vector<Refused> cases = {
      {"SCOre = 'lsat7.SCO'", "SCOre = 'lsat7.LCK'", "IS THE LOCK FILE OF A JOB"},
      {"SCOre = 'lsat7.SCO'", "SCOre = 'lsat7.dat'", "IS ALREADY USED AS"},
      {"KFName = 'lsat7.key'", "KFName = 'gone.key'", "Sorry, cannot find"},
      {"SCOre = 'lsat7.SCO'", "SCOre = 'sub'", "Is a directory"},
      {"SCOre = 'lsat7.SCO'", "SCOre = 'lsat7.SCO', GRAphics = 'sub'", "Is a directory"},
      {"SCOre = 'lsat7.SCO'", "SCOre = 'lsat7.SCO', TSTat = 'none/lsat7.TST'",
       "No such file or directory"},
  };
  TempDir tmp;
  copy_example("lsat7", tmp.path());
  fs::create_directory(tmp / "sub");
  for (int p = 1; p <= 3; ++p) {
    const RunEnd e = run_program(tmp.path(), "lsat7", p, kSanitized ? 240 : 60);
    ASSERT_EQ(e.status, 0) << "KVQ" << p << ": " << e.console;
  }
  const std::string command = get_file(tmp / "lsat7.KVQ");
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.to);
    std::string text = command;
    text.replace(text.find(c.from), c.from.size(), c.to);
    put_file(tmp / "lsat7.KVQ", text);
    auto before = job_folder_sums(tmp.path());
    before.erase("lsat7.PH1");
    ASSERT_GT(before.at("kqxscore_file").size(), 1000u);
    const RunEnd end = run_program(tmp.path(), "lsat7", 1, kSanitized ? 120 : 30);
    ASSERT_TRUE(end.clean()) << end.what();
    EXPECT_EQ(end.status, 1) << end.console;
    EXPECT_NE(end.console.find(c.said), std::string::npos) << end.console;
    auto after = job_folder_sums(tmp.path());
    ASSERT_TRUE(after.count("lsat7.PH1"));
    EXPECT_NE(after["lsat7.PH1"].find(c.said), std::string::npos);
    after.erase("lsat7.PH1");
    EXPECT_EQ(before.size(), after.size());
    for (const auto& [name, bytes] : after) {
      EXPECT_TRUE(before.count(name)) << name << " is new";
      if (before.count(name)) {
        EXPECT_EQ(checksum(before.at(name)), checksum(bytes)) << name;
      }
    }
  }
}

// >GLOBAL names no item parameter file, so its default name IF.DAT is no
// file of a job whose >SAVE names the item parameter file: >SAVE may give
// that name to a result, or to the item parameter file itself.
TEST(RefusedRun, TheDefaultItemFileNameIsNoFileOfTheJob) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"SCOre = 'lsat7.SCO'", "SCOre = 'IF.DAT'"},
           {"PARm = 'lsat7.PAR'", "PARm = 'IF.DAT'"}}) {
    SCOPED_TRACE(to);
    TempDir tmp;
    copy_example("lsat7", tmp.path());
    std::string text = get_file(tmp / "lsat7.KVQ");
    text.replace(text.find(from), from.size(), to);
    put_file(tmp / "lsat7.KVQ", text);
    for (int p = 1; p <= 3; ++p) {
      const RunEnd e = run_program(tmp.path(), "lsat7", p, kSanitized ? 240 : 60);
      ASSERT_EQ(e.status, 0) << "KVQ" << p << ": " << e.console;
    }
    EXPECT_GT(get_file(tmp / "IF.DAT").size(), 100u);
  }
}

// Two jobs whose command files differ only in case, on a folder that tells
// them apart: the phases find a job's listings and work files by name in any
// case, so each would take the other's.  Every phase of either job is
// refused before it changes a file; a job alone in its folder runs, also
// named in another case than its command file.
TEST(RefusedRun, JobsWhoseNamesDifferOnlyInCaseAreRefused) {
  TempDir tmp;
  copy_example("lsat7", tmp.path());
  const int limit = kSanitized ? 240 : 60;
  for (int p = 1; p <= 3; ++p) ASSERT_EQ(run_program(tmp.path(), "lsat7", p, limit).status, 0);
  std::string upper = get_file(tmp / "lsat7.KVQ");
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"lsat7.PAR", "upper.PAR"}, {"lsat7.SCO", "upper.SCO"}}) {
    upper.replace(upper.find(from), from.size(), to);
  }
  put_file(tmp / "LSAT7.KVQ", upper);
  const auto before = job_folder_sums(tmp.path());
  for (const std::string job : {"LSAT7", "lsat7"}) {
    for (int p = 1; p <= 3; ++p) {
      SCOPED_TRACE(job + " KVQ" + std::to_string(p));
      const RunEnd e = run_program(tmp.path(), job, p, limit);
      ASSERT_TRUE(e.clean()) << e.what();
      EXPECT_EQ(e.status, 1) << e.console;
      EXPECT_NE(e.console.find("DIFFER ONLY IN CASE"), std::string::npos) << e.console;
      EXPECT_EQ(job_folder_sums(tmp.path()), before);
    }
  }
  fs::remove(tmp / "LSAT7.KVQ");
  EXPECT_EQ(run_program(tmp.path(), "LSAT7", 1, limit).status, 0);
}

// Two jobs of one folder run by hand, phase by phase, in turn: the plot
// files phase 3 of the first would complete were written since by the
// second's phases 1 and 2.  Phase 3 refuses, so the folder never shows one
// job's curves beside the other's scores, and changes nothing but its
// listing; its phases run again, it scores.
TEST(RefusedRun, Phase3AfterAnotherJobsPhasesInTheFolder) {
  TempDir tmp;
  copy_example("lsat7", tmp.path());
  std::string mine = get_file(tmp / "lsat7.KVQ");
  mine.replace(mine.find(">SAVE "), 6, ">SAVE MASter = 'lsat7.mf', ");
  put_file(tmp / "lsat7.KVQ", mine);
  std::string other = mine;
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"lsat7.mf", "other.mf"}, {"lsat7.PAR", "other.PAR"}, {"lsat7.SCO", "other.SCO"}}) {
    other.replace(other.find(from), from.size(), to);
  }
  put_file(tmp / "other.KVQ", other);
  const int limit = kSanitized ? 240 : 60;
  for (const auto& [job, phase] : std::vector<std::pair<std::string, int>>{
           {"lsat7", 1}, {"lsat7", 2}, {"other", 1}, {"other", 2}}) {
    const RunEnd e = run_program(tmp.path(), job, phase, limit);
    ASSERT_EQ(e.status, 0) << job << " KVQ" << phase << ": " << e.console;
  }
  auto before = job_folder_sums(tmp.path());
  const RunEnd refused = run_program(tmp.path(), "lsat7", 3, limit);
  ASSERT_TRUE(refused.clean()) << refused.what();
  EXPECT_EQ(refused.status, 1) << refused.console;
  EXPECT_NE(refused.console.find("IS NOT THE ONE THAT PHASE 2 OF THIS JOB LEFT"), std::string::npos)
      << refused.console;
  auto after = job_folder_sums(tmp.path());
  before.erase("lsat7.PH3");
  after.erase("lsat7.PH3");
  EXPECT_EQ(before, after);
  for (int phase : {1, 2, 3}) {
    const RunEnd e = run_program(tmp.path(), "lsat7", phase, limit);
    EXPECT_EQ(e.status, 0) << "KVQ" << phase << ": " << e.console;
  }
  EXPECT_TRUE(fs::exists(tmp / "lsat7.SCO"));
}

}  // namespace
}  // namespace kvq::testing
