// The locks of a run as ./run (scripts/run-phases.sh through KVQLOCK) and a
// phase hold them, a signal that ends either, result names that are pipes,
// a file system that sets no mode, and names that are not UTF-8: the real
// programs in processes of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/files/lock_file.h"
#include "common/files/user_file.h"
#include "program_run.h"
#include "support/folder_sums.h"
#include "support/temp_dir.h"

namespace kvq::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A process started with its output in `console`; `setup` runs in the child.
struct Started {
  pid_t pid = -1;
  int wstatus = 0;
  bool ended = false;
  // Waits up to `seconds`: false when it still runs then.
  bool wait_for(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
      if (::waitpid(pid, &wstatus, WNOHANG) == pid) return ended = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void kill_and_reap() {
    if (ended) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &wstatus, 0);
    ended = true;
  }
};

Started start(const fs::path& dir, const std::vector<std::string>& argv, const fs::path& console,
              const std::vector<std::pair<std::string, std::string>>& env = {}) {
  Started s;
  s.pid = ::fork();
  if (s.pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    FILE* out = std::freopen(console.c_str(), "w", stdout);
    if (out == nullptr || ::dup2(::fileno(stdout), 2) < 0) ::_exit(127);
    ::setenv("KVQ_THREADS", "1", 1);
    ::unsetenv("KVQ_RUN_LOCKED");
    ::unsetenv("KVQ_JOB_LOCK_FD");
    ::unsetenv("KVQ_FOLDER_LOCK_FD");
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return s;
}

const std::string kRunPhases = std::string(KVQ_SOURCE_DIR) + "/scripts/run-phases.sh";

// A folder of programs named like the phases whose phase 1 prints its start
// and its process id, and then waits; KVQLOCK and KVQKEEP are the real ones.
fs::path waiting_phases(const fs::path& root) {
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  fs::create_symlink(kBin + "/KVQLOCK", bin / "KVQLOCK");
  fs::create_symlink(kBin + "/KVQKEEP", bin / "KVQKEEP");
  for (int p = 1; p <= 3; ++p) {
    const fs::path prog = bin / ("KVQ" + std::to_string(p));
    put_file(prog.string(), "#!/bin/sh\necho ' RUNNING PHASE " + std::to_string(p) +
                                "'\necho $$ > phase.pid\nexec sleep 60\n");
    fs::permissions(prog, fs::perms::owner_all);
  }
  return bin;
}

// A folder of programs named like the phases, each the shell text given
// (run in the job's folder, the job's name in $1); KVQLOCK and KVQKEEP are
// the real ones.
fs::path scripted_phases(const fs::path& root, const std::array<std::string, 3>& bodies) {
  const fs::path bin = root / "bin";
  fs::create_directories(bin);
  fs::create_symlink(kBin + "/KVQLOCK", bin / "KVQLOCK");
  fs::create_symlink(kBin + "/KVQKEEP", bin / "KVQKEEP");
  for (int p = 1; p <= 3; ++p) {
    const fs::path prog = bin / ("KVQ" + std::to_string(p));
    put_file(prog.string(), "#!/bin/sh\n" + bodies[static_cast<std::size_t>(p - 1)]);
    fs::permissions(prog, fs::perms::owner_all);
  }
  return bin;
}

// The process has ended (gone, or a zombie not yet reaped by its new
// parent), within two seconds.
bool gone(pid_t pid) {
  for (int i = 0; i < 200; ++i) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string stat = get_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Waits until `path` holds a line, up to ten seconds.
std::string wait_for_line(const fs::path& path) {
  for (int i = 0; i < 1000; ++i) {
    const std::string text = get_file(path.string());
    if (text.find('\n') != std::string::npos) return text.substr(0, text.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// A SIGTERM (or SIGINT, SIGHUP) to ./run while a phase runs ends the phase
// and ./run at once, and leaves neither lock file; the earlier listings go
// back.  While it ran, the folder's lock named the job from the start, and
// a run of another job of the folder was refused naming it.
TEST(RunLocks, ASignalToRunEndsThePhaseAndLeavesNoLock) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    TempDir tmp;
    const fs::path bin = waiting_phases(tmp.path());
    const fs::path dir = tmp.path() / "job";
    fs::create_directories(dir);
    put_file((dir / "lsat7.KVQ").string(), "A JOB\n");
    put_file((dir / "other.KVQ").string(), "ANOTHER JOB\n");
    put_file((dir / "lsat7.PH2").string(), "THE EARLIER LISTING\n");
    Started run = start(dir, {"/bin/sh", kRunPhases, bin.string(), dir.string(), "lsat7"},
                        tmp.path() / "run.out");
    const std::string phase_pid = wait_for_line(dir / "phase.pid");
    ASSERT_FALSE(phase_pid.empty()) << get_file(tmp / "run.out");
    EXPECT_EQ(common::folder_lock_holder((dir / "kqxrun.lock").string()),
              fs::canonical(dir / "lsat7.KVQ").string());
    Started other = start(dir, {"/bin/sh", kRunPhases, bin.string(), dir.string(), "other"},
                          tmp.path() / "other.out");
    ASSERT_TRUE(other.wait_for(20));
    EXPECT_EQ(WEXITSTATUS(other.wstatus), 1);
    EXPECT_NE(get_file(tmp / "other.out")
                  .find("Another job runs in this folder (" + fs::canonical(dir / "lsat7.KVQ").string() + ")"),
              std::string::npos)
        << get_file(tmp / "other.out");
    ASSERT_EQ(::kill(run.pid, sig), 0);
    const bool ended = run.wait_for(10);
    if (!ended) run.kill_and_reap();
    ASSERT_TRUE(ended) << "./run went on after the signal";
    EXPECT_TRUE(WIFSIGNALED(run.wstatus) || WEXITSTATUS(run.wstatus) != 0);
    EXPECT_TRUE(gone(static_cast<pid_t>(std::stol(phase_pid))));
    EXPECT_FALSE(fs::exists(dir / "lsat7.LCK"));
    EXPECT_FALSE(fs::exists(dir / "kqxrun.lock"));
    EXPECT_EQ(get_file((dir / "lsat7.PH2").string()), "THE EARLIER LISTING\n");
  }
}

// A run through ./run that stops in phase 3 leaves the folder's listings and
// plot files as the last complete run left them (those of phases 1 and 2
// too: this run's results are not kept beside the earlier ones), and none
// of its work files, consoles or kept copies: the running phase's listing
// comes back when a signal cut it short, and stays (it tells why) when the
// phase stopped on its own.  The phases here write what the real ones write.
TEST(RunLocks, ARunThatStopsInPhase3PutsBackWhatItReplaced) {
  const std::string done = "echo ' BYTES OF CHARACTER WORKSPACE USED OF 1'";
  const std::string phase1 =
      "echo ' RUNNING PHASE 1'\n" + done + " > $1.PH1\n: > $1.PH2; : > $1.PH3\n"
      "for f in kqxicc_file kqxinfo_file kqxtotinfo_file kqxscore_file kqxtmp_file; do\n"
      "  echo ' TITLE' > $f; done\necho T02 > $1.T02; echo T99 > $1.T99\n";
  const std::string phase2 = "echo ' RUNNING PHASE 2'\n" + done +
                             " > $1.PH2\necho NEW CURVES > kqxicc_file\nrm -f kqxtmp_file\n";
  for (const bool signalled : {true, false}) {
    SCOPED_TRACE(signalled);
    TempDir tmp;
    const std::string phase3 =
        "echo ' RUNNING PHASE 3'\necho 1 > $1.PH3\necho T03 > $1.T03\n" +
        std::string(signalled ? "echo $$ > phase.pid\nexec sleep 60\n"
                              : "echo ' ***** THE SCORES CANNOT BE WRITTEN' >> $1.PH3; exit 1\n");
    const fs::path bin = scripted_phases(tmp.path(), {phase1, phase2, phase3});
    const fs::path dir = tmp.path() / "job";
    fs::create_directories(dir);
    put_file((dir / "lsat7.KVQ").string(), "A JOB\n");
    const std::vector<std::pair<std::string, std::string>> earlier = {
        {"lsat7.PH1", "EARLIER PH1\n"},       {"lsat7.PH2", "EARLIER PH2\n"},
        {"lsat7.PH3", "EARLIER PH3\n"},       {"kqxicc_file", "EARLIER CURVES\n"},
        {"kqxinfo_file", "EARLIER INFO\n"},  {"kqxtotinfo_file", "EARLIER TEST INFO\n"},
        {"kqxscore_file", "EARLIER SCORES\n"}};
    for (const auto& [name, text] : earlier) put_file((dir / name).string(), text);
    Started run = start(dir, {"/bin/sh", kRunPhases, bin.string(), dir.string(), "lsat7"},
                        tmp.path() / "run.out");
    if (signalled) {
      ASSERT_FALSE(wait_for_line(dir / "phase.pid").empty()) << get_file(tmp / "run.out");
      fs::remove(dir / "phase.pid");
      ASSERT_EQ(::kill(run.pid, SIGTERM), 0);
    }
    const bool ended = run.wait_for(20);
    if (!ended) run.kill_and_reap();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFSIGNALED(run.wstatus) || WEXITSTATUS(run.wstatus) != 0);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"kqxicc_file", "kqxinfo_file", "kqxscore_file",
                                               "kqxtotinfo_file", "lsat7.KVQ", "lsat7.PH1",
                                               "lsat7.PH2", "lsat7.PH3"}));
    for (const auto& [name, text] : earlier) {
      if (name == "lsat7.PH3" && !signalled) {
        EXPECT_NE(get_file((dir / name).string()).find("CANNOT BE WRITTEN"), std::string::npos);
      } else {
        EXPECT_EQ(get_file((dir / name).string()), text) << name;
      }
    }
  }
}

