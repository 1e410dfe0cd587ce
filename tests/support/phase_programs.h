// Runs of the built phase programs (KVQ1, KVQ2, KVQ3) on a job in a test
// folder, and the check of a listing's closing lines.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace kvq::testing {

inline const std::string kPhaseBin = KVQ_BIN_DIR;

inline bool have_programs() {
  namespace fs = std::filesystem;
  return fs::exists(kPhaseBin + "/KVQ1") && fs::exists(kPhaseBin + "/KVQ2") &&
         fs::exists(kPhaseBin + "/KVQ3");
}

// Runs `program` of the bin folder with `args` in `folder`, its console
// (output and errors) into the file `console` there; the status as
// std::system gives it.
inline int run_program(const std::string& folder, const std::string& program, const std::string& args,
                       const std::string& console) {
  const std::string line = "cd '" + folder + "' && '" + kPhaseBin + "/" + program + "' " + args + " > '" +
                           (std::filesystem::path(folder) / console).string() + "' 2>&1";
  return std::system(line.c_str());
}

// The program ended with exit status 0.
inline bool exited_normally(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// Runs phase `phase` on the command file `stem`.KVQ in `dir`, its console
// going to "out<phase>" there; the program's exit status.
inline int run_phase(const TempDir& dir, const std::string& stem, int phase) {
  return run_program(dir / "", "KVQ" + std::to_string(phase), stem + " CHAR=500 NUM=2000",
                     "out" + std::to_string(phase));
}

// The exit status with which phase 2 ends a job whose model phase 3 does
// not score (common::kJobEndedStatus).
inline bool ended_the_job(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 3; }

// Runs phases 1 to `last`; false (with a test failure that shows the
// console) when a phase does not end normally.  Phase 2 as the last may end
// the job.
inline bool run_phases(const TempDir& dir, const std::string& stem, int last = 3) {
  for (int p = 1; p <= last; ++p) {
    const int status = run_phase(dir, stem, p);
    if (status != 0 && !(p == 2 && last == 2 && ended_the_job(status))) {
      ADD_FAILURE() << "KVQ" << p << ":\n" << get_file(dir / ("out" + std::to_string(p)));
      return false;
    }
  }
  return true;
}

// Whether the listing of phase `phase` closes with its two workspace lines
// (numerical, then character), followed at most by blank lines and the
// date-and-time line.
inline bool ends_with_workspace_lines(const std::string& listing, int phase) {
  static const std::regex stamp(R"(\s*\d\d/\d\d/\d{4}\s+\d\d:\d\d:\d\d\s*)");
  std::vector<std::string> tail;
  for (const std::string& l : split_lines(listing)) {
    if (l.find_first_not_of(' ') == std::string::npos || std::regex_match(l, stamp)) continue;
    tail.push_back(l);
  }
  if (tail.size() < 2) return false;
  const std::string at = " AVAILABLE IN PHASE-" + std::to_string(phase);
  const std::regex num(R"( *\d+ BYTES OF NUMERICAL WORKSPACE USED OF *\d+)" + at);
  const std::regex chr(R"( *\d+ BYTES OF CHARACTER WORKSPACE USED OF *\d+)" + at);
  return std::regex_match(tail[tail.size() - 2], num) && std::regex_match(tail.back(), chr);
}

}  // namespace kvq::testing
