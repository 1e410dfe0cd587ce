// A run of the Run menu that stops leaves the job's files as the last
// complete run left them, as ./run does: the real phase programs, one of
// them followed by a failure, a signal, or the end of the front end.
#include <QTimer>
#include <map>

#include "front_end_fixture.h"
#include "support/folder_sums.h"

namespace kvq::ui {
namespace {

class RunStopsTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    for (const char* f : {"lsat7.KVQ", "lsat7.dat", "lsat7.key"})
      fs::copy_file(fs::path(KVQ_SOURCE_DIR) / "examples" / "lsat7" / f, root / "job" / f);
    sheets::ServerSettings server;
    server.hideConsole[0] = server.hideConsole[1] = server.hideConsole[2] = true;
    app->Settings().WriteServer(server);
  }

  // The phase programs: the real ones, phase `phase` followed by `after`
  // (run when it ended normally).
  void phases(int phase = 0, const std::string& after = {}) {
    for (int k = 1; k <= 3; ++k) {
      const std::string n = std::to_string(k);
      fake_program(("KVQ" + n).c_str(), "\"" + std::string(KVQ_BIN_DIR) + "/KVQ" + n + "\" \"$@\" || exit\n" +
                                            (k == phase ? after : std::string()));
    }
  }

  // Every file of the job's folder: its name and bytes.
  std::map<std::string, std::string> sums() const { return kvq::testing::folder_sums(root / "job"); }

  // A complete run of the job as a one-parameter model, then the command
  // file as the two-parameter model the runs under test calibrate.
  CKVQCmdDoc* earlier_run() {
    std::string text = read(job("lsat7.KVQ"));
    text.replace(text.find("NPArm = 2"), 9, "NPArm = 1");
    write(job("lsat7.KVQ"), text);
    auto* doc = qobject_cast<CKVQCmdDoc*>(app->OpenDocumentFile(job("lsat7.KVQ")));
    if (!doc) return nullptr;
    phases();
    doc->OnRunAll();
    EXPECT_EQ(titles(), std::vector<std::string>{"Run Successful"});
    text.replace(text.find("NPArm = 1"), 9, "NPArm = 2");
    doc->GetView()->SetWindowText(QByteArray::fromStdString(text));
    EXPECT_TRUE(doc->DoFileSave());
    prompts.clear();
    return doc;
  }
};

// Run all stopped in each phase: by the phase's failure once it wrote its
// files (its listing stays: it tells why), by a signal that ends it, and by
// the end of the front end during the phase. Every other file holds what
// the earlier complete run left; the box says so.
TEST_F(RunStopsTest, ARunAllThatStopsLeavesTheFilesOfTheLastCompleteRun) {
  CKVQCmdDoc* doc = earlier_run();
  ASSERT_NE(doc, nullptr);
  const auto complete = sums();
  ASSERT_TRUE(complete.count("lsat7.PAR") && complete.count("lsat7.SCO") &&
              complete.count("kqxscore_file"));
  const fs::path mark = root / "mark";
  enum class How { Failure, Signal, FrontEndEnds };
  for (const How how : {How::Failure, How::Signal, How::FrontEndEnds}) {
    for (int phase = 1; phase <= 3; ++phase) {
      SCOPED_TRACE(std::to_string(phase) + " " + std::to_string(static_cast<int>(how)));
      prompts.clear();
      fs::remove(mark);
      // The listing a failure left before is the only file of a run.
      const auto before = sums();
      switch (how) {
        case How::Failure: phases(phase, "echo ' ***** STOPPED HERE'\nexit 1\n"); break;
        case How::Signal: phases(phase, "kill -TERM $$\n"); break;
        case How::FrontEndEnds:
          phases(phase, "echo $$ > \"" + mark.string() + "\"\nexec sleep 60\n");
          break;
      }
      bool ended = false;
      QTimer poll;
      if (how == How::FrontEndEnds) {
        QObject::connect(&poll, &QTimer::timeout, [&] {
          if (!ended && fs::exists(mark) && fs::file_size(mark) > 0) {
            ended = true;
            EndRunOnExit();
          }
        });
        poll.start(20);
      }
      doc->OnRunAll();
      poll.stop();
      auto after = sums();
      const std::string listing = "lsat7.PH" + std::to_string(phase);
      if (how == How::Failure) {
        EXPECT_NE(after[listing].find("BYTES OF CHARACTER WORKSPACE USED"), std::string::npos);
        after[listing] = before.at(listing);
        ASSERT_EQ(titles(), std::vector<std::string>{"Run Incomplete"});
        EXPECT_NE(boxes()[0].find("The job's files are as the last complete run left them."),
                  std::string::npos)
            << boxes()[0];
      }
      EXPECT_EQ(kvq::testing::changed_files(before, after), std::vector<std::string>{});
    }
  }
}

// Scoring alone that stops leaves the item parameter and score files and
// the listing of calibration as they were.
TEST_F(RunStopsTest, APhaseRunAloneThatStopsLeavesTheFilesAsTheyWere) {
  CKVQCmdDoc* doc = earlier_run();
  ASSERT_NE(doc, nullptr);
  phases(0);
  // Phases 1 and 2 of this command file, then scoring that fails.
  doc->OnRunClassicalStatistics();
  doc->OnRunCalibration();
  prompts.clear();
  const auto before = sums();
  phases(3, "echo ' ***** STOPPED HERE'\nexit 1\n");
  doc->OnRunScoring();
  auto after = sums();
  EXPECT_NE(after["lsat7.PH3"], before.at("lsat7.PH3"));
  after["lsat7.PH3"] = before.at("lsat7.PH3");
  EXPECT_EQ(kvq::testing::changed_files(before, after), std::vector<std::string>{});
  ASSERT_EQ(titles(), std::vector<std::string>{"Run Incomplete"});
}

}  // namespace
}  // namespace kvq::ui
