// The locks a phase takes before it touches a file of its job (lock_file.h).
#pragma once

#include <string_view>

#include "common/files/lock_file.h"

namespace kvq::common {

class ConsoleOut;

class JobLock {
 public:
  // Takes the locks of the job the phase's argument names.  Held by another
  // run: the console says so and the phase stops (PhaseStop).  A job whose
  // command file is not there, or whose folder takes no lock file, goes on
  // without one (the phase then stops on its own message, or writes nothing).
  void take(std::string_view argument, ConsoleOut& console);
  // The phase's files are as it leaves them: what was kept for a signal to
  // put back goes (staged_files.h), then the locks.
  ~JobLock();
  JobLock() = default;
  JobLock(const JobLock&) = delete;
  JobLock& operator=(const JobLock&) = delete;
  bool held() const { return held_; }

 private:
  RunLocks locks_;
  bool held_ = false;
};

}  // namespace kvq::common