// ./run of the real phases that stops in each phase, by a signal or by the
// phase's failure, after a complete run of the job: every file of the folder
// holds the bytes it held before (the earlier run's listings, item
// parameters, scores, plot files), nothing the run made is left, and only
// the listing of a phase that failed by itself is this run's (it tells
// why).  The phase under test is the real one, followed by a failure (exit
// status 1) or by a wait that the signal ends: it has written every file it
// writes.  A run that stops on its own (the score file a link to a named
// pipe) leaves the earlier item parameter file, not a new one.
TEST(RunLocks, AStoppedRunLeavesTheFilesOfTheLastCompleteRun) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "job";
  fs::create_directories(dir);
  copy_example("lsat7", dir);
  // An earlier complete run of another calibration: its results differ
  // from what this run would write.
  std::string text = get_file(dir / "lsat7.KVQ");
  text.replace(text.find("NPArm = 2"), 9, "NPArm = 1");
  put_file((dir / "lsat7.KVQ").string(), text);
  const fs::path real = tmp.path() / "real";
  fs::create_directories(real);
  for (const char* p : {"KVQ1", "KVQ2", "KVQ3", "KVQLOCK", "KVQKEEP"})
    fs::create_symlink(kBin + "/" + p, real / p);
  Started first = start(dir, {"/bin/sh", kRunPhases, real.string(), dir.string(), "lsat7"},
                        tmp.path() / "first.out");
  ASSERT_TRUE(first.wait_for(120));
  ASSERT_EQ(WEXITSTATUS(first.wstatus), 0) << get_file(tmp / "first.out");
  text.replace(text.find("NPArm = 1"), 9, "NPArm = 2");
  put_file((dir / "lsat7.KVQ").string(), text);
  const auto complete = folder_sums(dir);
  ASSERT_TRUE(complete.count("lsat7.PAR") && complete.count("lsat7.SCO") &&
              complete.count("kqxicc_file"));
  const fs::path mark = tmp.path() / "phase.pid";
  struct Case {
    int phase;
    bool signal;
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{3, false}, Case{1, true}, Case{2, true},
                       Case{3, true}}) {
    SCOPED_TRACE(std::to_string(c.phase) + (c.signal ? " signal" : " failure"));
    const fs::path bin = tmp.path() / ("bin" + std::to_string(c.phase) + (c.signal ? "s" : "f"));
    fs::create_directories(bin);
    for (const char* p : {"KVQ1", "KVQ2", "KVQ3", "KVQLOCK", "KVQKEEP"})
      if (std::string(p) != "KVQ" + std::to_string(c.phase)) fs::create_symlink(kBin + "/" + p, bin / p);
    const fs::path prog = bin / ("KVQ" + std::to_string(c.phase));
    put_file(prog.string(), "#!/bin/sh\n\"" + kBin + "/KVQ" + std::to_string(c.phase) +
                                "\" \"$@\" || exit\n" +
                                (c.signal ? "echo $$ > \"" + mark.string() + "\"\nexec sleep 60\n"
                                          : "echo ' ***** STOPPED HERE'\nexit 1\n"));
    fs::permissions(prog, fs::perms::owner_all);
    fs::remove(mark);
    // The listing a failure left before is the only file of this run.
    const auto before = folder_sums(dir);
    Started run = start(dir, {"/bin/sh", kRunPhases, bin.string(), dir.string(), "lsat7"},
                        tmp.path() / "run.out");
    if (c.signal) {
      ASSERT_FALSE(wait_for_line(mark).empty()) << get_file(tmp / "run.out");
      ASSERT_EQ(::kill(run.pid, SIGTERM), 0);
    }
    const bool ended = run.wait_for(120);
    if (!ended) run.kill_and_reap();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFSIGNALED(run.wstatus) || WEXITSTATUS(run.wstatus) != 0);
    auto after = folder_sums(dir);
    const std::string listing = "lsat7.PH" + std::to_string(c.phase);
    if (!c.signal) {
      EXPECT_NE(after[listing].find("BYTES OF CHARACTER WORKSPACE USED"), std::string::npos);
      after[listing] = before.at(listing);
    }
    EXPECT_EQ(changed_files(before, after), std::vector<std::string>{}) << get_file(tmp / "run.out");
    if (c.phase == 3) {
      EXPECT_NE(get_file(tmp / "run.out").find("Put back as they were before this run: lsat7.PH1, lsat7.PH2"),
                std::string::npos)
          << get_file(tmp / "run.out");
    }
  }
  // Phase 3 stops by itself: the score file's name is a link to a pipe.
  const fs::path pipe = tmp.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::remove(dir / "lsat7.SCO");
  fs::create_symlink(pipe, dir / "lsat7.SCO");
  const auto with_link = folder_sums(dir);
  Started run = start(dir, {"/bin/sh", kRunPhases, real.string(), dir.string(), "lsat7"},
                      tmp.path() / "run.out");
  ASSERT_TRUE(run.wait_for(120));
  EXPECT_EQ(WEXITSTATUS(run.wstatus), 1);
  auto after = folder_sums(dir);
  // The phase that refused the link tells why in its listing.
  const std::string out = get_file(tmp / "run.out");
  const std::size_t said = out.find(" did not end normally");
  ASSERT_NE(said, std::string::npos) << out;
  const std::string listing = "lsat7.PH" + out.substr(said - 1, 1);
  EXPECT_NE(after[listing], with_link.at(listing)) << out;
  after[listing] = with_link.at(listing);
  EXPECT_EQ(changed_files(with_link, after), std::vector<std::string>{}) << get_file(tmp / "run.out");
  EXPECT_EQ(after["lsat7.PAR"], complete.at("lsat7.PAR"));
}

