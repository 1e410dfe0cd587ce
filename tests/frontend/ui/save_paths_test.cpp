// How the desktop writes and reads a user's file, the way a user meets it: a
// name as long as a disk allows saves; a named pipe is neither replaced by a
// save nor waited on by an open; a save that fails on Exit is told once and
// the program stays; a save that a killed program left part way is named at
// the next start and settled at the user's word.
#include <QPushButton>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "common/files/user_file.h"
#include "front_end_fixture.h"
#include "write_faults.h"

namespace kvq::ui {
namespace {

// While it lives, a reader that waits on the named pipe is let go (the pipe
// gets a writer that closes at once), so that a test of an open that waits
// fails instead of hanging.
class PipeReleaser {
 public:
  explicit PipeReleaser(std::string pipe)
      : pipe_(std::move(pipe)), thread_([this] {
          while (!done_) {
            const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~PipeReleaser() {
    done_ = true;
    thread_.join();
  }

 private:
  std::string pipe_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class SavePathsTest : public SmallJobTest {
 protected:
  std::string pipe(const std::string& name) {
    const std::string path = job(name).toStdString();
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
    return path;
  }
  static bool is_pipe(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  }
  std::string shown() const {
    std::string all;
    for (const std::string& b : boxes()) all += b + "\n--\n";
    return all;
  }
};

// A command file whose name has 251 bytes (a disk takes 255) opens and saves.
TEST_F(SavePathsTest, ALongNameSaves) {
  const std::string name = std::string(243, 'n') + "\xc3\xa4.KVQ";  // 249 bytes
  CKVQCmdDoc* longdoc = open_cmd(name, kSmallJob);
  ASSERT_NE(longdoc, nullptr);
  type_at_end(longdoc, "* more\n");
  prompts.clear();
  EXPECT_TRUE(longdoc->DoFileSave()) << shown();
  EXPECT_TRUE(prompts.messages().empty()) << shown();
  EXPECT_EQ(read(job(name)), std::string(kSmallJob) + "* more\n");
  EXPECT_FALSE(longdoc->IsModified());
}

// Save As onto a named pipe is refused with the reason; the pipe stays.
TEST_F(SavePathsTest, SaveAsOntoANamedPipeIsRefused) {
  const std::string fifo = pipe("pipe.KVQ");
  type_at_end(doc, "* more\n");
  prompts.chooseFile(QString::fromStdString(fifo));
  EXPECT_FALSE(doc->OnFileSaveAs());
  EXPECT_TRUE(is_pipe(fifo));
  const std::string all = shown();
  EXPECT_NE(all.find("a named pipe"), std::string::npos) << all;
  EXPECT_NE(all.find(fifo), std::string::npos) << all;
  EXPECT_EQ(doc->GetPathName(), job("job.KVQ"));
  EXPECT_TRUE(doc->IsModified());
}

// File Open of a named pipe, and Enter Data -> Open of a raw data file that
// is one, refuse it at once with the reason; nothing waits for a writer.
TEST_F(SavePathsTest, OpeningANamedPipeNeverWaits) {
  const std::string fifo = pipe("pipe.dat");
  {
    PipeReleaser release(fifo);
    prompts.clear();
    EXPECT_EQ(app->OpenDocumentFile(QString::fromStdString(fifo)), nullptr);
  }
  ASSERT_EQ(titles(), std::vector<std::string>{"Not A File"}) << shown();
  EXPECT_NE(shown().find(fifo), std::string::npos);

  std::string text = kSmallJob;
  text.replace(text.find(">GLOBAL NPArm = 1;"), 18, ">GLOBAL NPArm = 1, DFName = 'pipe.dat';");
  CKVQCmdDoc* job_doc = open_cmd("pipe.KVQ", text);
  ASSERT_NE(job_doc, nullptr);
  job_doc->ParseEditorText();
  prompts.clear();
  {
    PipeReleaser release(fifo);
    with_sheet<sheets::CpsDataED>(job_doc, id::ID_DATA_EXAMINEEDATA, [&](sheets::CpsDataED& s) {
      EXPECT_TRUE(s.SetActivePage(2));
      s.EnterData().Ctl<QPushButton>(sheets::CppEDEnterData::IDC_OPEN)->click();
      s.PressCancel();
      return int(QDialog::Rejected);
    });
  }
  ASSERT_FALSE(titles().empty());
  EXPECT_EQ(titles().front(), "Not A File") << shown();
  EXPECT_TRUE(is_pipe(fifo));
}

// Exit with the active document changed, its save failing (a full disk):
// the failure is told once, nothing asks again, the program stays open with
// the document and the file keeps its bytes.
TEST_F(SavePathsTest, AFailedSaveOnExitIsToldOnceAndTheProgramStays) {
  type_at_end(doc, std::string(4000, '*') + "\n");
  prompts.clear();
  prompts.answer(platform::Answer::Yes);  // Save changes? Yes
  {
    kvq_test::FileSizeLimit full(1024);
    app->MainFrame()->close();
  }
  ASSERT_EQ(prompts.messages().size(), 2u) << shown();
  EXPECT_NE(prompts.messages()[0].text.indexOf(QStringLiteral("Save changes to")), -1);
  EXPECT_EQ(titles()[1], "Disk Full");
  EXPECT_TRUE(app->MainFrame()->isVisible());
  ASSERT_EQ(app->Documents().size(), 1u);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(read(job("job.KVQ")), kSmallJob);
}

// A program killed in a save: at the next start the new file it left is
// named with its file, and removed at the user's word (the file kept its old
// bytes); a file it was writing in place (hard links) gets the new bytes
// whole at the user's word.
TEST_F(SavePathsTest, AKilledSaveIsNamedAtTheNextStart) {
  const fs::path notes = root / "notes";
  common::SetSaveNotesFolder(notes.string());
  write(job("plain.dat"), "AB 01\nCD 10\n");
  write(job("linked.dat"), "AB 01\nCD 10\nEF 11\nGH 00\n");
  ASSERT_EQ(::link(job("linked.dat").toStdString().c_str(),
                   job("link2.dat").toStdString().c_str()),
            0);
  const auto save_killed_at = [](int step, const QString& path, const std::string& bytes) {
    const pid_t child = ::fork();
    if (child == 0) {
      common::EndProcessDuringSaveForTests(step);
      common::WriteFileBytes(path.toStdString(), bytes);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(save_killed_at(1, job("plain.dat"), "AB 11\n"), 9);
  ASSERT_EQ(save_killed_at(2, job("linked.dat"), "AB 11\nCD 11\n"), 9);
  app->MainFrame()->close();
  app->ExitInstance();
  app.reset();
  prompts.clear();
  prompts.answer(platform::Answer::Yes);
  prompts.answer(platform::Answer::Yes);
  app = std::make_unique<CKVQWinApp>();
  app->SetProgramDirectory(QString::fromStdString((root / "bin").string()));
  ASSERT_TRUE(app->InitInstance({}, ini()));
  common::SetSaveNotesFolder({});
  ASSERT_EQ(titles(), (std::vector<std::string>{"Save Not Finished", "Save Not Finished"}))
      << shown();
  const std::string all = shown();
  EXPECT_NE(all.find(job("plain.dat").toStdString()), std::string::npos) << all;
  EXPECT_NE(all.find(job("linked.dat").toStdString()), std::string::npos) << all;
  EXPECT_EQ(read(job("plain.dat")), "AB 01\nCD 10\n");
  EXPECT_EQ(read(job("linked.dat")), "AB 11\nCD 11\n");
  EXPECT_EQ(read(job("link2.dat")), "AB 11\nCD 11\n");
  // Nothing hidden is left in the folder, and nothing is asked again.
  for (const auto& e : fs::directory_iterator(root / "job"))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  EXPECT_TRUE(fs::is_empty(notes));
}

}  // namespace
}  // namespace kvq::ui
