// How a run of the desktop ends when a phase is killed, and when another run
// of the job holds it: against fake phase programs.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "front_end_fixture.h"

namespace kvq::ui {
namespace {

class RunEndsTest : public SmallJobTest {};

// A phase killed by a signal after it emptied its listing: the box says it
// was killed and by what, says that the listing it cut short is removed
// (there was none before the run, so it is no earlier run's), and names the
// result file whose new file the phase left.
TEST_F(RunEndsTest, AKilledPhaseIsToldWithItsSignalAndTheFilesItLeft) {
  fake_program("KVQ2",
               "echo ' PHASE 2 BEGINS'\n"
               ": > \"$1.PH2\"\n"
               "echo 'half' > \"$1.PAR.kvq-part-$$-1\"\n"
               "echo 'other' > \"other.SCO.kvq-part-999999-1\"\n"
               "kill -KILL $$\n");
  doc->OnRunAll();
  ASSERT_EQ(titles(), std::vector<std::string>{"Run Incomplete"});
  const std::string box = boxes()[0];
  EXPECT_NE(box.find("The phase was killed by signal 9 (SIGKILL)."), std::string::npos) << box;
  EXPECT_EQ(box.find("earlier run"), std::string::npos) << box;
  EXPECT_NE(box.find("Its listing \"job.PH2\" was cut short and is removed"), std::string::npos)
      << box;
  EXPECT_NE(box.find("These files were not completed and keep what they held when Phase 2 - "
                     "Calibration started:\n    job.PAR\n"),
            std::string::npos)
      << box;
  // The new file another run (another job of the folder) left is not this
  // run's.
  EXPECT_EQ(box.find("other.SCO"), std::string::npos) << box;
  EXPECT_FALSE(platform::ListingFromEarlierRun(doc->ListingPath(2).toStdString()));
}

// Another run holds the job (a shell, another KVQWin): nothing is started
// and the box says why.
TEST_F(RunEndsTest, ARunOfAJobThatRunsIsNotStarted) {
  const int fd = ::open(job("job.LCK").toLocal8Bit().constData(), O_RDWR | O_CREAT, 0666);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  doc->OnRunAll();
  doc->OnRunClassicalStatistics();
  EXPECT_EQ(titles(), (std::vector<std::string>{"Job Running", "Job Running"}));
  EXPECT_NE(boxes()[0].find("is being run already"), std::string::npos) << boxes()[0];
  EXPECT_FALSE(fs::exists(root / "job" / "args1"));
  ::close(fd);
}

// The desktop holds the job's lock over the three phases and hands it to
// them: each phase holds it, no other run can take it meanwhile, and the
// lock file goes with the run.
TEST_F(RunEndsTest, TheRunHoldsTheJobOverItsPhasesAndHandsTheLockDown) {
  for (int k = 1; k <= 3; ++k) {
    const std::string n = std::to_string(k);
    fake_program(("KVQ" + n).c_str(),
                 "[ -n \"$KVQ_JOB_LOCK_FD\" ] && flock -n \"$KVQ_JOB_LOCK_FD\" && echo held > held" +
                     n + "\n"
                     "flock -n \"$1.LCK\" true || echo busy > busy" + n + "\n"
                     "echo ' PHASE " + n + " BEGINS'\n"
                     "printf '%10d BYTES OF NUMERICAL WORKSPACE USED OF%10d AVAILABLE IN PHASE-" + n +
                     "\\n\\n%10d BYTES OF CHARACTER WORKSPACE USED OF%10d AVAILABLE IN PHASE-" + n +
                     "\\n' 1 2 3 4 > \"$1.PH" + n + "\"\n"
                     "[ " + n + " = 1 ] && echo interface > \"$1.T99\"\n"
                     "exit 0\n");
  }
  doc->OnRunAll();
  EXPECT_EQ(titles(), std::vector<std::string>{"Run Successful"});
  for (int k = 1; k <= 3; ++k) {
    EXPECT_TRUE(fs::exists(root / "job" / ("held" + std::to_string(k)))) << k;
    EXPECT_TRUE(fs::exists(root / "job" / ("busy" + std::to_string(k)))) << k;
  }
  EXPECT_FALSE(fs::exists(root / "job" / "job.LCK"));
  EXPECT_TRUE(qgetenv("KVQ_JOB_LOCK_FD").isEmpty());
}

// The listings of the later phases are kept on the disk while a run goes:
// a front end killed outright (SIGKILL) in phase 1 leaves their copies
// beside the emptied listings, and the next run of the job puts them back
// before it starts, so that a phase 1 that stops then leaves them whole.
TEST_F(RunEndsTest, ListingsOfARunWhoseFrontEndWasKilledComeBack) {
  fake_phases();
  write(job("mode1"), "fail");
  write(job("job.PH2"), "");
  write(job("job.PH3"), "");
  write(job("job.PH2.kvq-keep"), "LISTING OF THE EARLIER PHASE 2\n");
  write(job("job.PH3.kvq-keep"), "LISTING OF THE EARLIER PHASE 3\n");
  doc->OnRunAll();
  EXPECT_EQ(read(job("job.PH2")), "LISTING OF THE EARLIER PHASE 2\n");
  EXPECT_EQ(read(job("job.PH3")), "LISTING OF THE EARLIER PHASE 3\n");
  EXPECT_FALSE(fs::exists(root / "job" / "job.PH2.kvq-keep"));
  EXPECT_FALSE(fs::exists(root / "job" / "job.PH3.kvq-keep"));
}

// While a run goes the copies are on the disk, not only in memory.
TEST_F(RunEndsTest, TheLaterListingsAreKeptOnTheDiskWhileARunGoes) {
  fake_phases();
  fake_program("KVQ1", "cp \"$1.PH2.kvq-keep\" seen2; : > \"$1.PH2\"; exit 1\n");
  write(job("job.PH2"), "LISTING OF THE EARLIER PHASE 2\n");
  doc->OnRunAll();
  EXPECT_EQ(read(job("seen2")), "LISTING OF THE EARLIER PHASE 2\n");
  EXPECT_EQ(read(job("job.PH2")), "LISTING OF THE EARLIER PHASE 2\n");
  EXPECT_FALSE(fs::exists(root / "job" / "job.PH2.kvq-keep"));
}

// The command file changed on the disk by another program while its window
// has no changes: Run asks to read it again. No runs nothing; Yes reads it
// (the window shows the new commands) and runs them.
TEST_F(RunEndsTest, ARunOfACommandFileChangedOnTheDiskAsksToReadItAgain) {
  std::string changed = read(job("job.KVQ"));
  changed.replace(changed.find("NPArm = 1"), 9, "NPArm = 2");
  write(job("job.KVQ"), changed);
  prompts.answer(platform::Answer::No);
  doc->OnRunAll();
  ASSERT_EQ(titles(), std::vector<std::string>{"Command File Changed"});
  EXPECT_FALSE(fs::exists(root / "job" / "args1"));
  EXPECT_NE(doc->GetView()->GetWindowText().toStdString(), changed);
  prompts.clear();
  prompts.answer(platform::Answer::Yes);
  doc->OnRunAll();
  ASSERT_FALSE(titles().empty());
  EXPECT_EQ(titles()[0], "Command File Changed");
  EXPECT_TRUE(fs::exists(root / "job" / "args1"));
  EXPECT_EQ(doc->GetView()->GetWindowText().toStdString(), changed);
  EXPECT_FALSE(doc->IsModified());
}

// What a box that ends a run finds in the folder: whether a lock of the
// job or of the folder could be taken, and whether a copy of a listing is
// still beside it.
class FolderWatchingPrompts : public platform::ScriptedPrompts {
 public:
  explicit FolderWatchingPrompts(fs::path folder) : folder_(std::move(folder)) {}
  platform::Answer message(const platform::MessageRequest& request) override {
    std::string seen;
    for (const char* lock : {"job.LCK", "kqxrun.lock"}) {
      const int fd = ::open((folder_ / lock).c_str(), O_RDWR);
      if (fd < 0) continue;
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) seen += std::string(" held:") + lock;
      ::close(fd);
    }
    for (const auto& entry : fs::directory_iterator(folder_))
      if (entry.path().extension() == ".kvq-keep") seen += " copy:" + entry.path().filename().string();
    found.push_back(request.title.toStdString() + seen);
    return platform::ScriptedPrompts::message(request);
  }
  std::vector<std::string> found;

