// Find, replace and the block operations of the editor control.
#include "editor/dialogs.h"
#include "editor/edit_ctrl.h"
#include "editor/find.h"
#include "editor/ids.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

namespace {
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The search options the Find and Replace dialogs share with the edit state.
template <class Dialog>
void OptionsToDialog(const ZQEDITSTATE& state, Dialog& dlg) {
  dlg.m_strFind = state.strFind;
  dlg.m_bMatchCase = state.bMatchCase;
  dlg.m_bWholeWord = state.bWholeWord;
  dlg.m_bRegExp = state.bRegExp;
}

template <class Dialog>
void OptionsFromDialog(const Dialog& dlg, ZQEDITSTATE& state) {
  state.strFind = dlg.m_strFind;
  state.bMatchCase = dlg.m_bMatchCase;
  state.bWholeWord = dlg.m_bWholeWord;
  state.bRegExp = dlg.m_bRegExp;
}
}  // namespace

QEvent::Type ZQFindMessage() {
  // Registered once and kept, so that senders and receivers compare against the same type.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// ---------------------------------------------------------------- block operations

void CZQEditCtrl::IndentBlock() { ModifyBlock(false, true); }
void CZQEditCtrl::OutdentBlock() { ModifyBlock(false, false); }
void CZQEditCtrl::CommentBlock() { ModifyBlock(true, true); }
void CZQEditCtrl::UncommentBlock() { ModifyBlock(true, false); }

bool CZQEditCtrl::CanModifyBlock() const {
  const CHARRANGE sel = GetSel();
  return sel.cpMin != sel.cpMax;
}

// Works line by line: each pass picks a range to remove and a text to insert, then applies both
// through the selection. Both early returns come before the undo group, the hidden selection and
// the disabled painting, so they leave nothing to restore.
void CZQEditCtrl::ModifyBlock(bool comment, bool add) {
  const CHARRANGE sel = GetSel();
  if (sel.cpMin == sel.cpMax) return;
  if (IsLoading()) {
    kvq::platform::prompts().beep();  // changes wait until the text is all there
    return;
  }
  GetCmdProc().BeginOfGroup();
  const int first = LineFromChar(sel.cpMin);
  int last = LineFromChar(sel.cpMax);
  if (last > first && LineIndex(last) == sel.cpMax) --last;  // ends at a line's start
  HideSelection(true);
  DisablePainting();
  m_bBlockOperation = true;
  const std::string marker = comment ? zq::ToLatin1(GetSLCommentChar()) : std::string(add ? "\t" : "");
  // One edit group: the document tells its change once, for all the lines.
  Document().BeginEdit();
  for (int line = first; line <= last; ++line) {
    // Looked up anew on each pass, because edits to the lines above have moved the offsets.
    const long start = LineIndex(line);
    std::string text = GetLine(line);
    if (text.size() > 2047) text.resize(2047);
    std::size_t ws = 0;
    while (ws < text.size() && is_blank(text[ws])) ++ws;
    // A line counts as commented when the marker is its first non-blank text. An empty marker
    // never counts, so uncommenting then skips the line.
    const bool marked = !marker.empty() && text.compare(ws, marker.size(), marker) == 0;
    long from = start, to = start;
    std::string insert;
    if (comment && add) {
      if (marked) continue;
      // The marker goes in at the line's start, before the indentation.
      insert = marker;
    } else if (comment) {
      if (!marked) continue;
      // Removes the marker alone; the blanks before it stay.
      from = start + static_cast<long>(ws);
      to = from + static_cast<long>(marker.size());
    } else if (add) {
      insert = "\t";
    } else {
      // Removes one level: a leading tab, or up to m_nTabSize spaces, or fewer spaces together
      // with the tab that follows them. With a tab size of 4, six spaces lose four, and two spaces
      // and a tab lose all three characters.
      std::size_t n = 0;
      if (!text.empty() && text[0] == '\t') {
        n = 1;
      } else {
        while (n < text.size() && n < static_cast<std::size_t>(m_nTabSize) && text[n] == ' ') ++n;
        if (n < static_cast<std::size_t>(m_nTabSize) && n < text.size() && text[n] == '\t') ++n;
      }
      if (n == 0) continue;
      to = start + static_cast<long>(n);
    }
    SetSel(from, to);
    ReplaceSel(insert);
  }
  Document().EndEdit();
  HideSelection(false);
  m_bBlockOperation = false;
  // The old selection offsets no longer fit, so the new selection is built from line numbers,
  // which the edits leave unchanged.
  const long newStart = LineIndex(first);
  const long newEnd = LineIndex(last) + LineLength(last);
  SetSel(newStart, newEnd);
  EndBlockColouring(comment);
  EnablePainting();
  GetCmdProc().EndOfGroup();
}

// ---------------------------------------------------------------- find

bool CZQEditCtrl::FindAndSelect(bool matchCase, bool wholeWord, const QString& what, long from,
                                long to) {
  const std::string w = zq::ToLatin1(what);
  const long pos = zq::FindInText(GetText(), from, to, w, matchCase, wholeWord);
  if (pos < 0) return false;
  SetSel(pos, pos + static_cast<long>(w.size()));
  ensureCursorVisible();
  return true;
}

// Runs one search cycle over several calls: from the selection to the end of the text, then from
// the start up to m_nFindOrigin, where the cycle began. A false result means the cycle is used up,
// and the caller decides whether to begin another by setting m_bFindRestart.
bool CZQEditCtrl::FindTextA(ZQEDITSTATE* state) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const CHARRANGE sel = GetSel();
  if (m_bFindRestart) {
    m_nFindOrigin = sel.cpMin;
    m_bFindRestart = false;
  }
  const long len = GetTextLength();
  // One past the start of a selection, so that the match just found is not found again.
  const long from = sel.cpMin + (sel.cpMin != sel.cpMax ? 1 : 0);
  // A negative origin means the search has wrapped and is counted from the end of the text. An
  // origin of 30 in 100 characters is stored as -70, which gives 100 - 70 = 30 again. If a
  // replacement before it adds 5 characters, the limit becomes 35 and still marks the same place.
  const long to = m_nFindOrigin < 0 ? len + m_nFindOrigin : len;
  bool found = FindAndSelect(state->bMatchCase, state->bWholeWord, state->strFind, from, to);
  if (!found && m_nFindOrigin > 0) {
    // Wrap: from the start back to where the cycle began.
    found = FindAndSelect(state->bMatchCase, state->bWholeWord, state->strFind, 0, m_nFindOrigin);
    m_nFindOrigin -= len;
  }
  QApplication::restoreOverrideCursor();
  return found;
}

