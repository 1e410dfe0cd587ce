// The job's files as a run leaves them when it is stopped, killed or fails
// on the way, and when a second run of the job is started meanwhile: the
// real phase programs in processes of their own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "common/files/lock_file.h"
#include "program_run.h"
#include "support/part_files.h"
#include "support/temp_dir.h"

namespace kvq::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kExaminees = 60000;
constexpr int kItems = 32;

// A 2PL test of 32 items answered by generated examinees; phase 3 rescales
// (so that it rewrites the item parameter file) and saves every score.
void write_job(const fs::path& dir) {
  std::uint64_t state = 12345;
  auto uniform = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::string data;
  data.reserve(static_cast<std::size_t>(kExaminees) * 40);
  for (int e = 0; e < kExaminees; ++e) {
    // A standard normal ability from two uniforms (Box-Muller).
    const double theta = std::sqrt(-2.0 * std::log(1.0 - uniform())) * std::cos(6.283185307 * uniform());
    char id[8];
    std::snprintf(id, sizeof id, "%06d", e % 1000000);
    data += id;
    data += ' ';
    for (int i = 0; i < kItems; ++i) {
      const double a = 0.8 + 0.04 * i, b = -1.5 + 0.1 * i;
      data += uniform() < 1.0 / (1.0 + std::exp(-a * (theta - b))) ? '1' : '0';
    }
    data += '\n';
  }
  put_file((dir / "big.dat").string(), data);
  put_file((dir / "big.key").string(), "KEY    " + std::string(kItems, '1') + "\n");
  put_file((dir / "big.KVQ").string(),
           "BIG: A GENERATED 32-ITEM TEST\n"
           "TWO-PARAMETER LOGISTIC, RESCALED SCORES\n"
           ">GLOBAL DFName = 'big.dat', NPArm = 2, LOGistic, SAVe;\n"
           ">SAVE PARm = 'big.PAR', SCOre = 'big.SCO';\n"
           ">LENGTH NITems = (32);\n"
           ">INPUT NTOtal = 32, NIDchar = 6, KFName = 'big.key', SAMple = 400, ISEed = 7;\n"
           ">ITEMS INAmes = (SC01(1)SC32);\n"
           ">TEST1 TNAme = 'BIG', INUmber = (1(1)32);\n"
           "(6A1,1X,32A1)\n"
           ">CALIB NQPt = 21, CYCles = 50, NEWton = 5, CRIt = 0.001;\n"
           ">SCORE METhod = 2, RSCtype = 1, SCAle = 2.0, LOCation = 1.0, NOPrint;\n");
}

// The result files the test follows.
const std::vector<std::string> kResults = {"big.PAR", "big.SCO", "kqxscore_file",
                                           "kqxtotinfo_file", "kqxicc_file", "kqxinfo_file"};

