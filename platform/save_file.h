// Writing a whole file safely, without the checks of a user's file (the
// programs' own files: settings, listings put back after a run): the bytes
// go through phase/common's writer (common/user_file.h), to a new file in the
// same folder that replaces the old one only when every write, the flush to
// the disk and the close succeeded. A failure leaves the old file as it was
// and removes the new one. The user's files go through WriteUserFile
// (platform/file_services.h), which checks first.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kvq::platform {

// False on failure, with the reason in error (the system's text) and the
// errno value of the failed step in err when it is given.
bool SaveFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                        std::string& error, int* err = nullptr);

}  // namespace kvq::platform
