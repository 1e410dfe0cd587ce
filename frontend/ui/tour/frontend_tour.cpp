// The front end's part of the picture tour: the main window with a command
// document, both toolbars and the caret pane; the Settings sheet; the Workspace
// dialog; the about box.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>

#include "platform/screenshot.h"
#include "sheets/about_dialog.h"
#include "sheets/modal.h"
#include "sheets/option_settings.h"
#include "sheets/workspace_dialog.h"
#include "ui/application.h"
#include "ui/documents.h"
#include "ui/main_frame.h"
#include "ui/views.h"

using kvq::platform::SaveScreenshot;

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName("KVQWin");
  QApplication::setApplicationDisplayName("Kavro-QX");
  int failures = 0;

  QTemporaryDir dir;
  const QString examples = QStringLiteral(KVQ_SOURCE_DIR "/examples/lsat7/");
  for (const char* name : {"lsat7.KVQ", "lsat7.dat", "lsat7.key"})
    QFile::copy(examples + name, dir.filePath(name));

  kvq::ui::CKVQWinApp app;
  app.InitInstance({dir.filePath("lsat7.KVQ")}, dir.filePath("KVQWin.INI"));
  kvq::ui::CMainFrame* frame = app.MainFrame();
  frame->resize(1000, 680);
  frame->show();
  frame->activateWindow();
  if (kvq::ui::CKVQWinView* view = frame->ActiveView()) {
    // The caret in the fifth line, eighth column: the caret pane shows it.
    CStdZQEditCtrlEx* ctrl = view->GetEditCtrl();
    ctrl->setFocus();
    QApplication::processEvents();
    const long at = ctrl->LineIndex(4) + 7;
    ctrl->SetSel(at, at);
  }
  QApplication::processEvents();
  failures += !SaveScreenshot(frame, "frontend-main-window");

  // The dialogs are shown without waiting for a user: each is drawn from the
  // modal hook and closed.
  const auto shoot = [&](const QString& name) {
    kvq::sheets::SetModalHandler([&, name](QDialog& d) {
      failures += !SaveScreenshot(&d, name);
      return int(QDialog::Rejected);
    });
  };
  shoot("frontend-settings-general");
  app.OnOptionsSettings();
  {
    kvq::sheets::CpsOptionSettings sheet(app.Settings());
    kvq::sheets::SetModalHandler([&](QDialog&) {
      sheet.SetActivePage(1);
      failures += !SaveScreenshot(&sheet, "frontend-settings-editor");
      sheet.SetActivePage(2);
      failures += !SaveScreenshot(&sheet, "frontend-settings-server");
      return int(QDialog::Rejected);
    });
    sheet.DoModal();
  }
  shoot("frontend-about");
  app.OnAppAbout();
  shoot("frontend-workspace");
  if (auto* doc = qobject_cast<kvq::ui::CKVQCmdDoc*>(frame->ActiveDocument())) doc->OnWorkspace();
  kvq::sheets::SetModalHandler({});
  return failures == 0 ? 0 : 1;
}
