/*
 * Builds a run's file names by adding extensions to one trimmed stem, and matches padded stored
 * names against newly formed ones.
 */
#include "common/files/run_names.h"

#include "common/files/file_names.h"

namespace kvq::common {

std::string command_stem(std::string_view argument) {
  std::string_view s = trim_blanks(argument.substr(0, 128));
  // Trimmed again because the cut at 119 can leave a blank at the end.
  return std::string(trim_blanks(s.substr(0, 119)));
}

RunFileNames form_run_names(std::string_view stem) {
  auto name = [&](std::string_view ext) {
    std::string s(stem);
    s += '.';
    s += ext;
    return s;
  };
  RunFileNames n;
  n.CMDNAME = name("KVQ");
  n.PH1NAME = name("PH1");
  n.PH2NAME = name("PH2");
  n.PH3NAME = name("PH3");
  // Order matters: T02() and T99() pick entries 0 and 10 by position.
  for (std::size_t i = 0; i < kScratchExtensions.size(); ++i) n.scratch[i] = name(kScratchExtensions[i]);
  return n;
}

std::string_view unscored_model(int model) {
  if (model == 2) return "DIF";
  if (model == 3) return "DRIFT";
  return {};
}

bool stored_name_is(std::string_view stored, std::string_view derived) {
  // The explicit length 2 keeps the NUL in the set of padding characters.
  const std::size_t end = stored.find_last_not_of(std::string_view(" \0", 2));
  return stored.substr(0, end == std::string_view::npos ? 0 : end + 1) == derived;
}

}  // namespace kvq::common
