// The front end's part of the picture tour: the main window with a command
// document, both toolbars and the caret pane; the Settings sheet; the Workspace
// dialog; the about box; File New's dialog with a new name typed; the message
// of a run that stopped and the run window after it; the question before
// saving a sheet's changes; the print preview of a calibration listing and
// its print dialog; a long calibration in its run window and the main window
// while it runs, and the run window once it was stopped.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/files/user_file.h"

#include "platform/file_box.h"
#include "platform/screenshot.h"
#include "sheets/about_dialog.h"
#include "sheets/modal.h"
#include "sheets/option_settings.h"
#include "sheets/workspace_dialog.h"
#include "ui/application.h"
#include "ui/command_ids.h"
#include "ui/documents.h"
#include "ui/main_frame.h"
#include "ui/run_window.h"
#include "ui/views.h"

using kvq::platform::SaveScreenshot;

namespace {

// The pictures that could not be written.
int failures = 0;

void shoot_widget(QWidget* w, const QString& name) { failures += !SaveScreenshot(w, name); }

// The next dialog run through the modal hook is drawn and closed.
void shoot_next_dialog(const QString& name) {
  kvq::sheets::SetModalHandler([name](QDialog& d) {
    shoot_widget(&d, name);
    return int(QDialog::Rejected);
  });
}

// The real file and message dialogs: a timer draws the one that is open once
// it has read its folder, then closes it as `close` says.
void shoot_when_open(const QString& name, std::function<void(QWidget*)> close) {
  auto* timer = new QTimer;
  int ticks = 0;
  QObject::connect(timer, &QTimer::timeout, [timer, ticks, name, close]() mutable {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || ++ticks < 30) return;  // let a file dialog list its folder
    timer->stop();
    timer->deleteLater();
    shoot_widget(w, name);
    close(w);
  });
  timer->start(10);
}

// A message box answered with one of its buttons.
std::function<void(QWidget*)> answer(QMessageBox::StandardButton button) {
  return [button](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) box->button(button)->click();
    else w->close();
  };
}

// The main window on the example job, the caret in the fifth line, eighth
// column: the caret pane shows it.
void shoot_main_window(kvq::ui::CMainFrame* frame) {
  frame->resize(1000, 680);
  frame->show();
  frame->activateWindow();
  if (kvq::ui::CKVQWinView* view = frame->ActiveView()) {
    CStdZQEditCtrlEx* ctrl = view->GetEditCtrl();
    ctrl->setFocus();
    QApplication::processEvents();
    const long at = ctrl->LineIndex(4) + 7;
    ctrl->SetSel(at, at);
  }
  QApplication::processEvents();
  shoot_widget(frame, "frontend-main-window");
}

// The dialogs are shown without waiting for a user: each is drawn from the
// modal hook and closed. The Settings sheet is drawn on each of its pages.
void shoot_dialogs(kvq::ui::CKVQWinApp& app, kvq::ui::CKVQCmdDoc* doc) {
  shoot_next_dialog("frontend-settings-general");
  app.OnOptionsSettings();
  {
    kvq::sheets::CpsOptionSettings sheet(app.Settings());
    kvq::sheets::SetModalHandler([&](QDialog&) {
      sheet.SetActivePage(1);
      shoot_widget(&sheet, "frontend-settings-editor");
      sheet.SetActivePage(2);
      shoot_widget(&sheet, "frontend-settings-server");
      return int(QDialog::Rejected);
    });
    sheet.DoModal();
  }
  shoot_next_dialog("frontend-about");
  app.OnAppAbout();
  shoot_next_dialog("frontend-workspace");
  if (doc) doc->OnWorkspace();
  kvq::sheets::SetModalHandler({});
}

