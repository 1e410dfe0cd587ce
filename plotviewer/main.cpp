// KVQWPlot: the plot viewer.  Its one argument is the folder whose plot
// files it shows (none: the current folder).
#include <QApplication>

#include "common/files/user_file.h"
#include "platform/file_services.h"
#include "platform/path_text.h"
#include "platform/settings.h"
#include "plotviewer/viewer/windows.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Kavro-QX"));
  kvq::common::SetSaveNotesFolder(kvq::platform::SaveNotesFolderPath().string());
  // The folder's name as its bytes: a name that is not UTF-8 opens too.
  QStringList args;
  for (int i = 0; i < argc; ++i) args << kvq::platform::PathText(argv[i]);
  kvq::plotviewer::MainWindow window(kvq::plotviewer::folder_argument(args));
  window.showMaximized();
  kvq::platform::AskAboutLeftoverSaves(&window);
  return QApplication::exec();
}
