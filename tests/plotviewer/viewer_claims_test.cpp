// What the viewer's prints, drawings and pictures keep off: every file of
// the jobs of its folder (read from their command files, as every program
// learns them), the plot files it shows, and the files open in a window of
// another of our programs. A user's own file is replaced only after the
// save box asked, and a later print asks when the file changed since.
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/file_claims.h"
#include "viewer_fixture.h"

namespace kvq::plotviewer::testing {
namespace {

class ViewerClaimsTest : public ViewerTest {
 protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // The lists of the programs' open windows of this test alone.
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
  }

  static QByteArray sum(const fs::path& p) {
    QFile f(qpath(p));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
  }
  static std::string read(const fs::path& p) {
    QFile f(qpath(p));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  }
  std::string shown() const {
    std::string all;
    for (const auto& m : messages()) all += (m.title + "|" + m.text + "\n").toStdString();
    return all;
  }
};

// A print onto the job's data, its command file, its results, the plot
// files and another job's listing, and a drawing or picture onto a job's
// result: refused, the box naming the role.
TEST_F(ViewerClaimsTest, PrintsAndPicturesNeverReplaceAFileOfTheJob) {
  const fs::path run = real_run("lsat7");
  if (run.empty()) GTEST_SKIP() << "the phase programs did not run";
  window(qpath(run));
  PlotPage* p = open(kIcc);
  ASSERT_NE(p, nullptr);
  const std::string job = (run / "lsat7.KVQ").string();
  const struct {
    const char* name;
    std::string role;
  } cases[] = {{"lsat7.dat", "the raw data file of the job " + job},
               {"lsat7.KVQ", "the command file of the job " + job},
               {"lsat7.PAR", "the item parameter file that the phases write for the job " + job},
               {"lsat7.SCO", "the score file that the phases write for the job " + job},
               {"lsat7.PH2", "the phase-2 listing that the phases write for the job " + job},
               {"kqxicc_file", "a plot file"},
               // Another job's listing: a name the programs keep.
               {"other.PH2", "is the listing of a phase, a name the Kavro-QX programs keep"}};
  std::ofstream(run / "other.PH2") << "ANOTHER JOB'S LISTING\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = run / c.name;
    ASSERT_TRUE(fs::exists(target));
    const QByteArray before = sum(target);
    prompts_.clear();
    win_->state().print_file.clear();
    prompts_.chooseFile(qpath(target));
    p->command(kPrintPage);
    ASSERT_EQ(messages().size(), 1u) << shown();
    EXPECT_EQ(messages()[0].title, "Print Error");
    EXPECT_TRUE(messages()[0].text.contains(QString::fromStdString(c.role))) << shown();
    EXPECT_TRUE(messages()[0].text.contains(qpath(target))) << shown();
    EXPECT_EQ(sum(target), before);
  }
  // A drawing or a picture onto a job's result, in a folder the viewer does
  // not show: that job is read from its command file too.
  std::ofstream(dir_ / "pics.KVQ") << "PICTURES\nJOB\n>GLOBAL DFName = 'pics.dat', SAVe;\n"
                                      ">SAVE PARm = 'pics.svg', SCOre = 'pics.png';\n";
  for (const char* name : {"pics.svg", "pics.png"}) {
    SCOPED_TRACE(name);
    std::ofstream(dir_ / name) << "RESULTS";
    prompts_.clear();
    prompts_.chooseFile(qpath(dir_ / name));
    p->command(kSaveMetafile);
    ASSERT_EQ(messages().size(), 1u) << shown();
    EXPECT_EQ(messages()[0].title, "Save Error");
    EXPECT_TRUE(messages()[0].text.contains("that the phases write for the job " + qpath(dir_ / "pics.KVQ")))
        << shown();
    EXPECT_EQ(read(dir_ / name), "RESULTS");
  }
}

// The printer's file is asked for with the question before a file is
// replaced; a later print asks when the file changed since the last one,
// and No keeps it.
TEST_F(ViewerClaimsTest, APrintAsksBeforeItReplacesAUsersFile) {
  const fs::path run = real_run("lsat7");
  if (run.empty()) GTEST_SKIP() << "the phase programs did not run";
  window(qpath(run));
  PlotPage* p = open(kIcc);
  ASSERT_NE(p, nullptr);
  const fs::path report = dir_ / "report.pdf";
  std::ofstream(report) << "MY REPORT";
  prompts_.chooseFile(qpath(report));
  p->command(kPrintPage);
  ASSERT_FALSE(prompts_.calls().empty());
  EXPECT_TRUE(prompts_.calls().front().file.confirmOverwrite);
  EXPECT_EQ(read(report).substr(0, 5), "%PDF-");
  // Written over by another program: asked, No keeps it.
  std::ofstream(report, std::ios::trunc) << "WRITTEN ELSEWHERE";
  prompts_.clear();
  prompts_.answer(platform::Answer::No);
  p->command(kPrintGraph);
  ASSERT_EQ(messages().size(), 1u) << shown();
  EXPECT_EQ(messages()[0].title, "File Changed");
  EXPECT_EQ(messages()[0].buttons, platform::Buttons::YesNo);
  EXPECT_EQ(read(report), "WRITTEN ELSEWHERE");
  // Yes replaces it; the next print, with nothing changed, asks nothing.
  prompts_.clear();
  prompts_.answer(platform::Answer::Yes);
  p->command(kPrintGraph);
  EXPECT_EQ(read(report).substr(0, 5), "%PDF-");
  prompts_.clear();
  p->command(kPrintPage);
  EXPECT_TRUE(messages().empty()) << shown();
}

// A file open in a window of another of our programs (the editor's host) is
// not printed over.
TEST_F(ViewerClaimsTest, AFileOpenInAnotherProgramIsNotPrintedOver) {
  const fs::path run = real_run("lsat7");
  if (run.empty()) GTEST_SKIP() << "the phase programs did not run";
  const fs::path notes = dir_ / "notes.txt";
  std::ofstream(notes) << "MY NOTES";
  QProcess host;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  host.setProcessEnvironment(env);
  host.start(QStringLiteral(KVQ_BIN_DIR "/QTMEdtHost"), {qpath(notes)});
  ASSERT_TRUE(host.waitForStarted());
  bool listed = false;
  for (int i = 0; i < 200 && !listed; ++i) {
    for (const common::FileClaim& c : platform::OtherProgramsOpenFiles())
      listed = listed || c.path == notes.string();
    if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(listed);
  window(qpath(run));
  PlotPage* p = open(kIcc);
  ASSERT_NE(p, nullptr);
  prompts_.chooseFile(qpath(notes));
  p->command(kPrintPage);
  host.kill();
  host.waitForFinished();
  ASSERT_EQ(messages().size(), 1u) << shown();
  EXPECT_TRUE(messages()[0].text.contains("open in a window of the script editor")) << shown();
  EXPECT_EQ(read(notes), "MY NOTES");
}

}  // namespace
}  // namespace kvq::plotviewer::testing
