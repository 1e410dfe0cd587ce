// KVQWPlot: the plot viewer.  Its one argument is the folder whose plot
// files it shows (none: the current folder).
#include <QApplication>

#include "plotviewer/viewer/windows.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Kavro-QX"));
  kvq::plotviewer::MainWindow window(kvq::plotviewer::folder_argument(QApplication::arguments()));
  window.showMaximized();
  return QApplication::exec();
}
