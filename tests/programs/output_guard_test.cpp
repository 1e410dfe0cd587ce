// The files the phases write never reach a file they read: links at the
// names they write that reach such a file are replaced, never written
// through (a result file's link elsewhere is written through, see
// run_files_test.cpp); names stored in the
// interface file are formed again from the job; a clash of names is found
// before anything is written; a write that fails is a stop.  Each case runs
// the real programs on our example job and checks the end status, the
// message (console and listing) and that every input keeps its bytes and its
// inode.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "program_run.h"

using namespace kvq::testing;
namespace fs = std::filesystem;

namespace {

// The inputs of the job, and a file of the user's beside it that no
// command names.
const std::vector<std::string> kInputs = {"lsat7.KVQ", "lsat7.dat", "lsat7.key", "victim.txt"};

struct Kept {
  std::uint64_t sum = 0;
  ino_t inode = 0;
};

Kept kept(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return {};
  return {checksum(get_file(file.string())), st.st_ino};
}

// Writes the name `value` over the 128-byte field at `offset` of record
// `record` (from 1) of the interface file, sealed anew.
void patch_field(const fs::path& file, int record, std::size_t offset, std::string value) {
  value.resize(128, ' ');  // a name field
  patch_sealed(file.string(), record, offset, value);
}

void symlink_to(const fs::path& dir, const std::string& target, const std::string& link) {
  fs::remove(dir / link);
  fs::create_symlink(target, dir / link);
}

// A second job of the same layout (its first 700 examinees) run through
// phase 1 in the job's folder: it writes the same master and calibration
// files.
void run_other_job(const fs::path& d) {
  std::string cmd = get_file((d / "lsat7.KVQ").string());
  cmd.replace(cmd.find("'lsat7.dat'"), 11, "'other.dat'");
  put_file((d / "other.KVQ").string(), cmd);
  put_file((d / "other.dat").string(), get_file((d / "lsat7.dat").string()).substr(0, 700 * 13));
  ASSERT_EQ(run_program(d, "other", 1, kSanitized ? 120 : 30).status, 0);
}

struct GuardCase {
  const char* what;
  std::string from, to;  // the command file's text `from` becomes `to`
  int prepare;           // the phases run before the case is set up
  std::function<void(const fs::path&)> setup;
  int phase;            // the phase run then, and the phases after it while they end normally
  int status;           // the end status of the last phase run
  std::string message;  // on the console and in the listing of that phase
  std::string no_link_at = {};  // a name that must end as a plain file of its own
};

const std::vector<GuardCase>& cases() {
  const std::string save = "SCOre = 'lsat7.SCO'";
  auto link = [](std::string target, std::string name) {
    return [=](const fs::path& d) { symlink_to(d, target, name); };
  };
  static const std::vector<GuardCase> c = {
      // Links at the names the phases write: replaced, the file reached kept.
      {"listing 1 a link to the command file", "", "", 0, link("lsat7.KVQ", "lsat7.PH1"), 1, 0, "",
       "lsat7.PH1"},
      {".T88 a link to the command file before phase 2", "", "", 1,
       link("lsat7.KVQ", "lsat7.T88"), 2, 0, "", "lsat7.T88"},
      {".T03 a link to the data before phase 2", "", "", 1, link("lsat7.dat", "lsat7.T03"), 2, 0,
       "", "lsat7.T03"},
      {".T14 a link to the data before phase 2", "", "", 1, link("lsat7.dat", "lsat7.T14"), 2, 0,
       "", "lsat7.T14"},
      {".T94 a link to the data before phase 3", "", "", 2, link("lsat7.dat", "lsat7.T94"), 3, 0,
       "", "lsat7.T94"},
      {".T97 a link to the data before phase 3", "", "", 2, link("lsat7.dat", "lsat7.T97"), 3, 0,
       "", "lsat7.T97"},
      {"plot file a link to the data", "", "", 0, link("lsat7.dat", "kqxicc_file"), 1, 0, "",
       "kqxicc_file"},
      // Phase 1 writes the plot files before it reads the key: the command
      // file names the key, and that is enough to keep it.
      {"plot file a link to the answer key", "", "", 0, link("lsat7.key", "kqxicc_file"), 1, 0,
       "", "kqxicc_file"},
      {"score plot file a link to the data before phase 3", "", "", 2,
       link("lsat7.dat", "kqxscore_file"), 3, 0, "", "kqxscore_file"},
      {"listing 2 a link to the data", "", "", 1, link("lsat7.dat", "lsat7.PH2"), 2, 0, "",
       "lsat7.PH2"},
      {"listing 3 a link to the data", "", "", 2, link("lsat7.dat", "lsat7.PH3"), 3, 0, "",
       "lsat7.PH3"},
      {"score file a link to the data before phase 3", "", "", 2, link("lsat7.dat", "lsat7.SCO"),
       3, 0, "", "lsat7.SCO"},
      {"a link left dangling at the master file", "", "", 0, link("nowhere.dat", "mf.dat"), 1,
       0, "", "mf.dat"},
      // The names the programs make and remove themselves are never written
      // through a link, whatever it reaches.
      {"master file a link to a user's file", "", "", 0, link("victim.txt", "mf.dat"), 1, 0, "",
       "mf.dat"},
      {"temporary plot file a link to a user's file", "", "", 0,
       link("victim.txt", "kqxtmp_file"), 1, 0, "", "kqxtmp_file"},
      {"plot file a link to a user's file", "", "", 0, link("victim.txt", "kqxicc_file"), 1, 0,
       "", "kqxicc_file"},
      {"score plot file a link to a user's file before phase 3", "", "", 2,
       link("victim.txt", "kqxscore_file"), 3, 0, "", "kqxscore_file"},
      {"item parameter file a hard link to the command file", "PARm = 'lsat7.PAR'",
       "PARm = 'hl.PAR'", 0,
       [](const fs::path& d) { fs::create_hard_link(d / "lsat7.KVQ", d / "hl.PAR"); }, 1, 0, "",
       "hl.PAR"},
      // A folder that ignores case opens "LSAT7.DAT" as lsat7.dat: two names
      // of one folder that differ only in case and open one file (here two
      // links of one file) are that file, refused as a name given twice.
      {"score file the data file's name in capitals, one file", save, "SCOre = 'LSAT7.DAT'", 0,
       [](const fs::path& d) { fs::create_hard_link(d / "lsat7.dat", d / "LSAT7.DAT"); }, 1, 1,
       "FILE LSAT7.DAT NAMED AS CASE SCALE-SCORE FILE\n       IS ALREADY USED AS SUBJECT DATA INPUT FILE"},
      {"score file the command file's name in another case, one file", save,
       "SCOre = 'LSAT7.kvq'", 0,
       [](const fs::path& d) { fs::create_hard_link(d / "lsat7.KVQ", d / "LSAT7.kvq"); }, 1, 1,
       "FILE LSAT7.kvq NAMED AS CASE SCALE-SCORE FILE\n       IS ALREADY USED AS COMMAND FILE"},
      {"item parameter file the data file's name in another case, one file",
       "PARm = 'lsat7.PAR'", "PARm = 'Lsat7.Dat'", 0,
       [](const fs::path& d) { fs::create_hard_link(d / "lsat7.dat", d / "Lsat7.Dat"); }, 1, 1,
       "FILE Lsat7.Dat NAMED AS ITEM PARAMETERS FILE\n       IS ALREADY USED AS SUBJECT DATA INPUT FILE"},
      {"score file named by a link to the command file", save, "SCOre = 'sco.lnk'", 0,
       link("lsat7.KVQ", "sco.lnk"), 1, 1, "IS ALREADY USED AS COMMAND FILE"},
      // A result name that is a link to a file the job names, when phase 1
      // starts: that file under a second name, refused as a name given twice.
      {"item parameter file a link to the data when phase 1 starts", "", "", 0,
       link("lsat7.dat", "lsat7.PAR"), 1, 1,
       "FILE lsat7.PAR NAMED AS ITEM PARAMETERS FILE\n       IS ALREADY USED AS SUBJECT DATA INPUT FILE"},
      {"score file a link to the command file when phase 1 starts", "", "", 0,
       link("lsat7.KVQ", "lsat7.SCO"), 1, 1,
       "FILE lsat7.SCO NAMED AS CASE SCALE-SCORE FILE\n       IS ALREADY USED AS COMMAND FILE"},
      // An input that is a file this run writes, reached through a link: the
      // scratch files are the run's own, whatever reaches them.
      {"answer key a link to a scratch file phase 1 writes", "KFName = 'lsat7.key'",
       "KFName = 'key.lnk'", 0, link("lsat7.T02", "key.lnk"), 1, 1,
       "FILE key.lnk NAMED AS ANSWER KEY FILE\n       IS ALREADY USED AS SCRATCH FILE"},
      // The same through a link to a file the run reads and does not own.
      {"answer key a link to the data file", "KFName = 'lsat7.key'", "KFName = 'key.lnk'", 0,
       link("lsat7.dat", "key.lnk"), 1, 0, ""},
      // Names stored in the interface file are formed again from the job.
      {"interface names the data as phase 2's .T88", "", "", 1,
       [](const fs::path& d) { patch_field(d / "lsat7.T99", 1, 24 + 4 * 128, "lsat7.dat"); }, 2,
       1, "IS DAMAGED"},
      {"interface names the data as phase 3's .T88", "", "", 2,
       [](const fs::path& d) { patch_field(d / "lsat7.T99", 3, 6 * 128, "lsat7.dat"); }, 3, 1,
       "NAMES FILES THAT ARE NOT THIS JOB'S (lsat7.dat)"},
      {"interface names another file as the phase-3 listing", "", "", 2,
       [](const fs::path& d) { patch_field(d / "lsat7.T99", 3, 128, "victim.txt"); }, 3, 1,
       "NAMES FILES THAT ARE NOT THIS JOB'S (victim.txt)"},
      // Nothing calibrated is no normal end.
      {"a key that no response matches", "KFName = 'lsat7.key'", "KFName = 'wrong.key'", 0,
       [](const fs::path& d) { put_file((d / "wrong.key").string(), "KEY    22222\n"); }, 1, 1,
       "NO TEST COULD BE CALIBRATED"},
      {"interface names the data as the score file for phase 2", "", "", 1,
       [](const fs::path& d) {
         patch_field(d / "lsat7.T99", 1, 24 + 11 * 128 + 22 * 4 + 160 + 4 * 128, "lsat7.dat");
       },
       2, 1, "IS DAMAGED"},
      {"interface names the data as the score file for phase 3", "", "", 2,
       [](const fs::path& d) { patch_field(d / "lsat7.T99", 1, 26 * 4 + 160 + 3 * 128, "lsat7.dat"); },
       3, 1, "HOLDS FILE NAMES CHANGED SINCE PHASE 2 WROTE THEM"},
      // The data files are the ones this job's phase 1 left.
      // Without a sample the master file is the calibration data: it is named.
      {"another job's phase 1 in the same folder before phase 2", "", "", 1,
       [](const fs::path& d) { run_other_job(d); }, 2, 1,
       "THE KAVRO-QX MASTER DATA FILE mf.dat\n       IS NOT THE ONE THAT PHASE 1 OF THIS JOB LEFT"},
      {"another job's phase 1 in the same folder before phase 3", "", "", 2,
       [](const fs::path& d) { run_other_job(d); }, 3, 1,
       "IS NOT THE ONE THAT PHASE 1 OF THIS JOB LEFT"},
      // Every clash of names is found before any output is written.
      {"statistics file named as the answer key", save, "ISTat = 'lsat7.key'", 0, {}, 1, 1,
       "IS ALREADY USED AS CLASSICAL ITEM STATISTICS FILE"},
      // A write that fails is a stop that names the file.
      {"statistics file on a full device", save, "ISTat = '/dev/full'", 0, {}, 1, 1,
       "/dev/full"},
      {"covariance file on a full device", save, "COVariance = '/dev/full'", 1, {}, 2, 1,
       "/dev/full"},
      {"posterior distribution file on a full device", save, "PDIstribution = '/dev/full'", 1, {},
       2, 1, "/dev/full"},
      {"score file on a full device", save, "SCOre = '/dev/full'", 2, {}, 3, 1, "/dev/full"},
  };
  return c;
}

class GuardCases : public ::testing::TestWithParam<std::size_t> {};

TEST_P(GuardCases, NoInputIsWrittenAndTheEndIsTold) {
  const GuardCase& c = cases()[GetParam()];
  SCOPED_TRACE(c.what);
  if (c.message == "/dev/full" && !fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  copy_example("lsat7", dir.path());
  put_file(dir / "victim.txt", "a file of the user's\n");
  if (!c.from.empty()) {
    std::string cmd = get_file(dir / "lsat7.KVQ");
    const std::size_t at = cmd.find(c.from);
    ASSERT_NE(at, std::string::npos);
    put_file(dir / "lsat7.KVQ", cmd.replace(at, c.from.size(), c.to));
  }
  const double limit = kSanitized ? 120 : 30;
  for (int p = 1; p <= c.prepare; ++p) {
    const RunEnd e = run_program(dir.path(), "lsat7", p, limit);
    ASSERT_EQ(e.status, 0) << "KVQ" << p << ": " << e.what() << "\n" << e.console;
  }
  std::map<std::string, Kept> before;
  for (const std::string& n : kInputs) before[n] = kept(dir.path() / n);
  if (c.setup) c.setup(dir.path());
  RunEnd e;
  int p = c.phase;
  for (; p <= 3; ++p) {
    e = run_program(dir.path(), "lsat7", p, limit);
    if (e.status != 0) break;
  }
  p = std::min(p, 3);
  EXPECT_TRUE(e.clean()) << e.what() << "\n" << e.console;
  EXPECT_EQ(e.status, c.status) << "KVQ" << p << "\n" << e.console;
  if (!c.message.empty()) {
    EXPECT_NE(e.console.find(c.message), std::string::npos) << e.console;
    const std::string listing = get_file(dir / ("lsat7.PH" + std::to_string(p)));
    EXPECT_NE(listing.find(c.message), std::string::npos) << listing;
  }
  for (const std::string& n : kInputs) {
    const Kept now = kept(dir.path() / n);
    EXPECT_EQ(now.sum, before[n].sum) << n << " changed";
    EXPECT_EQ(now.inode, before[n].inode) << n << " replaced";
  }
  if (!c.no_link_at.empty()) {
    // The name holds a file of its own, or nothing when the run's clean-up
    // deleted it.
    struct stat st {};
    if (::lstat((dir.path() / c.no_link_at).c_str(), &st) == 0) {
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.no_link_at << " is still a link";
      EXPECT_EQ(st.st_nlink, 1u) << c.no_link_at;
    }
  }
  EXPECT_FALSE(fs::exists(dir.path() / "nowhere.dat")) << "a dangling link was followed";
}

INSTANTIATE_TEST_SUITE_P(Links, GuardCases, ::testing::Range<std::size_t>(0, cases().size()));

}  // namespace

namespace {

// A phase 2 that stops once it has rewritten the item parameter file (here
// the covariance file on a full device) leaves an interface file that no
// phase runs on; run again from phase 1, the job gives what an
// uninterrupted run gives.
TEST(Interrupted, APhase2StoppedOnTheWayIsNotRunAgainOnWhatItLeft) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const double limit = kSanitized ? 120 : 30;
  TempDir clean;
  copy_example("lsat7", clean.path());
  for (int p = 1; p <= 2; ++p) ASSERT_EQ(run_program(clean.path(), "lsat7", p, limit).status, 0);

