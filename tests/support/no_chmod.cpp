// Loaded before the C library into a program under test (LD_PRELOAD): the
// file system of every file then sets no mode, as a FAT disk through FUSE
// answers: chmod, fchmod and fchmodat fail with ENOSYS.
#include <cerrno>
#include <sys/types.h>

extern "C" {
int chmod(const char*, mode_t) {
  errno = ENOSYS;
  return -1;
}
int fchmod(int, mode_t) {
  errno = ENOSYS;
  return -1;
}
int fchmodat(int, const char*, mode_t, int) {
  errno = ENOSYS;
  return -1;
}
}
