// The interface file holds the sum of the command file that phase 1 read, so
// that the later phases refuse a command file changed in between.  Two jobs
// that say the same in different words leave interface files that differ in
// that sum alone; the tests that compare them mark it out first.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/formats/interface_file.h"

namespace kvq::test {

// `t99` with every copy of the sum of `command_file` replaced by "CMD#", and
// the sum that ends each record holding one (record_file.h, Seal::Records)
// by "REC#".
inline std::string without_command_sum(std::string t99, const std::filesystem::path& command_file) {
  const std::int32_t sum = common::t99::file_sum(command_file.string());
  char bytes[sizeof sum];
  std::memcpy(bytes, &sum, sizeof sum);
  const std::string needle(bytes, sizeof sum);
  std::size_t p = 0;
  while (p + 8 <= t99.size()) {
    std::uint32_t len = 0;
    std::memcpy(&len, t99.data() + p, 4);
    if (len < 4 || p + 8 + len > t99.size()) break;
    const std::size_t first = p + 4, seal = p + len;  // the record's last 4 bytes
    bool held = false;
    for (std::size_t at = t99.find(needle, first); at != std::string::npos && at + 4 <= seal;
         at = t99.find(needle, at + 4)) {
      t99.replace(at, 4, "CMD#");
      held = true;
    }
    if (held) t99.replace(seal, 4, "REC#");
    p += 8 + len;
  }
  return t99;
}

}  // namespace kvq::test
