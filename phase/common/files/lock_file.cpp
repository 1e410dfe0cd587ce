#include "common/files/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace kvq::common {

namespace {

bool same_file(int fd, const std::string& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// The descriptor a runner handed down, when it is the lock file `path`.
int inherited_lock(const std::string& path, const char* variable) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  if (*end != '\0' || fd < 0 || fd > 1 << 20) return -1;
  return same_file(static_cast<int>(fd), path) ? static_cast<int>(fd) : -1;
}

int lock_now(int fd, int how) {
  int got = 0;
  while ((got = ::flock(fd, how | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return got;
}

// After the last "/" or "\\": where a file name begins.
std::size_t name_start(const std::string& path) {
  const std::size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? 0 : sep + 1;
}

}  // namespace

std::string job_lock_name(std::string_view command_file) {
  std::string name(command_file);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot >= name_start(name)) name.resize(dot);
  return name + ".LCK";
}

std::string folder_lock_name(std::string_view command_file) {
  const std::string name(command_file);
  return name.substr(0, name_start(name)) + kFolderLockName;
}

std::string folder_lock_holder(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {};
  std::string text;
  if (lock_now(fd, LOCK_SH) != 0 && errno == EWOULDBLOCK) {
    char buf[4096];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n > 0) text.assign(buf, static_cast<std::size_t>(n));
    text.resize(std::min(text.find('\n'), text.size()));
    if (text.empty()) text = "?";  // held, before its holder wrote its name
  }
  ::close(fd);
  return text;
}

LockFile::~LockFile() {
  if (fd_ < 0) return;
  // The file goes while it is locked: a run that opened it meanwhile finds,
  // once it has the lock, that the name is no longer this file, and starts
  // again on a new one.
  ::unlink(path_.c_str());
  ::close(fd_);
}

LockFile::Got LockFile::take(const std::string& path, const char* fd_variable, bool inheritable) {
  if (const int fd = inherited_lock(path, fd_variable); fd >= 0 && lock_now(fd, LOCK_EX) == 0)
    return Got::Inherited;  // the runner's lock, which it keeps
  for (int tries = 0; tries < 100; ++tries) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | (inheritable ? 0 : O_CLOEXEC), 0666);
    if (fd < 0) {
      // A folder or a link at the name would let every run through.
      struct stat ls {};
      if (errno == ELOOP || errno == EISDIR ||
          (::lstat(path.c_str(), &ls) == 0 && !S_ISREG(ls.st_mode)))
        return Got::NotAFile;
      return Got::NoFile;  // a folder that takes no lock file
    }
    if (lock_now(fd, LOCK_EX) != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(fd);
      return busy ? Got::Busy : Got::NoFile;  // a file system without locks
    }
    if (same_file(fd, path)) {
      fd_ = fd;
      path_ = path;
      return Got::Held;
    }
    ::close(fd);  // removed by the run that held it: a new one
  }
  return Got::Busy;
}

void LockFile::describe(std::string_view text) {
  if (fd_ < 0) return;
  if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, text.data(), text.size(), 0);
}

}  // namespace kvq::common