  TempDir dir;
  copy_example("lsat7", dir.path());
  const std::string cmd = get_file(dir / "lsat7.KVQ");
  std::string full = cmd;
  full.replace(full.find("SCOre = 'lsat7.SCO'"), 19, "COVariance = '/dev/full'");
  put_file(dir / "lsat7.KVQ", full);
  ASSERT_EQ(run_program(dir.path(), "lsat7", 1, limit).status, 0);
  RunEnd e = run_program(dir.path(), "lsat7", 2, limit);
  ASSERT_EQ(e.status, 1) << e.console;
  for (int p : {2, 3}) {
    e = run_program(dir.path(), "lsat7", p, limit);
    EXPECT_EQ(e.status, 1) << e.console;
    EXPECT_NE(e.console.find("WAS LEFT BY A PHASE 2 THAT DID NOT END"), std::string::npos)
        << e.console;
  }
  put_file(dir / "lsat7.KVQ", cmd);
  for (int p = 1; p <= 2; ++p) ASSERT_EQ(run_program(dir.path(), "lsat7", p, limit).status, 0);
  EXPECT_EQ(get_file(dir / "lsat7.PAR"), get_file(clean / "lsat7.PAR"));
}

}  // namespace

namespace {

// The bytes of every file of a folder, by name.
std::map<std::string, std::string> folder_bytes(const fs::path& dir) {
  std::map<std::string, std::string> s;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().filename().string().rfind("console", 0) != 0)
      s[e.path().filename().string()] = get_file(e.path().string());
  return s;
}