// File New: the job's folder, a new name typed.
void shoot_file_new(kvq::ui::CMainFrame* frame, const QTemporaryDir& dir) {
  QDir::setCurrent(dir.path());
  shoot_when_open("frontend-file-new", [](QWidget* w) {
    if (auto* d = qobject_cast<kvq::platform::FileBox*>(w)) d->reject();
    else w->close();
  });
  auto* type_name = new QTimer;
  type_name->setSingleShot(true);
  QObject::connect(type_name, &QTimer::timeout, [type_name] {
    if (auto* d = qobject_cast<kvq::platform::FileBox*>(QApplication::activeModalWidget()))
      d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("newjob"));
    type_name->deleteLater();
  });
  type_name->start(100);
  frame->OnFileNew();
}

// A run on a data file that is not there: the message names the phase that
// stopped and the listing's last words.
void shoot_run_stopped(kvq::ui::CKVQCmdDoc* doc) {
  if (!doc || !doc->GetView()) return;
  QByteArray text = doc->GetView()->GetWindowText();
  text.replace("lsat7.dat", "nofile.dat");
  doc->GetView()->SetWindowText(text);
  doc->SetModifiedFlag(true);
  shoot_when_open("frontend-run-stopped", answer(QMessageBox::No));
  doc->OnRunAll();
  doc->SetModifiedFlag(false);
  // The run window stays open with what the phase printed and how it ended.
  kvq::ui::CRunWindow* window = kvq::ui::App()->MainFrame()->RunWindow();
  if (window->isVisible()) {
    shoot_widget(window, "frontend-run-window-failed");
    window->close();
  }
}

// A job that calibrates for a while: 40 items under the three-parameter
// model, 20000 examinees answering as that model says.
QString write_long_job(const QTemporaryDir& dir) {
  QFile job(dir.filePath("long.KVQ"));
  if (!job.open(QIODevice::WriteOnly)) return {};
  job.write("A LONG CALIBRATION\n"
            "THREE-PARAMETER MODEL, 40 ITEMS, 20000 EXAMINEES (GENERATED DATA)\n"
            ">GLOBAL DFName = 'long.dat', NPArm = 3;\n"
            ">LENGTH NITems = (40);\n"
            ">INPUT NTOtal = 40, NIDchar = 5, KFName = 'long.key';\n"
            ">ITEMS INAmes = (IT01(1)IT40);\n"
            ">TEST1 TNAme = 'LONG', INUmber = (1(1)40);\n"
            "(5A1,1X,40A1)\n"
            ">CALIB NQPt = 41, CYCles = 500, NEWton = 20, CRIt = 0.00001;\n"
            ">SCORE METhod = 2;\n");
  QFile key(dir.filePath("long.key"));
  if (!key.open(QIODevice::WriteOnly)) return {};
  key.write("KEY01 " + QByteArray(40, '1') + "\n");
  QFile data(dir.filePath("long.dat"));
  if (!data.open(QIODevice::WriteOnly)) return {};
  std::mt19937 random(55);
  std::normal_distribution<double> ability;
  std::uniform_real_distribution<double> uniform;
  QByteArray text;
  for (int person = 1; person <= 20000; ++person) {
    const double theta = ability(random);
    text += QByteArray::number(person).rightJustified(5, '0') + ' ';
    for (int item = 0; item < 40; ++item) {
      const double slope = 0.8 + 0.02 * item, threshold = -2.0 + 0.1 * item, guess = 0.2;
      const double p = guess + (1 - guess) / (1 + std::exp(-1.7 * slope * (theta - threshold)));
      text += uniform(random) < p ? '1' : '0';
    }
    text += '\n';
  }
  data.write(text);
  return dir.filePath("long.KVQ");
}

