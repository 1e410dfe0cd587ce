// One run of a job at a time, and one run in a folder at a time: the lock
// files, for the phases and the desktop alike (standard C++ and POSIX).
//
// A phase holds two locks (flock) from its start to its end, and removes
// their files then; the kernel lets a lock go when the process ends in any
// way (a killed phase leaves the file, unlocked):
// - the job's lock, "job.LCK" beside the command file "job.KVQ": a second
//   run of the job is refused;
// - the folder's lock, "kqxrun.lock" in the command file's folder: the
//   result files a run writes there (the >SAVE files, the listings and the
//   plot files "kqx..._file" that every job of a folder writes under the
//   same names) are held by that run against the runs of every other job
//   or command file of the folder, which are refused.
// A phase that finds a lock held by another run says so on the console and
// stops before it touches any file of the job.  A lock file that is not a
// file (a folder, a symbolic link) is no lock: the phase says so and stops.
//
// A lock file is made as a new file beside its name that holds the name of
// its holder and is locked before it is linked to the name (or renamed over
// a lock file left by a run that ended, once that file's lock is held): a
// run that finds the name locked always finds its holder in it.  A run
// ended by a signal removes the lock files it holds (remove_held_lock_files).
//
// A folder whose file system keeps no locks (flock fails with ENOLCK,
// EOPNOTSUPP or ENOSYS: a network share without its lock service) is held
// by the lock files' names alone: a lock file is made only where none
// stands (a new name linked, or made with O_EXCL), and one found there holds
// while the process it names runs on this machine, or names another
// machine; one whose process is gone (a run killed outright) is removed and
// the name taken anew.
//
// How another program learns what a running job holds: while "kqxrun.lock"
// is locked (a shared flock on it fails), a run is going in the folder; the
// file's first line is the command file of the run that took the lock (its
// second the process id of the runner, its third the machine's name), and
// that run holds the folder's plot files and its job's listings and result
// files.  A run's lock file is removed, while locked, at its end.
//
// A runner that starts the phases one after another (./run, the desktop)
// holds both locks over all of them, so that no other run slips in between:
// it hands its locked descriptors to the phases, whose numbers it names in
// the environment variables KVQ_JOB_LOCK_FD and KVQ_FOLDER_LOCK_FD, and a
// phase takes each lock through that descriptor (one lock, shared by the
// runner and its phase).
#pragma once

#include <string>
#include <string_view>

namespace kvq::common {

inline constexpr const char* kJobLockFdVariable = "KVQ_JOB_LOCK_FD";
inline constexpr const char* kFolderLockFdVariable = "KVQ_FOLDER_LOCK_FD";
inline constexpr const char* kFolderLockName = "kqxrun.lock";

// The lock file of the job whose command file is `command_file` (the name
// of an existing file, "job.KVQ"): "job.LCK".
std::string job_lock_name(std::string_view command_file);
// The folder's lock file beside `command_file`: "kqxrun.lock".
std::string folder_lock_name(std::string_view command_file);

// The command file named by the folder lock `path` while a run holds it;
// empty when no run holds it, "?" when it names none (or this user may not
// read it, so that a run may hold it).
std::string folder_lock_holder(const std::string& path);

// One lock file, taken without waiting.
class LockFile {
 public:
  enum class Got { Held, Inherited, Busy, NoFile, NotAFile, Unreadable };
  LockFile() = default;
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  // Takes the lock `path`, through the descriptor named by `fd_variable`
  // when that is this file.  Held: this process took it (and removes the
  // file at its end); Inherited: a runner's; Busy: another run holds it;
  // NoFile: the folder takes no lock file (read only, no locks); NotAFile:
  // a folder, a link, a pipe or the like stands at the name; Unreadable: a
  // lock file this user may not even read (another user's), so that no one
  // can tell whether a run holds it.  A lock file the user may read but not
  // write is locked through a descriptor open for reading.  An
  // `inheritable` lock stays open in the programs this process starts (a
  // runner's, handed down).  A lock taken here holds `holder` from the
  // moment its name appears (a new file, written and locked before it takes
  // the name), so that no other run ever reads it without its holder.
  Got take(const std::string& path, const char* fd_variable, bool inheritable = false,
           std::string_view holder = {});
  int fd() const { return fd_; }
  // Busy: the first line of the lock file as it was found held (the command
  // file of the run that holds it; empty when it names none).
  const std::string& holder_found() const { return found_; }

 private:
  int fd_ = -1;
  std::string found_;
  int slot_ = -1;  // in the table of lock files this process removes on a signal
  std::string path_;
};

// The two locks of a run of a job, the job's and then the folder's, as every
// runner takes them (the phases, ./run through the program KVQLOCK, KVQWin):
// the holder written into both is the command file from the root, the
// process id and the machine's name, one per line.
class RunLocks {
 public:
  enum class Outcome {
    Held,       // both held (or handed down), or the folder takes no lock file
    JobBusy,    // another run of the job holds its lock
    FolderBusy, // another job's run holds the folder's lock
    NotAFile,   // a lock file's name is a folder, a link or the like
    Unreadable, // a lock file this user may not read (path() names it)
  };
  // `command_file`: the name of an existing command file.
  Outcome take(const std::string& command_file, bool inheritable = false);
  // The lock file that refused the run (or the job's lock once held).
  const std::string& path() const { return path_; }
  // The command file of the run that holds the folder (FolderBusy): "?" when
  // its lock names none.
  const std::string& other_job() const { return other_; }
  // The folder's lock was taken or handed down: no other run writes there.
  bool folder_held() const { return folder_held_; }
  LockFile& job() { return job_; }
  LockFile& folder() { return folder_; }

 private:
  LockFile job_, folder_;
  std::string path_, other_;
  bool folder_held_ = false;
};

// Removes the lock files this process holds (not those handed down), as
// its end would: for a handler of a signal that ends the process (only
// calls that a signal handler may make).
void remove_held_lock_files() noexcept;

}  // namespace kvq::common
