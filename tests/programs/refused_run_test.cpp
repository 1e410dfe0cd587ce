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
#include "support/temp_dir.h"

namespace kvq::testing {
namespace {

namespace fs = std::filesystem;

// Every file of `dir` but the tests' consoles, with its bytes.
std::map<std::string, std::string> folder_bytes(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("console", 0) == 0 || e.is_directory()) continue;
    out[name] = get_file(e.path().string());
  }
  return out;
}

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
    auto before = folder_bytes(tmp.path());
    before.erase("lsat7.PH1");
    ASSERT_GT(before.at("kqxscore_file").size(), 1000u);
    const RunEnd end = run_program(tmp.path(), "lsat7", 1, kSanitized ? 120 : 30);
    ASSERT_TRUE(end.clean()) << end.what();
    EXPECT_EQ(end.status, 1) << end.console;
    EXPECT_NE(end.console.find(c.said), std::string::npos) << end.console;
    auto after = folder_bytes(tmp.path());
    ASSERT_TRUE(after.count("lsat7.PH1"));
    EXPECT_NE(after["lsat7.PH1"].find(c.said), std::string::npos);
    after.erase("lsat7.PH1");
    EXPECT_EQ(before.size(), after.size());
    for (const auto& [name, bytes] : after) {
      EXPECT_TRUE(before.count(name)) << name << " is new";
      if (before.count(name)) EXPECT_EQ(checksum(before.at(name)), checksum(bytes)) << name;
    }
  }
}

}  // namespace
}  // namespace kvq::testing
