#include "common/files/staged_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/files/file_names.h"
#include "common/files/lock_file.h"

namespace kvq::common {

namespace {

// Fixed storage, so that a signal handler reads it without allocating.
struct Slot {
  // 0 free, 1 open, 2 open with a temporary, 3 put in place (handed over)
  // and not written since, 4 open with a temporary being made.
  std::atomic<int> state{0};
  std::atomic<bool> earlier{false};  // put in place before by this process
  char line[4352] = {};       // the console line that names the file
  std::size_t line_len = 0;
  char handed[4352] = {};     // the line once it was handed over
  std::size_t handed_len = 0;
  char part[4352] = {};
};

char held_folder[4352] = {};

std::array<Slot, 64>& slots() {
  static std::array<Slot, 64> s;
  return s;
}

std::atomic<unsigned> part_counter{0};

// The phase's changes (begin_phase_changes): a fixed table, read by the
// signal handler without allocating.
struct Change {
  // 0 free; 1 made by the phase (not there before it); 2 being kept (the
  // kept file being made); 3 kept; 4 not kept (the keeping failed: the file
  // stays as the phase leaves it).
  std::atomic<int> state{0};
  KeepBy how = KeepBy::Link;
  char path[4352] = {};
  char keep[4352] = {};
};

std::array<Change, 256>& changes() {
  static std::array<Change, 256> c;
  return c;
}

std::atomic<bool> changes_noted{false};
std::atomic<bool> changes_lost{false};  // a change the full table could not note
std::mutex changes_mutex;
char listing_path[4352] = {};
std::atomic<bool> listing_set{false};

// Puts back what the phase changed: true when every changed file is as the
// phase found it.
bool undo_changes() {
  if (!changes_noted.load()) return true;
  bool whole = !changes_lost.load();
  for (Change& c : changes()) {
    switch (c.state.load()) {
      case 1: ::unlink(c.path); break;
      case 2:
        // A copy being made is not whole; a link or a move is, when made.
        if (c.how != KeepBy::Copy) (void)::rename(c.keep, c.path);
        ::unlink(c.keep);
        break;
      case 3:
        // A rename onto a second link of the same file does nothing: the
        // kept name then goes by the unlink.
        if (::rename(c.keep, c.path) != 0) whole = false;
        ::unlink(c.keep);
        break;
      case 4: whole = false; break;
      default: break;
    }
  }
  return whole;
}

std::size_t text_length(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

void write_all_in_handler(int fd, const char* text, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, text, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text += put;
    n -= static_cast<std::size_t>(put);
  }
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    default: return "A SIGNAL";
  }
}

// The listing ends where the phase stopped, with a line that says so.
void end_listing(int sig, bool whole) {
  if (!listing_set.load()) return;
  const int fd = ::open(listing_path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  char last = '\n';
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    const int rd = ::open(listing_path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (rd >= 0) {
      if (::pread(rd, &last, 1, st.st_size - 1) != 1) last = '\n';
      ::close(rd);
    }
  }
  if (last != '\n') write_all_in_handler(fd, "\n", 1);
  const char* head = "\n ***** THIS PHASE WAS STOPPED HERE BY ";
  write_all_in_handler(fd, head, text_length(head));
  const char* name = signal_name(sig);
  write_all_in_handler(fd, name, text_length(name));
  const char* tail = whole ? ": EVERY OTHER FILE IT CHANGED IS LEFT AS IT WAS BEFORE THE PHASE *****\n"
                           : ": SOME FILES IT CHANGED COULD NOT BE KEPT AND ARE LEFT AS IT LAST WROTE THEM *****\n";
  write_all_in_handler(fd, tail, text_length(tail));
  ::close(fd);
}

extern "C" void on_stop_signal(int sig) {
  const int saved = errno;
  const bool whole = undo_changes();
  for (Slot& s : slots()) {
    const int st = s.state.load();
    if (st == 0) continue;
    // A file handed over and not written since was put back too.
    if (st == 3 && !(whole && changes_noted.load())) continue;
    // A temporary that is gone was renamed over the name as the signal came
    // (its state not yet told): the file is whole, and not named.
    if (st == 2 && ::unlink(s.part) != 0 && errno == ENOENT && !changes_noted.load()) continue;
    if (st == 4) ::unlink(s.part);
    const bool put_back = whole && changes_noted.load();
    ssize_t ignored = s.earlier.load() && !put_back ? ::write(STDOUT_FILENO, s.handed, s.handed_len)
                                                    : ::write(STDOUT_FILENO, s.line, s.line_len);
    (void)ignored;
  }
  end_listing(sig, whole);
  // The locks go with the run (a runner's, handed down, stay its own).
  remove_held_lock_files();
  errno = saved;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

std::string part_name(const std::string& target) {
  return target + std::string(kPartInfix) + std::to_string(::getpid()) + "-" +
         std::to_string(part_counter.fetch_add(1) + 1);
}

namespace {

std::string real_folder(const std::string& folder) {
  char buf[PATH_MAX];
  return ::realpath(folder.c_str(), buf) != nullptr ? std::string(buf) : std::string();
}

bool ours(const std::string& part) {
  for (const Slot& s : slots()) {
    const int st = s.state.load();
    if ((st == 2 || st == 4) && part == s.part) return true;
  }
  for (const Change& c : changes()) {
    const int st = c.state.load();
    if ((st == 2 || st == 3) && part == c.keep) return true;
  }
  return false;
}

// The bytes of `from` into the new file `to`, with its mode: 0, else the
// error number of a failure.
int copy_file_bytes(const char* from, const char* to) {
  const int in = ::open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno;
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(in);
    return err;
  }
  const int out = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return err;
  }
  int err = 0;
  std::vector<char> buf;
  for (off_t at = 0; err == 0 && at < st.st_size;) {
    ssize_t got = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(st.st_size - at), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // A file system that copies no range: by reads and writes.
      if (buf.empty()) buf.resize(std::size_t{1} << 16);
      got = ::pread(in, buf.data(), buf.size(), at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        err = got < 0 ? errno : EIO;
        break;
      }
      for (ssize_t done = 0; done < got && err == 0;) {
        const ssize_t put = ::pwrite(out, buf.data() + done, static_cast<std::size_t>(got - done), at + done);
        if (put < 0 && errno != EINTR) err = errno;
        if (put > 0) done += put;
      }
    }
    if (got == 0) break;  // the file got shorter meanwhile
    at += got;
  }
  ::close(in);
  if (::close(out) != 0 && err == 0) err = errno;
  return err;
}

std::set<std::string>& put_in_place_here() {
  static std::set<std::string> names;
  return names;
}

}  // namespace

