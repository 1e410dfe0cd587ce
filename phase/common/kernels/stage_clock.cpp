#include "common/kernels/stage_clock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kvq::common {

namespace {

double seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct StageClock {
  const char* path = std::getenv("KVQ_STAGES");
  double wall = seconds(CLOCK_MONOTONIC);  // as the process begins (static initialisation)
  double cpu = 0.0;

  void put(const std::string& line) const {
    // Without waiting, and only into a file kept on the disk.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const ssize_t put = ::write(fd, line.data(), line.size());
      (void)put;
    }
    ::close(fd);
  }
};

StageClock& stage_clock() {
  static StageClock clock;
  return clock;
}
// Taken while the program starts, so that the first stage counts from there.
const StageClock& started = stage_clock();

}  // namespace

void stage_mark(std::string_view name) {
  StageClock& c = stage_clock();
  if (c.path == nullptr || *c.path == '\0') return;
  const double wall = seconds(CLOCK_MONOTONIC), cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
  char times[64];
  std::snprintf(times, sizeof times, " %.4f %.4f\n", wall - c.wall, cpu - c.cpu);
  c.put(std::string(name) + times);
  c.wall = wall;
  c.cpu = cpu;
}

void stage_count(std::string_view name, std::int64_t n) {
  const StageClock& c = stage_clock();
  if (c.path == nullptr || *c.path == '\0') return;
  c.put(std::string(name) + " " + std::to_string(n) + "\n");
}

}  // namespace kvq::common