void CZQEditCtrl::FindNext() {
  ZQEDITSTATE& state = ZQGetEditState();
  // When the cycle is used up, a new one starts at the current selection, so repeated calls keep
  // going round the matches.
  if (FindTextA(&state)) return;
  m_bFindRestart = true;
  FindTextA(&state);
}

void CZQEditCtrl::TextNotFound(const QString& text) {
  m_bFindRestart = true;
  OnTextNotFound(text);
}

bool CZQEditCtrl::SameAsSelected(const QString& text, int matchCase, int) const {
  const std::string sel = GetTextRange(GetSel());
  const std::string what = zq::ToLatin1(text);
  // Empty find text must not equal an empty selection, or Replace would insert its text at the
  // caret.
  return !what.empty() && zq::SameText(sel, what, matchCase != 0);
}

void CZQEditCtrl::MarkAll(const ZQEDITSTATE& state) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string what = zq::ToLatin1(state.strFind);
  for (long from = 0;;) {
    const long pos =
        zq::FindInText(GetText(), from, GetTextLength(), what, state.bMatchCase, state.bWholeWord);
    if (pos < 0) break;
    SetFindBookmark(LineFromChar(pos));
    // Steps past the whole match, so matches do not overlap: "aa" in "aaaa" is found at 0 and 2.
    from = pos + static_cast<long>(what.size());
  }
  QApplication::restoreOverrideCursor();
}

void CZQEditCtrl::Find() {
  ZQEDITSTATE& state = ZQGetEditState();
  CZQFindDlg dlg(this);
  OptionsToDialog(state, dlg);
  dlg.m_nDirection = state.bSearchDown ? 1 : 0;
  const int result = DialogRunner()(dlg);
  // Any other result leaves the shared options as they were before the dialog opened.
  if (result != int(zq::IDC_FINDNEXT) && result != int(zq::IDC_MARKALL)) return;
  OptionsFromDialog(dlg, state);
  state.bSearchDown = dlg.m_nDirection == 1;
  if (result == int(zq::IDC_FINDNEXT)) {
    if (!FindTextA(&state)) TextNotFound(state.strFind);
  } else {
    MarkAll(state);
  }
}

