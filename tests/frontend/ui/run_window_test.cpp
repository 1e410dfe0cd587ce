// Runs as the user meets them, with the real message boxes offscreen: the run
// window that shows what a phase prints, the Stop that ends it from the
// window, the status bar, the Run menu or a close button, what a failed run
// quotes, and the commands that cannot run.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include <csignal>
#include <dlfcn.h>
#include <sys/stat.h>

#include "front_end_fixture.h"
#include "modal_driver.h"
#include "platform/path_text.h"
#include "qt_printers.h"
#include "ui/run_window.h"

namespace kvq::ui {
namespace {

using test::ModalDriver;

// Acts once, from a timer, as soon as `ready` holds: while a run goes on, the
// test is the user looking at the screen.
class WhenReady {
 public:
  WhenReady(std::function<bool()> ready, std::function<void()> act)
      : ready_(std::move(ready)), act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      if (done_ || !ready_()) return;
      done_ = true;
      timer_.stop();
      act_();
    });
    timer_.start(10);
  }
  bool Done() const { return done_; }

 private:
  std::function<bool()> ready_;
  std::function<void()> act_;
  QTimer timer_;
  bool done_ = false;
};

class RunWindowTest : public SmallJobTest {
 protected:
  void SetUp() override {
    SmallJobTest::SetUp();
    previous_ = platform::SetPrompts(&real_);
  }
  void TearDown() override {
    platform::SetPrompts(previous_);
    SmallJobTest::TearDown();
  }

  void mode(int phase, const std::string& m) { write(job("mode" + std::to_string(phase)), m); }
  CMainFrame* frame() const { return app->MainFrame(); }
  CRunWindow* window() const { return frame()->RunWindow(); }
  QAction* command(int id) {
    frame()->UpdateCommandUI();
    return frame()->FindAction(id);
  }
  void hide_run_window(int phase, bool hide) {
    sheets::ServerSettings v = app->Settings().ReadServer();
    v.hideConsole[phase - 1] = hide;
    app->Settings().WriteServer(v);
  }
  // The phase runs and has printed `text`.
  bool printed(const QString& text) const {
    return frame()->Running() && window()->isVisible() &&
           window()->Output()->toPlainText().contains(text);
  }
  // A process still alive (a zombie is not).
  static bool alive(const QString& pid_file) {
    std::ifstream pid_in(pid_file.toStdString());
    std::string pid;
    if (!(pid_in >> pid)) return false;
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
  }
  // Waits a while for a stopped process to be gone.
  static bool gone(const QString& pid_file) {
    for (int i = 0; i < 500 && alive(pid_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !alive(pid_file);
  }
  // A run that completes, its box answered as a user would.
  void run_to_success(int command) {
    QString text;
    ModalDriver driver({ModalDriver::PressButton(QMessageBox::Ok, &text)});
    frame()->FindAction(command)->trigger();
    EXPECT_TRUE(text.contains("completed successfully")) << text.toStdString();
    EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
  }
  static std::string unexpected(const ModalDriver& driver) {
    return driver.Unexpected().join("\n").toStdString();
  }

 private:
  platform::RealPrompts real_;
  platform::Prompts* previous_ = nullptr;
};

// One line of 64 MB, printed in pieces as a phase would, costs the window a
// few kilobytes: it shows the start of the line, marks the cut, and the
// lines after it.
TEST(RunWindowLines, AHugeLineIsShownCut) {
  CRunWindow window(nullptr);
  window.Begin(QStringLiteral("Phase 1"), QStringLiteral("job.KVQ"), [] {});
  window.Append("FIRST LINE\n");
  const QByteArray piece(1 << 20, 'x');
  for (int i = 0; i < 64; ++i) window.Append(piece);
  window.Append("\nLAST LINE\n");
  window.Finish(QStringLiteral("done"));
  const QString shown = window.Output()->toPlainText();
  EXPECT_LT(shown.size(), 3 * CRunWindow::kLongestLine);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("FIRST LINE\n") +
                               QString(CRunWindow::kLongestLine, QLatin1Char('x')) +
                               QStringLiteral(" ...\nLAST LINE")))
      << shown.left(200).toStdString();
}

