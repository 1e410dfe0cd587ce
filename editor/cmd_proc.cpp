/*
 * Keeps done commands in one list with a cursor on the last command in effect, and connects undo
 * and redo to menus and tooltips. Commands before and at the cursor can be undone, those after it
 * redone; a cursor at end() means nothing is in effect, so redo then starts from the front. Submit
 * runs a command before recording it, and the menu and tooltip handlers read the same cursor that
 * Undo and Redo move.
 */
#include "editor/cmd_proc.h"

#include "editor/ids.h"
#include "platform/resources.h"

#include <QMenu>

void ZQUpdatePopupMenu(CZQCmdTarget* target, QMenu* menu) {
  if (!menu) return;
  // Handlers may remove items: walk a copy of the list and skip the gone ones.
  const QList<QAction*> actions = menu->actions();
  for (QAction* a : actions) {
    // The pointer is looked up in the live list before it is dereferenced, since an earlier
    // handler may have deleted the action.
    if (!menu->actions().contains(a) || a->isSeparator()) continue;
    if (a->menu()) {
      ZQUpdatePopupMenu(target, a->menu());
      continue;
    }
    bool ok = false;
    const unsigned id = a->data().toUInt(&ok);
    if (!ok || id == 0) continue;
    CZQCmdUI ui;
    ui.id = id;
    if (target && target->OnUpdateCmdUI(ui)) {
      a->setEnabled(ui.enabled);
      // An action once made checkable stays so, and can then be shown unchecked.
      a->setCheckable(ui.checked != 0 || a->isCheckable());
      a->setChecked(ui.checked != 0);
    } else if (id < 0xF000) {
      a->setEnabled(false);
    }
  }
}

// m_commands is declared before m_pos, so the list exists when its end() is taken.
CZQCmdProc::CZQCmdProc(int maximum) : m_nMax(maximum), m_pos(m_commands.end()) {}

CZQCmdProc::~CZQCmdProc() = default;

void CZQCmdProc::Initialize(unsigned menuId) {
  auto menu = kvq::platform::LoadMenu(menuId);
  if (!menu) return;
  std::function<void(const std::vector<kvq::platform::MenuItem>&)> walk =
      [&](const std::vector<kvq::platform::MenuItem>& items) {
        for (const auto& item : items) {
          if (item.id == zq::ID_EDIT_UNDO) m_strUndo = item.text;
          if (item.id == zq::ID_EDIT_REDO) m_strRedo = item.text;
          walk(item.items);
        }
      };
  walk(*menu);
}

CZQCommand* CZQCmdProc::GetCurrentCommand() const {
  return m_pos == m_commands.end() ? nullptr : m_pos->get();
}

bool CZQCmdProc::AtEnd() const {
  return m_pos != m_commands.end() && std::next(m_pos) == m_commands.end();
}

bool CZQCmdProc::Submit(CZQCommand* command, bool record) {
  // Ownership is taken at once: a command that fails or is not to be recorded is deleted on
  // return, and the redo tail survives.
  std::unique_ptr<CZQCommand> owned(command);
  const bool done = owned->Do();
  if (!done || !record) return done;
  owned->m_nGroup = m_bInGroup ? m_nGroupCounter : 0;
  if (m_nMax > 0 && int(m_commands.size()) >= m_nMax) {
    // Popping the front would leave a cursor there dangling; at end(), DiscardRedo then clears the
    // remaining commands, which are all redo.
    if (m_pos == m_commands.begin()) m_pos = m_commands.end();
    m_commands.pop_front();
  }
  DiscardRedo();
  m_commands.push_back(std::move(owned));
  m_pos = std::prev(m_commands.end());
  return done;
}

void CZQCmdProc::BeginOfGroup() {
  // Counting up first makes the first group 1, as 0 marks ungrouped commands.
  ++m_nGroupCounter;
  m_bInGroup = 1;
}

void CZQCmdProc::EndOfGroup() { m_bInGroup = 0; }

bool CZQCmdProc::Undo(bool wholeGroup) {
  if (m_pos == m_commands.end()) return false;
  const int group = (*m_pos)->m_nGroup;
  for (;;) {
    CZQCommand& c = **m_pos;
    // A failure midway through a group leaves the cursor on the failing command, with the later
    // ones already undone.
    if (!c.CanUndo() || !c.Undo()) return false;
    if (m_pos == m_commands.begin()) {
      m_pos = m_commands.end();
      return true;
    }
    --m_pos;
    if (!wholeGroup || group == 0 || (*m_pos)->m_nGroup != group) return true;
  }
}

bool CZQCmdProc::Redo(bool wholeGroup) {
  bool any = false;
  // -1 means no command redone yet, so the first one sets the group to follow.
  int group = -1;
  for (;;) {
    auto next = m_pos == m_commands.end() ? m_commands.begin() : std::next(m_pos);
    if (next == m_commands.end()) return any;
    if (group >= 0 && (*next)->m_nGroup != group) return any;
    if (!(*next)->Redo()) return false;
    m_pos = next;
    any = true;
    group = (*next)->m_nGroup;
    if (!wholeGroup || group == 0) return any;
  }
}

void CZQCmdProc::ClearCommands() {
  m_commands.clear();
  m_pos = m_commands.end();
}

void CZQCmdProc::DiscardRedo() {
  if (m_pos == m_commands.end()) {
    m_commands.clear();
  } else {
    m_commands.erase(std::next(m_pos), m_commands.end());
  }
  m_pos = m_commands.empty() ? m_commands.end() : std::prev(m_commands.end());
}

bool CZQCmdProc::GetUndoCommandName(QString& name) {
  if (m_pos == m_commands.end() || !(*m_pos)->CanUndo()) return false;
  name = (*m_pos)->GetName();
  return true;
}

bool CZQCmdProc::GetRedoCommandName(QString& name) {
  auto next = m_pos == m_commands.end() ? m_commands.begin() : std::next(m_pos);
  if (next == m_commands.end()) return false;
  name = (*next)->GetName();
  return true;
}

bool CZQCmdProc::OnCmdMsg(unsigned id) {
  if (id == zq::ID_EDIT_UNDO) {
    Undo(true);
    return true;
  }
  if (id == zq::ID_EDIT_REDO) {
    Redo(true);
    return true;
  }
  return false;
}

bool CZQCmdProc::OnUpdateCmdUI(CZQCmdUI& ui) {
  QString name;
  if (ui.id == zq::ID_EDIT_UNDO) return ui.Enable(GetUndoCommandName(name));
  if (ui.id == zq::ID_EDIT_REDO) return ui.Enable(GetRedoCommandName(name));
  return false;
}

bool CZQCmdProc::OnToolTipText(unsigned id, QString& text) {
  if (id != zq::ID_EDIT_UNDO && id != zq::ID_EDIT_REDO) return false;
  QString name;
  const bool undo = id == zq::ID_EDIT_UNDO;
  if (undo) GetUndoCommandName(name); else GetRedoCommandName(name);
  const QString& base = undo ? m_strUndo : m_strRedo;
  // The menu text is cut at its tab: "Undo\tCtrl+Z" with the name "Typing" gives "Undo Typing".
  text = name.isEmpty() ? base : base.section(QLatin1Char('\t'), 0, 0) + QLatin1Char(' ') + name;
  text.truncate(79);
  return true;
}
