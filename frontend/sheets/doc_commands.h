// What the property sheets and dialogs of a command document need from the
// document that opens them: its model and its path, and the commands that
// other folders of the front end add to its menu.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "model/job_files.h"

class QWidget;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

// The command document that runs a sheet or dialog, as the sheet sees it:
// the document passes it in at every use.
struct CommandFile {
  model::CKVQDef* model = nullptr;  // null: no document (the sheet shows nothing)
  QString path;                     // the command file's full path (path text)

  // The command file's folder, with a trailing "/"; empty without a path.
  QString Folder() const;
  // The names taken are a field's text of a name in the command file (one
  // character a byte, platform::NameBytes); the paths given are path text
  // (platform::PathText), whose bytes name the file.
  // A file name as the command file gives it, as the local file system
  // knows it: trimmed, "\" read as "/", a relative name taken in the
  // command file's folder, and the one file whose name differs only in case
  // when there is no exact one. Empty stays empty.
  QString Resolve(const QString& name) const;
  // A file name as it is written: trimmed, "\" read as "/", a relative name
  // taken in the command file's folder, and never another file whose name
  // differs only in case (the name the user was asked about is the name
  // written).
  QString WritePath(const QString& name) const;
  // The owner a writer of this document's files names (common::ClaimOwner
  // of the command file and one of the roles below).
  std::string Owner(std::string_view role) const;
};

// The roles of the files of a command document and of the windows' files:
// the document claims its command file and the job's files by them, and a
// sheet writes as one of them (a writer whose role claims no file, such as
// the labels, writes none of them).
namespace role {
inline constexpr std::string_view kCommand = model::file_role::kCommand;
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kData = model::file_role::kData;
// The answer, not-presented and omit keys, by the key pages' kind.
inline constexpr const std::string_view (&kKeys)[3] = model::file_role::kKeys;
inline constexpr std::string_view kMaster = model::file_role::kMaster;
inline constexpr std::string_view kCalibration = model::file_role::kCalibration;
inline constexpr std::string_view kItems = model::file_role::kItems;
inline constexpr std::string_view kUserParams = model::file_role::kUserParams;
inline constexpr std::string_view kLabels = "labels";
}  // namespace role

// A sheet or dialog opened by a command of the command document's menu. The
// document keeps one object per command for its life (sheets keep their
// pages between uses).
class DocCommand {
 public:
  virtual ~DocCommand() = default;
  // Shows the sheet or dialog modally for the document `file`. True when the
  // user's OK stored its values into the model (the text of the command file
  // holds them only after Build Syntax).
  virtual bool Run(QWidget* owner, const CommandFile& file) = 0;
  // Whether the menu command is enabled now for `file`; the default: always.
  virtual bool IsEnabled(const CommandFile&) const { return true; }
  // The document is closing: a sheet that keeps unsaved file edits asks
  // about them. False keeps the document open.
  virtual bool CanClose() { return true; }
};

using DocCommandFactory = std::function<std::unique_ptr<DocCommand>()>;

// Registers the sheet or dialog a command id opens (called once at start-up by
// each folder that adds sheets). A command with nothing registered stays
// disabled.
void RegisterDocCommand(int command_id, DocCommandFactory factory);
const std::map<int, DocCommandFactory>& DocCommands();

}  // namespace kvq::sheets