// A command file whose name is not UTF-8 is named in the run window's title
// and status as a person reads it.
TEST(RunWindowLines, ANameThatIsNotUtf8IsShownReadably) {
  CRunWindow window(nullptr);
  window.Begin(QStringLiteral("Phase 1"), platform::PathText("/tmp/d\xe9j\xe0/r\xe9sultats.KVQ"),
               [] {});
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Phase 1 - r\u00e9sultats.KVQ"));
  EXPECT_EQ(window.Status()->text(),
            QStringLiteral("Running Phase 1 on \"/tmp/d\u00e9j\u00e0/r\u00e9sultats.KVQ\"..."));
}

// The run window shows each phase as it runs: what it prints, its status, a
// Stop button; the main window says which phase runs, offers Stop in its
// status bar and Run menu, and lets no other command start. Every way to
// stop ends the phase and the child it started, and puts back the listings
// the run emptied; a stop asks nothing more, and the window says how the run
// ended.
TEST_F(RunWindowTest, EveryStopEndsThePhaseAndItsChildAndPutsBackTheListings) {
  run_to_success(id::ID_RUN_ALL);
  const std::string ph3 = read(doc->ListingPath(3));
  ASSERT_FALSE(ph3.empty());
  ASSERT_FALSE(window()->isVisible());  // a phase that completed closes its window
  struct Route {
    const char* name;
    std::function<void()> stop;
    std::deque<ModalDriver::Step> boxes;  // what the stop asks
  };
  QString asked;
  const Route routes[] = {
      {"the run window's Stop", [&] { window()->StopButton()->click(); }, {}},
      {"the status bar's Stop", [&] { frame()->StatusStopButton()->click(); }, {}},
      {"the Run menu's Stop", [&] { frame()->FindAction(id::ID_RUN_STOP)->trigger(); }, {}},
      {"the run window's close button", [&] { window()->close(); },
       {ModalDriver::PressButton(QMessageBox::Yes, &asked)}},
      {"the main window's close button", [&] { frame()->close(); },
       {ModalDriver::PressButton(QMessageBox::Yes, &asked)}},
  };
  for (const Route& route : routes) {
    SCOPED_TRACE(route.name);
    fs::remove(root / "job" / "child2");
    fs::remove(root / "job" / "args3");
    mode(2, "hang");
    asked.clear();
    bool while_running = false;
    WhenReady look(
        [&] { return printed("CYCLE    1") && alive(job("child2")); }, [&] {
          // What the user sees while phase 2 runs.
          EXPECT_EQ(window()->windowTitle(), "Phase 2 - Calibration - job.KVQ");
          EXPECT_TRUE(window()->Status()->text().startsWith("Running Phase 2 - Calibration"));
          EXPECT_TRUE(window()->StopButton()->isEnabled());
          EXPECT_FALSE(window()->CloseButton()->isEnabled());
          EXPECT_EQ(frame()->GetStatusText(0, true),
                    "Running Kavro-QX Phase 2 - Calibration...Please Wait");
          EXPECT_FALSE(frame()->StatusStopButton()->isHidden());
          EXPECT_TRUE(command(id::ID_RUN_STOP)->isEnabled());
          for (int other : {id::ID_RUN_ALL, id::ID_RUN_CLASSICALSTATISTICS, id::ID_FILE_OPEN,
                            id::ID_APP_EXIT, id::ID_SETUP_GENERAL})
            EXPECT_FALSE(command(other)->isEnabled()) << other;
          while_running = alive(job("child2"));
          route.stop();
        });
    ModalDriver driver(route.boxes);
    doc->OnRunAll();
    EXPECT_TRUE(look.Done());
    EXPECT_TRUE(while_running);
    EXPECT_TRUE(driver.AllStepsTaken());
    EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
    if (!route.boxes.empty()) {
      EXPECT_TRUE(asked.startsWith("Phase 2 - Calibration is running on the command file:\n\"" +
                                   doc->CommandFilePath() + "\"\n\nDo you want to stop it?"))
          << asked.toStdString();
    }
    EXPECT_TRUE(gone(job("child2")));
    EXPECT_FALSE(fs::exists(root / "job" / "args3"));
    EXPECT_EQ(read(doc->ListingPath(3)), ph3);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->Status()->text(), "Stopped: Phase 2 - Calibration did not complete.");
    EXPECT_TRUE(window()->CloseButton()->isEnabled());
    EXPECT_FALSE(window()->StopButton()->isEnabled());
    EXPECT_EQ(frame()->GetStatusText(0, true), "Phase 2 - Calibration was stopped");
    EXPECT_TRUE(frame()->StatusStopButton()->isHidden());
    EXPECT_FALSE(command(id::ID_RUN_STOP)->isEnabled());
    EXPECT_TRUE(command(id::ID_RUN_ALL)->isEnabled());
    EXPECT_FALSE(app->Documents().empty());  // a close during a run closes nothing
  }
}

