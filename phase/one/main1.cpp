// KVQ1: the phase-1 program.
#include <iostream>
#include <string>
#include <vector>

#include "main_program.h"

int main(int argc, char** argv) {
  // Skips argv[0], so that args[0] is the command file argument.
  std::vector<std::string> args(argv + 1, argv + argc);
  return kvq::p1::run_kvq1(args, std::cout);
}
