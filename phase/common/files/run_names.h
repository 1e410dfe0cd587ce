// The file names of a run, all formed from the command file argument.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/files/owned_names.h"

namespace kvq::common {

// Phase 3 scores neither the DIF model (model code 2 of the interface file)
// nor the DRIFT model (3): phase 2 ends such a job, normally, and removes
// its interface file, so that a run of the phases knows that phase 3 does
// not follow: a phase 2 that ended normally and left no interface file
// ended the job.  The model's name for those two codes, empty for a model
// that phase 3 scores: phases 2 and 3 decide by it, from the model code
// that the interface file hands on.
std::string_view unscored_model(int model);

// The last lines of phase 2's listing of such a job begin with one of these.
inline constexpr std::string_view kDifJobEnded =
    "THE DIF MODEL IS NOT SCORED: THIS JOB ENDS WITH PHASE 2";
inline constexpr std::string_view kDriftJobEnded =
    "THE DRIFT MODEL IS NOT SCORED: THIS JOB ENDS WITH PHASE 2";

// The stem of a run: the argument (at most 128 characters are taken) without
// its surrounding blanks and cut to 119 characters, so that stem.EXT fits a
// name field of 128.  Blanks inside are kept, as a folder name may hold
// them.  Empty when the argument is blank.
std::string command_stem(std::string_view argument);

struct RunFileNames {
  std::string CMDNAME;  // stem.KVQ
  std::string PH1NAME, PH2NAME, PH3NAME;
  std::array<std::string, 11> scratch;  // stem.T02 ... stem.T99
  const std::string& T02() const { return scratch[0]; }
  const std::string& T99() const { return scratch[10]; }
};

RunFileNames form_run_names(std::string_view stem);

// True when a name field read back from a file the phases wrote (blanks or
// NULs after the name) holds `derived`.  Names that a phase forms from the
// job are formed again and compared this way, never taken from the file.
bool stored_name_is(std::string_view stored, std::string_view derived);

}  // namespace kvq::common
