/*
 * Keeps the table of menu commands and turns the file names of a command file into paths. Folder()
 * is the base that Resolve() uses to find an existing file and WritePath() uses to name one to be
 * written, so relative names depend on the command file and not on the working directory.
 * RegisterDocCommand() fills the table that DocCommands() hands out read-only.
 */
#include "sheets/doc_commands.h"

#include <QFileInfo>
#include <utility>

#include "common/files/user_file.h"
#include "model/ui_services.h"
#include "platform/path_text.h"

namespace kvq::sheets {

namespace {
// A function's static is built at the first call, so registration during start-up finds the map
// ready.
std::map<int, DocCommandFactory>& registry() {
  static std::map<int, DocCommandFactory> r;
  return r;
}
}  // namespace

QString CommandFile::Folder() const {
  if (path.isEmpty()) return {};
  QString folder = QFileInfo(path).absolutePath();  // a path's text: no bytes lost
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

QString CommandFile::Resolve(const QString& name) const {
  QString n = name.trimmed();
  n.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (n.isEmpty()) return n;
  return platform::PathText(model::ResolveFileName(platform::NameBytes(n), platform::PathString(Folder())));
}

QString CommandFile::WritePath(const QString& name) const {
  QString n = name.trimmed();
  if (n.isEmpty()) return n;
  return platform::PathText(
      common::WrittenFileName(platform::NameBytes(n), platform::PathString(Folder())));
}

std::string CommandFile::Owner(std::string_view role) const {
  return common::ClaimOwner(platform::PathString(path), role);
}

void RegisterDocCommand(int command_id, DocCommandFactory factory) {
  registry()[command_id] = std::move(factory);
}

const std::map<int, DocCommandFactory>& DocCommands() { return registry(); }

}  // namespace kvq::sheets
