#include "common/files/lock_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

}  // namespace
}  // namespace kvq::common
