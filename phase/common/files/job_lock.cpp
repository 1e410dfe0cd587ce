#include "common/files/job_lock.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "common/files/file_names.h"
#include "common/files/run_names.h"
#include "common/files/staged_files.h"
#include "common/text/stop.h"
#include "common/files/units.h"

namespace kvq::common {

namespace {

void refuse(ConsoleOut& console, const std::string& first, const std::string& second) {
  console.put_line("");
  console.put_line(first);
  console.put_line(second);
  console.put_line("");
  stop_phase(" RUN REFUSED");
}

// The name from the root, for the programs that read the folder's lock.
std::string full_name(const std::string& name) {
  char buf[PATH_MAX];
  return ::realpath(name.c_str(), buf) != nullptr ? std::string(buf) : name;
}

}  // namespace

void JobLock::take(std::string_view argument, ConsoleOut& console) {
  const std::string stem = command_stem(argument);
  if (stem.empty() || held_) return;
  const std::string command = resolve_existing(form_run_names(stem).CMDNAME);
  if (command.empty()) return;
  const std::string job(trim_blanks(stem));
  const std::string refused = " ***** THIS RUN IS REFUSED AND LEAVES THE JOB'S FILES AS THEY ARE *****";
  const std::string paths[2] = {job_lock_name(command), folder_lock_name(command)};
  LockFile* locks[2] = {&job_, &folder_};
  const char* variables[2] = {kJobLockFdVariable, kFolderLockFdVariable};
  for (int k = 0; k < 2; ++k) {
    const std::string& path = paths[k];
    switch (locks[k]->take(path, variables[k])) {
      case LockFile::Got::Held:
        if (k == 1) locks[k]->describe(full_name(command) + "\n" + std::to_string(::getpid()) + "\n");
        [[fallthrough]];
      case LockFile::Got::Inherited:
        // No other run writes in the folder now.
        if (k == 1) hold_folder(path.substr(0, path.size() - std::string_view(kFolderLockName).size()));
        break;
      case LockFile::Got::NoFile: break;
      case LockFile::Got::NotAFile:
        refuse(console, " ***** THE LOCK FILE " + path + " IS NOT A FILE (A FOLDER OR A LINK):",
               "       NO RUN COULD HOLD THE JOB'S FILES; REMOVE IT. THIS RUN IS REFUSED *****");
        break;
      case LockFile::Got::Busy:
        if (k == 0) {
          refuse(console, " ***** THE JOB " + job + " IS RUNNING ALREADY: ANOTHER RUN HOLDS " + path,
                 refused);
        }
        refuse(console,
               " ***** ANOTHER JOB RUNS IN THIS FOLDER (" + folder_lock_holder(path) +
                   "): IT HOLDS " + path + ", THE FOLDER'S PLOT FILES AND ITS RESULT FILES",
               refused);
    }
  }
  held_ = true;
}

}  // namespace kvq::common
