// KVQLOCK: runs a program while holding the locks of a run of a job, for a
// runner written in shell (./run):
//   KVQLOCK COMMANDFILE PROGRAM [ARGUMENTS]
// takes the job's and the folder's locks of COMMANDFILE as the phases and
// KVQWin take them (common/lock_file.h: the holder written with the lock),
// starts PROGRAM with the locked descriptors handed down (named in
// KVQ_JOB_LOCK_FD and KVQ_FOLDER_LOCK_FD, and KVQ_RUN_LOCKED=1), waits for
// it, and removes the lock files; its exit status is the program's.  A
// SIGTERM, SIGINT or SIGHUP is passed on to the program and everything it
// started (a process group of its own), and the lock files go before this
// program ends by the same signal.  Another run holding a lock: the run is
// refused, with exit status 1, and nothing is started.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/files/lock_file.h"

namespace {

volatile sig_atomic_t g_child = 0;
volatile sig_atomic_t g_signal = 0;

extern "C" void pass_on(int sig) {
  g_signal = sig;
  if (g_child > 0) ::kill(-static_cast<pid_t>(g_child), sig);
}

std::string stem_of(const std::string& command) {
  std::string name = command.substr(command.find_last_of('/') + 1);
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

int refuse(kvq::common::RunLocks::Outcome why, const kvq::common::RunLocks& locks,
           const std::string& command) {
  using Outcome = kvq::common::RunLocks::Outcome;
  const std::string& path = locks.path();
  switch (why) {
    case Outcome::JobBusy:
      std::printf("The job %s is running already: another run holds %s.\n"
                  "This run is refused and leaves the job's files as they are.\n",
                  stem_of(command).c_str(), path.c_str());
      break;
    case Outcome::FolderBusy:
      std::printf("Another job runs in this folder (%s): it holds %s,\n"
                  "the folder's plot files and its result files. This run is refused and leaves\n"
                  "the job's files as they are.\n",
                  locks.other_job().c_str(), path.c_str());
      break;
    case Outcome::NotAFile:
      std::printf("The lock file %s is not a file (a folder or a link): no run could hold\n"
                  "the job's files with it. Remove it; this run is refused.\n",
                  path.c_str());
      break;
    case Outcome::Unreadable:
      std::printf("The lock file %s may not be read by this user: whether another run\n"
                  "holds it cannot be told. This run is refused; the file's owner may remove it\n"
                  "when no run goes.\n",
                  path.c_str());
      break;
    case Outcome::Held: break;
  }
  std::fflush(stdout);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: KVQLOCK COMMANDFILE PROGRAM [ARGUMENTS]\n");
    return 2;
  }
  const std::string command = argv[1];
  // The handlers before the locks: a signal meanwhile still removes them.
  struct sigaction sa {};
  sa.sa_handler = pass_on;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  int status = 0;
  {
    kvq::common::RunLocks locks;
    const auto got = locks.take(command, true);
    if (got != kvq::common::RunLocks::Outcome::Held) return refuse(got, locks, command);
    const kvq::common::LockFile* held[2] = {&locks.job(), &locks.folder()};
    const char* variables[2] = {kvq::common::kJobLockFdVariable, kvq::common::kFolderLockFdVariable};
    for (int k = 0; k < 2; ++k) {
      if (held[k]->fd() >= 0) ::setenv(variables[k], std::to_string(held[k]->fd()).c_str(), 1);
      else ::unsetenv(variables[k]);
    }
    ::setenv("KVQ_RUN_LOCKED", "1", 1);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
      ::setpgid(0, 0);
      for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
      ::execvp(argv[2], argv + 2);
      std::fprintf(stderr, "KVQLOCK: cannot start %s\n", argv[2]);
      ::_exit(127);
    }
    if (child < 0) {
      std::perror("KVQLOCK: fork");
      return 1;
    }
    ::setpgid(child, child);  // as the child does, whichever comes first
    g_child = child;
    if (g_signal != 0) ::kill(-child, g_signal);  // came before the child was known
    int wstatus = 0;
    while (::waitpid(child, &wstatus, 0) < 0 && errno == EINTR) {
    }
    status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }  // the lock files go here
  if (g_signal != 0) {
    ::signal(g_signal, SIG_DFL);
    ::raise(g_signal);
  }
  return status;
}
