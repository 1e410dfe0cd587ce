#include "common/files/staged_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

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

extern "C" void on_stop_signal(int sig) {
  const int saved = errno;
  for (Slot& s : slots()) {
    const int st = s.state.load();
    if (st == 0 || st == 3) continue;
    // A temporary that is gone was renamed over the name as the signal came
    // (its state not yet told): the file is whole, and not named.
    if (st == 2 && ::unlink(s.part) != 0 && errno == ENOENT) continue;
    if (st == 4) ::unlink(s.part);
    ssize_t ignored = s.earlier.load() ? ::write(STDOUT_FILENO, s.handed, s.handed_len)
                                       : ::write(STDOUT_FILENO, s.line, s.line_len);
    (void)ignored;
  }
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
  return false;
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