// The window's close button asks; No lets the run go on. With the run window
// hidden by the settings, nothing shows the output, but Stop is still in the
// status bar, and the output is kept for the box of a failed run.
TEST_F(RunWindowTest, CloseAnsweredNoGoesOnAndAHiddenRunStopsFromTheStatusBar) {
  mode(1, "hang");
  bool asked_while_running = false;
  WhenReady close([&] { return printed("CYCLE    1"); }, [&] { window()->close(); });
  WhenReady stop([&] { return close.Done() && QApplication::activeModalWidget() == nullptr; },
                 [&] {
                   asked_while_running = frame()->Running() && window()->isVisible();
                   frame()->StatusStopButton()->click();
                 });
  ModalDriver driver({ModalDriver::PressButton(QMessageBox::No)});
  frame()->FindAction(id::ID_RUN_CLASSICALSTATISTICS)->trigger();
  EXPECT_TRUE(stop.Done());
  EXPECT_TRUE(asked_while_running);
  EXPECT_TRUE(driver.AllStepsTaken());
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
  EXPECT_TRUE(gone(job("child1")));

  hide_run_window(1, true);
  fs::remove(root / "job" / "child1");
  bool hidden = false;
  WhenReady stop_hidden([&] { return frame()->Running() && fs::exists(root / "job" / "child1"); },
                        [&] {
                          hidden = !window()->isVisible();
                          frame()->StatusStopButton()->click();
                        });
  frame()->FindAction(id::ID_RUN_CLASSICALSTATISTICS)->trigger();
  EXPECT_TRUE(stop_hidden.Done());
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(gone(job("child1")));
  EXPECT_EQ(frame()->GetStatusText(0, true), "Phase 1 - Classical Statistic was stopped");

  // A hidden run that fails quotes what it printed all the same.
  mode(1, "fail");
  QString text;
  ModalDriver failed({ModalDriver::PressButton(QMessageBox::No, &text)});
  frame()->FindAction(id::ID_RUN_CLASSICALSTATISTICS)->trigger();
  EXPECT_TRUE(failed.Unexpected().isEmpty()) << unexpected(failed);
  EXPECT_FALSE(window()->isVisible());
  EXPECT_TRUE(text.contains("Sorry, cannot find nofile.dat\n    Supply requested file"))
      << text.toStdString();
}

// "Run Incomplete" quotes what this run printed: its last lines, a message
// of several lines whole, a message printed twice once. A phase that wrote
// no listing is not offered the one an earlier run left; after a failure the
// run window stays open with the output and says how the phase ended.
TEST_F(RunWindowTest, RunIncompleteQuotesWhatThisRunPrintedNeverAnOlderListing) {
  run_to_success(id::ID_RUN_ALL);
  ASSERT_NE(read(doc->ListingPath(3)).find("CHARACTER WORKSPACE"), std::string::npos);
  const std::string sorry =
      " Sorry, cannot find  job.T99\n"
      "                                \n"
      "   Run phase 1 of the program!\n";
  struct Case {
    const char* name;
    std::string printed;
    const char* quoted;
  };
  const Case cases[] = {
      {"a message printed twice", " SCORING\n\n" + sorry + sorry + "Job aborted.\n",
       "    SCORING\n    Sorry, cannot find job.T99\n    Run phase 1 of the program!\n"
       "    Job aborted.\n"},
      {"a message of two lines after many",
       std::string(" LINE 1\n LINE 2\n LINE 3\n LINE 4\n LINE 5\n LINE 6\n\n") +
           " ***** FILE job.DAT NAMED AS SUBJECT DATA INPUT FILE\n"
           "       IS ALREADY USED AS SUBJECT DATA INPUT FILE *****\n\n",
       "    LINE 3\n    LINE 4\n    LINE 5\n    LINE 6\n"
       "    ***** FILE job.DAT NAMED AS SUBJECT DATA INPUT FILE\n"
       "    IS ALREADY USED AS SUBJECT DATA INPUT FILE *****\n"},
      {"a message of eight lines",
       " LINE 1\n\n A\n B\n C\n D\n E\n F\n G\n H\n",
       "    A\n    B\n    C\n    D\n    E\n    F\n    G\n    H\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mode(3, "say");
    write(job("say3"), c.printed);
    QString text;
    ModalDriver driver({ModalDriver::PressButton(QMessageBox::Ok, &text)});
    frame()->FindAction(id::ID_RUN_SCORING)->trigger();
    EXPECT_TRUE(driver.AllStepsTaken());
    EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
    EXPECT_EQ(text.toStdString(),
              "The command file: \n\"" + doc->CommandFilePath().toStdString() +
                  "\"\nstopped in Phase 3 - Scoring.\n\nThe phase printed at its end:\n\n" +
                  c.quoted + "\nIt did not write its listing: \"job.PH3\" is from an earlier run.");
    // Nothing of the earlier listing, and no listing opened.
    EXPECT_FALSE(text.contains("WORKSPACE"));
    EXPECT_EQ(GetActiveFrameDocument(), doc);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->Status()->text(),
              "Phase 3 - Scoring ended with exit status 1 and did not complete.");
    EXPECT_EQ(window()->Output()->toPlainText().toStdString(), c.printed);
  }
}

