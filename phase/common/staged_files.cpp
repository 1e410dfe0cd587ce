/*
 * Keeps a fixed table of open result files that a signal handler can walk without allocating.
 * register_result claims a slot, set_result_part attaches the temporary to delete, and
 * release_result frees the slot; the slot's atomic state tells the handler what to do. Temporary
 * names carry the process number, by which a later run tells abandoned files from those in use.
 */
#include "common/staged_files.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/file_names.h"

namespace kvq::common {

namespace {

// Fixed storage, so that a signal handler reads it without allocating.
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 open, 2 open with a temporary
  char line[4352] = {};       // the console line that names the file
  std::size_t line_len = 0;
  char part[4352] = {};
};

std::array<Slot, 64>& slots() {
  static std::array<Slot, 64> s;
  return s;
}

std::atomic<unsigned> part_counter{0};

extern "C" void on_stop_signal(int sig) {
  const int saved = errno;
  for (Slot& s : slots()) {
    const int st = s.state.load();
    if (st == 0) continue;
    if (st == 2) ::unlink(s.part);
    ssize_t ignored = ::write(STDOUT_FILENO, s.line, s.line_len);
    (void)ignored;
  }
  // The default action is restored before the signal is raised again, or this handler would be
  // entered once more instead of the process ending by the signal.
  errno = saved;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

}  // namespace

// In process 4711 the first name made for "a.par" is "a.par.kvq-part-4711-1".
std::string part_name(const std::string& target) {
  return target + std::string(kPartInfix) + std::to_string(::getpid()) + "-" +
         std::to_string(part_counter.fetch_add(1) + 1);
}

void remove_stale_parts(const std::string& target) {
  const std::size_t cut = last_separator(target);
  // The folder keeps its separator, so an entry name can be appended directly: "run/a.par" gives
  // "run/" and the head "a.par.kvq-part-".
  const std::string folder = cut == std::string::npos ? "." : target.substr(0, cut + 1);
  const std::string head =
      (cut == std::string::npos ? target : target.substr(cut + 1)) + std::string(kPartInfix);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view entry(e->d_name);
    if (entry.substr(0, head.size()) != head) continue;
    const long pid = std::strtol(e->d_name + head.size(), nullptr, 10);
    // Signal 0 only probes. Just ESRCH proves the process gone; a refusal for lack of permission
    // means it exists, and its file stays.
    if (pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)) {
      ::unlink((cut == std::string::npos ? std::string(entry) : folder + std::string(entry)).c_str());
    }
  }
  ::closedir(dir);
}

int register_result(std::string_view shown) {
  for (std::size_t i = 0; i < slots().size(); ++i) {
    Slot& s = slots()[i];
    int expected = 0;
    if (!s.state.compare_exchange_strong(expected, 1)) continue;
    std::string line = std::string(kUnfinishedMark) + std::string(trim_blanks(shown));
    // At most 4351 characters are kept, so the newline still fits in the 4352 bytes.
    line.resize(std::min(line.size(), sizeof s.line - 1));
    line += '\n';
    std::memcpy(s.line, line.data(), line.size());
    s.line_len = line.size();
    s.part[0] = '\0';
    return static_cast<int>(i);
  }
  return -1;
}

void set_result_part(int slot, const std::string& part) {
  if (slot < 0) return;
  Slot& s = slots()[static_cast<std::size_t>(slot)];
  // State 1 comes first so that a signal during the copy does not unlink a half-written name; an
  // empty or too long name leaves it there.
  s.state.store(1);
  if (part.empty() || part.size() >= sizeof s.part) return;
  std::memcpy(s.part, part.c_str(), part.size() + 1);
  s.state.store(2);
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
