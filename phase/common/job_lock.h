// One run of a job at a time.  A phase holds a lock (flock) on the job's
// lock file, "job.LCK" beside the command file "job.KVQ", from its start to
// its end, and removes the file then; the kernel lets the lock go when the
// process ends in any way (a killed phase leaves the file, unlocked).  A phase
// that finds the lock held by another run says so on the console and stops
// before it touches any file of the job.
//
// A runner that starts the phases one after another (./run, the desktop)
// holds the lock over all of them, so that no other run slips in between:
// it hands its locked descriptor to the phases, whose number it names in
// the environment variable KVQ_JOB_LOCK_FD, and a phase takes the lock
// through that descriptor (one lock, shared by the runner and its phase).
#pragma once

#include <string>
#include <string_view>

namespace kvq::common {

class ConsoleOut;

inline constexpr const char* kJobLockFdVariable = "KVQ_JOB_LOCK_FD";

// The lock file of the job whose command file is `command_file` (the name
// of an existing file, "job.KVQ"): "job.LCK".
std::string job_lock_name(std::string_view command_file);

class JobLock {
 public:
  JobLock() = default;
  ~JobLock();
  JobLock(const JobLock&) = delete;
  JobLock& operator=(const JobLock&) = delete;

  // Takes the lock of the job the phase's argument names.  Held by another
  // run: the console says so and the phase stops (PhaseStop).  A job whose
  // command file is not there, or whose folder takes no lock file, goes on
  // without one (the phase then stops on its own message, or writes nothing).
  void take(std::string_view argument, ConsoleOut& console);
  bool held() const { return held_; }

 private:
  int fd_ = -1;  // the lock file, when this phase took the lock itself
  std::string path_;
  bool held_ = false;
};

}  // namespace kvq::common
