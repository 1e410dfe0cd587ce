// A small host of the editor library: edits one file in the plain view.
//   QTMEdtHost [file]      (Ctrl+S saves it)
#include "editor/host/host_window.h"
#include "common/files/user_file.h"
#include "platform/file_services.h"
#include "platform/ini_file.h"
#include "platform/path_text.h"
#include "platform/settings.h"

#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QTMEdtHost"));
  // ~/.config/QTMEdtHost/QTMEdtHost.ini by the bytes of $HOME (or of
  // $XDG_CONFIG_HOME): a home folder whose name is not UTF-8 is the one used.
  const std::filesystem::path settings = kvq::platform::UserSettingsFilePath("QTMEdtHost");
  std::error_code ec;
  std::filesystem::create_directories(settings.parent_path(), ec);
  kvq::platform::IniFile profile(settings.string());
  CZQEditCtrl::SetProfile(&profile);
  kvq::common::SetSaveNotesFolder(kvq::platform::SaveNotesFolderPath().string());
  // Asked before the file opens: it may be the one a killed save left.
  kvq::platform::AskAboutLeftoverSaves(nullptr);
  // The file's name as its bytes: a name that is not UTF-8 opens too.
  HostWindow w(argc > 1 ? kvq::platform::PathText(std::string_view(argv[1])) : QString());
  w.show();
  return app.exec();
}
