#include "common/files/job_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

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

// The stem of another job's command file in the folder of `stem` whose name
// differs from the job's only in case ("LSAT7.KVQ" beside "lsat7.KVQ", on a
// folder that tells them apart), or empty.  The phases find a job's files
// (listings, work files, interface file) by name in any case, so two such
// jobs would take each other's files.
std::string case_twin(const std::string& stem, const std::string& command) {
  const std::size_t cut = stem.rfind('/');
  const std::string folder = cut == std::string::npos ? std::string(".") : stem.substr(0, cut + 1);
  const std::string leaf = cut == std::string::npos ? stem : stem.substr(cut + 1);
  if (leaf.empty()) return {};
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.size() != leaf.size() + 4) continue;
    const std::string_view entry_stem = std::string_view(entry).substr(0, leaf.size());
    if (!equal_ignoring_case(std::string_view(entry).substr(leaf.size()), ".KVQ") ||
        entry_stem == leaf || !equal_ignoring_case(entry_stem, leaf)) {
      continue;
    }
    // Another name of the command file itself (a link) is no other job.
    std::error_code kind;
    if (it->is_regular_file(kind) && !std::filesystem::equivalent(it->path(), command, kind)) {
      return std::string(entry_stem);
    }
  }
  return {};
}

}  // namespace

void JobLock::take(std::string_view argument, ConsoleOut& console) {
  const std::string stem = command_stem(argument);
  if (stem.empty() || held_) return;
  const std::string command = resolve_existing(form_run_names(stem).CMDNAME);
  if (command.empty()) return;
  const std::string job(trim_blanks(stem));
  if (const std::string twin = case_twin(job, command); !twin.empty()) {
    const std::size_t cut = job.rfind('/');
    refuse(console,
           " ***** THE JOBS " + job.substr(cut == std::string::npos ? 0 : cut + 1) + " AND " + twin +
               " OF THIS FOLDER DIFFER ONLY IN CASE: THE PHASES FIND A JOB'S FILES",
           "       BY NAME IN ANY CASE, SO EACH WOULD TAKE THE OTHER'S; RENAME ONE OF THEM."
           " THIS RUN IS REFUSED *****");
  }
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