// On a folder whose file system keeps no locks (flock fails with ENOLCK, as
// on a network share without its lock service) the lock files' names hold
// the runs: another job's run is refused while ./run goes, naming it, the
// files go with a signal, and one left by a run that ended (its process is
// gone) is passed over; one that names a run on another machine holds.
TEST(RunLocks, AFolderThatKeepsNoLocksIsHeldByTheLockFiles) {
  if (kSanitized) GTEST_SKIP() << "a library loaded before the sanitizers' runtime";
  const std::vector<std::pair<std::string, std::string>> no_locks = {
      {"LD_PRELOAD", KVQ_NO_LOCKS_LIBRARY}};
  TempDir tmp;
  const fs::path bin = waiting_phases(tmp.path());
  const fs::path dir = tmp.path() / "job";
  fs::create_directories(dir);
  copy_example("lsat7", dir);
  put_file((dir / "other.KVQ").string(), get_file(dir / "lsat7.KVQ"));
  Started run = start(dir, {"/bin/sh", kRunPhases, bin.string(), dir.string(), "lsat7"},
                      tmp.path() / "run.out", no_locks);
  ASSERT_FALSE(wait_for_line(dir / "phase.pid").empty()) << get_file(tmp / "run.out");
  EXPECT_EQ(get_file(dir / "kqxrun.lock").substr(0, get_file(dir / "kqxrun.lock").find('\n')),
            fs::canonical(dir / "lsat7.KVQ").string());
  Started other = start(dir, {kBin + "/KVQ1", "other"}, tmp.path() / "other.out", no_locks);
  ASSERT_TRUE(other.wait_for(20));
  EXPECT_EQ(WEXITSTATUS(other.wstatus), 1);
  EXPECT_NE(get_file(tmp / "other.out")
                .find("ANOTHER JOB RUNS IN THIS FOLDER (" + fs::canonical(dir / "lsat7.KVQ").string()),
            std::string::npos)
      << get_file(tmp / "other.out");
  EXPECT_FALSE(fs::exists(dir / "other.PH1"));
  ASSERT_EQ(::kill(run.pid, SIGTERM), 0);
  ASSERT_TRUE(run.wait_for(10));
  EXPECT_FALSE(fs::exists(dir / "lsat7.LCK"));
  EXPECT_FALSE(fs::exists(dir / "kqxrun.lock"));

  // Lock files left by a run killed outright: their process is gone.
  Started gone_run = start(dir, {"/bin/true"}, tmp.path() / "true.out");
  ASSERT_TRUE(gone_run.wait_for(10));
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const std::string left = fs::canonical(dir / "lsat7.KVQ").string() + "\n" +
                           std::to_string(gone_run.pid) + "\n" + host + "\n";
  put_file((dir / "lsat7.LCK").string(), left);
  put_file((dir / "kqxrun.lock").string(), left);
  Started phase1 = start(dir, {kBin + "/KVQ1", "lsat7"}, tmp.path() / "phase1.out", no_locks);
  ASSERT_TRUE(phase1.wait_for(kSanitized ? 120 : 30));
  EXPECT_EQ(WEXITSTATUS(phase1.wstatus), 0) << get_file(tmp / "phase1.out");
  EXPECT_FALSE(fs::exists(dir / "lsat7.LCK"));
  EXPECT_FALSE(fs::exists(dir / "kqxrun.lock"));

  // One that names a run on another machine.
  put_file((dir / "kqxrun.lock").string(), "/elsewhere/lsat7.KVQ\n1\nanother-machine\n");
  Started refused = start(dir, {kBin + "/KVQ1", "other"}, tmp.path() / "refused.out", no_locks);
  ASSERT_TRUE(refused.wait_for(20));
  EXPECT_EQ(WEXITSTATUS(refused.wstatus), 1);
  EXPECT_NE(get_file(tmp / "refused.out").find("(/elsewhere/lsat7.KVQ)"), std::string::npos)
      << get_file(tmp / "refused.out");
  EXPECT_TRUE(fs::exists(dir / "kqxrun.lock"));
  EXPECT_FALSE(fs::exists(dir / "other.LCK"));
}

