// Command routing and the undo command processor.
#pragma once

#include "editor/editor_api.h"

#include <QString>

#include <list>
#include <memory>

class QMenu;

// What a command-update handler sets for one menu item or button.
struct ZQ_EDITOR_API CZQCmdUI {
  unsigned id = 0;
  bool enabled = true;
  int checked = 0;   // 0 off, 1 on
  bool Enable(bool on = true) { enabled = on; return true; }
  bool SetCheck(int on) { checked = on; return true; }
};

// Something that handles commands by id: the control, its undo processor, a
// view. Each answers whether it handled the command (or has an update
// handler for it).
class ZQ_EDITOR_API CZQCmdTarget {
 public:
  virtual ~CZQCmdTarget() = default;
  virtual bool OnCmdMsg(unsigned id) = 0;
  virtual bool OnUpdateCmdUI(CZQCmdUI& ui) = 0;
  // The tooltip of a command for a toolbar button; false when the target has
  // none of its own.
  virtual bool OnToolTipText(unsigned /*id*/, QString& /*text*/) { return false; }
};

// Runs the update handlers of the target over a pop-up menu and its
// sub-menus: items without a handler and an id below 0xF000 are disabled.
ZQ_EDITOR_API void ZQUpdatePopupMenu(CZQCmdTarget* target, QMenu* menu);

// An undoable command.
class ZQ_EDITOR_API CZQCommand {
 public:
  virtual ~CZQCommand() = default;
  virtual bool Do() = 0;
  virtual bool Undo() = 0;
  virtual bool Redo() { return Do(); }
  virtual bool CanUndo() { return true; }
  virtual QString GetName() { return QString(); }
  int m_nGroup = 0;  // 0: no group
};

// The command processor: at most a given number of commands, a redo tail that
// a new command discards, and groups that undo and redo as one.
class ZQ_EDITOR_API CZQCmdProc : public CZQCmdTarget {
 public:
  using CommandList = std::list<std::unique_ptr<CZQCommand>>;

  explicit CZQCmdProc(int maximum = 40);
  ~CZQCmdProc() override;

  // Takes the undo and redo texts from items 57643 and 57644 of a menu.
  void Initialize(unsigned menuId);
  bool Submit(CZQCommand* command, bool record);
  void BeginOfGroup();
  void EndOfGroup();
  bool InGroup() const { return m_bInGroup != 0; }
  int GroupCounter() const { return m_nGroupCounter; }
  bool Undo(bool wholeGroup);
  bool Redo(bool wholeGroup);
  virtual void ClearCommands();
  // Deletes the commands after the current one (all of them when every
  // command is undone).
  void DiscardRedo();
  void Commit() { ClearCommands(); }
  bool GetUndoCommandName(QString& name);
  bool GetRedoCommandName(QString& name);

  const CommandList& GetCommands() const { return m_commands; }
  int GetMaxCommands() const { return m_nMax; }
  void SetMaxCommands(int maximum) { m_nMax = maximum; }
  // The last command done and not undone; nullptr before the first one.
  CZQCommand* GetCurrentCommand() const;
  // Whether the current command is the last one (nothing to redo).
  bool AtEnd() const;

  bool OnCmdMsg(unsigned id) override;
  bool OnUpdateCmdUI(CZQCmdUI& ui) override;
  bool OnToolTipText(unsigned id, QString& text) override;

 private:
  int m_nMax;
  CommandList m_commands;
  CommandList::iterator m_pos;  // == end(): no current command
  QString m_strUndo = QStringLiteral("Undo");
  QString m_strRedo = QStringLiteral("Redo");
  int m_nGroupCounter = 0;
  int m_bInGroup = 0;
};
