// The new files (".kvq-part-...") a write leaves beside its targets.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/files/staged_files.h"

namespace kvq::testing {

// The names of the new files in `folder`, in the order the folder lists them.
inline std::vector<std::string> part_files(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(common::kPartInfix) != std::string::npos) found.push_back(name);
  }
  return found;
}

}  // namespace kvq::testing