// A phase run alone (from a shell) holds the locks itself: a SIGTERM that
// ends it removes their files with its new files.
TEST(RunLocks, ASignalToAPhaseLeavesNoLock) {
  TempDir tmp;
  copy_example("lsat7", tmp.path());
  // Forty times the examinees: phase 2 runs a few seconds.
  const std::string data = get_file(tmp / "lsat7.dat");
  std::string more;
  for (int k = 0; k < 40; ++k) more += data;
  put_file(tmp / "lsat7.dat", more);
  ASSERT_EQ(run_program(tmp.path(), "lsat7", 1, 120).status, 0);
  const fs::path console = tmp.path() / "console2";
  Started phase = start(tmp.path(), {kBin + "/KVQ2", "lsat7", "CHAR=500", "NUM=2000"}, console);
  // Sent once the phase holds its locks: the folder's names the job.
  bool held = false;
  for (int i = 0; i < 2000 && !held; ++i) {
    held = !common::folder_lock_holder((tmp.path() / "kqxrun.lock").string()).empty();
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!held || phase.wait_for(0)) GTEST_SKIP() << "phase 2 ended before it was seen running";
  ::kill(phase.pid, SIGTERM);
  ASSERT_TRUE(phase.wait_for(30));
  EXPECT_TRUE(WIFSIGNALED(phase.wstatus));
  EXPECT_FALSE(fs::exists(tmp.path() / "lsat7.LCK"));
  EXPECT_FALSE(fs::exists(tmp.path() / "kqxrun.lock"));
}

