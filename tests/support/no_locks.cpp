// Loaded before the C library into a program under test (LD_PRELOAD): the
// file system of every file then keeps no locks, as a network share whose
// lock service is not there answers: flock fails with ENOLCK.
#include <cerrno>

extern "C" {
int flock(int, int) {
  errno = ENOLCK;
  return -1;
}
}
