// The one writer of the user's files, on its own: what its checks say for
// each kind of request, and how the bytes reach the disk.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/files/file_error.h"
#include "common/files/user_file.h"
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

// Every file of the folder but the ones named.
std::vector<std::string> others_in(const TempDir& dir, const std::vector<std::string>& known) {
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) left.push_back(name);
  }
  return left;
}

// A name of up to 255 bytes (the most a name may have) saves: the new file
// written first has a name that fits the folder too, cut at the start of a
// character.
TEST_F(UserFileTest, LongNamesSave) {
  const std::string ascii = std::string(247, 'a') + ".KVQ";              // 251 bytes
  const std::string accents = std::string(241, 'b') + "\xc3\xa4\xc3\xa4\xc3\xa4.dat";  // 251 bytes
  const std::string longest = std::string(251, 'c') + ".KVQ";            // 255 bytes
  for (const std::string& name : {ascii, accents, longest}) {
    SCOPED_TRACE(name.size());
    put_file(dir / name, "old\n");
    EXPECT_EQ(WriteFileBytes(dir / name, "new bytes\n"), 0);
    EXPECT_EQ(get_file(dir / name), "new bytes\n");
    const std::string temp = std::filesystem::path(NewFileNameFor(dir / name, "ABCDEF")).filename();
    EXPECT_LE(temp.size(), 255u);
    EXPECT_EQ(temp.substr(temp.size() - 7), ".ABCDEF");
    // "." + the name's first bytes, cut before a character, never inside one.
    const std::string kept = temp.substr(1, temp.size() - 8);
    EXPECT_EQ(name.compare(0, kept.size(), kept), 0);
    ASSERT_LT(kept.size(), name.size());
    EXPECT_NE((static_cast<unsigned char>(name[kept.size()]) & 0xC0), 0x80u);
  }
  EXPECT_EQ(others_in(dir, {"job.KVQ", "job.dat", ascii, accents, longest}).size(), 0u);
  // One byte more is no name a disk takes: told as such.
  EXPECT_EQ(WriteFileBytes(dir / (longest + "x"), "x"), ENAMETOOLONG);
  EXPECT_EQ(file_write_error_from_errno(ENAMETOOLONG), FileError::NameTooLong);
}

