// The files of a folder by name, to see which a run changed: each name with
// its bytes (a symbolic link: its target, never read through); folders within
// are left out.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kvq::testing {

inline std::map<std::string, std::string> folder_sums(const std::filesystem::path& dir) {
  std::map<std::string, std::string> sums;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (std::filesystem::is_directory(e.symlink_status())) continue;  // a folder within
    if (std::filesystem::is_symlink(e.symlink_status())) {
      sums[name] = "link to " + std::filesystem::read_symlink(e.path()).string();
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      sums[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return sums;
}

// The same but for the tests' console files ("console..."): what a run of
// the programs may change in a job's folder.
inline std::map<std::string, std::string> job_folder_sums(const std::filesystem::path& dir) {
  std::map<std::string, std::string> sums = folder_sums(dir);
  std::erase_if(sums, [](const auto& entry) { return entry.first.rfind("console", 0) == 0; });
  return sums;
}

// The names whose bytes differ between two sums of a folder ("NAME (gone)",
// "NAME (new)" for a file on one side only).
inline std::vector<std::string> changed_files(const std::map<std::string, std::string>& before,
                                              const std::map<std::string, std::string>& after) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : before) {
    const auto it = after.find(name);
    if (it == after.end()) out.push_back(name + " (gone)");
    else if (it->second != bytes) out.push_back(name);
  }
  for (const auto& [name, bytes] : after)
    if (!before.count(name)) out.push_back(name + " (new)");
  return out;
}

}  // namespace kvq::testing