// A result file whose name is a named pipe, or a link to one, is refused at
// once (no open that waits for a reader), and the lock goes with the run.
// Phase 1 writes the item parameter file (the score file only phase 3).
TEST(RunLocks, AResultNameThatIsAPipeIsRefusedWithoutWaiting) {
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link);
    TempDir tmp;
    copy_example("lsat7", tmp.path());
    ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0644), 0);
    if (link) fs::create_symlink("pipe", tmp.path() / "lsat7.PAR");
    else fs::rename(tmp.path() / "pipe", tmp.path() / "lsat7.PAR");
    const RunEnd end = run_program(tmp.path(), "lsat7", 1, 20);
    ASSERT_FALSE(end.timed_out) << "phase 1 waited on the pipe";
    EXPECT_EQ(end.status, 1) << end.console;
    EXPECT_NE(end.console.find("NOT A FILE KEPT ON THE DISK (A NAMED PIPE OR A SOCKET)"),
              std::string::npos)
        << end.console;
    EXPECT_FALSE(fs::exists(tmp.path() / "kqxrun.lock"));
    EXPECT_EQ(fs::is_symlink(tmp.path() / "lsat7.PAR"), link);
  }
}

// The files a phase only reads (the command file, the data, the key, the
// master data file of phase 1) are opened for reading alone: no phase opens
// one to write, which a disk mounted read-only would refuse.
TEST(RunLocks, ThePhasesOpenWhatTheyReadForReadingAlone) {
  TempDir tmp;
  copy_example("lsat7", tmp.path());
  ASSERT_EQ(run_program(tmp.path(), "lsat7", 1, kSanitized ? 120 : 30).status, 0);
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  std::map<int, std::string> names;
  for (const char* name : {"lsat7.KVQ", "lsat7.dat", "lsat7.key", "mf.dat"}) {
    const int wd = ::inotify_add_watch(watch, (tmp / name).c_str(), IN_CLOSE_WRITE | IN_MODIFY);
    ASSERT_GE(wd, 0) << name;
    names[wd] = name;
  }
  for (int p = 2; p <= 3; ++p) {
    const RunEnd end = run_program(tmp.path(), "lsat7", p, kSanitized ? 240 : 60);
    ASSERT_EQ(end.status, 0) << "KVQ" << p << ": " << end.console;
  }
  alignas(inotify_event) char buf[4096];
  std::vector<std::string> written;
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
    for (char* at = buf; at < buf + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(at);
      if (e->mask & (IN_CLOSE_WRITE | IN_MODIFY)) written.push_back(names[e->wd]);
      at += sizeof(inotify_event) + e->len;
    }
  }
  ::close(watch);
  EXPECT_TRUE(written.empty()) << "opened to write: " << ::testing::PrintToString(written);
}

