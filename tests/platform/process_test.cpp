#include "platform/process.h"

#include "platform/path_text.h"
#include "platform/prompts.h"
#include "qt_printers.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace kvq::platform;
namespace fs = std::filesystem;

namespace {

const std::string kEnd1 =
    "      1234 BYTES OF NUMERICAL WORKSPACE USED OF    8192000 AVAILABLE IN PHASE-1\n"
    "\n"
    "       567 BYTES OF CHARACTER WORKSPACE USED OF    2048000 AVAILABLE IN PHASE-1\n"
    "\n"
    " 14 DEC 2026  10:00:00\n";

std::string padding(std::size_t n) {
  std::string s;
  while (s.size() < n) s += " ITEM STATISTICS FOR SUBTEST TEST0001\n";
  return s.substr(0, n);
}

// Makes a later time stamp than any file written so far.
void laterThan(const fs::path& older, const fs::path& newer) {
  fs::last_write_time(newer, fs::last_write_time(older) + std::chrono::milliseconds(10));
}

TEST(Judge, TailCases) {
  TempFolder dir;
  const fs::path cmd = dir / "job.KVQ";
  const fs::path ph1 = dir / "job.PH1";
  WriteBytes(cmd, ">TITLE\n");
  struct Case { const char* what; std::string text; bool complete; } cases[] = {
      {"short listing read from its start", kEnd1, true},
      {"long listing", padding(5000) + kEnd1, true},
      {"no empty line between", "  1 BYTES OF NUMERICAL WORKSPACE USED OF 2 AVAILABLE IN PHASE-1\n"
                                "  1 BYTES OF CHARACTER WORKSPACE USED OF 2 AVAILABLE IN PHASE-1\n",
       true},
      {"the lines of another phase: the number is not examined",
       "  1 BYTES OF NUMERICAL WORKSPACE USED OF 2 AVAILABLE IN PHASE-3\n\n"
       "  1 BYTES OF CHARACTER WORKSPACE USED OF 2 AVAILABLE IN PHASE-2\n",
       true},
      {"a line with only one of the two words", "  1 BYTES OF NUMERICAL WORKSPACE USED OF 2\n\n"
       "  1 BYTES OF CHARACTER WORKSPACE USED OF 2 AVAILABLE IN PHASE-1\n",
       false},
      {"CR LF line ends", "  1 BYTES OF NUMERICAL WORKSPACE USED OF 2 AVAILABLE IN PHASE-1\r\n\r\n"
                          "  1 BYTES OF CHARACTER WORKSPACE USED OF 2 AVAILABLE IN PHASE-1\r\n",
       true},
      {"lines in the wrong order",
       "  1 BYTES OF CHARACTER WORKSPACE USED OF 2 AVAILABLE IN PHASE-1\n\n"
       "  1 BYTES OF NUMERICAL WORKSPACE USED OF 2 AVAILABLE IN PHASE-1\n",
       false},
      {"only the character line", padding(400) + kEnd1.substr(kEnd1.find("\n\n") + 2), false},
      {"numerical line outside the last 320 bytes", kEnd1.substr(0, kEnd1.find('\n') + 1) +
                                                        padding(320) + kEnd1.substr(kEnd1.find("\n\n") + 1),
       false},
      {"stopped on an error", padding(1000) + " ERROR: NO ITEMS\n", false},
      {"empty listing", "", false},
      {"case matters", "  1 bytes of numerical workspace used of 2 available in phase-1\n\n"
                       "  1 bytes of character workspace used of 2 available in phase-1\n",
       false},
  };
  for (const Case& c : cases) {
    WriteBytes(ph1, c.text);
    EXPECT_EQ(CheckPhaseComplete(cmd, ph1, false), c.complete) << c.what;
  }
}

TEST(Judge, TheBoundaryOf320Bytes) {
  TempFolder dir;
  const fs::path ph1 = dir / "job.PH1";
  // The tail: the numerical line starts exactly 320 bytes before the end.
  const std::string tail = kEnd1 + padding(320 - kEnd1.size());
  ASSERT_EQ(tail.size(), 320u);
  WriteBytes(ph1, padding(1000) + tail.substr(0, kEnd1.size()) + padding(320 - kEnd1.size()));
  EXPECT_TRUE(CheckPhaseComplete(dir / "job.KVQ", ph1, false));
  // One byte more after it and the numerical line's first byte falls outside,
  // yet its rest still holds the words the judge looks for.
  WriteBytes(ph1, padding(1000) + kEnd1 + padding(321 - kEnd1.size()));
  EXPECT_TRUE(CheckPhaseComplete(dir / "job.KVQ", ph1, false));
  // Cut into the words themselves: incomplete.
  WriteBytes(ph1, padding(1000) + kEnd1 + padding(320 - kEnd1.size() + 30));
  EXPECT_FALSE(CheckPhaseComplete(dir / "job.KVQ", ph1, false));
}

TEST(Judge, ReportsAndStaysSilentForMissingOrUnreadableListings) {
  TempFolder dir;
  ScriptedPrompts script;
  const fs::path cmd = dir / "job.KVQ";
  EXPECT_FALSE(CheckPhaseComplete(cmd, dir / "job.PH1", true));  // missing: no box
  fs::create_directories(dir / "job.PH2");                        // unreadable: no file box
  EXPECT_FALSE(CheckPhaseComplete(cmd, dir / "job.PH2", false));
  EXPECT_TRUE(script.calls().empty());
  WriteBytes(dir / "job.PH1", kEnd1);
  EXPECT_TRUE(CheckPhaseComplete(cmd, dir / "job.PH1", true));
  WriteBytes(dir / "job.PH1", "STOP\n");
  EXPECT_FALSE(CheckPhaseComplete(cmd, dir / "job.PH1", true));
  const auto boxes = script.messages();
  ASSERT_EQ(boxes.size(), 2u);
  const QString shown = QString::fromStdString(cmd.string());
  EXPECT_EQ(boxes[0].title, "Run Successful");
  EXPECT_EQ(boxes[0].text, "The command file: \n\"" + shown + "\"\ncompleted successfully.");
  EXPECT_EQ(boxes[0].icon, Icon::None);
  EXPECT_EQ(boxes[1].title, "Run Incomplete");
  EXPECT_EQ(boxes[1].text,
            "The command file: \n\"" + shown + "\"\ndoes not complete the current phase.");
}

TEST(Judge, PhaseOutputNeedsACommandFileOlderThanTheListing) {
  TempFolder dir;
  ScriptedPrompts script;
  const std::string folder = dir.path().string() + "/";
  WriteBytes(dir / "job.KVQ", ">TITLE\n");
  WriteBytes(dir / "job.PH1", kEnd1);
  WriteBytes(dir / "job.PH3", kEnd1);
  laterThan(dir / "job.KVQ", dir / "job.PH1");
  EXPECT_TRUE(CheckPhase1Output(folder, "job"));
  EXPECT_FALSE(CheckPhase2Output(folder, "job"));  // no listing
  // The same time stamp is not older.
  fs::last_write_time(dir / "job.PH1", fs::last_write_time(dir / "job.KVQ"));
  EXPECT_FALSE(CheckPhase1Output(folder, "job"));
  laterThan(dir / "job.PH3", dir / "job.KVQ");
  EXPECT_FALSE(CheckPhase3Output(folder, "job", false));
  EXPECT_TRUE(script.calls().empty());
  EXPECT_FALSE(CheckPhase3Output(folder, "job", true));
  const auto boxes = script.messages();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].title, "Run Successful");
  EXPECT_EQ(boxes[1].title, "Command File Modified");
  EXPECT_EQ(boxes[1].icon, Icon::Information);
  EXPECT_TRUE(boxes[1].text.endsWith(
      "has been modified since the last run.\n\nThe output and the temp file(s) for Phase "
      "3might not reflect the last changes.\n"));
}

