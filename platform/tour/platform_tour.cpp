// The platform's part of the picture tour: the real message boxes and
// dialogs the prompts service shows.
#include "platform/screenshot.h"

#include "platform/file_box.h"
#include "platform/path_text.h"

#include <QApplication>
#include <QFontDialog>
#include <QFontInfo>
#include <QMessageBox>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <fstream>
#include <string>

using kvq::platform::SaveScreenshot;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName("Kavro-QX");
  int failures = 0;

  QMessageBox question(QMessageBox::Warning, "Warning",
                       "By running this analysis you will lose the changes you made to the "
                       "existing output file:\n       /home/ann/job.PH1\n\nDo you want to "
                       "continue with this analysis?",
                       QMessageBox::Yes | QMessageBox::No);
  failures += !SaveScreenshot(&question, "platform-message-warning");

  QMessageBox error(QMessageBox::Critical, "File Not Found",
                    "The executable cannot be found:\n\"/opt/kvq/bin/KVQ2\"", QMessageBox::Ok);
  failures += !SaveScreenshot(&error, "platform-message-error");

  // The file box on a folder with a name made under a Latin-1 locale beside
  // the same name in UTF-8, and a folder whose name is not UTF-8.
  QTemporaryDir folder;
  const QByteArray where = kvq::platform::PathBytes(folder.path());
  for (const char* name : {"r\xe9sultats.KVQ", "r\xc3\xa9sultats.KVQ", "lsat7.KVQ"}) {
    std::ofstream(std::string(where.constData()) + "/" + name) << ">COMMENT\n";
  }
  ::mkdir((std::string(where.constData()) + "/donn\xe9" "es").c_str(), 0755);
  kvq::platform::FileRequest request;
  request.directory = folder.path();
  request.filters = {"Command Files (*.KVQ)", "All Files (*)"};
  kvq::platform::FileBox files(request, false);
  files.selectFile(kvq::platform::PathText("r\xe9sultats.KVQ"));
  failures += !SaveScreenshot(&files, "platform-file-dialog");

  QFontDialog font;
  font.setOption(QFontDialog::DontUseNativeDialog, true);
  font.setOption(QFontDialog::MonospacedFonts, true);
  QFont courier("Courier New", 11);
  courier.setFamily(QFontInfo(courier).family());
  font.setCurrentFont(courier);
  failures += !SaveScreenshot(&font, "platform-font-dialog");
  return failures == 0 ? 0 : 1;
}