// The long job runs: once the calibration prints its cycles, the run window
// and the main window (its status bar with Stop) are drawn, and Stop is
// pressed; the run window is drawn again as the stop leaves it.
void shoot_run_window(kvq::ui::CKVQWinApp& app, const QTemporaryDir& dir) {
  const QString path = write_long_job(dir);
  auto* doc = qobject_cast<kvq::ui::CKVQCmdDoc*>(app.OpenDocumentFile(path));
  if (!doc) {
    ++failures;
    return;
  }
  kvq::ui::CMainFrame* frame = app.MainFrame();
  kvq::ui::CRunWindow* window = frame->RunWindow();
  bool shot = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // A run that ended before it could be drawn leaves its box: closed.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      if (box->escapeButton()) box->escapeButton()->click();
      else box->close();
      return;
    }
    if (shot || !frame->Running() || !window->isVisible() ||
        !window->Output()->toPlainText().contains(QRegularExpression(QStringLiteral("CYCLE +3;"))))
      return;
    shot = true;
    window->move(frame->geometry().center() - window->rect().center() + QPoint(120, 80));
    QApplication::processEvents();
    shoot_widget(window, "frontend-run-window-running");
    shoot_widget(frame, "frontend-run-main-window");
    // Alt+R (or F10) opens the Run menu during the run: Stop Run is what it
    // offers.
    frame->OpenRunMenu();
    QApplication::processEvents();
    if (QWidget* menu = QApplication::activePopupWidget()) {
      shoot_widget(menu, "frontend-run-menu-during-run");
      menu->close();
    }
    window->StopButton()->click();
  });
  watch.start(10);
  doc->OnRunAll();
  watch.stop();
  failures += !shot;
  if (window->isVisible()) shoot_widget(window, "frontend-run-window-stopped");
  window->close();
}

