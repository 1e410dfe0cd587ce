// KVQ3: the phase-3 program.
#include <iostream>
#include <string>
#include <vector>

#include "driver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  kvq::p3::LaterSteps later;
  return kvq::p3::run_kvq3(args, std::cout, later);
}
