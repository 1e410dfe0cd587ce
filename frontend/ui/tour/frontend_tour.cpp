// The front end's part of the picture tour: the main window with a command
// document, both toolbars and the caret pane; the Settings sheet; the Workspace
// dialog; the about box; File New's dialog with a new name typed; the message
// of a run that stopped; the question before saving a sheet's changes; the
// print preview of a calibration listing and its print dialog.
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <functional>

#include "platform/screenshot.h"
#include "sheets/about_dialog.h"
#include "sheets/modal.h"
#include "sheets/option_settings.h"
#include "sheets/workspace_dialog.h"
#include "ui/application.h"
#include "ui/command_ids.h"
#include "ui/documents.h"
#include "ui/main_frame.h"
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
    if (auto* d = qobject_cast<QFileDialog*>(w)) d->reject();
    else w->close();
  });
  auto* type_name = new QTimer;
  type_name->setSingleShot(true);
  QObject::connect(type_name, &QTimer::timeout, [type_name] {
    if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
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

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName("KVQWin");
  QApplication::setApplicationDisplayName("Kavro-QX");

  QTemporaryDir dir;
  const QString examples = QStringLiteral(KVQ_SOURCE_DIR "/examples/lsat7/");
  for (const char* name : {"lsat7.KVQ", "lsat7.dat", "lsat7.key"})
    QFile::copy(examples + name, dir.filePath(name));

  kvq::ui::CKVQWinApp app;
  app.InitInstance({dir.filePath("lsat7.KVQ")}, dir.filePath("KVQWin.INI"));
  kvq::ui::CMainFrame* frame = app.MainFrame();
  shoot_main_window(frame);
  auto* doc = qobject_cast<kvq::ui::CKVQCmdDoc*>(frame->ActiveDocument());
  shoot_dialogs(app, doc);
  shoot_file_new(frame, dir);
  shoot_run_stopped(doc);
  shoot_build_syntax_question(doc);
  shoot_print_preview(app, dir);
  return failures == 0 ? 0 : 1;
}
