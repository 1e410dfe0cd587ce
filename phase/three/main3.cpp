// KVQ3: the phase-3 program.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  kvq::p3::LaterSteps later;
  // The threads of the scoring pass: KVQ_SCORE_THREADS (else KVQ_THREADS,
  // which phase 2 reads too) when it is a positive number, else as many as
  // the machine has.  The figures are the same whatever the count.
  const char* t = std::getenv("KVQ_SCORE_THREADS");
  if (t == nullptr) t = std::getenv("KVQ_THREADS");
  if (t != nullptr) {
    const long n = std::strtol(t, nullptr, 10);
    if (n > 0 && n <= 1024) later.threads = static_cast<unsigned>(n);
  }
  return kvq::p3::run_kvq3(args, std::cout, later);
}
