// Writing a whole file safely: the bytes go to a new file in the same folder,
// which is renamed over the old one only when everything was written. A
// failure leaves the old file as it was.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kvq::platform {

// False on failure, with the reason in error.
bool SaveFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                        std::string& error);

}  // namespace kvq::platform