// A name the programs keep for themselves (a lock, a listing of any job, a
// work file, one of ./run's), as given or at the end of a link, is written
// by no one, named by its role (a link that leads to a name not made yet
// too); a window saving the listing it read writes it all the same, and
// Save As from it to another listing does not.
TEST_F(UserFileTest, NamesTheProgramsKeepAreRefusedButAWindowsOwnListing) {
  put_file(dir / "job.PH1", "PHASE 1 LISTING\n");
  put_file(dir / "other.PH3", "ANOTHER JOB'S LISTING\n");
  put_file(dir / "job.T02", "WORK FILE\n");  // a work file a run left
  ASSERT_EQ(::symlink("job.T02", (dir / "scores.txt").c_str()), 0);
  // A link to the lock file the next run makes, not there yet.
  ASSERT_EQ(::symlink("next.LCK", (dir / "notes.txt").c_str()), 0);
  std::string bytes;
  FileStamp listing;
  int err = 0;
  ASSERT_TRUE(ReadUserFile(dir / "job.PH1", bytes, listing, err));
  struct Case {
    const char* name;
    bool window, replace;
    const char* role;  // null: written
  } cases[] = {
      {"job.LCK", false, true, "the lock file of a job"},
      {"kqxrun.lock", false, true, "the lock file of the folder's runs"},
      {"JOB.console3", false, true, "the console of a phase run by ./run"},
      {"job.PH2.kvq-keep", true, true, "the copy of a listing or plot file kept over a run"},
      {"other.PH3", false, true, "the listing of a phase"},
      {"other.PH3", true, true, "the listing of a phase"},
      {"scores.txt", false, true, "a work file of a job"},
      {"notes.txt", true, true, "the lock file of a job"},
      {"other.PH3", true, false, "the listing of a phase"},  // the window read job.PH1
      {"job.PH1", true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRequest r = request(c.name, ClaimOwner(dir / "job.PH1", "text"));
    r.window = c.window;
    r.replace = c.replace;
    r.read = c.replace ? nullptr : &listing;
    const WriteOutcome out = WriteUserFile(r);
    if (!c.role) {
      EXPECT_TRUE(out.written) << out.message;
      EXPECT_EQ(get_file(dir / c.name), "new\n");
      continue;
    }
    EXPECT_TRUE(out.refused);
    EXPECT_NE(out.message.find("is " + std::string(c.role) + ", a name the Kavro-QX programs keep"),
              std::string::npos)
        << out.message;
    EXPECT_NE(out.message.find(dir / c.name), std::string::npos) << out.message;
  }
  EXPECT_EQ(get_file(dir / "other.PH3"), "ANOTHER JOB'S LISTING\n");
  EXPECT_EQ(get_file(dir / "job.T02"), "WORK FILE\n");
  for (const char* gone : {"job.LCK", "kqxrun.lock", "JOB.console3", "job.PH2.kvq-keep", "next.LCK"})
    EXPECT_FALSE(std::filesystem::exists(dir / gone)) << gone;
}

// A named pipe, a device or a socket is neither written nor read, and a read
// never waits for a writer that may never come.
TEST_F(UserFileTest, SpecialFilesAreRefusedWithAReason) {
  const std::string pipe = dir / "pipe.dat";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const std::string socket_name = dir / "sock.dat";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_name.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  struct Case {
    std::string name, kind;
  } cases[] = {{pipe, "a named pipe"}, {"/dev/null", "a device"}, {socket_name, "a socket"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SpecialFileKind(c.name), c.kind);
    WriteRequest r = request("x", ClaimOwner("job", "labels"));
    r.path = c.name;
    r.replace = true;
    const WriteCheck check = CheckUserFileWrite(r);
    EXPECT_EQ(check.verdict, WriteVerdict::Refuse);
    EXPECT_NE(check.message.find(c.kind), std::string::npos) << check.message;
    EXPECT_EQ(WriteFileBytes(c.name, "x"), kErrNotAFile);
    std::string bytes;
    FileStamp stamp;
    int err = 0;
    // A reader that waited on the pipe would be let go by this writer.
    std::atomic<bool> done{false};
    std::thread writer([&] {
      for (int i = 0; i < 400 && !done; ++i) {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
          ::close(fd);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    EXPECT_FALSE(ReadUserFile(c.name, bytes, stamp, err));
    done = true;
    writer.join();
    EXPECT_EQ(err, kErrNotAFile);
    EXPECT_EQ(file_error_from_errno(err), FileError::NotAFile);
  }
  struct stat st {};
  ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ::close(sock);
  EXPECT_EQ(others_in(dir, {"job.KVQ", "job.dat", "pipe.dat", "sock.dat"}).size(), 0u);
}

// A save whose program is killed part way: at the next start its new file
// is found with the file's name, and removed or kept at the user's word; a
// file written in place (hard links) gets its new bytes whole.
class KilledSaveTest : public UserFileTest {
 protected:
  void SetUp() override {
    UserFileTest::SetUp();
    SetSaveNotesFolder(notes.path().string());
  }
  void TearDown() override { SetSaveNotesFolder({}); }
  // Saves the bytes in a child process that ends at the step.
  void save_killed_at(int step, const std::string& path, const std::string& bytes) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      EndProcessDuringSaveForTests(step);
      WriteFileBytes(path, bytes);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9);  // stopped in the save
  }
  TempDir notes;
};

TEST_F(KilledSaveTest, TheNewFileLeftIsFoundAndRemovedOrKept) {
  const std::string name = dir / "job.dat";
  const std::string bytes(200000, 'x');
  for (const bool remove : {true, false}) {
    SCOPED_TRACE(remove);
    save_killed_at(1, name, bytes);
    EXPECT_EQ(get_file(name), "AB 01\nCD 10\n");  // the file itself stays whole
    std::vector<LeftoverSave> left = FindLeftoverSaves();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].target, name);
    EXPECT_FALSE(left[0].in_place);
    EXPECT_EQ(left[0].temp_size, bytes.size());
    EXPECT_EQ(get_file(left[0].temp), bytes);
    const std::string temp = left[0].temp;
    EXPECT_EQ(remove ? left[0].Remove() : left[0].Keep(), 0);
    left.clear();
    EXPECT_EQ(std::filesystem::exists(temp), !remove);
    EXPECT_TRUE(FindLeftoverSaves().empty());  // asked once
    std::filesystem::remove(temp);
  }
  EXPECT_TRUE(std::filesystem::is_empty(notes.path()));
}

TEST_F(KilledSaveTest, AWriteInPlaceStoppedHalfWayIsCompletedWhole) {
  const std::string name = dir / "job.dat";
  const std::string old_bytes = "AB 01\nCD 10\nEF 11\nGH 00\n";
  const std::string new_bytes = "AB 11\nCD 11\n";
  put_file(name, old_bytes);
  ASSERT_EQ(::link(name.c_str(), (dir / "other.dat").c_str()), 0);
  save_killed_at(2, name, new_bytes);
  EXPECT_NE(get_file(name), old_bytes);  // cut part way: neither the old nor the new bytes
  EXPECT_NE(get_file(name), new_bytes);
  std::vector<LeftoverSave> left = FindLeftoverSaves();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].in_place);
  EXPECT_EQ(left[0].target, name);
  EXPECT_EQ(left[0].Complete(), 0);
  left.clear();
  EXPECT_EQ(get_file(name), new_bytes);
  EXPECT_EQ(get_file(dir / "other.dat"), new_bytes);
  struct stat st {};
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(others_in(dir, {"job.KVQ", "job.dat", "other.dat"}).size(), 0u);
  EXPECT_TRUE(FindLeftoverSaves().empty());
  // A save that ended normally leaves no note.
  EXPECT_EQ(WriteFileBytes(name, old_bytes), 0);
  EXPECT_TRUE(std::filesystem::is_empty(notes.path()));
}

}  // namespace
}  // namespace kvq::common

namespace kvq::common {
namespace {

// The box of a failed write ends with the system's reason for it.
TEST(UserFileErrors, AFailedWriteNamesTheSystemsReason) {
  const std::string text = file_write_error_text(ENOSPC, "/a/job.dat");
  EXPECT_NE(text.find("\"/a/job.dat\""), std::string::npos);
  EXPECT_NE(text.find("The system's reason: " + std::string(std::strerror(ENOSPC)) + "."),
            std::string::npos);
  EXPECT_EQ(file_write_error_text(kErrNotAFile, "/a/p").find("The system's reason"),
            std::string::npos);
}

}  // namespace
}  // namespace kvq::common