// A small stand-in for a phase program: records its arguments and working
// folder, writes a listing unless told not to, and exits with a given status.
fs::path fakePhase(const TempFolder& dir, const std::string& name, const std::string& body) {
  const fs::path p = dir / name;
  WriteBytes(p, "#!/bin/sh\n" + body);
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

const char* kRecorder =
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\n"
    "pwd > cwd.txt\n"
    "printf '      1234 BYTES OF NUMERICAL WORKSPACE USED OF    8192000 AVAILABLE IN PHASE-1\\n"
    "\\n       567 BYTES OF CHARACTER WORKSPACE USED OF    2048000 AVAILABLE IN PHASE-1\\n'"
    " > \"$1.PH1\"\n";

// The job that ran last in a folder is the one whose listing was written
// last, to the nanosecond; listings of two jobs of one last time (a disk
// that keeps whole seconds) tell none of them ("?"), and those of one job
// tell that job.
TEST(Process, TheLastJobOfAFolderIsToldOnlyWhenItCanBe) {
  TempFolder dir;
  const auto at = fs::file_time_type::clock::now() - std::chrono::hours(1);
  struct Listing {
    const char* name;
    std::chrono::nanoseconds after;
  };
  struct Case {
    std::vector<Listing> listings;
    std::string last;
  };
  using std::chrono::nanoseconds;
  const std::vector<Case> cases = {
      {{{"a.PH1", nanoseconds(0)}, {"b.PH1", nanoseconds(1)}}, "b"},
      {{{"a.PH3", nanoseconds(1)}, {"b.PH1", nanoseconds(0)}}, "a"},
      {{{"a.PH3", nanoseconds(0)}, {"b.PH1", nanoseconds(0)}}, "?"},
      {{{"b.PH1", nanoseconds(0)}, {"a.PH2", nanoseconds(0)}, {"a.PH1", nanoseconds(-5)}}, "?"},
      {{{"a.PH1", nanoseconds(0)}, {"a.PH2", nanoseconds(0)}, {"b.PH3", nanoseconds(-1)}}, "a"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    std::string shown;
    for (const Listing& l : c.listings) {
      WriteBytes(dir / l.name, "LISTING\n");
      fs::last_write_time(dir / l.name, at + l.after);
      shown += std::string(l.name) + " ";
    }
    EXPECT_EQ(LastJobInFolder(dir.path()), c.last) << shown;
  }
}

TEST(Process, StartsWithTheExactArgumentsInTheCommandFilesFolder) {
  TempFolder dir;
  const fs::path work = dir / "my jobs";
  fs::create_directories(work);
  const fs::path program = fakePhase(dir, "KVQ1", std::string(kRecorder) + "exit 0\n");
  WriteBytes(work / "lsat 7.KVQ", ">TITLE\n");
  fs::last_write_time(work / "lsat 7.KVQ",
                      fs::file_time_type::clock::now() - std::chrono::seconds(5));

  PhaseRun run = PhaseRun::Before(work / "lsat 7.PH1");
  CProcess p;
  EXPECT_EQ(p.GetWaitSlice(), 100);
  ASSERT_TRUE(p.Run(program, PhaseArguments("lsat 7", 500, 2000), true, work));
  run.After(p);
  EXPECT_TRUE(p.ExitedNormally());
  EXPECT_EQ(ReadBytes(work / "args.txt"), "lsat 7\nCHAR=500\nNUM=2000\n");
  EXPECT_EQ(ReadBytes(work / "cwd.txt"), work.string() + "\n");
  EXPECT_TRUE(CheckPhaseComplete(work / "lsat 7.KVQ", work / "lsat 7.PH1", false, &run));
  EXPECT_TRUE(CheckPhase1Output(work.string() + "/", "lsat 7", &run));
  // Our own working folder did not change.
  EXPECT_NE(fs::current_path(), work);
}

// A shown run forwards the output to ours, without Qt's warnings about the
// channels on the way.
TEST(Process, AShownRunStartsWithoutChannelWarnings) {
  TempFolder dir;
  const fs::path program = fakePhase(dir, "KVQ1", "exit 0\n");
  static QStringList warnings;
  warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
  CProcess p;
  const bool ran = p.Run(program, {"job"}, false, dir.path());
  qInstallMessageHandler(previous);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(p.ExitedNormally());
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join("\n").toStdString();
}

TEST(Process, ShellCharactersInNamesAreJustCharacters) {
  TempFolder dir;
  const fs::path program = fakePhase(dir, "KVQ1", std::string(kRecorder) + "exit 0\n");
  CProcess p;
  ASSERT_TRUE(p.Run(program, {"a;touch hacked", "$(id)", "'q'"}, true, dir.path()));
  EXPECT_EQ(ReadBytes(dir / "args.txt"), "a;touch hacked\n$(id)\n'q'\n");
  EXPECT_FALSE(fs::exists(dir / "hacked"));
}

TEST(Process, AFailedRunLeavesAStaleListingIncomplete) {
  TempFolder dir;
  WriteBytes(dir / "job.KVQ", ">TITLE\n");
  WriteBytes(dir / "job.PH1", kEnd1);  // complete, from an earlier run
  laterThan(dir / "job.KVQ", dir / "job.PH1");
  const std::string folder = dir.path().string() + "/";
  ASSERT_TRUE(CheckPhase1Output(folder, "job"));

  // Exits 1 without touching the listing.
  const fs::path failing = fakePhase(dir, "KVQ1", "exit 1\n");
  PhaseRun run = PhaseRun::Before(dir / "job.PH1");
  CProcess p;
  EXPECT_TRUE(p.Run(failing, PhaseArguments("job", 500, 2000), true, dir.path()));
  run.After(p);
  EXPECT_EQ(p.GetExitCode(), 1);
  EXPECT_FALSE(p.ExitedNormally());
  EXPECT_FALSE(CheckPhaseComplete(dir / "job.KVQ", dir / "job.PH1", false, &run));
  EXPECT_FALSE(CheckPhase1Output(folder, "job", &run));

  // Exits 0 but leaves the old listing as it was.
  const fs::path idle = fakePhase(dir, "KVQ1", "exit 0\n");
  run = PhaseRun::Before(dir / "job.PH1");
  ASSERT_TRUE(p.Run(idle, PhaseArguments("job", 500, 2000), true, dir.path()));
  run.After(p);
  EXPECT_TRUE(p.ExitedNormally());
  EXPECT_FALSE(CheckPhaseComplete(dir / "job.KVQ", dir / "job.PH1", false, &run));

  // Never starts.
  run = PhaseRun::Before(dir / "job.PH1");
  EXPECT_FALSE(p.Run(dir / "KVQ9", {"job"}, true, dir.path()));
  run.After(p);
  EXPECT_FALSE(p.Started());
  EXPECT_NE(p.GetErrorCode(), 0);
  EXPECT_FALSE(p.GetErrorText().isEmpty());
  EXPECT_FALSE(CheckPhaseComplete(dir / "job.KVQ", dir / "job.PH1", false, &run));
}

TEST(Process, RunProgramTellsAFailedStartAndGivesTheJudgeItsRecord) {
  TempFolder dir;
  ScriptedPrompts script;
  WriteBytes(dir / "job.KVQ", ">TITLE\n");
  fs::last_write_time(dir / "job.KVQ", fs::file_time_type::clock::now() - std::chrono::seconds(5));
  const fs::path program = fakePhase(dir, "KVQ1", std::string(kRecorder) + "exit 0\n");
  PhaseRun run = RunProgram(nullptr, program, PhaseArguments("job", 500, 2000), true, dir.path(),
                            dir / "job.PH1");
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.exitedNormally);
  EXPECT_FALSE(run.listingBefore);
  EXPECT_TRUE(CheckPhase1Output(dir.path().string(), "job", &run));
  EXPECT_TRUE(script.calls().empty());

  run = RunProgram(nullptr, dir / "KVQ2", PhaseArguments("job", 500, 2000), true, dir.path(),
                   dir / "job.PH2");
  EXPECT_FALSE(run.started);
  const auto boxes = script.messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Error Running Application");
  EXPECT_TRUE(boxes[0].text.startsWith(
      "Error while running " + QString::fromStdString((dir / "KVQ2").string()) + ":\n\n"));
  EXPECT_GT(boxes[0].text.size(), boxes[0].text.indexOf("\n\n") + 2);  // with the reason
  EXPECT_EQ(boxes[0].icon, Icon::Warning);
}

TEST(Process, AProgramWithoutExecuteBitDoesNotStart) {
  TempFolder dir;
  WriteBytes(dir / "KVQ2", "#!/bin/sh\nexit 0\n");
  CProcess p;
  EXPECT_FALSE(p.Start(dir / "KVQ2", {}, true, dir.path()));
  EXPECT_EQ(p.GetErrorCode(), EACCES);
}

// A captured run keeps what the program prints, in the order printed, and
// hands it on as it arrives; Stop ends the program and the child it started.
TEST(Process, ACapturedRunKeepsWhatItPrintsAndStopEndsItsChildren) {
  TempFolder dir;
  const fs::path program = fakePhase(dir, "KVQ2",
                                     "echo one; echo two >&2\n"
                                     "sleep 300 & echo $! > child\n"
                                     "echo three; wait\n");
  CProcess p;
  QByteArray handed;
  QTimer stop;
  QObject::connect(&stop, &QTimer::timeout, [&] {
    if (handed.contains("three")) {
      stop.stop();
      p.Stop();
    }
  });
  stop.start(10);
  ASSERT_TRUE(p.RunCaptured(program, {"job"}, dir.path(),
                            [&](const QByteArray& bytes) { handed += bytes; }));
  EXPECT_TRUE(p.Stopped());
  EXPECT_FALSE(p.ExitedNormally());
  EXPECT_EQ(p.Output(), "one\ntwo\nthree\n");
  EXPECT_EQ(handed, p.Output());
  // The child is gone (or a zombie about to be reaped).
  const std::string pid = ReadBytes(dir / "child");
  const auto alive = [&] {
    std::ifstream stat("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    return line.substr(line.rfind(')') + 2, 1) != "Z";
  };
  for (int i = 0; i < 500 && alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(alive());
  // A program that ends by itself was not stopped.
  ASSERT_TRUE(p.RunCaptured(fakePhase(dir, "KVQ3", "echo done; exit 3\n"), {}, dir.path()));
  EXPECT_FALSE(p.Stopped());
  EXPECT_EQ(p.GetExitCode(), 3);
  EXPECT_EQ(p.Output(), "done\n");
}

// A program that prints a great deal: all of it is handed on, in order, and
// the run keeps its end only, from the start of a line, so that what a
// failed run's box quotes is there and memory stays bounded.
TEST(Process, ACapturedRunKeepsTheEndOfALargeOutput) {
  TempFolder dir;
  // 400,000 numbered lines (about 5 MB), then the message that ends the run.
  const fs::path program = fakePhase(
      dir, "KVQ3", "seq -f ' LINE %.0f' 1 400000\nprintf '\\n Sorry, cannot find job.T99\\n';\n"
                   "exit 1\n");
  CProcess p;
  qsizetype handed = 0;
  QByteArray last;
  ASSERT_TRUE(p.RunCaptured(program, {}, dir.path(), [&](const QByteArray& bytes) {
    handed += bytes.size();
    last = bytes;
  }));
  qsizetype printed = 29;  // the message
  for (int i = 1; i <= 400000; ++i) printed += 7 + static_cast<qsizetype>(std::to_string(i).size());
  EXPECT_EQ(handed, printed);
  EXPECT_TRUE(last.endsWith("\n Sorry, cannot find job.T99\n"));
  EXPECT_GE(p.Output().size(), 64 * 1024);
  EXPECT_LE(p.Output().size(), 1024 * 1024);
  EXPECT_TRUE(p.Output().startsWith(" LINE "));
  EXPECT_TRUE(p.Output().endsWith(" LINE 400000\n\n Sorry, cannot find job.T99\n"));
  EXPECT_EQ(StopLines(p.Output()), QStringList({"LINE 399996", "LINE 399997", "LINE 399998",
                                                "LINE 399999", "LINE 400000",
                                                "Sorry, cannot find job.T99"}));
}

// What a failed run's box quotes of what the phase printed.
TEST(Process, StopLinesQuoteTheLastMessageWholeAfterTheLinesBeforeIt) {
  struct Case {
    const char* what;
    QByteArray printed;
    QStringList quoted;
  } cases[] = {
      {"nothing", "  \n\n", {}},
      {"a few lines", " A\n\n B    C \n", {"A", "B C"}},
      {"the last six", " 1\n 2\n 3\n 4\n\n 5\n 6\n 7\n\n 8\n 9\n", {"4", "5", "6", "7", "8", "9"}},
      {"a long message whole", " 0\n\n FILE X\n NAMED\n AS\n 1\n 2\n 3\n 4\n 5\n 6\n 7\n",
       {"FILE X", "NAMED", "AS", "1", "2", "3", "4", "5", "6", "7"}},
      {"a message twice", " X\n Y\n X\n Y\n END\n", {"X", "Y", "END"}},
  };
  for (const Case& c : cases) EXPECT_EQ(StopLines(c.printed), c.quoted) << c.what;
}

// A phase killed outright names the result files whose new files it left:
// those beside the files of the job's folder, and those beside the target
// of a symbolic link that the phase wrote through (another folder), named
// by the link; another process's new files are not its.
TEST(Process, UnfinishedFilesAreFoundBesideTheTargetsOfLinks) {
  TempFolder dir;
  const fs::path job = dir / "job", store = dir / "store";
  fs::create_directories(job);
  fs::create_directories(store);
  for (const fs::path& f : {job / "job.IST", store / "r.PAR", store / "r.SCO", store / "r.LST"}) {
    std::ofstream(f) << "whole\n";
  }
  for (const char* name : {"r.PAR", "r.SCO", "r.LST"}) fs::create_symlink(store / name, job / name);
  std::ofstream(job / "job.IST.kvq-part-4321-1") << "cut";
  std::ofstream(store / "r.PAR.kvq-part-4321-2") << "cut";
  std::ofstream(store / "r.LST.kvq-part-999-1") << "cut";  // another process's
  QStringList found = UnfinishedFiles(QByteArray(" NOT COMPLETED, LEFT AS IT WAS: r.SCO\n"), job, 4321);
  found.sort();
  EXPECT_EQ(found, (QStringList{"job.IST", "r.PAR", "r.SCO"}));
  // Names that are not UTF-8, printed or found beside their files, keep
  // their bytes.
  std::ofstream(job / "r\xe9.PAR") << "whole\n";
  std::ofstream(job / "r\xe9.PAR.kvq-part-4321-3") << "cut";
  found = UnfinishedFiles(QByteArray(" NOT COMPLETED, LEFT AS IT WAS: d\xe9.SCO\n"), job, 4321);
  found.sort();
  EXPECT_EQ(found, (QStringList{PathText("d\xe9.SCO"), "job.IST", "r.PAR", PathText("r\xe9.PAR")}));
}

TEST(Process, PhaseArgumentsAndProgramNames) {
  EXPECT_EQ(PhaseArguments("job one", 500, 2000),
            (QStringList{"job one", "CHAR=500", "NUM=2000"}));
  EXPECT_EQ(ProgramPath(g_strPhase2Exe).filename(), "KVQ2");
  EXPECT_EQ(std::string(g_strPlotExe), "KVQWPlot");
}

}  // namespace