// Calibration Only and Scoring Only need the interface file that phase 1
// writes and phase 3 removes: without it they are disabled, their prompt in
// the status bar says what to run first, and called all the same they say so.
TEST_F(RunWindowTest, PhasesTwoAndThreeWaitForTheInterfaceFile) {
  run_to_success(id::ID_RUN_ALL);
  EXPECT_TRUE(command(id::ID_RUN_CALIBRATION)->isEnabled());
  EXPECT_TRUE(command(id::ID_RUN_SCORING)->isEnabled());
  EXPECT_EQ(command(id::ID_RUN_SCORING)->statusTip(), "Run Phase 3 only");
  fs::remove(root / "job" / "job.T99");
  for (int cmd : {id::ID_RUN_CALIBRATION, id::ID_RUN_SCORING}) {
    EXPECT_FALSE(command(cmd)->isEnabled()) << cmd;
    EXPECT_TRUE(command(cmd)->statusTip().contains(
        "run Classical Statistics first: the interface file job.T99 that it writes is not there"))
        << command(cmd)->statusTip().toStdString();
  }
  EXPECT_TRUE(command(id::ID_RUN_CLASSICALSTATISTICS)->isEnabled());
  EXPECT_TRUE(command(id::ID_RUN_ALL)->isEnabled());
  fs::remove(root / "job" / "args3");
  QString text;
  ModalDriver driver({ModalDriver::PressButton(QMessageBox::Ok, &text)});
  doc->OnRunScoring();
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
  EXPECT_TRUE(text.startsWith("Phase 3 - Scoring reads the interface file:\n\"" +
                              job("job.T99") + "\""))
      << text.toStdString();
  EXPECT_FALSE(fs::exists(root / "job" / "args3"));
  // Phase 1 writes it again.
  run_to_success(id::ID_RUN_CLASSICALSTATISTICS);
  EXPECT_TRUE(command(id::ID_RUN_CALIBRATION)->isEnabled());
}

// A folder the phases cannot write is told before anything runs, with the
// reason.
TEST_F(RunWindowTest, AReadOnlyJobFolderSaysWhy) {
  const fs::path folder = root / "job";
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  bool immutable = false;
  if (::access(folder.c_str(), W_OK) == 0) {
    // Whoever may write anyway (root) meets a folder nobody may change.
    immutable = std::system(("chattr +i '" + folder.string() + "' 2>/dev/null").c_str()) == 0;
  }
  const bool writable = std::ofstream((folder / "probe").string()).good();
  if (writable) {
    fs::remove(folder / "probe");
    fs::permissions(folder, fs::perms::owner_all);
    GTEST_SKIP() << "no folder here is read-only for this user";
  }
  QString text;
  ModalDriver driver({ModalDriver::PressButton(QMessageBox::Ok, &text)});
  frame()->FindAction(id::ID_RUN_ALL)->trigger();
  if (immutable) std::system(("chattr -i '" + folder.string() + "'").c_str());
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
  EXPECT_EQ(text.toStdString(),
            "The phases write their listings and files in the folder of the command file:\n     \"" +
                folder.string() + "\"\n\nThat folder cannot be written: " +
                (immutable ? "Operation not permitted" : "Permission denied") +
                ".\n\nAnalysis will not be performed");
  EXPECT_FALSE(fs::exists(folder / "args1"));
}

