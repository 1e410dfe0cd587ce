#include "platform/save_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvq::platform {

namespace fs = std::filesystem;

namespace {

// The mode a new file gets: read and write for all, less the umask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The file a link names is the one replaced; the link stays.
fs::path final_target(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_symlink(path, ec)) return path;
  const fs::path target = fs::weakly_canonical(path, ec);
  return ec ? path : target;
}

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool SaveFileAtomically(const fs::path& path, std::string_view bytes, std::string& error,
                        int* err) {
  auto fail = [&](int e, const fs::path& temp) {
    if (!temp.empty()) ::unlink(temp.c_str());
    error = std::strerror(e);
    if (err) *err = e;
    return false;
  };
  if (path.empty()) return fail(ENOENT, {});
  const fs::path target = final_target(path);
  struct stat old {};
  const bool existed = ::stat(target.c_str(), &old) == 0;
  if (existed && S_ISDIR(old.st_mode)) return fail(EISDIR, {});
  if (!existed && errno != ENOENT) return fail(errno, {});

  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return fail(errno, {});
  const fs::path temp = pattern;
  // The new file keeps the old one's permissions (a new one the usual ones).
  if (::fchmod(fd, existed ? (old.st_mode & 07777) : new_file_mode()) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(e, temp);
  }
  // A full disk may show only at the flush, so every step is checked before
  // the new file may replace the old.
  if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(e, temp);
  }
  if (::close(fd) != 0) return fail(errno, temp);
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(errno, temp);
  error.clear();
  if (err) *err = 0;
  return true;
}

}  // namespace kvq::platform
