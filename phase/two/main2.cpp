// KVQ2: the phase-2 program.
#include <iostream>
#include <string>
#include <vector>

#include "two/main_program2.h"

// Hands the arguments after argv[0] to run_kvq2, whose result becomes the exit status.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return kvq::p2::run_kvq2(args, std::cout);
}
