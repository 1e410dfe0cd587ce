// What the property sheets and dialogs of a command document need from the
// document that opens them: its model and its path, and the commands that
// other folders of the front end add to its menu.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <memory>

class QWidget;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

// The active command document as the sheets see it.
struct ActiveCommandFile {
  model::CKVQDef* model = nullptr;  // null when no command document is active
  QString path;                     // its full path
};

// The front end installs the lookup of the active command document.
void SetActiveCommandFileProvider(std::function<ActiveCommandFile()> provider);
// The active command document (GetActiveCmdDoc); model null when none.
ActiveCommandFile ActiveCmdFile();
// Its model, or null.
model::CKVQDef* ActiveModel();

// A sheet or dialog opened by a command of the command document's menu. The
// document keeps one object per command for its life (sheets keep their
// pages between uses).
class DocCommand {
 public:
  virtual ~DocCommand() = default;
  // Shows the sheet or dialog modally.
  virtual void Run(QWidget* owner) = 0;
  // Whether the menu command is enabled now; the default: always.
  virtual bool IsEnabled() const { return true; }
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
