#include "platform/save_file.h"

#include <cstring>

#include "common/user_file.h"

namespace kvq::platform {

bool SaveFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                        std::string& error, int* err) {
  const int e = common::WriteFileBytes(path.string(), bytes);
  error = e ? std::strerror(e) : std::string();
  if (err) *err = e;
  return e == 0;
}

}  // namespace kvq::platform
