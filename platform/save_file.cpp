/*
 * Hands the bytes to the common file writer and turns its error number into text for the caller.
 */
#include "platform/save_file.h"

#include <cstring>

#include "common/files/file_error.h"
#include "common/files/user_file.h"

namespace kvq::platform {

bool SaveFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                        std::string& error, int* err) {
  const int e = common::WriteFileBytes(path.string(), bytes);
  // The writer's own code is tested before strerror, which has no text for it. Success empties
  // error.
  error = e == common::kErrNotAFile ? "it is a named pipe, a device or a socket, not a file"
          : e                      ? std::strerror(e)
                                   : std::string();
  if (err) *err = e;
  return e == 0;
}

}  // namespace kvq::platform