// Every file of `before` keeps its bytes in `after`, and no file appears.
void expect_same_files(const std::map<std::string, std::string>& before,
                       const std::map<std::string, std::string>& after) {
  for (const auto& [name, bytes] : after) {
    const auto it = before.find(name);
    if (it == before.end()) {
      ADD_FAILURE() << name << " appeared";
    } else {
      EXPECT_EQ(checksum(bytes), checksum(it->second)) << name;
    }
  }
  EXPECT_EQ(after.size(), before.size());
}

// The example job run whole in `dir`, and the bytes of its folder then.
void run_whole_job(const fs::path& dir, double limit, std::map<std::string, std::string>& files) {
  copy_example("lsat7", dir);
  for (int p = 1; p <= 3; ++p) ASSERT_EQ(run_program(dir, "lsat7", p, limit).status, 0);
  files = folder_bytes(dir);
  ASSERT_GT(files.at("kqxscore_file").size(), 100u);
}

// After a complete run phase 3 has removed the interface file: phase 2 or
// phase 3 run again stops at once for the want of it, and every file of the
// run before, plot files among them, keeps its bytes (and no file appears).
TEST(StoppedBeforeItsWork, APhaseWithoutItsInterfaceFileLeavesTheLastRunsFiles) {
  const double limit = kSanitized ? 120 : 30;
  TempDir dir;
  std::map<std::string, std::string> before;
  ASSERT_NO_FATAL_FAILURE(run_whole_job(dir.path(), limit, before));
  for (int p : {2, 3}) {
    SCOPED_TRACE(p);
    const RunEnd e = run_program(dir.path(), "lsat7", p, limit);
    EXPECT_EQ(e.status, 1) << e.console;
    EXPECT_NE(e.console.find("Run phase 1"), std::string::npos) << e.console;
    expect_same_files(before, folder_bytes(dir.path()));
  }
}

