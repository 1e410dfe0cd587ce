#include "common/files/lock_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "support/temp_dir.h"

namespace kvq::common {
namespace {

using kvq::testing::get_file;
using kvq::testing::put_file;
using kvq::testing::TempDir;
namespace fs = std::filesystem;

// The holder is in the lock file from the moment its name appears: a lock
// made new, and one left unlocked by a run that ended without removing it.
TEST(LockFile, HoldsItsHolderFromTheStart) {
  for (const bool left : {false, true}) {
    TempDir tmp;
    const std::string path = tmp / "kqxrun.lock";
    if (left) put_file(path, "/old/job.KVQ\n77\n");
    {
      LockFile lock;
      ASSERT_EQ(lock.take(path, "KVQ_NO_SUCH_VARIABLE", false, "/a/job.KVQ\n42\n"),
                LockFile::Got::Held);
      EXPECT_EQ(get_file(path), "/a/job.KVQ\n42\n");
      EXPECT_EQ(folder_lock_holder(path), "/a/job.KVQ");
      // Another run is refused, and no new file is left beside the lock.
      LockFile other;
      EXPECT_EQ(other.take(path, "KVQ_NO_SUCH_VARIABLE", false, "/b/job.KVQ\n43\n"),
                LockFile::Got::Busy);
      int files = 0;
      for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path())) ++files;
      EXPECT_EQ(files, 1);
    }
    EXPECT_FALSE(fs::exists(path));  // removed at its end
  }
}

// A named pipe at a lock's name is no lock: refused at once, without
// waiting, and the holder of such a "lock" is none.
TEST(LockFile, APipeAtItsNameIsNoLock) {
  TempDir tmp;
  const std::string path = tmp / "job.LCK";
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  LockFile lock;
  EXPECT_EQ(lock.take(path, "KVQ_NO_SUCH_VARIABLE", false, "x\n"), LockFile::Got::NotAFile);
  EXPECT_EQ(folder_lock_holder(path), "");
}

// A run's two locks: the job's, then the folder's; another job of the
// folder is refused naming the job that holds it; a signal handler's
// removal takes the files this process holds.
TEST(RunLocks, TakesTheJobsAndTheFoldersLocks) {
  TempDir tmp;
  const std::string a = tmp / "a.KVQ", b = tmp / "b.KVQ";
  put_file(a, "A\n");
  put_file(b, "B\n");
  RunLocks first;
  ASSERT_EQ(first.take(a), RunLocks::Outcome::Held);
  EXPECT_TRUE(first.folder_held());
  EXPECT_EQ(first.path(), tmp / "a.LCK");
  EXPECT_EQ(folder_lock_holder(tmp / "kqxrun.lock"), fs::canonical(a).string());
  RunLocks again;
  EXPECT_EQ(again.take(a), RunLocks::Outcome::JobBusy);
  RunLocks second;
  EXPECT_EQ(second.take(b), RunLocks::Outcome::FolderBusy);
  EXPECT_EQ(second.other_job(), fs::canonical(a).string());
  EXPECT_EQ(second.path(), tmp / "kqxrun.lock");
  remove_held_lock_files();
  EXPECT_FALSE(fs::exists(tmp / "a.LCK"));
  EXPECT_FALSE(fs::exists(tmp / "kqxrun.lock"));
}

// A process of another user (`uid`, files made under `mask`) running `body`,
// whose result is its exit status.
struct OtherUser {
  pid_t pid = -1;
  OtherUser(uid_t uid, mode_t mask, const std::function<int()>& body) {
    pid = ::fork();
    if (pid == 0) {
      ::umask(mask);
      if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(99);
      ::_exit(body());
    }
  }
  int status() {
    int w = 0;
    ::waitpid(pid, &w, 0);
    return WIFEXITED(w) ? WEXITSTATUS(w) : 100 + WTERMSIG(w);
  }
};

int outcome(const std::string& command) {
  RunLocks locks;
  return static_cast<int>(locks.take(command));
}

// Two users of one folder that both may write (a group's): the lock files
// of one, made under the usual umask 022, may be read but not written by
// the other, whose runs are refused all the same while a run holds them,
// naming it; a lock of a run killed outright is taken anew.  A lock file
// the other may not even read refuses the run, as it cannot be told.
TEST(RunLocks, HoldAgainstARunOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "two users need the administrator";
  using O = RunLocks::Outcome;
  TempDir tmp;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0777), 0);
  const std::string a = tmp / "a.KVQ", b = tmp / "b.KVQ";
  put_file(a, "A\n");
  put_file(b, "B\n");
  const uid_t first = 47101, second = 47102;
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    OtherUser holder(first, mask, [&] {
      RunLocks locks;
      if (locks.take(a) != O::Held) return 1;
      (void)!::write(ready[1], "x", 1);
      ::pause();
      return 0;
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    struct stat st {};
    ASSERT_EQ(::stat((tmp / "kqxrun.lock").c_str(), &st), 0);
    ASSERT_EQ(st.st_uid, first);
    const bool readable = mask == 022;
    const int busy_job = static_cast<int>(readable ? O::JobBusy : O::Unreadable);
    const int busy_folder = static_cast<int>(readable ? O::FolderBusy : O::Unreadable);
    EXPECT_EQ(OtherUser(second, 022, [&] { return outcome(a); }).status(), busy_job);
    EXPECT_EQ(OtherUser(second, 022, [&] {
                RunLocks locks;
                const O got = locks.take(b);
                return got == O::FolderBusy && locks.other_job() != fs::canonical(a).string()
                           ? 50
                           : static_cast<int>(got);
              }).status(),
              busy_folder);
    // What the desktop reads of the folder's lock: the run, or one that
    // may hold it.
    const std::string run = readable ? fs::canonical(a).string() : "?";
    EXPECT_EQ(OtherUser(second, 022, [&] {
                return folder_lock_holder(tmp / "kqxrun.lock") == run ? 0 : 1;
              }).status(),
              0);
    // Killed outright: its lock files stay, unlocked.
    ::kill(holder.pid, SIGKILL);
    EXPECT_EQ(holder.status(), 100 + SIGKILL);
    ASSERT_TRUE(fs::exists(tmp / "a.LCK"));
    EXPECT_EQ(OtherUser(second, 022, [&] {
                RunLocks locks;
                const O got = locks.take(a);
                if (got != O::Held) return static_cast<int>(got);
                // Held: another run of the folder is refused meanwhile.
                RunLocks other;
                return other.take(b) == O::FolderBusy ? 0 : 60;
              }).status(),
              readable ? 0 : static_cast<int>(O::Unreadable));
    fs::remove(tmp / "a.LCK");
    fs::remove(tmp / "kqxrun.lock");
  }
}

}  // namespace
}  // namespace kvq::common
