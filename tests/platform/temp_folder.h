// A fresh folder for one test, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

// The name holds only the test and the process, so use one object per test: a second one would
// empty the folder of the first.
class TempFolder {
 public:
  TempFolder() {
    // No test info exists outside a running test, so this class cannot serve as a global.
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps two builds that run the same test at once apart.
    std::string name = std::string("kvq-platform-") + info->test_suite_name() + "-" + info->name() +
                       "-" + std::to_string(::getpid());
    // Parameterised tests carry slashes in their names, which would turn into nested folders.
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~TempFolder() {
    std::error_code ec;
    // A test may have taken rights away from the folder. The error code keeps this destructor from
    // throwing.
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that cannot be opened reads as an empty string.
inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
