#include "common/files/job_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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

}  // namespace

void JobLock::take(std::string_view argument, ConsoleOut& console) {
  const std::string stem = command_stem(argument);
  if (stem.empty() || held_) return;
  const std::string command = resolve_existing(form_run_names(stem).CMDNAME);
  if (command.empty()) return;
  const std::string job(trim_blanks(stem));
  const std::string refused = " ***** THIS RUN IS REFUSED AND LEAVES THE JOB'S FILES AS THEY ARE *****";
  const std::string& path = locks_.path();
  switch (locks_.take(command)) {
    case RunLocks::Outcome::Held: break;
    case RunLocks::Outcome::NotAFile:
      refuse(console, " ***** THE LOCK FILE " + path + " IS NOT A FILE (A FOLDER OR A LINK):",
             "       NO RUN COULD HOLD THE JOB'S FILES; REMOVE IT. THIS RUN IS REFUSED *****");
      break;
    case RunLocks::Outcome::Unreadable:
      refuse(console, " ***** THE LOCK FILE " + path + " MAY NOT BE READ BY THIS USER:",
             "       WHETHER ANOTHER RUN HOLDS IT CANNOT BE TOLD. THIS RUN IS REFUSED *****");
      break;
    case RunLocks::Outcome::JobBusy:
      refuse(console, " ***** THE JOB " + job + " IS RUNNING ALREADY: ANOTHER RUN HOLDS " + path,
             refused);
      break;
    case RunLocks::Outcome::FolderBusy:
      refuse(console,
             " ***** ANOTHER JOB RUNS IN THIS FOLDER (" + locks_.other_job() + "): IT HOLDS " +
                 path + ", THE FOLDER'S PLOT FILES AND ITS RESULT FILES",
             refused);
  }
  const std::string lock = folder_lock_name(command);
  const std::string folder = lock.substr(0, lock.size() - std::string_view(kFolderLockName).size());
  // Every phase writes its listing and its files beside the command file: a
  // folder that cannot be written (a disk mounted read-only, a folder of
  // another user) is told as such before any file of the job is touched.
  if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK, AT_EACCESS) != 0 &&
      (errno == EROFS || errno == EACCES)) {
    const int err = errno;
    char buf[PATH_MAX];
    const char* shown = ::realpath(folder.empty() ? "." : folder.c_str(), buf);
    refuse(console,
           " ***** THE FOLDER " + std::string(shown != nullptr ? shown : folder.c_str()) +
               " OF THE COMMAND FILE CANNOT BE WRITTEN: " + std::strerror(err),
           "       THE PHASE WRITES ITS LISTING AND FILES THERE: THIS RUN IS REFUSED *****");
  }
  // No other run writes in the folder now.
  if (locks_.folder_held()) hold_folder(folder);
  held_ = true;
}

JobLock::~JobLock() { end_phase_changes(); }

}  // namespace kvq::common