void hold_folder(const std::string& folder) {
  const std::string real = real_folder(folder.empty() ? "." : folder);
  if (real.size() < sizeof held_folder) std::memcpy(held_folder, real.c_str(), real.size() + 1);
}

void sync_folder_of(const std::string& path) {
  const std::size_t cut = last_separator(path);
  const std::string folder = cut == std::string::npos ? "." : path.substr(0, cut + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void remove_stale_parts(const std::string& target) {
  const std::size_t cut = last_separator(target);
  const std::string folder = cut == std::string::npos ? "." : target.substr(0, cut + 1);
  const std::string head =
      (cut == std::string::npos ? target : target.substr(cut + 1)) + std::string(kPartInfix);
  const bool held = held_folder[0] != '\0' && real_folder(folder) == held_folder;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view entry(e->d_name);
    if (entry.substr(0, head.size()) != head) continue;
    const std::string path = cut == std::string::npos ? std::string(entry) : folder + std::string(entry);
    if (ours(path)) continue;
    const long pid = std::strtol(e->d_name + head.size(), nullptr, 10);
    if (held || pid <= 0 || pid == ::getpid() ||
        (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}

int register_result(std::string_view shown) {
  for (std::size_t i = 0; i < slots().size(); ++i) {
    Slot& s = slots()[i];
    int expected = 0;
    if (!s.state.compare_exchange_strong(expected, 1)) continue;
    const auto put = [&](std::string_view mark, char* to, std::size_t room, std::size_t& len) {
      std::string line = std::string(mark) + std::string(trim_blanks(shown));
      line.resize(std::min(line.size(), room - 1));
      line += '\n';
      std::memcpy(to, line.data(), line.size());
      len = line.size();
    };
    put(kUnfinishedMark, s.line, sizeof s.line, s.line_len);
    put(kHandedOverMark, s.handed, sizeof s.handed, s.handed_len);
    s.part[0] = '\0';
    s.earlier.store(put_in_place_here().count(std::string(shown)) > 0);
    return static_cast<int>(i);
  }
  return -1;
}

void set_result_part(int slot, const std::string& part, bool made) {
  if (slot < 0) return;
  Slot& s = slots()[static_cast<std::size_t>(slot)];
  if (made && s.state.load() == 4 && part == s.part) {
    s.state.store(2);
    return;
  }
  s.state.store(1);
  if (part.empty() || part.size() >= sizeof s.part) return;
  std::memcpy(s.part, part.c_str(), part.size() + 1);
  s.state.store(made ? 2 : 4);
}

void set_result_handed_over(int slot) {
  if (slot < 0) return;
  Slot& s = slots()[static_cast<std::size_t>(slot)];
  s.earlier.store(true);
  s.state.store(3);
}

void note_put_in_place(const std::string& path) { put_in_place_here().insert(path); }

void forget_put_in_place() { put_in_place_here().clear(); }

std::string result_line(int slot) {
  if (slot < 0) return {};
  const Slot& s = slots()[static_cast<std::size_t>(slot)];
  const int st = s.state.load();
  // Nothing written to it yet: it is untouched, and needs no word.
  if (st == 0 || st == 3 || (st == 1 && !s.earlier.load())) return {};
  const std::string line = s.earlier.load() ? std::string(s.handed, s.handed_len)
                                            : std::string(s.line, s.line_len);
  return line.substr(0, line.size() - 1);  // without its line end
}

void release_result(int slot) {
  if (slot >= 0) slots()[static_cast<std::size_t>(slot)].state.store(0);
}

void begin_phase_changes() {
  (void)changes();  // made now, never first in a handler
  changes_noted.store(true);
}

void note_change(const std::string& path, KeepBy how) {
  if (!changes_noted.load() || path.empty() || path.size() >= sizeof Change::path) return;
  const std::lock_guard<std::mutex> hold(changes_mutex);
  if (listing_set.load() && path == listing_path) return;
  Change* free = nullptr;
  for (Change& c : changes()) {
    const int st = c.state.load();
    if (st != 0 && path == c.path) return;
    if (st == 0 && free == nullptr) free = &c;
  }
  if (free == nullptr) {
    changes_lost.store(true);  // the file stays as the phase leaves it
    return;
  }
  Change& c = *free;
  std::memcpy(c.path, path.c_str(), path.size() + 1);
  c.how = how;
  struct stat ls {};
  if (::lstat(path.c_str(), &ls) != 0) {
    c.state.store(1);  // made by the phase
    return;
  }
  // A part file of a run killed outright may have this name.
  try {
    remove_stale_parts(path);
  } catch (...) {
    // Then a name further on is taken.
  }
  std::string keep;
  try {
    keep = part_name(path);
  } catch (...) {
  }
  if (keep.empty() || keep.size() >= sizeof c.keep) {
    c.state.store(4);
    return;
  }
  std::memcpy(c.keep, keep.c_str(), keep.size() + 1);
  // A link to a symbolic link keeps the link itself; a copy needs a file.
  if (how == KeepBy::Copy && !S_ISREG(ls.st_mode)) c.how = how = KeepBy::Link;
  c.state.store(2);
  int err = 0;
  switch (how) {
    case KeepBy::Link:
      if (::linkat(AT_FDCWD, c.path, AT_FDCWD, c.keep, 0) != 0) {
        err = errno;
        // A file system without second links (a FAT disk): a copy.
        if (S_ISREG(ls.st_mode)) {
          c.how = KeepBy::Copy;
          err = copy_file_bytes(c.path, c.keep);
        }
      }
      break;
    case KeepBy::Move:
      if (::rename(c.path, c.keep) != 0) err = errno;
      break;
    case KeepBy::Copy: err = copy_file_bytes(c.path, c.keep); break;
  }
  if (err != 0) {
    if (c.how == KeepBy::Copy) ::unlink(c.keep);
    c.state.store(4);
    return;
  }
  c.state.store(3);
}

void own_listing(const std::string& path) {
  if (!changes_noted.load() || path.size() >= sizeof listing_path) return;
  const std::lock_guard<std::mutex> hold(changes_mutex);
  listing_set.store(false);
  std::memcpy(listing_path, path.c_str(), path.size() + 1);
  listing_set.store(true);
  // Kept when the phase opened it: it stays as the phase writes it.
  for (Change& c : changes()) {
    const int st = c.state.load();
    if (st == 0 || path != c.path) continue;
    c.state.store(0);
    if (st == 3 || (st == 2 && c.how == KeepBy::Copy)) ::unlink(c.keep);
  }
}

void end_phase_changes() {
  const std::lock_guard<std::mutex> hold(changes_mutex);
  // A signal from here on leaves the phase's files as they are.
  changes_noted.store(false);
  changes_lost.store(false);
  listing_set.store(false);
  for (Change& c : changes()) {
    const int st = c.state.exchange(0);
    if (st == 2 || st == 3) ::unlink(c.keep);
  }
}

void remove_parts_on_signals() {
  (void)slots();  // made now, never first in a handler
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    // A signal the caller ignores stays ignored.
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace kvq::common
