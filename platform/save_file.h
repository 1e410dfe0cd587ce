// Writing a whole file safely: the bytes go to a new file in the same folder,
// which is renamed over the old one only when every write, the flush to the
// disk and the close succeeded. A failure leaves the old file as it was and
// removes the new one. Every file the desktop programs write for the user
// goes through here.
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
