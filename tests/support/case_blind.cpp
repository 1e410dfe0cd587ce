// Loaded before the C library into a program under test (LD_PRELOAD): the
// folder named by KVQ_CASE_BLIND_FOLDER then answers as a folder that
// ignores case does through FUSE (a FAT disk, a folder shared from one): a
// name that the folder does not list as written, but lists once in another
// case, opens and stats as that entry, and under a number (st_ino) of its
// own, as such a folder numbers each name it is asked for.  The listing
// itself is the folder's as it stands.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool same_ignoring_case(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a + 32) : *a;
    const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b + 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// The listed entry that `path` names in another case (empty: none, or the
// name is listed as written, or it lies outside the folder).
std::string listed_entry(const char* path) {
  const char* folder = std::getenv("KVQ_CASE_BLIND_FOLDER");
  if (path == nullptr || folder == nullptr || *folder == '\0') return {};
  std::string full = path;
  if (full.empty()) return {};
  if (full[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return {};
    full = std::string(cwd) + "/" + full;
  }
  const std::size_t cut = full.rfind('/');
  const std::string dir = full.substr(0, cut);
  const std::string leaf = full.substr(cut + 1);
  if (dir != folder || leaf.empty() || leaf == "." || leaf == "..") return {};
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return {};
  std::string found;
  int matches = 0;
  while (const dirent* e = ::readdir(d)) {
    if (leaf == e->d_name) {
      ::closedir(d);
      return {};
    }
    if (same_ignoring_case(leaf.c_str(), e->d_name)) {
      ++matches;
      found = dir + "/" + e->d_name;
    }
  }
  ::closedir(d);
  return matches == 1 ? found : std::string();
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// A stat of `path` through the C library's `symbol`, at the listed entry
// and under a number of its own when the name is such another spelling.
template <typename St>
int stat_as_listed(const char* symbol, const char* path, St* st) {
  const auto next = real<int (*)(const char*, St*)>(symbol);
  const std::string other = listed_entry(path);
  if (other.empty()) return next(path, st);
  const int got = next(other.c_str(), st);
  if (got == 0) st->st_ino ^= 0x5a5a5a5aul;
  return got;
}

// An open of `path` through `symbol`, at the listed entry when the name is
// such another spelling (a new file of that name is that entry, as well).
int open_as_listed(const char* symbol, const char* path, int flags, mode_t mode) {
  const auto next = real<int (*)(const char*, int, ...)>(symbol);
  const std::string other = listed_entry(path);
  return next(other.empty() ? path : other.c_str(), flags, mode);
}

mode_t mode_of(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" {

int stat(const char* path, struct stat* st) { return stat_as_listed("stat", path, st); }
int lstat(const char* path, struct stat* st) { return stat_as_listed("lstat", path, st); }
int stat64(const char* path, struct stat64* st) { return stat_as_listed("stat64", path, st); }
int lstat64(const char* path, struct stat64* st) { return stat_as_listed("lstat64", path, st); }

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  static auto next = real<int (*)(int, const char*, struct stat*, int)>("fstatat");
  const std::string other = path[0] == '/' ? listed_entry(path) : std::string();
  if (other.empty()) return next(dirfd, path, st, flags);
  const int got = next(dirfd, other.c_str(), st, flags);
  if (got == 0) st->st_ino ^= 0x5a5a5a5aul;
  return got;
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  return open_as_listed("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  return open_as_listed("open64", path, flags, mode);
}

int access(const char* path, int how) {
  static auto next = real<int (*)(const char*, int)>("access");
  const std::string other = listed_entry(path);
  return next(other.empty() ? path : other.c_str(), how);
}

int faccessat(int dirfd, const char* path, int how, int flags) {
  static auto next = real<int (*)(int, const char*, int, int)>("faccessat");
  const std::string other = path[0] == '/' ? listed_entry(path) : std::string();
  return next(dirfd, other.empty() ? path : other.c_str(), how, flags);
}

}
