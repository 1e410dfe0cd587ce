// KVQWin: the front end. Opens the file named on its command line (or the
// document active at the last close) and runs until its window closes.
#include <QApplication>
#include <QIcon>

#include "common/files/user_file.h"
#include "platform/path_text.h"
#include "platform/settings.h"
#include "ui/application.h"

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KVQWin"));
  QApplication::setApplicationDisplayName(QStringLiteral("Kavro-QX"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/kavro-qx.svg")));
  kvq::common::SetSaveNotesFolder(kvq::platform::SaveNotesFolderPath().string());
  kvq::ui::CKVQWinApp app;
  // The names as their bytes: a name that is not UTF-8 opens too.
  QStringList args;
  for (int i = 1; i < argc; ++i) args << kvq::platform::PathText(argv[i]);
  if (!app.InitInstance(args)) return 1;
  const int status = QApplication::exec();
  app.ExitInstance();
  return status;
}
