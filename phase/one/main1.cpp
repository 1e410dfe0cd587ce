// KVQ1: the phase-1 program.
#include <cstdio>

int main() {
  std::puts(" RUNNING PHASE 1: PLEASE WAIT... ");
  return 0;
}
