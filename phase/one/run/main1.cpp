// KVQ1: the phase-1 program.
#include <iostream>
#include <string>
#include <vector>

#include "common/kernels/chunk_pool.h"
#include "common/kernels/run_settings.h"
#include "common/kernels/stage_clock.h"
#include "main_program.h"

int main(int argc, char** argv) {
  kvq::common::keep_freed_memory();
  // The program name is left out, as read_command_line expects.
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& line : kvq::common::settings_not_taken(
           {"KVQ_THREADS"}, kvq::common::thread_count({"KVQ_THREADS"}, 8)))
    std::cout << line << '\n';
  const int status = kvq::p1::run_kvq1(args, std::cout);
  // Reached after a stopped run (status 1) as well as a normal one (0), since run_kvq1 returns a
  // stop as a status.
  kvq::common::stage_mark("kvq1");
  return status;
}