// KVQ2 missing: the Run menu greys the commands that need it, and the
// greyed Calibration Only under the mouse says why in the status bar.
void shoot_greyed_run_menu(kvq::ui::CKVQWinApp& app, kvq::ui::CKVQCmdDoc* doc,
                           const QTemporaryDir& dir) {
  if (!doc || !doc->GetView()) return;
  // The command file's window is the active one: its menus hold Run.
  for (QWidget* w = doc->GetView(); w; w = w->parentWidget())
    if (auto* child = qobject_cast<QMdiSubWindow*>(w)) app.MainFrame()->MdiArea()->setActiveSubWindow(child);
  const QString programs = app.ProgramDirectory();
  const QString without = dir.filePath(QStringLiteral("bin-without-KVQ2"));
  QDir().mkpath(without);
  for (const char* name : {"KVQ1", "KVQ3", "KVQWPlot"})
    QFile::link(programs + QLatin1String(name), without + QLatin1Char('/') + QLatin1String(name));
  app.SetProgramDirectory(without);
  kvq::ui::CMainFrame* frame = app.MainFrame();
  frame->OpenRunMenu();
  QApplication::processEvents();
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  failures += menu == nullptr;
  if (menu) {
    const QList<QAction*> actions = menu->actions();
    const auto calibration = std::find_if(actions.begin(), actions.end(), [](QAction* a) {
      return a->data().toInt() == kvq::ui::id::ID_RUN_CALIBRATION;
    });
    if (calibration != actions.end()) {
      const QPoint at = menu->actionGeometry(*calibration).center();
      QMouseEvent move(QEvent::MouseMove, at, menu->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QApplication::sendEvent(menu, &move);
    }
    QApplication::processEvents();
    shoot_widget(menu, "frontend-run-menu-greyed");
    shoot_widget(frame, "frontend-run-greyed-prompt");
    menu->close();
  }
  app.SetProgramDirectory(programs);
}

// Plot after another job ran in the folder: the question whether to show
// that job's plots (answered No).
void shoot_plot_of_another_job(kvq::ui::CKVQCmdDoc* doc, const QTemporaryDir& dir) {
  if (!doc) return;
  QFile other(dir.filePath(QStringLiteral("other.PH1")));
  if (!other.open(QIODevice::WriteOnly)) return;
  other.write("LISTING\n");
  other.close();
  shoot_when_open("frontend-plot-another-job", answer(QMessageBox::No));
  doc->OnRunPlot();
  QFile::remove(other.fileName());
}

// An OK in a sheet, then Save: the question whether to build the syntax
// first (answered Cancel).
void shoot_build_syntax_question(kvq::ui::CKVQCmdDoc* doc) {
  if (!doc) return;
  kvq::sheets::SetModalHandler([](QDialog&) { return int(QDialog::Accepted); });
  doc->OnDocCommand(kvq::ui::id::ID_TECHNICAL_CALIBRATIONOPTIONS);
  kvq::sheets::SetModalHandler({});
  shoot_when_open("frontend-build-syntax-question", answer(QMessageBox::Cancel));
  doc->OnFileSave();
  doc->SetModifiedFlag(false);
}

// The print preview of a calibration listing, whose widest lines are of 81
// columns: they keep whole on the page.
void shoot_print_preview(kvq::ui::CKVQWinApp& app, const QTemporaryDir& dir) {
  QFile::copy(QStringLiteral(KVQ_SOURCE_DIR "/tests/phase/two/data/short_calibration.PH2"),
              dir.filePath("calib.PH2"));
  kvq::ui::CAutoSaveDocument* listing = app.OpenDocumentFile(dir.filePath("calib.PH2"));
  if (!listing || !listing->GetView()) return;
  shoot_next_dialog("frontend-print-preview");
  listing->GetView()->GetEditCtrl()->OnFilePrintPreview();
  kvq::sheets::SetModalHandler({});
  // The print dialog: printing to a file proposes the listing's folder and
  // name.
  shoot_when_open("frontend-print-dialog", [](QWidget* w) {
    if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    else w->close();
  });
  listing->GetView()->OnCmdMsg(kvq::ui::id::ID_FILE_PRINT);
}

// A save killed part way before this start (its new file left beside the
// raw data): the question at the start, answered No (the new file is kept).
void prepare_killed_save(const QTemporaryDir& dir) {
  kvq::common::SetSaveNotesFolder(dir.filePath(QStringLiteral("notes")).toStdString());
  const pid_t child = ::fork();
  if (child == 0) {
    kvq::common::EndProcessDuringSaveForTests(1);
    kvq::common::WriteFileBytes(dir.filePath(QStringLiteral("lsat7.dat")).toStdString(),
                                std::string(1000, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  shoot_when_open("frontend-save-not-finished", answer(QMessageBox::No));
}

// File Open of a named pipe: refused at once, with the reason.
void shoot_named_pipe(kvq::ui::CKVQWinApp& app, const QTemporaryDir& dir) {
  const QString pipe = dir.filePath(QStringLiteral("pipe.dat"));
  if (::mkfifo(QFile::encodeName(pipe).constData(), 0644) != 0) return;
  shoot_when_open("frontend-not-a-file", answer(QMessageBox::Ok));
  app.OpenDocumentFile(pipe);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName("KVQWin");
  QApplication::setApplicationDisplayName("Kavro-QX");

  QTemporaryDir dir;
  const QString examples = QStringLiteral(KVQ_SOURCE_DIR "/examples/lsat7/");
  for (const char* name : {"lsat7.KVQ", "lsat7.dat", "lsat7.key"})
    QFile::copy(examples + name, dir.filePath(name));

  prepare_killed_save(dir);
  kvq::ui::CKVQWinApp app;
  app.InitInstance({dir.filePath("lsat7.KVQ")}, dir.filePath("KVQWin.INI"));
  kvq::common::SetSaveNotesFolder({});
  kvq::ui::CMainFrame* frame = app.MainFrame();
  shoot_main_window(frame);
  auto* doc = qobject_cast<kvq::ui::CKVQCmdDoc*>(frame->ActiveDocument());
  shoot_dialogs(app, doc);
  shoot_file_new(frame, dir);
  shoot_run_stopped(doc);
  shoot_build_syntax_question(doc);
  shoot_print_preview(app, dir);
  shoot_greyed_run_menu(app, doc, dir);
  shoot_plot_of_another_job(doc, dir);
  shoot_run_window(app, dir);
  shoot_named_pipe(app, dir);
  return failures == 0 ? 0 : 1;
}
