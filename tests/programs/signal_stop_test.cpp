// A phase started by hand and stopped by a signal (SIGTERM, SIGINT, SIGHUP)
// leaves its job's folder as the phase found it: every file it made goes,
// every file it emptied, cut, replaced or deleted is put back, and only its
// own listing stays, saying where it stopped.  The signal comes at a point
// of the phase's work on its files (tests/support/signal_at.cpp), the same
// on every run.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"
#include "support/folder_sums.h"
#include "support/part_files.h"
#include "support/temp_dir.h"

namespace kvq::testing {
namespace {

namespace fs = std::filesystem;


// Phase `phase` of lsat7 in `dir`, with `env` set: the signal that ended
// it (0 when it exited) and its exit status.
std::pair<int, int> run_phase_with(const fs::path& dir, int phase,
                                   const std::vector<std::pair<std::string, std::string>>& env) {
  const RunEnd end = run_program(dir, "lsat7", phase, kSanitized ? 240 : 60, "NUM=2000", env);
  return {end.timed_out ? -1 : end.signal, end.status};
}

struct SignalCase {
  int phase;
  const char* at;  // KVQ_SIGNAL_AT
  int sig;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << "phase " << c.phase << ", " << c.at << ", signal " << c.sig;
}

std::string case_name(const SignalCase& c) {
  std::string n = "Phase" + std::to_string(c.phase) + "_" + c.at + "_" + std::to_string(c.sig);
  for (char& ch : n) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return n;
}

class SignalStop : public ::testing::TestWithParam<SignalCase> {};

// The folder before the phase: an earlier complete run (its listings,
// results and plot files), then the phases before this one.
TEST_P(SignalStop, LeavesEveryFileButTheListingAsThePhaseFoundIt) {
  if (kSanitized) GTEST_SKIP() << "a library loaded before the sanitizers' runtime";
  const SignalCase& c = GetParam();
  TempDir tmp;
  copy_example("lsat7", tmp.path());
  for (int p = 1; p <= 3; ++p) ASSERT_EQ(run_phase_with(tmp.path(), p, {}), std::make_pair(0, 0)) << p;
  for (int p = 1; p < c.phase; ++p) ASSERT_EQ(run_phase_with(tmp.path(), p, {}), std::make_pair(0, 0)) << p;
  const auto before = job_folder_sums(tmp.path());

  const auto ended = run_phase_with(tmp.path(), c.phase,
                                    {{"LD_PRELOAD", KVQ_SIGNAL_AT_LIBRARY},
                                     {"KVQ_SIGNAL_AT", c.at},
                                     {"KVQ_SIGNAL", std::to_string(c.sig)}});
  const std::string console = get_file((tmp.path() / ("console" + std::to_string(c.phase))).string());
  ASSERT_EQ(ended.first, c.sig) << "the phase did not reach the point:\n" << console;

  const auto after = job_folder_sums(tmp.path());
  const std::string listing = "lsat7.PH" + std::to_string(c.phase);
  for (const auto& [name, bytes] : before) {
    if (name == listing) continue;
    const auto it = after.find(name);
    if (it == after.end()) {
      ADD_FAILURE() << name << " is gone (" << bytes.size() << " bytes before)";
    } else {
      EXPECT_TRUE(it->second == bytes) << name << ": " << bytes.size() << " bytes, sum "
                                       << checksum(bytes) << " before; " << it->second.size()
                                       << " bytes, sum " << checksum(it->second) << " after";
    }
  }
  for (const auto& [name, bytes] : after) {
    EXPECT_TRUE(before.count(name) == 1) << name << " is left (" << bytes.size() << " bytes)";
  }
  // The listing says where the phase stopped, or is the earlier one.
  ASSERT_EQ(after.count(listing), 1u);
  const std::string& text = after.at(listing);
  const std::string stop = " ***** THIS PHASE WAS STOPPED HERE BY ";
  if (text != before.at(listing)) {
    const std::size_t at = text.rfind(stop);
    ASSERT_NE(at, std::string::npos) << text.substr(text.size() > 400 ? text.size() - 400 : 0);
    const std::string sig = c.sig == SIGTERM ? "SIGTERM" : c.sig == SIGINT ? "SIGINT" : "SIGHUP";
    EXPECT_EQ(text.substr(at + stop.size(), sig.size() + 1), sig + ":");
    EXPECT_EQ(text.find('\n', at + 1), text.size() - 1);  // the last line
  }

  // The phase run again ends normally, as after the phases before it.
  EXPECT_EQ(run_phase_with(tmp.path(), c.phase, {}), std::make_pair(0, 0))
      << get_file((tmp.path() / ("console" + std::to_string(c.phase))).string());
}

INSTANTIATE_TEST_SUITE_P(
    Points, SignalStop,
    ::testing::Values(
        // Phase 1: its listing taken, the plot files emptied, the later
        // listings emptied, the data files and the interface file made.
        SignalCase{1, "open:lsat7.PH1", SIGTERM}, SignalCase{1, "rename:kqxscore_file", SIGINT},
        SignalCase{1, "open:lsat7.PH3", SIGHUP}, SignalCase{1, "rename:mf.dat", SIGTERM},
        SignalCase{1, "open:lsat7.T99", SIGTERM},
        // Phase 2: its work files made, the interface file marked, the item
        // parameter file and the plot files put in place.
        SignalCase{2, "open:lsat7.T03", SIGTERM}, SignalCase{2, "write:lsat7.T99", SIGHUP},
        SignalCase{2, "rename:lsat7.PAR", SIGINT}, SignalCase{2, "rename:kqxicc_file", SIGTERM},
        // Phase 3: its listing written, the scores put in place, the job's
        // work files and data files removed at its end.
        SignalCase{3, "write:lsat7.PH3:2", SIGTERM}, SignalCase{3, "rename:lsat7.SCO", SIGHUP},
        SignalCase{3, "unlink:lsat7.T99", SIGTERM}, SignalCase{3, "unlink:mf.dat", SIGINT}),
    [](const auto& info) { return case_name(info.param); });

}  // namespace
}  // namespace kvq::testing
