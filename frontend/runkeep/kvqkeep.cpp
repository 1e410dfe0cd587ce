// KVQKEEP: what a run of a job keeps and puts back, for ./run:
//   KVQKEEP keep COMMANDFILE FIRST          before the run's first phase
//   KVQKEEP back COMMANDFILE PHASE [signal] the run stopped in PHASE
//   KVQKEEP drop COMMANDFILE                the run completed
// "keep" copies (or sets aside) each file of the job that the phases from
// FIRST on replace or remove, and lists them beside the command file; it
// ends with status 1, keeping nothing, when a copy cannot be made (a full
// disk), and says why.  "back" puts back every file the run changed (the
// listing of a phase that stopped by itself stays: it tells why; with
// "signal" that listing goes back too) and says what it did.  "drop" removes
// the copies.  The description is model/run_keep.h's, which KVQWin follows.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/run_keep.h"

int main(int argc, char** argv) {
  const std::string what = argc > 2 ? argv[1] : "";
  if (what.empty() || (what != "drop" && argc < 4)) {
    std::fprintf(stderr, "usage: KVQKEEP keep|back|drop COMMANDFILE [PHASE [signal]]\n");
    return 2;
  }
  const std::string command = argv[2];
  if (what == "keep") {
    std::string error;
    if (kvq::model::KeepRunFiles(command, std::atoi(argv[3]), error)) return 0;
    std::printf("%s\nThe run is not performed.\n", error.c_str());
    return 1;
  }
  if (what == "back") {
    const bool signal = argc > 4 && std::string(argv[4]) == "signal";
    const auto report = kvq::model::PutBackRunFiles(command, std::atoi(argv[3]), signal);
    std::fputs(kvq::model::DescribePutBack(report, command).c_str(), stdout);
    return report.failed.empty() ? 0 : 1;
  }
  if (what == "drop") {
    kvq::model::DropRunFiles(command);
    return 0;
  }
  std::fprintf(stderr, "usage: KVQKEEP keep|back|drop COMMANDFILE [PHASE [signal]]\n");
  return 2;
}
