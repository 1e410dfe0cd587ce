// The platform's part of the picture tour: the real message boxes and
// dialogs the prompts service shows.
#include "platform/screenshot.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QMessageBox>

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

  QFileDialog files(nullptr, "Open");
  files.setOption(QFileDialog::DontUseNativeDialog, true);
  files.setNameFilters({"Command Files (*.KVQ)", "All Files (*)"});
  files.resize(720, 440);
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