void CZQEditCtrl::Replace() {
  ZQEDITSTATE& state = ZQGetEditState();
  CZQReplaceDlg dlg(this);
  OptionsToDialog(state, dlg);
  dlg.m_strReplace = state.strReplace;
  const CHARRANGE sel = GetSel();
  dlg.m_bSelectionAllowed = sel.cpMin != sel.cpMax;
  // Preselects the selection as scope when it spans several lines. The - 1 keeps a single line
  // selected together with its line break from counting as two.
  dlg.m_nScope = (sel.cpMin != sel.cpMax &&
                  LineFromChar(sel.cpMin) != LineFromChar(sel.cpMax - 1)) ? 1 : 0;
  HideSelection(false);
  DialogRunner()(dlg);
  HideSelection(true);
}

// With a null dialog the options already in the shared state apply. Answers 1 when something was
// found or replaced, else 0; Replace All does not return its count.
long CZQEditCtrl::OnFindReplaceMsg(unsigned buttonId, CZQReplaceDlg* dialog) {
  if (buttonId != zq::IDC_FINDNEXT && buttonId != zq::IDC_REPLACE &&
      buttonId != zq::IDC_REPLACEALL) {
    return 0;
  }
  ZQEDITSTATE& state = ZQGetEditState();
  if (dialog) {
    OptionsFromDialog(*dialog, state);
    state.strReplace = dialog->m_strReplace;
  }
  if (buttonId == zq::IDC_REPLACEALL) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    HideSelection(true);
    const CHARRANGE kept = GetSel();
    const bool inSelection = dialog && dialog->m_nScope == 1;
    long pos = inSelection ? kept.cpMin : 0;
    long end = inSelection ? kept.cpMax : GetTextLength();
    const std::string what = zq::ToLatin1(state.strFind);
    const std::string with = zq::ToLatin1(state.strReplace);
    long count = 0;
    // Each search starts after the text just inserted, so a replacement that
    // contains the find text is never searched again.
    while (!what.empty()) {
      const long at = zq::FindInText(GetText(), pos, end, what, state.bMatchCase, state.bWholeWord);
      if (at < 0) break;
      SetSel(at, at + static_cast<long>(what.size()));
      // A refused replacement ends the run before count and end record a change that did not
      // happen.
      if (!ReplaceSel(with)) break;
      ++count;
      // Keeps the limit on the same text as lengths change. Replacing "a" by "bbb" at 12 in the
      // range 10 to 20 moves end to 22 and pos to 15.
      end += static_cast<long>(with.size()) - static_cast<long>(what.size());
      pos = at + static_cast<long>(with.size());
    }
    // The replacements may have moved the text under the old origin, so the next search begins a
    // new cycle.
    m_bFindRestart = true;
    if (count == 0) TextNotFound(state.strFind);
    if (inSelection) {
      SetSel(kept.cpMin, end);
    } else {
      SetSel(kept.cpMin, kept.cpMax);
    }
    HideSelection(false);
    QApplication::restoreOverrideCursor();
    return count > 0;
  }
  // Replaces when the selection already equals the find text; otherwise the button just moves on
  // to the next match.
  if (buttonId == zq::IDC_REPLACE &&
      SameAsSelected(state.strFind, state.bMatchCase, state.bWholeWord)) {
    ReplaceSel(zq::ToLatin1(state.strReplace));
  }
  if (FindTextA(&state)) {
    AdjustDialogPosition(dialog);
    return 1;
  }
  TextNotFound(state.strFind);
  return 0;
}

void CZQEditCtrl::AdjustDialogPosition(QDialog* dialog) {
  if (!dialog || !dialog->isVisible()) return;
  QTextCursor c = textCursor();
  // Collapses a copy of the cursor, so the control keeps its selection.
  c.setPosition(c.selectionStart());
  const QPoint pt = viewport()->mapToGlobal(cursorRect(c).topLeft());
  const QRect r = dialog->frameGeometry();
  if (!r.contains(pt)) return;
  // Prefers the space above: for a match at y 500 and a height of 300 the top goes to 180, leaving
  // 20 pixels free. Otherwise it goes 40 pixels below the match's top if it fits on the screen,
  // and else stays put.
  if (r.height() < pt.y()) {
    dialog->move(r.left(), pt.y() - 20 - r.height());
  } else {
    const QScreen* screen = dialog->screen();
    const int bottom = screen ? screen->availableGeometry().bottom() : pt.y() + 40 + r.height();
    if (pt.y() + 40 + r.height() <= bottom) dialog->move(r.left(), pt.y() + 40);
  }
}
