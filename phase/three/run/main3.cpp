// KVQ3: the phase-3 program.
#include <iostream>
#include <string>
#include <vector>

#include "common/kernels/chunk_pool.h"
#include "common/kernels/run_settings.h"
#include "driver.h"

int main(int argc, char** argv) {
  kvq::common::keep_freed_memory();
  std::vector<std::string> args(argv + 1, argv + argc);
  kvq::p3::LaterSteps later;
  // The threads of the scoring pass: KVQ_SCORE_THREADS (else KVQ_THREADS,
  // which phase 2 reads too), else as many as the machine has.  The figures
  // are the same whatever the count.
  const int threads = kvq::common::thread_count({"KVQ_SCORE_THREADS", "KVQ_THREADS"}, 64);
  later.threads = static_cast<unsigned>(threads);
  for (const std::string& line : kvq::common::settings_not_taken({"KVQ_SCORE_THREADS", "KVQ_THREADS"}, threads))
    std::cout << line << '\n';
  return kvq::p3::run_kvq3(args, std::cout, later);
}
