// What a run keeps and puts back (model/run_keep.h), on a folder of its own.
#include "model/run_keep.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.h"

namespace kvq::model {
namespace {

namespace fs = std::filesystem;
using kvq::testing::get_file;
using kvq::testing::put_file;
using kvq::testing::TempDir;

std::map<std::string, std::string> sums(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = get_file(e.path().string());
  return out;
}

const char* kJob =
    "A JOB\nITS SECOND TITLE\n>GLOBAL DFName = 'job.dat', NPArm = 2, SAVe;\n"
    ">SAVE PARm = 'job.PAR', SCOre = 'job.SCO';\n>LENGTH NITems = (2);\n";

// A run that starts with phase 2 and stops in it by itself: its listing
// stays, the files it changed take their earlier bytes, the files it made
// go, and nothing is left kept.  One that starts with phase 1 sets the
// listings aside whole and brings them back.
TEST(RunKeep, AStoppedRunPutsBackWhatItChangedAndRemovesWhatItMade) {
  for (const int first : {1, 2}) {
    SCOPED_TRACE(first);
    TempDir tmp;
    const fs::path dir = tmp.path();
    put_file(dir / "job.KVQ", kJob);
    put_file(dir / "job.PH1", "EARLIER 1\n");
    put_file(dir / "job.PH2", "EARLIER 2\n");
    put_file(dir / "job.PAR", "EARLIER ITEMS\n");
    put_file(dir / "job.SCO", "EARLIER SCORES\n");
    put_file(dir / "kqxicc_file", "EARLIER CURVES\n");
    const auto before = sums(dir);
    const std::string command = dir / "job.KVQ";
    std::string error;
    ASSERT_TRUE(KeepRunFiles(command, first, error)) << error;
    EXPECT_TRUE(fs::exists(RunKeepList(command)));
    // What the phases write.
    if (first == 1) put_file(dir / "job.PH1", "THIS RUN 1\n");
    put_file(dir / "job.PH2", "THIS RUN 2, STOPPED\n");
    put_file(dir / "job.PAR", "NEW ITEMS\n");
    put_file(dir / "kqxicc_file", "NEW CURVES\n");
    put_file(dir / "job.T99", "INTERFACE\n");
    const PutBackReport report = PutBackRunFiles(command, 2, false);
    auto after = sums(dir);
    EXPECT_EQ(after["job.PH2"], "THIS RUN 2, STOPPED\n");
    after["job.PH2"] = before.at("job.PH2");
    EXPECT_EQ(after, before);
    EXPECT_EQ(report.stop_listing, (dir / "job.PH2").string());
    EXPECT_EQ(report.removed, std::vector<std::string>{(dir / "job.T99").string()});
    const std::string told = DescribePutBack(report, command);
    EXPECT_NE(told.find("Put back as they were before this run: "), std::string::npos) << told;
    EXPECT_NE(told.find("job.PAR"), std::string::npos) << told;
    EXPECT_EQ(told.find("job.SCO"), std::string::npos) << told;  // unchanged
  }
}

// A disk too full for a copy (here a file size limit, which fails the
// write as a full disk does): the keep is refused, naming the file and the
// system's reason, and leaves no copy, no empty file and no list behind.
TEST(RunKeep, ADiskTooFullForTheCopiesRefusesTheRunAndLeavesNothing) {
  TempDir tmp;
  const fs::path dir = tmp.path();
  put_file(dir / "job.KVQ", kJob);
  put_file(dir / "job.PH2", "EARLIER 2\n");
  put_file(dir / "job.PAR", std::string(4096, 'p'));
  put_file(dir / "job.SCO", std::string(200000, 's'));
  const auto before = sums(dir);
  const fs::path said = tmp.path().parent_path() / (tmp.path().filename().string() + ".said");
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool kept = KeepRunFiles((dir / "job.KVQ").string(), 2, error);
    put_file(said.string(), error);
    ::_exit(kept ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string error = get_file(said.string());
  fs::remove(said);
  EXPECT_NE(error.find("The run cannot keep a copy of " + (dir / "job.SCO").string()), std::string::npos)
      << error;
  EXPECT_NE(error.find("File too large"), std::string::npos) << error;
  EXPECT_EQ(sums(dir), before);
}

}  // namespace
}  // namespace kvq::model