// On a file system that sets no mode (a FAT disk through FUSE), the whole
// job runs, twice: the second run replaces every result file that exists.
TEST(RunLocks, AFileSystemThatSetsNoModeTakesEveryResult) {
  if (kSanitized) GTEST_SKIP() << "a library loaded before the sanitizers' runtime";
  TempDir tmp;
  copy_example("lsat7", tmp.path());
  for (int round = 0; round < 2; ++round) {
    for (int p = 1; p <= 3; ++p) {
      SCOPED_TRACE("round " + std::to_string(round) + ", phase " + std::to_string(p));
      const fs::path console = tmp.path() / ("console" + std::to_string(p));
      Started phase = start(tmp.path(), {kBin + "/KVQ" + std::to_string(p), "lsat7"}, console,
                            {{"LD_PRELOAD", KVQ_NO_CHMOD_LIBRARY}});
      ASSERT_TRUE(phase.wait_for(60));
      ASSERT_TRUE(WIFEXITED(phase.wstatus));
      ASSERT_EQ(WEXITSTATUS(phase.wstatus), 0) << get_file(console.string());
    }
    EXPECT_GT(fs::file_size(tmp.path() / "lsat7.SCO"), 1000u);
  }
}

// On a folder that ignores case and numbers each name it is asked for apart
// (a FAT disk through FUSE), a result named like a file the job reads in
// another case is that file: refused before anything is written, the file
// keeping its bytes.
TEST(RunLocks, AFolderThatIgnoresCaseKeepsWhatTheJobReads) {
  if (kSanitized) GTEST_SKIP() << "a library loaded before the sanitizers' runtime";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> edits;  // text `first` becomes `second`
    const char* kept;  // the file that keeps its bytes
    const char* message;
  };
  const Case cases[] = {
      {"scores over the data", {{"SCOre = 'lsat7.SCO'", "SCOre = 'LSAT7.DAT'"}}, "lsat7.dat",
       "FILE LSAT7.DAT NAMED AS CASE SCALE-SCORE FILE\n       IS ALREADY USED AS SUBJECT DATA "
       "INPUT FILE"},
      {"new item parameters over those read",
       {{"SAVe;", "SAVe, IFName = 'lsat7.PAR';"}, {"PARm = 'lsat7.PAR'", "PARm = 'LSAT7.par'"}},
       "lsat7.PAR", "THE ITEM PARAMETERS FILE TO BE WRITTEN IS THE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    copy_example("lsat7", tmp.path());
    ASSERT_TRUE(phases_end_normally(tmp.path(), "lsat7"));  // lsat7.PAR for the second case
    std::string command = get_file(tmp / "lsat7.KVQ");
    for (const auto& [from, to] : c.edits) {
      ASSERT_NE(command.find(from), std::string::npos) << from;
      command.replace(command.find(from), from.size(), to);
    }
    put_file(tmp / "lsat7.KVQ", command);
    const std::string before = get_file(tmp / c.kept);
    const fs::path console = tmp.path() / "console";
    const std::string folder = fs::canonical(tmp.path()).string();
    Started phase = start(tmp.path(), {kBin + "/KVQ1", "lsat7"}, console,
                          {{"LD_PRELOAD", KVQ_CASE_BLIND_LIBRARY}, {"KVQ_CASE_BLIND_FOLDER", folder}});
    ASSERT_TRUE(phase.wait_for(60));
    ASSERT_TRUE(WIFEXITED(phase.wstatus));
    EXPECT_EQ(WEXITSTATUS(phase.wstatus), 1) << get_file(console.string());
    EXPECT_NE(get_file(console.string()).find(c.message), std::string::npos)
        << get_file(console.string());
    EXPECT_EQ(get_file(tmp / c.kept), before);
  }
}