 private:
  fs::path folder_;
};

// A box that says how a run ended may stay open for long: the run has let
// go of the job and the folder before it (a run of another job, from here
// or a shell, is not refused meanwhile) and has cleared its copies.
TEST_F(RunEndsTest, TheBoxThatEndsARunComesAfterTheRunLetGoOfTheFolder) {
  const struct {
    const char* modes[3];
    int command;
    const char* box;
  } cases[] = {
      {{"complete", "complete", "complete"}, id::ID_RUN_ALL, "Run Successful"},
      {{"complete", "fail", "complete"}, id::ID_RUN_ALL, "Run Incomplete"},
      {{"fail", "complete", "complete"}, id::ID_RUN_ALL, "Run Incomplete"},
      {{"complete", "complete", "complete"}, id::ID_RUN_CALIBRATION, "Run Successful"},
      {{"complete", "fail", "complete"}, id::ID_RUN_CALIBRATION, "Run Incomplete"},
  };
  for (const auto& c : cases) {
    for (int k = 0; k < 3; ++k) write(job("mode" + std::to_string(k + 1)), c.modes[k]);
    // A whole earlier run, and phase 1 of this one for Calibration Only.
    doc->OnRunAll();
    write(job("job.PH2"), "LISTING OF THE EARLIER PHASE 2\n");
    write(job("job.PH3"), "LISTING OF THE EARLIER PHASE 3\n");
    write(job("job.T99"), "interface\n");
    FolderWatchingPrompts watching(root / "job");
    if (c.command == id::ID_RUN_ALL)
      doc->OnRunAll();
    else
      doc->OnRunCalibration();
    ASSERT_FALSE(watching.found.empty()) << c.box;
    EXPECT_EQ(watching.found.back(), c.box) << c.modes[0] << c.modes[1] << " " << c.command;
  }
}

// A command file that reads as no older than phase 1's listing (a file
// system that keeps whole seconds gives a command file saved before the run
// the time of a short phase's listing) does not end the run unsaid after
// phase 1: the later phases run (and would refuse a changed text themselves)
// and the run says how it ended; the earlier listings are not lost.
TEST_F(RunEndsTest, ARunGoesOnWhenTheCommandFileHasTheTimeOfTheListing) {
  fake_program("KVQ1",
               ": > \"$1.PH2\"; : > \"$1.PH3\"; echo interface > \"$1.T99\"\n"
               "printf '%10d BYTES OF NUMERICAL WORKSPACE USED OF%10d AVAILABLE IN PHASE-1\\n\\n"
               "%10d BYTES OF CHARACTER WORKSPACE USED OF%10d AVAILABLE IN PHASE-1\\n' 1 2 3 4 "
               "> \"$1.PH1\"\n"
               "touch -r \"$1.PH1\" \"$1.KVQ\"\n");
  write(job("mode2"), "fail");
  write(job("job.PH3"), "LISTING OF THE EARLIER PHASE 3\n");
  doc->OnRunAll();
  EXPECT_TRUE(fs::exists(root / "job" / "args2"));
  EXPECT_EQ(titles(), std::vector<std::string>{"Run Incomplete"});
  EXPECT_EQ(read(job("job.PH3")), "LISTING OF THE EARLIER PHASE 3\n");
}

// Plot while a run goes in the folder (another job's, from a shell): the
// plot files are being written, and the viewer is not started.
TEST_F(RunEndsTest, PlotWaitsForARunThatGoesInTheFolder) {
  fake_program("KVQWPlot", "echo shown > plotted\n");
  const int fd = ::open(job("kqxrun.lock").toLocal8Bit().constData(), O_RDWR | O_CREAT, 0666);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(::write(fd, "/elsewhere/other.KVQ\n4242\n", 26), 26);
  doc->OnRunPlot();
  ASSERT_EQ(titles(), std::vector<std::string>{"Job Running"});
  EXPECT_NE(boxes()[0].find("The job \"other\" runs in the folder"), std::string::npos) << boxes()[0];
  EXPECT_FALSE(fs::exists(root / "job" / "plotted"));
  ::close(fd);
}

// A file system that keeps whole seconds: a phase that rewrites its listing
// (phase 1 made it anew, empty) within the second leaves it the time it had.
// The run is judged on the listing itself (its size and end), not called
// incomplete with a listing "from an earlier run"; an open listing is read
// again.
TEST_F(RunEndsTest, AListingRewrittenWithinTheSecondIsThisRunsListing) {
  doc->OnRunAll();
  write(job("job.PH2"), "");
  write(job("job.T99"), "interface\n");
  app->OpenDocumentFile(job("job.PH2"));
  fake_program("KVQ2",
               "touch -r \"$1.PH2\" stamp\n"
               "printf 'LISTING OF PHASE 2\\n%10d BYTES OF NUMERICAL WORKSPACE USED OF%10d AVAILABLE "
               "IN PHASE-2\\n\\n%10d BYTES OF CHARACTER WORKSPACE USED OF%10d AVAILABLE IN "
               "PHASE-2\\n' 1 2 3 4 > \"$1.PH2\"\n"
               "touch -r stamp \"$1.PH2\"\n");
  prompts.clear();
  doc->OnRunCalibration();
  EXPECT_EQ(titles(), std::vector<std::string>{"Run Successful"});
  auto* listing = CDocList().FindByPath(job("job.PH2"));
  ASSERT_NE(listing, nullptr);
  EXPECT_TRUE(listing->GetView()->GetWindowText().startsWith("LISTING OF PHASE 2"));
}

// The same on a file system that keeps whole seconds: the command file saved
// for the run and a short phase 3's listing have one time. The run that
// ended normally is "Run Successful", not also "Command File Modified"; a
// command file another program changed meanwhile still is told so.
TEST_F(RunEndsTest, ACommandFileWithTheTimeOfTheLastListingIsNotCalledModified) {
  for (const bool changed : {false, true}) {
    fake_program("KVQ3",
                 std::string(changed ? "echo '* CHANGED' >> \"$1.KVQ\"\n" : "") +
                     "printf '%10d BYTES OF NUMERICAL WORKSPACE USED OF%10d AVAILABLE IN PHASE-3"
                     "\\n\\n%10d BYTES OF CHARACTER WORKSPACE USED OF%10d AVAILABLE IN PHASE-3\\n' "
                     "1 2 3 4 > \"$1.PH3\"\n"
                     "touch -r \"$1.PH3\" \"$1.KVQ\"\n");
    prompts.clear();
    prompts.answer(platform::Answer::No);  // not read again, should it be asked
    doc->OnRunAll();
    std::vector<std::string> said{"Run Successful"};
    if (changed) said.push_back("Command File Modified");
    EXPECT_EQ(titles(), said) << changed;
  }
}

}  // namespace
}  // namespace kvq::ui