// A phase program started in `dir`, its console kept in a file; `setup`
// runs in the child before the program starts.
struct Phase {
  pid_t pid = -1;
  fs::path console;
  static Phase start(const fs::path& dir, int phase, const std::function<void()>& setup = {}) {
    Phase p;
    p.console = dir / ("console" + std::to_string(phase));
    const std::string program = kBin + "/KVQ" + std::to_string(phase);
    p.pid = ::fork();
    if (p.pid == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(127);
      FILE* out = std::freopen(p.console.c_str(), "w", stdout);
      if (out == nullptr || ::dup2(::fileno(stdout), 2) < 0) ::_exit(127);
      ::setenv("KVQ_THREADS", "1", 1);
      ::setenv("KVQ_SCORE_THREADS", "1", 1);
      if (setup) setup();
      ::execl(program.c_str(), program.c_str(), "big", "CHAR=500", "NUM=2000",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return p;
  }
  bool ended() const {
    int st = 0;
    return ::waitpid(pid, &st, WNOHANG) == pid ? (ended_status = st, true) : false;
  }
  // Waits for the end: the signal that ended it (0 when it exited).
  int wait(int* status = nullptr) const {
    int st = ended_status;
    if (st < 0) ::waitpid(pid, &st, 0);
    if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  }
  std::string output() const { return get_file(console.string()); }
  mutable int ended_status = -1;
};

void run_to_end(const fs::path& dir, int phase) {
  const Phase p = Phase::start(dir, phase);
  int status = -1;
  ASSERT_EQ(p.wait(&status), 0);
  ASSERT_EQ(status, 0) << "phase " << phase << ":\n" << p.output();
}

void run_all(const fs::path& dir) {
  for (int phase = 1; phase <= 3; ++phase) run_to_end(dir, phase);
}

std::uintmax_t size_of(const fs::path& p) {
  std::error_code ec;
  const auto n = fs::file_size(p, ec);
  return ec ? 0 : n;
}

// Waits while phase 3 runs until it is writing the score file: its new
// file has bytes, or (written in place) the file at its name is shorter
// than the whole one.  False when the phase ended first.
bool writing_scores(const Phase& p, const fs::path& dir, std::uintmax_t whole) {
  for (;;) {
    for (const std::string& part : part_files(dir)) {
      if (part.rfind("big.SCO.", 0) == 0 && size_of(dir / part) > 0) return true;
    }
    const std::uintmax_t now = size_of(dir / "big.SCO");
    if (now > 0 && now < whole) return true;
    if (p.ended()) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

class StoppedScoring : public ::testing::TestWithParam<int> {};

// Phase 3 stopped by a signal while it writes the score file leaves every
// result of the earlier run whole (the item parameter file as phase 2 left
// it, not rescaled), and a new run of phase 3 then ends as the first did.
TEST_P(StoppedScoring, LeavesTheEarlierFilesWholeAndInStep) {
  if (kSanitized) GTEST_SKIP() << "a large job";
  const int sig = GetParam();
  TempDir tmp;
  write_job(tmp.path());
  run_all(tmp.path());
  const auto complete = snapshot(tmp.path(), kResults);
  ASSERT_GT(complete.at("big.SCO").size(), 1000000u);
  run_to_end(tmp.path(), 1);
  run_to_end(tmp.path(), 2);
  const auto before = snapshot(tmp.path(), kResults);

  const Phase p = Phase::start(tmp.path(), 3);
  ASSERT_TRUE(writing_scores(p, tmp.path(), complete.at("big.SCO").size()))
      << "phase 3 ended before it wrote its scores:\n" << p.output();
  ::kill(p.pid, sig);
  EXPECT_EQ(p.wait(), sig);

  const auto after = snapshot(tmp.path(), kResults);
  for (const std::string& name : kResults) {
    EXPECT_TRUE(after.at(name) == before.at(name))
        << name << ": " << before.at(name).size() << " bytes before the stop, "
        << after.at(name).size() << " after";
  }
  if (sig == SIGKILL) {
    EXPECT_FALSE(part_files(tmp.path()).empty());  // only the new file was cut
  } else {
    EXPECT_EQ(part_files(tmp.path()), std::vector<std::string>{});
    EXPECT_NE(p.output().find(" NOT COMPLETED, LEFT AS IT WAS: big.SCO"), std::string::npos)
        << p.output();
  }

  // Run again, phase 3 rescales the estimates once and writes what the
  // complete run wrote; no new file of the stopped run is left.
  run_to_end(tmp.path(), 3);
  const auto again = snapshot(tmp.path(), kResults);
  for (const std::string& name : kResults) EXPECT_TRUE(again.at(name) == complete.at(name)) << name;
  EXPECT_EQ(part_files(tmp.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedScoring, ::testing::Values(SIGTERM, SIGKILL, SIGINT),
                         [](const auto& info) { return std::to_string(info.param); });

// A write that fails on the way (here a file size limit, as a full disk
// would) stops phase 3 and leaves the earlier results whole.
TEST(FailedScoring, AFailedWriteLeavesTheEarlierFilesWhole) {
  if (kSanitized) GTEST_SKIP() << "a large job";
  TempDir tmp;
  write_job(tmp.path());
  run_all(tmp.path());
  run_to_end(tmp.path(), 1);
  run_to_end(tmp.path(), 2);
  const auto before = snapshot(tmp.path(), kResults);
  const Phase p = Phase::start(tmp.path(), 3, [] {
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails (EFBIG)
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  int status = -1;
  EXPECT_EQ(p.wait(&status), 0);
  EXPECT_EQ(status, 1) << p.output();
  EXPECT_NE(p.output().find("CANNOT WRITE"), std::string::npos) << p.output();
  // The listing ends with the reason; the console names the files the stop
  // left after it.
  const std::string listing = get_file((tmp.path() / "big.PH3").string());
  EXPECT_NE(listing.find("CANNOT WRITE"), std::string::npos)
      << listing.substr(listing.size() - std::min<std::size_t>(listing.size(), 600));
  const std::string said = p.output();
  EXPECT_NE(said.find(" NOT COMPLETED, LEFT AS IT WAS: big.SCO", said.find("CANNOT WRITE")),
            std::string::npos)
      << said.substr(said.size() - std::min<std::size_t>(said.size(), 600));
  const auto after = snapshot(tmp.path(), kResults);
  for (const std::string& name : kResults) {
    EXPECT_TRUE(after.at(name) == before.at(name))
        << name << ": " << before.at(name).size() << " bytes before, " << after.at(name).size()
        << " after";
  }
  EXPECT_EQ(part_files(tmp.path()), std::vector<std::string>{});
}

// The example sat12 as the job "big" in `dir`, its results made by a run.
void sat12_as_big(const fs::path& dir) {
  copy_example("sat12", dir);
  for (const char* ext : {".KVQ", ".dat", ".key"}) {
    fs::rename(dir / (std::string("sat12") + ext), dir / (std::string("big") + ext));
  }
  std::string cmd = get_file((dir / "big.KVQ").string());
  for (std::size_t at; (at = cmd.find("sat12.")) != std::string::npos;) cmd.replace(at, 6, "big.");
  put_file((dir / "big.KVQ").string(), cmd);
}

// Holds the job's lock as another run does; with `hand_down` the phases
// started meanwhile get the locked descriptor, as a runner gives it.
struct OtherRun {
  int fd = -1;
  explicit OtherRun(const fs::path& dir) {
    fd = ::open((dir / "big.LCK").c_str(), O_RDWR | O_CREAT, 0666);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  ~OtherRun() { ::close(fd); }
};

// A second run of a job while one runs is refused before it touches a file
// of the job, whichever phase it starts with; the runner that holds the
// lock over its phases hands it down, and its phases run.
TEST(TwoRuns, ASecondRunIsRefusedAndTouchesNothing) {
  TempDir tmp;
  sat12_as_big(tmp.path());
  run_all(tmp.path());
  std::vector<std::string> names = kResults;
  for (const char* n : {"big.PH1", "big.PH2", "big.PH3", "big.IST", "big.T99"}) names.push_back(n);
  const auto before = snapshot(tmp.path(), names);
  {
    OtherRun other(tmp.path());
    for (int phase = 1; phase <= 3; ++phase) {
      const Phase p = Phase::start(tmp.path(), phase);
      int status = -1;
      EXPECT_EQ(p.wait(&status), 0);
      EXPECT_EQ(status, 1) << "phase " << phase;
      EXPECT_NE(p.output().find("THE JOB big IS RUNNING ALREADY: ANOTHER RUN HOLDS big.LCK"),
                std::string::npos)
          << p.output();
      EXPECT_TRUE(snapshot(tmp.path(), names) == before) << "phase " << phase;
    }
    // The runner's own phases, with its descriptor handed down.
    const int fd = other.fd;
    for (int phase = 1; phase <= 3; ++phase) {
      const Phase p = Phase::start(tmp.path(), phase, [fd] {
        ::setenv("KVQ_JOB_LOCK_FD", std::to_string(fd).c_str(), 1);
      });
      int status = -1;
      EXPECT_EQ(p.wait(&status), 0);
      EXPECT_EQ(status, 0) << "phase " << phase << ":\n" << p.output();
    }
  }
  // The lock goes with the run that held it.
  run_to_end(tmp.path(), 1);
}

// How a child process ended, in words ("exit status 1", "signal 9"), and
// what it printed (its standard output and error).
struct ChildEnd {
  std::string status;
  std::string console;
};

// Runs `program job` in `dir`, its standard output and error in the file
// `console` there, and waits for its end.  A program that cannot be started
// says why in that file.
ChildEnd run_child(const fs::path& dir, const std::string& console, const std::string& program,
                   const std::string& job) {
  const pid_t pid = ::fork();
  if (pid < 0) return {"no process: " + std::string(std::strerror(errno)), ""};
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    FILE* out = std::freopen(console.c_str(), "w", stdout);
    if (out == nullptr || ::dup2(::fileno(stdout), 2) < 0) ::_exit(126);
    ::execl(program.c_str(), program.c_str(), job.c_str(), static_cast<char*>(nullptr));
    std::printf("cannot start %s: %s\n", program.c_str(), std::strerror(errno));
    std::fflush(stdout);
    ::_exit(127);
  }
  int st = 0;
  pid_t r = 0;
  while ((r = ::waitpid(pid, &st, 0)) < 0 && errno == EINTR) {
  }
  ChildEnd end;
  if (r != pid) {
    end.status = "not waited for: " + std::string(std::strerror(errno));
  } else if (WIFEXITED(st)) {
    end.status = "exit status " + std::to_string(WEXITSTATUS(st));
  } else if (WIFSIGNALED(st)) {
    end.status = "signal " + std::to_string(WTERMSIG(st));
  } else {
    end.status = "wait status " + std::to_string(st);
  }
  end.console = get_file((dir / console).string());
  return end;
}

// A second command file of the folder (a variant saved under a new name
// that keeps the >SAVE names) is refused while a run of the first holds
// the folder, whichever phase it starts with: the plot files, which every
// job of a folder writes under one name, and the saved files stay the
// first run's.  The refusal names the job that holds the folder.
TEST(TwoRuns, AnotherJobOfTheFolderIsRefusedAndTouchesNothing) {
  TempDir tmp;
  sat12_as_big(tmp.path());
  fs::copy_file(tmp.path() / "big.KVQ", tmp.path() / "mid.KVQ");
  run_all(tmp.path());
  std::vector<std::string> names = kResults;
  for (const char* n : {"big.PH1", "big.PH2", "big.PH3", "big.IST", "big.T99"}) names.push_back(n);
  const auto before = snapshot(tmp.path(), names);
  const int fd = ::open((tmp.path() / "kqxrun.lock").c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string holder = (tmp.path() / "big.KVQ").string() + "\n";
  ASSERT_EQ(::write(fd, holder.data(), holder.size()), static_cast<ssize_t>(holder.size()));
  for (int phase = 1; phase <= 3; ++phase) {
    const ChildEnd end = run_child(tmp.path(), "console-mid", kBin + "/KVQ" + std::to_string(phase), "mid");
    const std::string& said = end.console;
    EXPECT_EQ(end.status, "exit status 1") << "phase " << phase << ":\n" << said;
    EXPECT_NE(said.find("ANOTHER JOB RUNS IN THIS FOLDER (" + (tmp.path() / "big.KVQ").string() +
                        "): IT HOLDS kqxrun.lock"),
              std::string::npos)
        << said;
    EXPECT_TRUE(snapshot(tmp.path(), names) == before) << "phase " << phase;
    EXPECT_FALSE(fs::exists(tmp.path() / "mid.PH1"));
  }
  ::close(fd);
  // The lock let go, the other job runs.
  const RunEnd e = run_program(tmp.path(), "mid", 1, 60);
  EXPECT_EQ(e.status, 0) << e.console;
}

// A phase holds the folder while it runs, and names its job in the lock.
TEST(TwoRuns, ARunNamesItsJobInTheFolderLock) {
  TempDir tmp;
  write_job(tmp.path());
  const Phase p = Phase::start(tmp.path(), 1);
  std::string holder;
  // "?" while the lock is taken and its holder has not yet written its name.
  while ((holder.empty() || holder == "?") && !p.ended()) {
    holder = common::folder_lock_holder((tmp.path() / "kqxrun.lock").string());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  p.wait();
  EXPECT_EQ(holder.substr(0, holder.find('\n')), fs::canonical(tmp.path() / "big.KVQ").string());
  EXPECT_FALSE(fs::exists(tmp.path() / "kqxrun.lock"));  // removed at the end
}

// A folder or a link at the lock's name is no lock: the phase says so and
// writes nothing, where it used to run unlocked beside another run.
TEST(TwoRuns, ALockFileThatIsNoFileRefusesTheRun) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& d) { fs::create_directory(d / "big.LCK"); }},
      {"a dangling link", [](const fs::path& d) { fs::create_symlink("nowhere", d / "big.LCK"); }},
      {"a link to a file", [](const fs::path& d) { fs::create_symlink("big.dat", d / "big.LCK"); }},
      {"a folder at the folder's lock",
       [](const fs::path& d) { fs::create_directory(d / "kqxrun.lock"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    sat12_as_big(tmp.path());
    const auto before = snapshot(tmp.path(), {"big.dat", "big.KVQ"});
    c.make(tmp.path());
    const RunEnd e = run_program(tmp.path(), "big", 1, 60);
    EXPECT_EQ(e.status, 1) << e.console;
    EXPECT_NE(e.console.find("IS NOT A FILE (A FOLDER OR A LINK)"), std::string::npos) << e.console;
    EXPECT_FALSE(fs::exists(tmp.path() / "big.PH1"));
    EXPECT_TRUE(snapshot(tmp.path(), {"big.dat", "big.KVQ"}) == before);
  }
}

// New files left beside the results by processes that had the id this
// phase now has, or that another program of the folder has now, never
// block the run ("File exists") and do not stay.
TEST(TwoRuns, PartFilesOfAReusedProcessIdNeverBlockARun) {
  TempDir tmp;
  sat12_as_big(tmp.path());
  const fs::path dir = tmp.path();
  const std::vector<std::string> written = {"big.IST", "kqxicc_file", "kqxinfo_file",
                                            "kqxtotinfo_file", "kqxscore_file", "mf.dat"};
  // A living process that is no run: this test.
  for (const std::string& n : written) {
    put_file((dir / (n + ".kvq-part-" + std::to_string(::getpid()) + "-1")).string(), "stale\n");
  }
  const Phase p = Phase::start(dir, 1, [dir, written] {
    // The phase's own id, as an earlier process of that id left them.
    for (const std::string& n : written) {
      for (int k = 1; k <= 20; ++k) {
        put_file((dir / (n + ".kvq-part-" + std::to_string(::getpid()) + "-" + std::to_string(k))).string(),
                 "stale\n");
      }
    }
  });
  int status = -1;
  EXPECT_EQ(p.wait(&status), 0);
  EXPECT_EQ(status, 0) << p.output();
  EXPECT_EQ(part_files(dir), std::vector<std::string>{});
}


// A job whose item parameter and score files are symbolic links into
// another folder (one relative, one from the root), each holding an
// earlier file.
struct LinkedJob {
  TempDir tmp;
  fs::path job = tmp.path() / "job", store = tmp.path() / "store";
  explicit LinkedJob(const std::function<void(const fs::path&)>& make) {
    fs::create_directories(job);
    fs::create_directories(store);
    make(job);
    put_file((store / "big.PAR").string(), "AN EARLIER ITEM PARAMETER FILE\n");
    put_file((store / "big.SCO").string(), "AN EARLIER SCORE FILE\n");
    fs::create_symlink("../store/big.PAR", job / "big.PAR");
    fs::create_symlink(store / "big.SCO", job / "big.SCO");
  }
  bool links_stay() const { return fs::is_symlink(job / "big.PAR") && fs::is_symlink(job / "big.SCO"); }
};

// The results reach the links' targets: each holds what the same job run
// without links writes, the links stay, the console says nothing of a link,
// and no new file is left in either folder.
TEST(LinkedResults, ReachTheLinksTargetsAndTheLinksStay) {
  TempDir plain;
  sat12_as_big(plain.path());
  run_all(plain.path());
  const auto expected = snapshot(plain.path(), {"big.PAR", "big.SCO"});
  ASSERT_GT(expected.at("big.SCO").size(), 10000u);

  LinkedJob linked(sat12_as_big);
  for (int phase = 1; phase <= 3; ++phase) {
    const Phase p = Phase::start(linked.job, phase);
    int status = -1;
    ASSERT_EQ(p.wait(&status), 0);
    ASSERT_EQ(status, 0) << "phase " << phase << ":\n" << p.output();
    EXPECT_EQ(p.output().find("WAS A LINK"), std::string::npos) << p.output();
  }
  EXPECT_TRUE(linked.links_stay());
  EXPECT_TRUE(snapshot(linked.store, {"big.PAR", "big.SCO"}) == expected);
  EXPECT_EQ(part_files(linked.job), std::vector<std::string>{});
  EXPECT_EQ(part_files(linked.store), std::vector<std::string>{});
}

class StoppedLinkedScoring : public ::testing::TestWithParam<int> {};

// Phase 3 stopped while it writes the score file through its link leaves
// the target whole, as the earlier run left it, and the link in place; a
// SIGTERM leaves no new file beside the target and names the file as left
// as it was; the next run puts the complete scores there.
TEST_P(StoppedLinkedScoring, LeavesTheTargetWholeAndTheLinkInPlace) {
  if (kSanitized) GTEST_SKIP() << "a large job";
  const int sig = GetParam();
  LinkedJob linked(write_job);
  run_all(linked.job);
  const auto complete = snapshot(linked.store, {"big.PAR", "big.SCO"});
  ASSERT_GT(complete.at("big.SCO").size(), 1000000u);
  run_to_end(linked.job, 1);
  run_to_end(linked.job, 2);
  const auto before = snapshot(linked.store, {"big.PAR", "big.SCO"});

  const Phase p = Phase::start(linked.job, 3);
  ASSERT_TRUE(writing_scores(p, linked.store, complete.at("big.SCO").size()))
      << "phase 3 wrote no new score file beside the link's target:\n" << p.output();
  ::kill(p.pid, sig);
  EXPECT_EQ(p.wait(), sig);

  EXPECT_TRUE(linked.links_stay());
  EXPECT_TRUE(snapshot(linked.store, {"big.PAR", "big.SCO"}) == before);
  if (sig == SIGTERM) {
    EXPECT_EQ(part_files(linked.job), std::vector<std::string>{});
    EXPECT_EQ(part_files(linked.store), std::vector<std::string>{});
    EXPECT_NE(p.output().find(" NOT COMPLETED, LEFT AS IT WAS: big.SCO"), std::string::npos)
        << p.output();
  }
  run_to_end(linked.job, 3);
  EXPECT_TRUE(linked.links_stay());
  EXPECT_TRUE(snapshot(linked.store, {"big.PAR", "big.SCO"}) == complete);
  EXPECT_EQ(part_files(linked.job), std::vector<std::string>{});
  EXPECT_EQ(part_files(linked.store), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedLinkedScoring, ::testing::Values(SIGTERM, SIGKILL),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
}  // namespace kvq::testing
