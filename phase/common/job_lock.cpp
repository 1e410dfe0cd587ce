#include "common/job_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/file_names.h"
#include "common/run_names.h"
#include "common/stop.h"
#include "common/units.h"

namespace kvq::common {

namespace {

bool same_file(int fd, const std::string& path) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// The descriptor a runner handed down, when it is the job's lock file.
int inherited_lock(const std::string& path) {
  const char* text = std::getenv(kJobLockFdVariable);
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  const long fd = std::strtol(text, &end, 10);
  if (*end != '\0' || fd < 0 || fd > 1 << 20) return -1;
  return same_file(static_cast<int>(fd), path) ? static_cast<int>(fd) : -1;
}

}  // namespace

std::string job_lock_name(std::string_view command_file) {
  std::string name(command_file);
  const std::size_t sep = last_separator(name);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) name.resize(dot);
  return name + ".LCK";
}

JobLock::~JobLock() {
  if (fd_ < 0) return;
  // The file goes while it is locked: a run that opened it meanwhile finds,
  // once it has the lock, that the name is no longer this file, and starts
  // again on a new one.
  ::unlink(path_.c_str());
  ::close(fd_);
}

void JobLock::take(std::string_view argument, ConsoleOut& console) {
  const std::string stem = command_stem(argument);
  if (stem.empty() || held_) return;
  const std::string command = resolve_existing(form_run_names(stem).CMDNAME);
  if (command.empty()) return;
  const std::string path = job_lock_name(command);
  if (const int fd = inherited_lock(path); fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    held_ = true;  // the runner's lock, which it keeps
    return;
  }
  for (int tries = 0; tries < 100; ++tries) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return;  // a folder that takes no lock file
    int got = 0;
    while ((got = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (got != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(fd);
      if (!busy) return;  // a file system without locks
      console.put_line("");
      console.put_line(" ***** THE JOB " + std::string(trim_blanks(stem)) +
                       " IS RUNNING ALREADY: ANOTHER RUN HOLDS " + path);
      console.put_line(" ***** THIS RUN IS REFUSED AND LEAVES THE JOB'S FILES AS THEY ARE *****");
      console.put_line("");
      stop_phase(" RUN REFUSED");
    }
    if (same_file(fd, path)) {
      fd_ = fd;
      path_ = path;
      held_ = true;
      return;
    }
    ::close(fd);  // removed by the run that held it: a new one
  }
}

}  // namespace kvq::common
