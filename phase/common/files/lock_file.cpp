#include "common/files/lock_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/files/file_names.h"

namespace kvq::common {

namespace {

// The lock files this process holds, in fixed storage, so that a signal
// handler removes them without allocating.
struct HeldSlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX] = {};
};
std::array<HeldSlot, 4> held_slots;

int note_held(const std::string& path) {
  char buf[PATH_MAX];
  // From the root: the process may change its folder meanwhile.
  const std::string full = ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
  if (full.size() >= PATH_MAX) return -1;
  for (std::size_t i = 0; i < held_slots.size(); ++i) {
    HeldSlot& s = held_slots[i];
    if (s.used.load()) continue;
    std::memcpy(s.path, full.c_str(), full.size() + 1);
    s.used.store(true);
    return static_cast<int>(i);
  }
  return -1;
}

// The descriptor `fd` is the file named `path`.
bool descriptor_is(int fd, const std::string& path) {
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
  return descriptor_is(static_cast<int>(fd), path) ? static_cast<int>(fd) : -1;
}

int lock_now(int fd, int how) {
  int got = 0;
  while ((got = ::flock(fd, how | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return got;
}

// A file system that keeps no locks (a network share whose lock service is
// not there, some shared folders): flock fails so, and the lock file's name
// alone holds the run (made only where no file has it; a file that names a
// run that ended is stale and goes).
bool no_locks_here(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOTSUP || err == ENOSYS;
}

std::string this_host() {
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return {};
  return buf;
}

std::string read_text(int fd) {
  std::string text;
  char buf[4096];
  const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  if (n > 0) text.assign(buf, static_cast<std::size_t>(n));
  return text;
}

// Line `k` (from 0) of a lock file's text.
std::string line_of(const std::string& text, int k) {
  std::size_t start = 0;
  for (int i = 0; i < k; ++i) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return {};
    start = end + 1;
  }
  return text.substr(start, text.find('\n', start) - start);
}

// Whether the run a lock file names (its text `text`; the file `fd`) still
// runs, where no lock tells it: its process is alive on this machine, or it
// runs on another one (which cannot be seen from here).  A file without a
// process id is one being made, or left by a run killed as it made it: it
// holds for a few seconds.
bool holder_runs(int fd, const std::string& text) {
  const std::string pid_text = line_of(text, 1);
  char* end = nullptr;
  const long pid = std::strtol(pid_text.c_str(), &end, 10);
  if (pid_text.empty() || *end != '\0' || pid <= 0) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_mtime + 10 > ::time(nullptr);
  }
  const std::string host = line_of(text, 2);
  if (!host.empty() && host != this_host()) return true;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool write_all(int fd, std::string_view text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::atomic<unsigned> new_lock_count{0};

// A new lock file beside `path` that holds `holder` and is locked: its
// descriptor, its name in `made`; -1 when it cannot be made.
int new_locked_file(const std::string& path, std::string_view holder, bool inheritable,
                    std::string& made) {
  for (int tries = 0; tries < 16; ++tries) {
    made = path + ".kvq-part-" + std::to_string(::getpid()) + "-L" +
           std::to_string(new_lock_count.fetch_add(1) + 1);
    const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW |
                                            (inheritable ? 0 : O_CLOEXEC), 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return -1;
    // Where no lock can be taken, the lock file's name holds the run.
    if ((lock_now(fd, LOCK_EX) != 0 && !no_locks_here(errno)) || !write_all(fd, holder)) {
      ::unlink(made.c_str());
      ::close(fd);
      return -1;
    }
    return fd;
  }
  return -1;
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
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  // Another user's lock that this user may not read: a run may hold it.
  if (fd < 0) return errno == EACCES ? "?" : std::string();
  if (!regular(fd)) {
    ::close(fd);
    return {};
  }
  std::string text;
  const bool taken = lock_now(fd, LOCK_SH) == 0;
  const int err = errno;
  if (!taken && (err == EWOULDBLOCK || no_locks_here(err))) {
    text = read_text(fd);
    if (err != EWOULDBLOCK && !holder_runs(fd, text)) text.clear();  // held by a run that ended
    else if (line_of(text, 0).empty()) text = "?";  // a holder that names no command file
    else text = line_of(text, 0);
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
  if (slot_ >= 0) held_slots[static_cast<std::size_t>(slot_)].used.store(false);
  ::close(fd_);
}

namespace {

// The lock file's name as its folder lists it, when a file stands there: a
// folder that ignores case opens "LSAT7.LCK" as the file it lists as
// "lsat7.LCK", and, numbering the file apart under each spelling, would let
// a lock taken under one spelling not hold off one taken under the other.
// A name with no file keeps its spelling (on a folder that tells case, a
// name of another case is another job's lock).
std::string lock_spelling(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? listed_spelling(path) : path;
}

}  // namespace

LockFile::Got LockFile::take(const std::string& given, const char* fd_variable, bool inheritable,
                             std::string_view holder) {
  std::string path = lock_spelling(given);
  if (const int fd = inherited_lock(path, fd_variable);
      fd >= 0 && (lock_now(fd, LOCK_EX) == 0 || no_locks_here(errno)))
    return Got::Inherited;  // the runner's lock, which it keeps
  const int cloexec = inheritable ? 0 : O_CLOEXEC;
  auto hold = [&](int fd) {
    fd_ = fd;
    path_ = path;
    slot_ = note_held(path);
    return Got::Held;
  };
  for (int tries = 0; tries < 100; ++tries) {
    if (tries > 0) path = lock_spelling(given);
    bool created = false;  // made here at its name
    // Without waiting: a pipe at the name would hold the open.
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | cloexec);
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
      // A lock file this user may not write (another user's, made under a
      // umask that lets others read it alone), or on a disk mounted read
      // only, is locked all the same, through a descriptor open for reading.
      const int err = errno;
      fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | cloexec);
      if (fd < 0 && errno == EACCES) {
        // Not even read: whether a run holds it cannot be told.
        found_.clear();
        return Got::Unreadable;
      }
      if (fd < 0 && errno != ENOENT) errno = err;
    }
    if (fd < 0 && errno == ENOENT) {
      // No lock file: a new one, holding its holder, takes the name unless
      // another run's took it first.
      std::string made;
      const int mine = new_locked_file(path, holder, inheritable, made);
      if (mine >= 0) {
        const bool linked = ::link(made.c_str(), path.c_str()) == 0;
        const int err = errno;
        ::unlink(made.c_str());
        if (linked) return hold(mine);
        ::close(mine);
        if (err == EEXIST) continue;
      }
      // A folder whose file system makes no second name of a file (or no
      // new file beside the lock): the lock file is made at its name, only
      // where none is, and its holder written once it is locked.
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | cloexec, 0666);
      if (fd < 0 && errno == EEXIST) continue;
      created = fd >= 0;
    }
    if (fd < 0) {
      // A folder or a link at the name would let every run through.
      struct stat ls {};
      if (errno == ELOOP || errno == EISDIR ||
          (::lstat(path.c_str(), &ls) == 0 && !S_ISREG(ls.st_mode)))
        return Got::NotAFile;
      return Got::NoFile;  // a folder that takes no lock file
    }
    if (!regular(fd)) {
      ::close(fd);
      return Got::NotAFile;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (lock_now(fd, LOCK_EX) != 0) {
      const int err = errno;
      if (no_locks_here(err)) {
        // No locks here: the name holds the run that made the file.
        if (created) {
          (void)write_all(fd, holder);
          return hold(fd);
        }
        if (const std::string text = read_text(fd); holder_runs(fd, text)) {
          found_ = line_of(text, 0);
          ::close(fd);
          return Got::Busy;
        }
        // Left by a run that ended: it goes, and the name is taken anew.
        if (descriptor_is(fd, path)) ::unlink(path.c_str());
        ::close(fd);
        continue;
      }
      // Read from the file found held: it names its run even when that run
      // ends now and removes it.
      if (err == EWOULDBLOCK) found_ = line_of(read_text(fd), 0);
      ::close(fd);
      return err == EWOULDBLOCK ? Got::Busy : Got::NoFile;
    }
    if (!descriptor_is(fd, path)) {
      ::close(fd);  // removed by the run that held it: a new one
      continue;
    }
    // A lock file that no run holds (its run ended without removing it, or
    // the folder makes no second names): a new file with the holder in it
    // takes its place while this one is locked; else it is written here.
    std::string made;
    if (const int mine = holder.empty() ? -1 : new_locked_file(path, holder, inheritable, made);
        mine >= 0) {
      if (::rename(made.c_str(), path.c_str()) == 0) {
        ::close(fd);
        return hold(mine);
      }
      ::unlink(made.c_str());
      ::close(mine);
    }
    // (One open for reading alone keeps the text of the run that left it,
    // where the folder lets no other user replace a file.)
    if (::ftruncate(fd, 0) == 0) (void)write_all(fd, holder);
    return hold(fd);
  }
  return Got::Busy;
}

void remove_held_lock_files() noexcept {
  for (HeldSlot& s : held_slots)
    if (s.used.load()) ::unlink(s.path);
}

namespace {

// The name from the root, for the programs that read the folder's lock.
std::string full_name(const std::string& name) {
  char buf[PATH_MAX];
  return ::realpath(name.c_str(), buf) != nullptr ? std::string(buf) : name;
}

}  // namespace

namespace {

// The stop signals wait while the locks are taken: a lock file made at its
// name is noted for removal before a stop can come, so no stop in between
// leaves it behind (taking never waits: every flock is LOCK_NB).
class StopSignalsWait {
 public:
  StopSignalsWait() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, sig);
    blocked_ = ::pthread_sigmask(SIG_BLOCK, &stops, &before_) == 0;
  }
  ~StopSignalsWait() {
    if (blocked_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  StopSignalsWait(const StopSignalsWait&) = delete;
  StopSignalsWait& operator=(const StopSignalsWait&) = delete;

 private:
  sigset_t before_{};
  bool blocked_ = false;
};

}  // namespace

RunLocks::Outcome RunLocks::take(const std::string& command_file, bool inheritable) {
  const StopSignalsWait stops_wait;
  const std::string holder =
      full_name(command_file) + "\n" + std::to_string(::getpid()) + "\n" + this_host() + "\n";
  const std::string paths[2] = {job_lock_name(command_file), folder_lock_name(command_file)};
  LockFile* locks[2] = {&job_, &folder_};
  const char* variables[2] = {kJobLockFdVariable, kFolderLockFdVariable};
  for (int k = 0; k < 2; ++k) {
    path_ = paths[k];
    switch (locks[k]->take(paths[k], variables[k], inheritable, holder)) {
      case LockFile::Got::Held:
      case LockFile::Got::Inherited:
        if (k == 1) folder_held_ = true;
        break;
      case LockFile::Got::NoFile: break;
      case LockFile::Got::NotAFile: return Outcome::NotAFile;
      case LockFile::Got::Unreadable: return Outcome::Unreadable;
      case LockFile::Got::Busy:
        if (k == 0) return Outcome::JobBusy;
        other_ = locks[k]->holder_found();
        if (other_.empty()) other_ = "?";
        return Outcome::FolderBusy;
    }
  }
  path_ = paths[0];
  return Outcome::Held;
}

}  // namespace kvq::common
