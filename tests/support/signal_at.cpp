// Loaded before the C library into a program under test (LD_PRELOAD): the
// program sends itself a signal at a chosen point of its work on the files,
// the same point on every run, as a user's Ctrl-C or a kill would come
// there.  KVQ_SIGNAL_AT = "EVENT:NAME" or "EVENT:NAME:N" names the point,
// the N-th time (1 when not given) that
//   open    NAME is opened to be written (or made),
//   write   a write reaches a file opened under NAME (or its new file,
//           NAME.kvq-part-...),
//   rename  a file is renamed onto NAME,
//   unlink  NAME is removed,
// by its last part (the folder does not count); the signal is KVQ_SIGNAL
// (a number, SIGTERM when not given), sent once the call has done its work.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

struct Point {
  bool read = false;
  char event[16] = {};
  char name[512] = {};
  long count = 1;
  int sig = SIGTERM;
};

Point& point() {
  static Point p;
  if (!p.read) {
    p.read = true;
    const char* at = std::getenv("KVQ_SIGNAL_AT");
    if (at != nullptr) {
      const char* colon = std::strchr(at, ':');
      if (colon != nullptr && static_cast<std::size_t>(colon - at) < sizeof p.event) {
        std::memcpy(p.event, at, static_cast<std::size_t>(colon - at));
        const char* name = colon + 1;
        const char* second = std::strchr(name, ':');
        const std::size_t len = second ? static_cast<std::size_t>(second - name) : std::strlen(name);
        if (len < sizeof p.name) std::memcpy(p.name, name, len);
        if (second != nullptr) p.count = std::atol(second + 1);
      }
    }
    if (const char* s = std::getenv("KVQ_SIGNAL")) p.sig = std::atoi(s);
  }
  return p;
}

std::atomic<long> seen{0};
std::atomic<bool> sent{false};
// The descriptors opened under the name, for "write".
std::atomic<bool> watched[4096];

const char* leaf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool named(const char* path, bool or_part) {
  if (path == nullptr || point().name[0] == '\0') return false;
  const char* l = leaf(path);
  const std::size_t n = std::strlen(point().name);
  if (std::strncmp(l, point().name, n) != 0) return false;
  return l[n] == '\0' || (or_part && std::strncmp(l + n, ".kvq-part-", 10) == 0);
}

void reached(const char* event) {
  if (std::strcmp(point().event, event) != 0 || sent.load()) return;
  if (seen.fetch_add(1) + 1 == point().count) {
    sent.store(true);
    ::kill(::getpid(), point().sig);
  }
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void opened(const char* path, int flags, int fd) {
  if (fd < 0) return;
  if (fd < 4096) watched[fd].store(named(path, true));
  if ((flags & (O_WRONLY | O_RDWR | O_CREAT)) != 0 && named(path, false)) reached("open");
}

void wrote(int fd, long n) {
  if (n > 0 && fd >= 0 && fd < 4096 && watched[fd].load()) reached("write");
}

}  // namespace

extern "C" {

// The mode of an open that makes the file: the argument after the flags.
#define KVQ_OPEN_MODE(flags)             \
  mode_t mode = 0;                       \
  if (((flags) & O_CREAT) != 0) {        \
    va_list ap;                          \
    va_start(ap, flags);                 \
    mode = static_cast<mode_t>(va_arg(ap, int)); \
    va_end(ap);                          \
  }

int open(const char* path, int flags, ...) {
  KVQ_OPEN_MODE(flags)
  const int fd = real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
  opened(path, flags, fd);
  return fd;
}

int open64(const char* path, int flags, ...) {
  KVQ_OPEN_MODE(flags)
  const int fd = real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
  opened(path, flags, fd);
  return fd;
}

int openat(int dir, const char* path, int flags, ...) {
  KVQ_OPEN_MODE(flags)
  const int fd = real<int (*)(int, const char*, int, ...)>("openat")(dir, path, flags, mode);
  opened(path, flags, fd);
  return fd;
}

int close(int fd) {
  if (fd >= 0 && fd < 4096) watched[fd].store(false);
  return real<int (*)(int)>("close")(fd);
}

ssize_t write(int fd, const void* buf, size_t n) {
  const ssize_t r = real<ssize_t (*)(int, const void*, size_t)>("write")(fd, buf, n);
  wrote(fd, r);
  return r;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  const ssize_t r = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, buf, n, at);
  wrote(fd, r);
  return r;
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
  const ssize_t r = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, buf, n, at);
  wrote(fd, r);
  return r;
}

int rename(const char* from, const char* to) {
  const int r = real<int (*)(const char*, const char*)>("rename")(from, to);
  if (r == 0 && named(to, false)) reached("rename");
  return r;
}

int unlink(const char* path) {
  const int r = real<int (*)(const char*)>("unlink")(path);
  if (r == 0 && named(path, false)) reached("unlink");
  return r;
}

int remove(const char* path) {
  const int r = real<int (*)(const char*)>("remove")(path);
  if (r == 0 && named(path, false)) reached("unlink");
  return r;
}

}  // extern "C"
