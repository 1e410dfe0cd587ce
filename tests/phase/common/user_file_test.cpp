// The one writer of the user's files, on its own: what its checks say for
// each kind of request, and how the bytes reach the disk.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "common/user_file.h"
#include "support/temp_dir.h"

namespace kvq::common {
namespace {

using testing::get_file;
using testing::put_file;
using testing::TempDir;

class UserFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    put_file(dir / "job.KVQ", "JOB\n");
    put_file(dir / "job.dat", "AB 01\nCD 10\n");
  }
  WriteRequest request(const std::string& name, std::string owner) const {
    WriteRequest r;
    r.path = dir / name;
    r.bytes = "new\n";
    r.what = "the new bytes";
    r.owner = std::move(owner);
    r.claims = {{dir / "job.KVQ", "an open command file", ClaimOwner("job", "command"), true},
                {dir / "job.dat", "the raw data file", ClaimOwner("job", "data")},
                {dir / "other.dat", "the raw data file of another job", ClaimOwner("other", "data")},
                {dir / "shared.dat", "the raw data file", ClaimOwner("job", "data")},
                {dir / "shared.dat", "the raw data file of another job", ClaimOwner("other", "data")}};
    return r;
  }
  TempDir dir;
};

// Each request and the verdict its checks give.
TEST_F(UserFileTest, ChecksGiveTheVerdictOfEachRequest) {
  std::string bytes;
  FileStamp whole, cut;
  int err = 0;
  ASSERT_TRUE(ReadUserFile(dir / "job.dat", bytes, whole, err));
  cut = StampOfRead(dir / "job.dat", "AB 01\n", false, "line 1");
  put_file(dir / "other.dat", "x\n");
  put_file(dir / "free.txt", "x\n");
  put_file(dir / "shared.dat", "AB 01\n");
  FileStamp shared;
  ASSERT_TRUE(ReadUserFile(dir / "shared.dat", bytes, shared, err));
  struct Case {
    const char* what;
    const char* name;
    std::string owner;
    const FileStamp* read;
    bool replace, window;
    WriteVerdict verdict;
  } cases[] = {
      {"labels over the command file", "job.KVQ", ClaimOwner("job", "labels"), nullptr, true, false, WriteVerdict::Refuse},
      {"the window's own file, not read", "job.KVQ", ClaimOwner("job", "command"), nullptr, false, true, WriteVerdict::Refuse},
      {"the job's data from its sheet", "job.dat", ClaimOwner("job", "data"), &whole, false, false, WriteVerdict::Write},
      {"the data not read", "job.dat", ClaimOwner("job", "data"), nullptr, false, false, WriteVerdict::Refuse},
      {"the data read in part", "job.dat", ClaimOwner("job", "data"), &cut, false, false, WriteVerdict::Refuse},
      {"another job's data", "other.dat", ClaimOwner("job", "data"), nullptr, true, false, WriteVerdict::Refuse},
      {"a data file two jobs read, from one's sheet", "shared.dat", ClaimOwner("job", "data"), &shared, false, false, WriteVerdict::Write},
      {"a data file two jobs read, from its keys' sheet", "shared.dat", ClaimOwner("job", "key"), &shared, false, false, WriteVerdict::Refuse},
      {"a data file two jobs read, from a third job's sheet", "shared.dat", ClaimOwner("third", "data"), &shared, false, false, WriteVerdict::Refuse},
      {"a free file replaced", "free.txt", ClaimOwner("job", "labels"), nullptr, true, false, WriteVerdict::Write},
      {"a free file not read", "free.txt", ClaimOwner("job", "labels"), nullptr, false, false, WriteVerdict::Refuse},
      {"a new file", "new.txt", ClaimOwner("job", "labels"), nullptr, false, false, WriteVerdict::Write},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteRequest r = request(c.name, c.owner);
    r.read = c.read;
    r.replace = c.replace;
    r.window = c.window;
    const WriteCheck check = CheckUserFileWrite(r);
    EXPECT_EQ(check.verdict, c.verdict) << check.message;
    if (c.verdict == WriteVerdict::Refuse)
      EXPECT_NE(check.message.find(dir / c.name), std::string::npos) << check.message;
  }
}

// Read whole, then changed by someone else: asked; unchanged bytes under a
// new time: not asked. A write-protected file is refused.
TEST_F(UserFileTest, AChangeSinceTheReadIsAskedAboutAndProtectionRefused) {
  std::string bytes;
  FileStamp stamp;
  int err = 0;
  ASSERT_TRUE(ReadUserFile(dir / "job.dat", bytes, stamp, err));
  WriteRequest r = request("job.dat", ClaimOwner("job", "data"));
  r.read = &stamp;
  put_file(dir / "job.dat", bytes);  // the same bytes again
  EXPECT_EQ(CheckUserFileWrite(r).verdict, WriteVerdict::Write);
  put_file(dir / "job.dat", bytes + "EF 11\n");
  EXPECT_EQ(CheckUserFileWrite(r).verdict, WriteVerdict::AskChanged);
  EXPECT_TRUE(WriteUserFile(r).refused);  // nobody to ask: not written
  EXPECT_TRUE(WriteUserFile(r, [](const std::string&, const std::string&) { return true; }).written);
  EXPECT_EQ(get_file(dir / "job.dat"), "new\n");
  ASSERT_EQ(::chmod((dir / "job.dat").c_str(), 0444), 0);
  const WriteCheck check = CheckUserFileWrite(r);
  EXPECT_EQ(check.verdict, WriteVerdict::Refuse);
  EXPECT_EQ(check.title, "Write Access Error");
}

// The bytes go through a link to its target, keep the mode, keep a hard
// link, and leave no new file behind.
TEST_F(UserFileTest, TheBytesKeepLinksAndMode) {
  put_file(dir / "target.txt", "old\n");
  ASSERT_EQ(::chmod((dir / "target.txt").c_str(), 0604), 0);
  ASSERT_EQ(::symlink("target.txt", (dir / "link.txt").c_str()), 0);
  ASSERT_EQ(::link((dir / "target.txt").c_str(), (dir / "hard.txt").c_str()), 0);
  EXPECT_EQ(WriteFileBytes(dir / "link.txt", "via the link\n"), 0);
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "link.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(get_file(dir / "hard.txt"), "via the link\n");
  ASSERT_EQ(::stat((dir / "target.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(st.st_nlink, 2u);
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 5);  // job.KVQ, job.dat, target, link, hard
  EXPECT_EQ(WrittenFileName("sub\\A.DAT", "/jobs"), "/jobs/sub/A.DAT");
}

}  // namespace
}  // namespace kvq::common