// A Stop the user confirms while its box is up is never dropped: the phase
// that ended meanwhile is the last one the run gets to, whether the box came
// from the main window's or the run window's close button, with the run
// window shown or hidden. The listings phase 1 emptied are put back, and
// no box says the run was successful.
TEST_F(RunWindowTest, AStopConfirmedAfterThePhaseEndedEndsTheRunThere) {
  run_to_success(id::ID_RUN_ALL);
  const std::string ph2 = read(doc->ListingPath(2)), ph3 = read(doc->ListingPath(3));
  struct Case {
    const char* name;
    int phase;
    bool hidden;
    bool from_run_window;
    const char* status;
  };
  const Case cases[] = {
      {"the main window's close button", 1, false, false,
       "Stopped after Phase 1 - Classical Statistic: the later phases did not run"},
      {"the run window's close button", 1, false, true,
       "Stopped after Phase 1 - Classical Statistic: the later phases did not run"},
      {"the main window's close button, the run window hidden", 1, true, false,
       "Stopped after Phase 1 - Classical Statistic: the later phases did not run"},
      {"the last phase", 3, false, false, "Phase 3 - Scoring completed before it could be stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hide_run_window(c.phase, c.hidden);
    mode(c.phase, "slow");
    for (const char* file : {"args2", "args3", "pid1", "pid3"}) fs::remove(root / "job" / file);
    const QString pid = job("pid" + std::to_string(c.phase));
    WhenReady close([&] { return frame()->Running() && fs::exists(pid.toStdString()); },
                    [&] { c.from_run_window ? window()->close() : frame()->close(); });
    // The user answers once the phase has ended by itself.
    ModalDriver driver({[&](QWidget* w) {
      return !alive(pid) && ModalDriver::PressButton(QMessageBox::Yes)(w);
    }});
    if (c.phase == 1) doc->OnRunAll();
    else doc->OnRunScoring();
    EXPECT_TRUE(close.Done());
    EXPECT_TRUE(driver.AllStepsTaken());
    EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
    EXPECT_FALSE(fs::exists(root / "job" / "args2"));
    EXPECT_EQ(fs::exists(root / "job" / "args3"), c.phase == 3);
    EXPECT_EQ(read(doc->ListingPath(2)), ph2);
    EXPECT_EQ(read(doc->ListingPath(3)), c.phase == 3 ? read(doc->ListingPath(3)) : ph3);
    EXPECT_EQ(frame()->GetStatusText(0, true).toStdString(), c.status);
    EXPECT_EQ(window()->isVisible(), !c.hidden);
    if (!c.hidden)
      EXPECT_EQ(window()->Status()->text().toStdString(),
                std::string(c.phase == 1 ? "Phase 1 - Classical Statistic" : "Phase 3 - Scoring") +
                    " completed before it could be stopped.");
    EXPECT_FALSE(app->Documents().empty());
    mode(c.phase, "complete");
  }
}

// The phases never outlive the front end. Ended by a signal (a kill, the
// session's end, a closed terminal) or losing its display (the toolkit then
// ends the program with exit()) during phase 2, the front end ends the phase
// and what it started, and puts back the listing phase 1 emptied, as a
// stopped run does; killed outright, it takes the phase with it all the
// same. The front end of each case is this test program run again.
TEST_F(RunWindowTest, ThePhasesEndWithTheFrontEnd) {
  if (const char* report = std::getenv("KVQ_FRONT_END_ROLE")) {
    run_to_success(id::ID_RUN_ALL);
    write(QString::fromLocal8Bit(report) + "/ph3", read(doc->ListingPath(3)));
    write(QString::fromLocal8Bit(report) + "/root", root.string());
    mode(2, "hang");
    QTimer lose;
    QObject::connect(&lose, &QTimer::timeout, [&] {
      if (fs::exists(fs::path(report) / "lose")) std::exit(1);
    });
    lose.start(10);
    doc->OnRunAll();
    return;
  }
  struct Case {
    const char* name;
    int signal;  // 0: the display is lost
    bool listings_back;
  };
  const Case cases[] = {{"SIGTERM", SIGTERM, true},
                        {"SIGHUP", SIGHUP, true},
                        {"a lost display", 0, true},
                        {"SIGKILL", SIGKILL, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path report = root / (std::string("front-") + std::to_string(&c - cases));
    fs::create_directories(report);
    QProcess front;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KVQ_FRONT_END_ROLE", QString::fromStdString(report.string()));
    // The one test runs whole in the front end, whatever shard this is.
    env.remove("GTEST_TOTAL_SHARDS");
    env.remove("GTEST_SHARD_INDEX");
    front.setProcessEnvironment(env);
    front.setStandardOutputFile(QProcess::nullDevice());
    front.setStandardErrorFile(QProcess::nullDevice());
    front.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=RunWindowTest.ThePhasesEndWithTheFrontEnd"});
    ASSERT_TRUE(front.waitForStarted());
    fs::path folder;
    for (int i = 0; i < 3000 && folder.empty(); ++i) {
      const std::string r = read(QString::fromStdString((report / "root").string()));
      if (!r.empty() && alive(QString::fromStdString(r + "/job/child2"))) folder = fs::path(r) / "job";
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(folder.empty());
    const QString phase = QString::fromStdString((folder / "pid2").string());
    const QString child = QString::fromStdString((folder / "child2").string());
    ASSERT_TRUE(alive(phase));
    if (c.signal) ::kill(static_cast<pid_t>(front.processId()), c.signal);
    else write(QString::fromStdString((report / "lose").string()), "");
    EXPECT_TRUE(front.waitForFinished(10000));
    EXPECT_TRUE(gone(phase));
    if (c.listings_back) EXPECT_TRUE(gone(child));
    EXPECT_EQ(read(QString::fromStdString((folder / "job.PH3").string())) ==
                  read(QString::fromStdString((report / "ph3").string())),
              c.listings_back);
    // What a killed front end leaves running goes now.
    if (alive(child)) ::kill(std::stoi(read(child)), SIGKILL);
    fs::remove_all(folder.parent_path());
  }
}

// From the keyboard during a run: Alt+R and F10 open the Run menu, from the
// main window and from the run window, and Return presses the run window's
// default button, Stop.
TEST_F(RunWindowTest, TheKeyboardReachesTheRunMenuAndStopDuringARun) {
  mode(1, "hang");
  QStringList opened;
  WhenReady keys([&] { return printed("CYCLE    1"); }, [&] {
    for (QWidget* w : {static_cast<QWidget*>(frame()), static_cast<QWidget*>(window())}) {
      for (const auto& [key, modifiers] :
           {std::pair{Qt::Key_R, Qt::AltModifier}, std::pair{Qt::Key_F10, Qt::NoModifier}}) {
        QApplication::setActiveWindow(w);
        QTest::keyClick(w, key, modifiers);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        opened << (menu ? menu->title() : QStringLiteral("nothing"));
        if (menu) menu->close();
      }
    }
    QApplication::setActiveWindow(window());
    QTest::keyClick(window()->Output(), Qt::Key_Return);
  });
  frame()->FindAction(id::ID_RUN_CLASSICALSTATISTICS)->trigger();
  EXPECT_TRUE(keys.Done());
  EXPECT_EQ(opened, QStringList({"&Run", "&Run", "&Run", "&Run"}));
  EXPECT_TRUE(gone(job("child1")));
  EXPECT_EQ(frame()->GetStatusText(0, true), "Phase 1 - Classical Statistic was stopped");
}

// A phase program that is missing, or there but not executable, greys the
// commands that need it, and they say why where the user looks: in their
// prompt in the status bar (the mouse over the greyed command in the open
// menu shows it) and in their tip.
TEST_F(RunWindowTest, AGreyedRunCommandSaysWhichProgramItLacks) {
  run_to_success(id::ID_RUN_ALL);
  const fs::path kvq2 = root / "bin" / "KVQ2";
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string why;
  };
  const Case cases[] = {
      {"missing", [&] { fs::remove(kvq2); },
       "the program KVQ2 is not there: \"" + kvq2.string() + "\""},
      {"not executable",
       [&] {
         fake_phases();
         fs::permissions(kvq2, fs::perms::owner_read | fs::perms::owner_write);
       },
       "the program KVQ2 cannot be run: \"" + kvq2.string() + "\" is not executable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    for (int cmd : {id::ID_RUN_CALIBRATION, id::ID_RUN_ALL}) {
      QAction* a = command(cmd);
      EXPECT_FALSE(a->isEnabled());
      EXPECT_NE(a->statusTip().toStdString().find(c.why), std::string::npos)
          << a->statusTip().toStdString();
      EXPECT_NE(a->toolTip().toStdString().find(c.why), std::string::npos)
          << a->toolTip().toStdString();
    }
    EXPECT_TRUE(command(id::ID_RUN_CLASSICALSTATISTICS)->isEnabled());
    EXPECT_EQ(command(id::ID_RUN_CLASSICALSTATISTICS)->statusTip(), "Run Phase 1 only");
    for (QAction* a : frame()->menuBar()->actions())
      if (a->menu() && a->menu()->actions().contains(command(id::ID_RUN_CALIBRATION)))
        frame()->menuBar()->setActiveAction(a);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // The mouse comes from a command that is not greyed.
    QAction* greyed = command(id::ID_RUN_CALIBRATION);
    const QPoint at = menu->actionGeometry(greyed).center();
    for (QAction* over : {command(id::ID_RUN_CLASSICALSTATISTICS), greyed}) {
      const QPoint point = menu->actionGeometry(over).center();
      QMouseEvent move(QEvent::MouseMove, point, menu->mapToGlobal(point), Qt::NoButton,
                       Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(menu, &move);
      QApplication::processEvents();
    }
    EXPECT_EQ(frame()->statusBar()->currentMessage(), greyed->statusTip());
    QHelpEvent help(QEvent::ToolTip, at, menu->mapToGlobal(at));
    QApplication::sendEvent(menu, &help);
    EXPECT_EQ(QToolTip::text(), greyed->toolTip());
    menu->close();
  }
}

// The programs beside a front end installed in a folder whose name is not
// UTF-8 are found by their bytes: one that is there but not executable is
// told as such, never as missing, and named as a person reads it.
TEST_F(RunWindowTest, ProgramsInAFolderNamedNotInUtf8AreFoundByTheirBytes) {
  const fs::path bin = root / "b\xe9n";
  fs::create_directories(bin);
  for (const char* name : {"KVQ1", "KVQ2", "KVQ3"}) fs::copy_file(root / "bin" / name, bin / name);
  fs::permissions(bin / "KVQ2", fs::perms::owner_read | fs::perms::owner_write);
  app->SetProgramDirectory(platform::PathText(bin.string()));
  QAction* a = command(id::ID_RUN_CALIBRATION);
  EXPECT_FALSE(a->isEnabled());
  EXPECT_TRUE(a->toolTip().endsWith(QStringLiteral("/b\u00e9n/KVQ2\" is not executable")))
      << a->toolTip().toStdString();
  EXPECT_TRUE(command(id::ID_RUN_CLASSICALSTATISTICS)->isEnabled());
}

// Every job of a folder writes plot files of the same names. Plot of a job
// after another job ran in its folder says whose plots they are and shows
// them only when the user wants that job's; after its own run it asks
// nothing.
TEST_F(RunWindowTest, PlotSaysWhenThePlotFilesAreAnotherJobs) {
  fake_program("KVQWPlot", "echo \"$@\" > plotted\n");
  run_to_success(id::ID_RUN_ALL);
  const fs::path plotted = root / "job" / "plotted";
  for (const char* ext : {".PH1", ".PH2", ".PH3"}) write(job(std::string("lsat7") + ext), "LISTING\n");
  for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
    QString text;
    ModalDriver driver({ModalDriver::PressButton(answer, &text)});
    command(id::ID_RUN_PLOT)->trigger();
    EXPECT_TRUE(driver.AllStepsTaken());
    EXPECT_EQ(text.toStdString(),
              "The plot files in the folder:\n\"" + (root / "job").string() +
                  "\"\nare those of the job \"lsat7\", which ran there after \"job\" (every job "
                  "of a folder writes plot files of the same names).\n\nRun \"job\" again to "
                  "plot its results.\n\nDo you want to see the plots of \"lsat7\"?");
    EXPECT_EQ(fs::exists(plotted), answer == QMessageBox::Yes);
  }
  fs::remove(plotted);
  run_to_success(id::ID_RUN_ALL);
  ModalDriver none({});
  command(id::ID_RUN_PLOT)->trigger();
  EXPECT_TRUE(none.Unexpected().isEmpty()) << unexpected(none);
  EXPECT_TRUE(fs::exists(plotted));
}

// The main window's close button clicked while the plot viewer is open is
// refused, and the status bar says why; it is not done once the viewer ends.
TEST_F(RunWindowTest, ACloseClickedWhileTheViewerIsOpenIsNotDoneWhenItEnds) {
  fake_program("KVQWPlot", "i=0; while [ ! -e viewed ] && [ $i -lt 1000 ]; do sleep 0.01; "
                           "i=$((i+1)); done\n");
  run_to_success(id::ID_RUN_ALL);
  // The window system's close, as the window manager sends it: queued with
  // the user's input.
  using CloseEvent = bool (*)(QWindow*);
  const auto close_from_window_system = reinterpret_cast<CloseEvent>(::dlvsym(
      RTLD_DEFAULT, "_ZN22QWindowSystemInterface16handleCloseEventINS_20AsynchronousDeliveryEEEbP7QWindow",
      "Qt_6_PRIVATE_API"));
  ASSERT_NE(close_from_window_system, nullptr);
  QString said;
  QTimer::singleShot(200, frame(), [&] {
    close_from_window_system(frame()->windowHandle());
    QTimer::singleShot(300, frame(), [&] {
      said = frame()->GetStatusText(0, true);
      write(job("viewed"), "");
    });
  });
  command(id::ID_RUN_PLOT)->trigger();
  for (int i = 0; i < 20; ++i) QApplication::processEvents();
  EXPECT_TRUE(frame()->isVisible());
  EXPECT_EQ(said, "Plotting... Close the plot viewer first: Kavro-QX waits for it");
}

// What a phase prints is shown as printed, in whatever pieces it arrives,
// blank lines first or last included.
TEST_F(RunWindowTest, TheRunWindowShowsWhatArrivesAsPrinted) {
  CRunWindow* w = window();
  const std::vector<std::vector<QByteArray>> cases = {
      {"\n"}, {"\n\n 1\n", "\n\n"}, {" A\n\n B", "\n\n\n C\n"}, {"\n", " X\r\n", "\n"}};
  for (const auto& pieces : cases) {
    w->Begin("Phase 1 - Classical Statistic", doc->CommandFilePath(), [] {});
    w->show();
    QByteArray printed;
    for (const QByteArray& piece : pieces) {
      w->Append(piece);
      printed += piece;
      for (int i = 0; i < 20; ++i) QApplication::processEvents();
    }
    w->Finish("done");
    printed.replace("\r\n", "\n");
    EXPECT_EQ(w->Output()->toPlainText().toStdString(), printed.toStdString());
  }
}

// The lines the run window keeps.
constexpr int kShownLines = 20000;

// Output that floods in is shown from its end, at most the lines the window
// keeps; a user who has scrolled back keeps the lines they read where they
// put them until they go back to the end, which then shows the last line.
TEST_F(RunWindowTest, FloodingOutputLeavesWhatTheUserScrolledBackToWhereItIs) {
  CRunWindow* w = window();
  w->Begin("Phase 3 - Scoring", doc->CommandFilePath(), [] {});
  w->show();
  const auto lines = [](int from, int to) {
    QByteArray text;
    for (int i = from; i < to; ++i) text += "LINE " + QByteArray::number(i) + "\n";
    return text;
  };
  const auto settle = [] {
    for (int i = 0; i < 50; ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  };
  const auto shown = [&](const char* last) {
    for (int i = 0; i < 2500 && !w->Output()->toPlainText().endsWith(last); ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return w->Output()->toPlainText().endsWith(last);
  };
  w->Append(lines(0, 30000));
  EXPECT_TRUE(shown("LINE 29999\n"));
  QScrollBar* bar = w->Output()->verticalScrollBar();
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(w->Output()->document()->blockCount(), kShownLines);
  bar->setValue(bar->maximum() / 2);
  const auto top = [&] { return w->Output()->cursorForPosition(QPoint(2, 2)).block().text(); };
  const QString read_back = top();
  for (int k = 0; k < 10; ++k) {
    w->Append(lines(30000 + k * 10000, 40000 + k * 10000));
    settle();
    EXPECT_EQ(top(), read_back) << k;
  }
  bar->setValue(bar->maximum());
  EXPECT_TRUE(shown("LINE 129999\n"));
  EXPECT_EQ(w->Output()->document()->blockCount(), kShownLines);
  w->Finish("done");
}

}  // namespace
}  // namespace kvq::ui
