// The Run and Output menus against fake phase programs: which commands are
// enabled, what a run asks and reports, where it stops.
#include <QAction>
#include <chrono>
#include <thread>

#include "front_end_fixture.h"

namespace kvq::ui {
namespace {

class RunCommandsTest : public SmallJobTest {
 protected:
  bool enabled(int command) {
    doc->UpdateCommandUI();
    return doc->Action(command)->isEnabled();
  }
  void mode(int phase, const std::string& m) {
    write(job("mode" + std::to_string(phase)), m);
  }
  // A listing written by hand, complete or not.
  void listing(int phase, bool complete) {
    std::string text = "LISTING\n";
    if (complete)
      text += "         1 BYTES OF NUMERICAL WORKSPACE USED OF         2 AVAILABLE IN PHASE-1\n\n"
              "         3 BYTES OF CHARACTER WORKSPACE USED OF         4 AVAILABLE IN PHASE-1\n";
    write(doc->ListingPath(phase), text);
  }
  void set_time(const QString& path, fs::file_time_type t) {
    fs::last_write_time(path.toStdString(), t);
  }
};

TEST_F(RunCommandsTest, EnableTableFollowsProgramsListingsAndTimes) {
  write(job("job.T99"), "interface\n");  // as phase 1 leaves it
  const auto older = fs::file_time_type::clock::now() - std::chrono::hours(1);
  set_time(doc->CommandFilePath(), older);
  // No listings: only phase 1 and run all.
  EXPECT_TRUE(enabled(id::ID_RUN_CLASSICALSTATISTICS));
  EXPECT_FALSE(enabled(id::ID_RUN_CALIBRATION));
  EXPECT_FALSE(enabled(id::ID_RUN_SCORING));
  EXPECT_TRUE(enabled(id::ID_RUN_ALL));
  EXPECT_FALSE(enabled(id::ID_RUN_PLOT));
  EXPECT_FALSE(enabled(id::ID_OUTPUT_PHASE1));

  listing(1, true);
  EXPECT_TRUE(enabled(id::ID_RUN_CALIBRATION));
  EXPECT_FALSE(enabled(id::ID_RUN_SCORING));
  EXPECT_TRUE(enabled(id::ID_OUTPUT_PHASE1));
  EXPECT_EQ(doc->Action(id::ID_OUTPUT_PHASE1)->text(), "job.PH1");
  listing(2, false);
  EXPECT_FALSE(enabled(id::ID_RUN_SCORING));
  listing(2, true);
  EXPECT_TRUE(enabled(id::ID_RUN_SCORING));
  listing(3, true);
  fake_program("KVQWPlot", "exit 0\n");
  EXPECT_TRUE(enabled(id::ID_RUN_PLOT));

  // The same write time as the command file is not "older".
  const auto same = fs::last_write_time(doc->ListingPath(1).toStdString());
  set_time(doc->CommandFilePath(), same);
  EXPECT_FALSE(enabled(id::ID_RUN_CALIBRATION));
  EXPECT_FALSE(enabled(id::ID_RUN_PLOT));
  set_time(doc->CommandFilePath(), older);
  EXPECT_TRUE(enabled(id::ID_RUN_CALIBRATION));

  // A program without its execute bit does not exist; neither does KVQ2.EXE.
  fs::permissions((root / "bin" / "KVQ2").string(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(enabled(id::ID_RUN_CALIBRATION));
  EXPECT_FALSE(enabled(id::ID_RUN_ALL));
  EXPECT_TRUE(enabled(id::ID_RUN_CLASSICALSTATISTICS));
}

TEST_F(RunCommandsTest, SinglePhaseReportsOnItsListing) {
  app->Settings().SetWorkspace(600, 2500);
  doc->OnRunClassicalStatistics();
  EXPECT_EQ(boxes(), std::vector<std::string>{"Run Successful|The command file: \n\"" +
                                              doc->CommandFilePath().toStdString() +
                                              "\"\ncompleted successfully."});
  EXPECT_EQ(read(job("args1")), "job CHAR=600 NUM=2500\n");
  // The judge's box belongs to the main window.
  EXPECT_EQ(prompts.messages()[0].owner, app->MainFrame());
  prompts.clear();
  mode(2, "incomplete");
  doc->OnRunCalibration();
  EXPECT_EQ(titles(), std::vector<std::string>{"Run Incomplete"});
  EXPECT_EQ(prompts.messages()[0].owner, app->MainFrame());
  prompts.clear();
  // Phase 3 needs a complete phase-2 listing: nothing runs, nothing is said.
  doc->OnRunScoring();
  EXPECT_TRUE(prompts.messages().empty());
  EXPECT_FALSE(fs::exists(root / "job" / "args3"));
}

TEST_F(RunCommandsTest, ProgramThatFailsIsIncompleteEvenWithACompleteListing) {
  mode(1, "fail");
  doc->OnRunClassicalStatistics();
  EXPECT_EQ(titles(), std::vector<std::string>{"Run Incomplete"});
}

TEST_F(RunCommandsTest, RunAllReportsOnceOnPhaseThree) {
  doc->OnRunAll();
  EXPECT_EQ(titles(), std::vector<std::string>{"Run Successful"});
  EXPECT_EQ(prompts.messages()[0].owner, app->MainFrame());
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(fs::exists(root / "job" / ("args" + std::to_string(k))));
}

TEST_F(RunCommandsTest, RunAllSaysWhichPhaseStoppedAndOffersItsListing) {
  doc->OnRunAll();
  const std::string ph2 = read(doc->ListingPath(2)), ph3 = read(doc->ListingPath(3));
  ASSERT_FALSE(ph2.empty());
  prompts.clear();
  fs::remove(root / "job" / "args2");
  mode(1, "fail");
  prompts.answer(platform::Answer::Yes);
  doc->OnRunAll();
  EXPECT_EQ(boxes(), std::vector<std::string>{
                         "Run Incomplete|The command file: \n\"" +
                         doc->CommandFilePath().toStdString() +
                         "\"\nstopped in Phase 1 - Classical Statistic.\n\nThe phase printed "
                         "at its end:\n\n    PHASE 1 BEGINS\n    Sorry, cannot find nofile.dat\n"
                         "    Supply requested file or correct the file name.\n\nThe job's files "
                         "are as the last complete run left them.\nPut back as they were before "
                         "this run: job.PH2, job.PH3, job.T99.\n\nDo you want to "
                         "open the listing \"job.PH1\"?"});
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(prompts.messages()[0].buttons, platform::Buttons::YesNo);
  EXPECT_FALSE(fs::exists(root / "job" / "args2"));
  // Yes opened the listing; the status bar says the run did not complete.
  auto* out = qobject_cast<CKVQOutputDoc*>(GetActiveFrameDocument());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetPathName(), doc->ListingPath(1));
  EXPECT_EQ(app->MainFrame()->GetStatusText(0, true), "Phase 1 - Classical Statistic did not complete");
  // The listings of the phases that did not run are those of the last run.
  EXPECT_EQ(read(doc->ListingPath(2)), ph2);
  EXPECT_EQ(read(doc->ListingPath(3)), ph3);
  // A single phase says the same of itself.
  prompts.clear();
  prompts.answer(platform::Answer::No);
  mode(1, "complete");
  mode(2, "incomplete");
  doc->OnRunClassicalStatistics();
  doc->OnRunCalibration();
  ASSERT_EQ(titles(), (std::vector<std::string>{"Run Successful", "Run Incomplete"}));
  EXPECT_NE(boxes()[1].find("stopped in Phase 2 - Calibration.\n\nThe phase printed at its "
                            "end:\n\n    PHASE 2 BEGINS\n\nDo you want to open the listing "
                            "\"job.PH2\"?"),
            std::string::npos)
      << boxes()[1];
}

TEST_F(RunCommandsTest, SinglePhaseKeepsWhatWasTypedIntoTheOtherListings) {
  doc->OnRunAll();
  CAutoSaveDocument* ph1 = app->OpenDocumentFile(doc->ListingPath(1));
  CAutoSaveDocument* ph2 = app->OpenDocumentFile(doc->ListingPath(2));
  ASSERT_TRUE(ph1 && ph2);
  type_at_end(ph1, "my note\n");
  prompts.clear();
  mode(2, "incomplete");
  prompts.answer(platform::Answer::No);
  doc->OnRunCalibration();
  EXPECT_EQ(titles(), std::vector<std::string>{"Run Incomplete"});
  // Phase 2 rewrote its own listing, shown anew; phase 1's keeps the note.
  EXPECT_EQ(ph2->GetView()->GetWindowText().toStdString(), read(doc->ListingPath(2)));
  EXPECT_TRUE(ph1->IsModified());
  EXPECT_NE(ph1->GetView()->GetWindowText().toStdString().find("my note"), std::string::npos);
}

TEST_F(RunCommandsTest, RunAllStopsWhenAProgramCannotStart) {
  // A complete listing from an earlier run must not carry the run on.
  listing(2, true);
  fake_program("KVQ2", "");
  fs::permissions((root / "bin" / "KVQ2").string(), fs::perms::owner_all);
  std::ofstream((root / "bin" / "KVQ2").string()) << "#!/nonexistent/interpreter\n";
  doc->OnRunAll();
  EXPECT_EQ(titles(), std::vector<std::string>{"Error Running Application"});
  EXPECT_FALSE(fs::exists(root / "job" / "args3"));
}

TEST_F(RunCommandsTest, MissingProgramsAreNamed) {
  fs::remove(root / "bin" / "KVQ1");
  doc->OnRunClassicalStatistics();
  doc->OnRunAll();
  const std::string bin = (root / "bin").string();
  EXPECT_EQ(boxes(),
            (std::vector<std::string>{
                "File Not Found|The executable cannot be found:\n\"" + bin + "/KVQ1\"",
                "Files Not Found|The executables cannot be found:\n\"" + bin + "/KVQ1\"\n\"" +
                    bin + "/KVQ2\"\n\"" + bin + "/KVQ3\""}));
  EXPECT_EQ(prompts.messages()[0].icon, platform::Icon::Error);
  // Phase 3 alone checks phase 2's listing before its program: silence.
  prompts.clear();
  doc->OnRunScoring();
  EXPECT_TRUE(prompts.messages().empty());
}

TEST_F(RunCommandsTest, ModifiedCommandFileIsSavedBeforeTheRun) {
  type_at_end(doc, "AB 01\n");
  ASSERT_TRUE(doc->IsModified());
  doc->OnRunClassicalStatistics();
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(read(job("job.KVQ")), std::string(kSmallJob) + "AB 01\n");
}

TEST_F(RunCommandsTest, SaveFailureStopsTheRunNamingThePhase) {
  type_at_end(doc, "x");
  doc->OnRunCalibration();  // phase 1's listing is missing: nothing happens
  EXPECT_TRUE(prompts.messages().empty());
  // The folder is gone: the save fails, is reported once, and nothing runs.
  fs::rename(root / "job", root / "moved");
  doc->OnRunAll();
  fs::rename(root / "moved", root / "job");
  // The reason of the failure is told once, by the save: the folder is not
  // there. The status bar says the run did not go.
  EXPECT_EQ(titles(), (std::vector<std::string>{"File Not Found"}));
  EXPECT_EQ(app->MainFrame()->GetStatusText(0, true),
            "Analysis was not performed: the command file was not saved");
  EXPECT_FALSE(fs::exists(root / "job" / "args1"));
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(read(job("job.KVQ")), kSmallJob);
}

TEST_F(RunCommandsTest, OpenListingsAreAskedAboutAndReloadedAfterTheRun) {
  doc->OnRunClassicalStatistics();
  prompts.clear();
  CAutoSaveDocument* out = app->OpenDocumentFile(doc->ListingPath(1));
  ASSERT_NE(out, nullptr);
  // An open listing without changes asks nothing before a single phase.
  mode(1, "incomplete");
  doc->OnRunClassicalStatistics();
  EXPECT_EQ(titles(), std::vector<std::string>{"Run Incomplete"});
  EXPECT_EQ(out->GetView()->GetWindowText().toStdString(), read(doc->ListingPath(1)));
  // A changed one is asked about; No keeps it and runs nothing.
  type_at_end(out, "my note\n");
  prompts.clear();
  prompts.answer(platform::Answer::No);
  doc->OnRunClassicalStatistics();
  EXPECT_EQ(titles(), std::vector<std::string>{"Warning"});
  EXPECT_TRUE(out->IsModified());
  // Yes runs, and the window shows the new listing: closing it cannot write
  // the old text over the new one.
  prompts.clear();
  prompts.answer(platform::Answer::Yes);
  mode(1, "complete");
  doc->OnRunClassicalStatistics();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Warning", "Run Successful"}));
  EXPECT_FALSE(out->IsModified());
  EXPECT_EQ(out->GetView()->GetWindowText().toStdString(), read(doc->ListingPath(1)));
  // Run all asks about the listings with changes only: the ones only opened
  // lose nothing and are shown anew.
  CAutoSaveDocument* out2 = app->OpenDocumentFile(doc->ListingPath(2));
  ASSERT_NE(out2, nullptr);
  prompts.clear();
  doc->OnRunAll();
  EXPECT_EQ(titles(), std::vector<std::string>{"Run Successful"});
  EXPECT_EQ(out->GetView()->GetWindowText().toStdString(), read(doc->ListingPath(1)));
  EXPECT_EQ(out2->GetView()->GetWindowText().toStdString(), read(doc->ListingPath(2)));
  type_at_end(out2, "my note\n");
  prompts.clear();
  prompts.answer(platform::Answer::No);
  doc->OnRunAll();
  EXPECT_EQ(boxes(), std::vector<std::string>{
                         "Warning|By running this analysis you will lose the changes you made to "
                         "the existing output file:\n       " +
                         doc->ListingPath(2).toStdString() +
                         "\n\nDo you want to continue with this analysis?"});
}

// A run that stops puts back the later listings it emptied with their own
// times: they do not pass for results newer than the command file, and their
// windows say they are from an earlier run.
TEST_F(RunCommandsTest, ListingsPutBackAfterAStopKeepTheirTimeAndSaySo) {
  doc->OnRunAll();
  prompts.clear();
  // The last run's files, as an hour or two ago.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(2);
  set_time(doc->CommandFilePath(), old_time - std::chrono::hours(1));
  set_time(doc->ListingPath(1), old_time - std::chrono::minutes(30));
  set_time(doc->ListingPath(2), old_time);
  set_time(doc->ListingPath(3), old_time);
  CAutoSaveDocument* ph3 = app->OpenDocumentFile(doc->ListingPath(3));
  ASSERT_NE(ph3, nullptr);
  EXPECT_EQ(ph3->GetTitle(), "job.PH3");
  // The command file changes and phase 1 stops on it.
  type_at_end(doc, "\n");
  mode(1, "fail");
  prompts.answer(platform::Answer::No);
  doc->OnRunAll();
  ASSERT_EQ(titles(), std::vector<std::string>{"Run Incomplete"});
  for (int k : {2, 3}) {
    EXPECT_FALSE(read(doc->ListingPath(k)).empty());
    EXPECT_EQ(fs::last_write_time(doc->ListingPath(k).toStdString()), old_time) << k;
    EXPECT_LT(fs::last_write_time(doc->ListingPath(k).toStdString()),
              fs::last_write_time(doc->CommandFilePath().toStdString()));
  }
  EXPECT_EQ(ph3->GetTitle(), "job.PH3 (from an earlier run)");
  doc->OnOutputPhase(2);
  EXPECT_EQ(GetActiveFrameDocument()->GetTitle(), "job.PH2 (from an earlier run)");
  // Phase 3 may not run on them even beside a complete phase-1 listing: the
  // command file is newer than they are.
  listing(1, true);
  EXPECT_TRUE(enabled(id::ID_RUN_CALIBRATION));
  EXPECT_FALSE(enabled(id::ID_RUN_SCORING));
  // A run that gets to phase 3 makes it this run's listing again.
  mode(1, "complete");
  prompts.clear();
  doc->OnRunAll();
  EXPECT_EQ(titles(), std::vector<std::string>{"Run Successful"});
  EXPECT_EQ(ph3->GetTitle(), "job.PH3");
}

TEST_F(RunCommandsTest, OutputMenuOpensTheListings) {
  doc->OnRunAll();
  for (int k = 1; k <= 3; ++k) {
    doc->OnOutputPhase(k);
    auto* out = qobject_cast<CKVQOutputDoc*>(GetActiveFrameDocument());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetPathName(), doc->ListingPath(k));
  }
}

}  // namespace
}  // namespace kvq::ui