// The desktop's check of a save on such a folder: "LSAT7.DAT" is the job's
// raw data file lsat7.dat, which the job claims, and the save is refused.
// The check runs in a child of this test program started under the model.
TEST(RunLocks, ASaveUnderTheDataFilesNameInCapitalsIsRefusedThere) {
  if (kSanitized) GTEST_SKIP() << "a library loaded before the sanitizers' runtime";
  if (const char* folder = std::getenv("KVQ_CASE_BLIND_FOLDER")) {  // the child
    using namespace kvq::common;
    WriteRequest r;
    r.path = std::string(folder) + "/LSAT7.DAT";
    r.bytes = "JOB\n";
    r.what = "the text of this window";
    r.owner = ClaimOwner("job", "command");
    r.window = true;
    r.replace = true;
    r.claims = {{std::string(folder) + "/lsat7.dat", "the raw data file", ClaimOwner("job", "data")}};
    const WriteCheck check = CheckUserFileWrite(r);
    EXPECT_EQ(check.verdict, WriteVerdict::Refuse) << check.message;
    EXPECT_NE(check.message.find("is the raw data file"), std::string::npos) << check.message;
    return;
  }
  TempDir tmp;
  put_file(tmp / "lsat7.dat", "AB 01\n");
  const fs::path console = tmp.path() / "console";
  Started child = start(tmp.path(), {"/proc/self/exe", "--gtest_filter=RunLocks.ASaveUnder*"},
                        console,
                        {{"LD_PRELOAD", KVQ_CASE_BLIND_LIBRARY},
                         {"KVQ_CASE_BLIND_FOLDER", fs::canonical(tmp.path()).string()}});
  ASSERT_TRUE(child.wait_for(60));
  ASSERT_TRUE(WIFEXITED(child.wstatus));
  EXPECT_EQ(WEXITSTATUS(child.wstatus), 0) << get_file(console.string());
  EXPECT_NE(get_file(console.string()).find("[  PASSED  ] 1 test"), std::string::npos)
      << get_file(console.string());
}

// A job whose names are not UTF-8 runs through ./run, and every file goes
// under the very bytes the command file gives.
TEST(RunLocks, NamesThatAreNotUtf8AreKeptAsBytes) {
  TempDir tmp;
  copy_example("lsat7", tmp.path());
  std::string command = get_file(tmp / "lsat7.KVQ");
  const std::string stem = "r\xe9sultats";
  command.replace(command.find("'lsat7.dat'"), 11, "'donn\xe9" "es.dat'");
  command.replace(command.find("'lsat7.SCO'"), 11, "'" + stem + ".SCO'");
  put_file(tmp / (stem + ".KVQ"), command);
  fs::rename(tmp.path() / "lsat7.dat", tmp.path() / "donn\xe9" "es.dat");
  fs::remove(tmp.path() / "lsat7.KVQ");
  Started run = start(tmp.path(), {"/bin/sh", kRunPhases, kBin, tmp.path().string(), stem},
                      tmp.path() / "run.out");
  ASSERT_TRUE(run.wait_for(kSanitized ? 600 : 120));
  ASSERT_EQ(WEXITSTATUS(run.wstatus), 0) << get_file(tmp / "run.out");
  for (const char* ext : {".PH1", ".PH2", ".PH3", ".SCO"})
    EXPECT_TRUE(fs::is_regular_file(tmp.path() / (stem + ext))) << ext;
  EXPECT_NE(get_file(tmp / (stem + ".PH1")).find("donn\xe9" "es.dat"), std::string::npos);
  EXPECT_FALSE(fs::exists(tmp.path() / (stem + ".LCK")));
  EXPECT_FALSE(fs::exists(tmp.path() / "kqxrun.lock"));
}

// ./run on a command file named with its extension in another case than
// the phases read ("mine.kvq" beside an older "mine.KVQ") is refused, and
// runs neither file.
TEST(RunLocks, ACommandFileNamedInAnotherCaseIsRefused) {
  TempDir tmp;
  copy_example("lsat7", tmp.path());
  fs::copy_file(tmp.path() / "lsat7.KVQ", tmp.path() / "lsat7.kvq");
  Started run = start(tmp.path(), {"/bin/sh", kRunPhases, kBin, tmp.path().string(), "lsat7.kvq"},
                      tmp.path() / "run.out");
  ASSERT_TRUE(run.wait_for(60));
  EXPECT_EQ(WEXITSTATUS(run.wstatus), 1);
  EXPECT_NE(get_file(tmp / "run.out").find("\"lsat7.kvq\" is not that name"), std::string::npos)
      << get_file(tmp / "run.out");
  EXPECT_FALSE(fs::exists(tmp.path() / "lsat7.PH1"));
  EXPECT_FALSE(fs::exists(tmp.path() / "lsat7.kvq.PH1"));
}