// A command file that is not there (a mistyped name) changes nothing in
// the folder, whichever phase is started on it, and also while another
// job's run holds the folder: the plot files stay that run's.  So does a
// name too long for the files' name fields.
TEST(StoppedBeforeItsWork, ACommandFileThatIsNotThereChangesNothing) {
  const double limit = kSanitized ? 120 : 30;
  TempDir dir;
  std::map<std::string, std::string> before;
  ASSERT_NO_FATAL_FAILURE(run_whole_job(dir.path(), limit, before));
  for (const bool held : {false, true}) {
    std::map<std::string, std::string> now = before;
    int fd = -1;
    if (held) {
      // Another job's run, as a runner holds the folder.
      put_file(dir / "kqxrun.lock", (dir.path() / "lsat7.KVQ").string() + "\n1\n");
      fd = ::open((dir / "kqxrun.lock").c_str(), O_RDWR | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
      now = folder_bytes(dir.path());
    }
    for (const std::string& stem : {std::string("nx"), std::string(125, 'n')}) {
      for (int p = 1; p <= 3; ++p) {
        SCOPED_TRACE("phase " + std::to_string(p) + (held ? ", folder held" : "") + ", " +
                     std::to_string(stem.size()));
        const RunEnd e = run_program(dir.path(), stem, p, limit);
        EXPECT_EQ(e.status, 1) << e.console;
        expect_same_files(now, folder_bytes(dir.path()));
      }
    }
    if (fd >= 0) ::close(fd);
  }
}

}  // namespace
