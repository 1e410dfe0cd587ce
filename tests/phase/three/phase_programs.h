// Readers of what the phase programs leave: the item parameter file and the
// case scale-score file (the runs themselves: support/phase_programs.h).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/phase_programs.h"
#include "support/temp_dir.h"
#include "common/formats/item_param_file.h"
#include "run_harness.h"

namespace kvq::testing {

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
