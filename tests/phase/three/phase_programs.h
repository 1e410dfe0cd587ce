// Runs of the three built phase programs (KVQ1, KVQ2, KVQ3) on a job in a
// test folder, and readers of what they leave: the listings' closing lines,
// the item parameter file and the case scale-score file.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../common/temp_dir.h"
#include "common/item_param_file.h"
#include "run_harness.h"

namespace kvq::testing {

inline const std::string kPhaseBin = KVQ_BIN_DIR;

inline bool have_programs() {
  namespace fs = std::filesystem;
  return fs::exists(kPhaseBin + "/KVQ1") && fs::exists(kPhaseBin + "/KVQ2") &&
         fs::exists(kPhaseBin + "/KVQ3");
}

// Runs phase `phase` on the command file `stem`.KVQ in `dir`, its console
// going to "out<phase>" there; the program's exit status.
inline int run_phase(const TempDir& dir, const std::string& stem, int phase) {
  const std::string line = "cd '" + (dir / "") + "' && '" + kPhaseBin + "/KVQ" + std::to_string(phase) + "' " +
                           stem + " CHAR=500 NUM=2000 > '" + (dir / ("out" + std::to_string(phase))) + "' 2>&1";
  return std::system(line.c_str());
}

// Runs phases 1 to `last`; false (with a test failure that shows the
// console) when a phase does not end normally.
inline bool run_phases(const TempDir& dir, const std::string& stem, int last = 3) {
  for (int p = 1; p <= last; ++p) {
    if (run_phase(dir, stem, p) != 0) {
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

inline common::ItemParamFile read_item_params(const std::string& path) {
  const common::ItemFileRead f = common::read_item_file_text(get_file(path));
  EXPECT_TRUE(f.ok()) << path << ": " << (f.error ? f.error->text() : "");
  return f.file;
}

struct SavedScore {
  double theta, se;
};

// The scores of subtest `test` in a case scale-score file: each examinee
// has an identification record and then one record per subtest, with the
// subtest's name in columns 8-15 and the score and its standard error in
// columns 36-47 and 48-59.
inline std::vector<SavedScore> read_saved_scores(const std::string& path, const std::string& test) {
  std::vector<SavedScore> s;
  std::string name = test;
  name.resize(8, ' ');
  for (const std::string& l : split_lines(get_file(path)))
    if (l.size() >= 59 && l.substr(7, 8) == name)
      s.push_back({std::strtod(l.substr(35, 12).c_str(), nullptr), std::strtod(l.substr(47, 12).c_str(), nullptr)});
  return s;
}

}  // namespace kvq::testing