// On a folder that ignores case and numbers a file apart under each
// spelling, a job's lock is taken under the spelling the folder lists: one
// left by a run killed outright ("lsat7.LCK") is taken anew by a run named
// "LSAT7", and one a run holds refuses it.
TEST(RunLocks, AJobsLockIsOneFileUnderEverySpelling) {
  if (kSanitized) GTEST_SKIP() << "a library loaded before the sanitizers' runtime";
  TempDir tmp;
  copy_example("lsat7", tmp.path());
  const fs::path folder = fs::canonical(tmp.path());
  const std::vector<std::pair<std::string, std::string>> model = {
      {"LD_PRELOAD", KVQ_CASE_BLIND_LIBRARY}, {"KVQ_CASE_BLIND_FOLDER", folder.string()}};
  const std::vector<std::string> run = {kBin + "/KVQLOCK", (folder / "LSAT7.KVQ").string(),
                                        "/bin/true"};
  const fs::path console = folder / "console";
  put_file((folder / "lsat7.LCK").string(), "/gone/lsat7.KVQ\n");
  Started left = start(folder, run, console, model);
  ASSERT_TRUE(left.wait_for(30));
  EXPECT_EQ(WEXITSTATUS(left.wstatus), 0) << get_file(console.string());
  for (const auto& e : fs::directory_iterator(folder))
    EXPECT_NE(e.path().extension(), ".LCK") << e.path();
  EXPECT_FALSE(fs::exists(folder / "kqxrun.lock"));
  {
    common::RunLocks held;
    ASSERT_EQ(held.take((folder / "lsat7.KVQ").string()), common::RunLocks::Outcome::Held);
    Started refused = start(folder, run, console, model);
    ASSERT_TRUE(refused.wait_for(30));
    EXPECT_EQ(WEXITSTATUS(refused.wstatus), 1);
    EXPECT_NE(get_file(console.string()).find("The job LSAT7 is running already"),
              std::string::npos)
        << get_file(console.string());
  }
}

// A phase started in a folder that cannot be written (another user's, or a
// disk mounted read-only) says that of the folder, and changes nothing.
TEST(RunLocks, APhaseInAFolderThatCannotBeWrittenNamesTheFolder) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "job";
  fs::create_directory(dir);
  copy_example("lsat7", dir);
  ASSERT_TRUE(phases_end_normally(dir, "lsat7"));
  std::map<std::string, std::string> before;
  for (const auto& e : fs::directory_iterator(dir)) before[e.path().filename()] = get_file(e.path());
  fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                           fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const fs::path console = tmp.path() / "console";
  put_file(console.string(), "");
  fs::permissions(console, fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec |
                                              fs::perms::others_exec));
  for (int p = 1; p <= 3; ++p) {
    SCOPED_TRACE("phase " + std::to_string(p));
    const std::string program = kBin + "/KVQ" + std::to_string(p);
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The administrator writes everywhere: the phase runs as nobody.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(125);
      if (::chdir(dir.c_str()) != 0 || ::access(program.c_str(), X_OK) != 0) ::_exit(126);
      if (!std::freopen(console.c_str(), "w", stdout) || ::dup2(::fileno(stdout), 2) < 0)
        ::_exit(126);
      ::unsetenv("KVQ_RUN_LOCKED");
      ::execl(program.c_str(), program.c_str(), "lsat7", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int w = 0;
    ASSERT_EQ(::waitpid(pid, &w, 0), pid);
    ASSERT_TRUE(WIFEXITED(w));
    if (WEXITSTATUS(w) == 126) GTEST_SKIP() << "the programs are out of another user's reach";
    const std::string said = get_file(console.string());
    EXPECT_EQ(WEXITSTATUS(w), 1) << said;
    EXPECT_NE(said.find(" ***** THE FOLDER " + fs::canonical(dir).string() +
                        " OF THE COMMAND FILE CANNOT BE WRITTEN: " + std::strerror(EACCES)),
              std::string::npos)
        << said;
  }
  std::map<std::string, std::string> after;
  for (const auto& e : fs::directory_iterator(dir)) after[e.path().filename()] = get_file(e.path());
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [name, bytes] : after)
    EXPECT_EQ(checksum(bytes), before.count(name) ? checksum(before[name]) : 0) << name;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace
}  // namespace kvq::testing
