// The tooltip with the signature of the function at the caret, and the inline
// list of objects, members or functions below the caret, from which an entry
// replaces the word being typed. Both live in popups that never take the focus.
#include "editor/edit_ctrl_ex.h"

#include "editor/find.h"
#include "editor/formatter.h"
#include "editor/ids.h"
#include "editor/popups.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

namespace {

bool IsWordByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) || u == '_';
}

// The characters that commit the selected entry of the inline list.
constexpr QStringView kCommitChars = u"\r\t ().,;+-*/<>=!?'";

}  // namespace

// ---------------------------------------------------------------- popups

// The popups are made when something first has to be shown, so a control that
// never shows a tooltip or list (the front end's) makes no windows for them.
void CZQEditCtrlEx::CreatePopups() {
  // The three widgets are made together, with m_pPopup set first, so this one test covers them all
  // and a second call does nothing.
  if (m_pPopup) return;
  m_pPopup = new CZQPopupWnd(this);
  m_pPopup->Create(this);
  m_pListBox = new CZQNoFocusListBox(m_pPopup);
  auto* layout = new QVBoxLayout(m_pPopup);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_pListBox);
  m_pToolTip = new CZQToolTip(this);
  m_pToolTip->Create(this);
  connect(m_pListBox, &CZQNoFocusListBox::entryChosen, this, [this] { OnInlineListSelChange(); });
  connect(m_pListBox, &CZQNoFocusListBox::entryCommitted, this, [this] { OnInlineListSelected(); });
  // Colours set before the list box existed were only stored; this hands them to it now.
  for (int i = 0; i < 3; ++i) SetAltColor(i, m_altColors[i]);
}

CZQToolTip* CZQEditCtrlEx::GetToolTip() {
  CreatePopups();
  return m_pToolTip;
}

CZQPopupWnd* CZQEditCtrlEx::GetInlinePopup() {
  CreatePopups();
  return m_pPopup;
}

CZQNoFocusListBox* CZQEditCtrlEx::GetInlineListBox() {
  CreatePopups();
  return m_pListBox;
}

bool CZQEditCtrlEx::IsInlineListVisible() const { return m_pPopup && m_pPopup->isVisible(); }

// The colour is kept even when there is no list box yet, and an index outside 0 to 2 is ignored.
// The list box takes all three colours at once, so a change to one sends the whole set again.
void CZQEditCtrlEx::SetAltColor(int index, COLORREF colour) {
  if (index < 0 || index > 2) return;
  m_altColors[index] = colour;
  if (!m_pListBox) return;
  QColor colours[3];
  for (int i = 0; i < 3; ++i) {
    colours[i] = QColor(ZQ_GetRValue(m_altColors[i]), ZQ_GetGValue(m_altColors[i]),
                        ZQ_GetBValue(m_altColors[i]));
  }
  m_pListBox->SetAltColors(colours);
}

COLORREF CZQEditCtrlEx::GetAltColor(int index) const {
  return index < 0 || index > 2 ? 0 : m_altColors[index];
}

// Gives the top left corner of the character in screen pixels, so callers add the line height to
// get below the line. The position is clamped to the text, which matters for an anchor that counts
// a dot not yet typed.
QPoint CZQEditCtrlEx::CharScreenPos(long position) const {
  QTextCursor c(document());
  c.setPosition(int(std::clamp(position, 0L, GetTextLength())));
  return viewport()->mapToGlobal(cursorRect(c).topLeft());
}

// ---------------------------------------------------------------- parsing

bool CZQEditCtrlEx::ParseTooltipInfo(std::string& line, int offset, ZQTOOLTIPINFO& info) {
  CZQFormater* f = GetFormater();
  if (!f) return false;
  return f->ParseTooltipInfo(line, offset, info);
}

QString CZQEditCtrlEx::GetTooltipText(const ZQTOOLTIPINFO& info) {
  CZQFormater* f = GetFormater();
  // A name that follows an object gets no text: signatures are looked up by bare function name
  // only.
  if (!info.object.isEmpty() || !f) return {};
  return f->GetFuncTooltip(info.name);
}

// Parses the line around a position, or around the start of the selection when position is
// negative. The offsets left in info count from the start of the line, so callers add lineStart to
// get text positions. With insertDot the parse sees the line as it will be once the dot is typed:
// with a line start of 100 and the caret at 105, the dot goes into the copy at 5 and the parse
// runs from offset 6. The control's own text stays as it is.
bool CZQEditCtrlEx::GetTooltipInfo(ZQTOOLTIPINFO& info, bool insertDot, long position,
                                   long* lineStart) {
  info.object.clear();
  info.name.clear();
  info.pos = info.objectPos = info.namePos = -1;
  const bool atCaret = position < 0;
  if (atCaret) position = GetSel().cpMin;
  const int line = LineFromChar(position);
  const long start = LineIndex(line);
  if (lineStart) *lineStart = start;
  std::string text = GetLine(line);
  int offset = int(std::clamp(position - start, 0L, long(text.size())));
  if (insertDot) text.insert(std::size_t(offset++), 1, '.');
  // A given position may stand after blanks or punctuation, so the offset moves back to the end of
  // the nearest word. In "f(a, " offset 5 becomes 3, just after the a. At the caret no such step
  // is taken.
  if (!atCaret) {
    while (offset > 0 && !IsWordByte(text[std::size_t(offset - 1)])) --offset;
  }
  return ParseTooltipInfo(text, offset, info);
}

// ---------------------------------------------------------------- tooltip

void CZQEditCtrlEx::ShowTooltip(bool typed) {
  ZQTOOLTIPINFO info;
  long start = 0;
  QString text;
  if (GetTooltipInfo(info, false, -1, &start)) text = GetTooltipText(info);
  // On demand, walk back word by word along the line (the caret may stand
  // inside a call's arguments).
  while (!typed && text.isEmpty() && info.namePos > 1) {
    // Each round parses from just before the current name. In "MsgBox(total" the name total is at
    // 7, so the next parse starts from 6, the end of MsgBox. A round that does not move the name
    // further left ends the loop, which would otherwise run forever.
    const int before = info.namePos;
    if (!GetTooltipInfo(info, false, start + before - 1, &start) || info.namePos >= before) break;
    text = GetTooltipText(info);
  }
  if (text.isEmpty() || info.namePos < 0) {
    if (m_pToolTip) m_pToolTip->hide();
    return;
  }
  CreatePopups();
  // The tooltip lines up with the start of the name, not with the caret, and stands one pixel
  // below its line.
  const QPoint at = CharScreenPos(start + info.namePos);
  m_pToolTip->SetPosition(at.x(), at.y() + GetLineHeight() + 1, false);
  m_pToolTip->ShowText(text);
}

void CZQEditCtrlEx::HideTooltip() {
  // With the flag down, OnSelChangeEx leaves the tooltip alone until it is raised again.
  m_bTypedTooltip = false;
  if (m_pToolTip) m_pToolTip->hide();
}

// ---------------------------------------------------------------- inline list

void CZQEditCtrlEx::GetInlineListItems(const ZQTOOLTIPINFO&, CZQINLINEITEMINFOArray&, int) {}

// Appends entries without showing them, so the callers first empty the list through
// HideInlineListBox. The popups are made only when there is something to list; ShowInlineListBox
// relies on this and takes a count above zero as proof that they exist. The list box owns the
// added items and deletes them when it is cleared.
void CZQEditCtrlEx::OnFillInlineList(const ZQTOOLTIPINFO& info, int kind) {
  CZQINLINEITEMINFOArray items;
  GetInlineListItems(info, items, kind);
  if (items.empty()) return;
  CreatePopups();
  for (const ZQINLINEITEMINFO& item : items) {
    m_pListBox->addItem(new CZQInlineItem(item, &m_bGroupByColor));
  }
  m_pListBox->sortItems();
}

// The parse serves only to find where the current word begins. Object and name are cleared before
// filling, so the list is asked for without a context, and the empty prefix leaves no entry
// chosen. If no name is found, the list is anchored at the caret.
bool CZQEditCtrlEx::ShowObjects(int kind) {
  HideInlineListBox();
  ZQTOOLTIPINFO info;
  long start = 0;
  GetTooltipInfo(info, false, -1, &start);
  info.object.clear();
  info.name.clear();
  OnFillInlineList(info, kind);
  const long anchor = info.namePos >= 0 ? start + info.namePos : GetSel().cpMin;
  return ShowInlineListBox(anchor, QString());
}

bool CZQEditCtrlEx::ShowMembers(int kind) {
  HideInlineListBox();
  ZQTOOLTIPINFO info;
  long start = 0;
  if (!GetTooltipInfo(info, false, -1, &start)) return false;
  OnFillInlineList(info, kind);
  return ShowInlineListBox(start + info.namePos, info.name);
}

// The result tells OnChar whether to swallow the dot. After a successful parse it is false even if
// a list opened, because the dot belongs in the text; with insertDot the anchor already counts
// that dot. Only the fallback, a list without a context at the caret, can return true.
bool CZQEditCtrlEx::ShowObjectsOrMembers(bool insertDot, int kind) {
  HideInlineListBox();
  ZQTOOLTIPINFO info;
  long start = 0;
  if (GetTooltipInfo(info, insertDot, -1, &start)) {
    OnFillInlineList(info, kind);
    ShowInlineListBox(start + info.namePos, info.name);
    return false;
  }
  OnFillInlineList(ZQTOOLTIPINFO(), kind);
  return ShowInlineListBox(GetSel().cpMin, QString());
}

bool CZQEditCtrlEx::ShowInlineListBox(long anchor, const QString& prefix) {
  const int count = m_pListBox ? m_pListBox->count() : 0;
  if (count == 0) return false;
  m_nInlineAnchor = anchor;
  const QPoint at = CharScreenPos(anchor);
  m_pListBox->setFont(font());
  // At most ten rows show at once: 25 entries of 16 pixels give a height of 162.
  const int height = std::min(count, 10) * m_pListBox->ItemHeight() + 2;
  const int width = 150;
  const int lineHeight = GetLineHeight();
  // A positive override replaces the real screen height. QRect::bottom() is the last row inside
  // the rectangle, hence the added 1. Without a screen the large value makes the list open below
  // the line.
  int screenBottom = CZQToolTip::ScreenHeightOverride();
  if (screenBottom <= 0) screenBottom = screen() ? screen()->geometry().bottom() + 1 : 100000;
  int top = 0;
  // The list goes below the line if it fits, otherwise above, and the tooltip takes the other side
  // so that the two do not overlap. With a line height of 16, a list height of 162 and a screen
  // bottom of 1080, the list opens below for a y of up to 900.
  if (at.y() + lineHeight + height + 1 < screenBottom) {
    top = at.y() + lineHeight + 1;
    m_pToolTip->SetPosition(at.x(), at.y() - 1, true);
  } else {
    top = at.y() - height - 1;
    m_pToolTip->SetPosition(at.x(), at.y() + lineHeight + 1, false);
  }
  m_pPopup->setGeometry(at.x(), top, width, height);
  m_pPopup->show();
  m_pPopup->setEnabled(true);
  if (!prefix.isEmpty()) {
    // When nothing matches, row -1 clears the current entry and the call after it hides the
    // tooltip.
    m_pListBox->setCurrentRow(FindStringInListBox(prefix));
    OnInlineListSelChange();
  }
  return true;
}

void CZQEditCtrlEx::HideInlineListBox() {
  if (m_pPopup) m_pPopup->hide();
  if (m_pListBox) m_pListBox->clear();
  // An anchor of -1 means that no list is open; GetInlineText then returns an empty string.
  m_nInlineAnchor = -1;
  HideTooltip();
}

int CZQEditCtrlEx::FindStringInListBox(const QString& prefix) {
  if (prefix.isEmpty() || !m_pListBox) return -1;
  // The match ignores case and the first hit in list order wins, so "ms" finds "MsgBox". The -1
  // for no match can go straight to setCurrentRow.
  for (int i = 0; i < m_pListBox->count(); ++i) {
    if (m_pListBox->item(i)->text().startsWith(prefix, Qt::CaseInsensitive)) return i;
  }
  return -1;
}

// Reads the word from the anchor to its end, wherever the caret stands, and never past the end of
// the line. In "x = Msg + 1" with the anchor at 4 it stops at 7 and gives "Msg". Latin-1 makes one
// character of each byte, so callers may add size() to a text position.
QString CZQEditCtrlEx::GetInlineText() {
  if (m_nInlineAnchor < 0) return {};
  const int line = LineFromChar(m_nInlineAnchor);
  const long end = LineIndex(line) + LineLength(line);
  const std::string& text = GetText();
  long e = m_nInlineAnchor;
  while (e < end && IsWordByte(text[std::size_t(e)])) ++e;
  return QString::fromLatin1(text.data() + m_nInlineAnchor, e - m_nInlineAnchor);
}

void CZQEditCtrlEx::ReplaceInlineText(const QString& text) {
  const long anchor = m_nInlineAnchor;
  // The selection covers just the typed word, so the chosen entry replaces it whole, including any
  // part after the caret.
  SetSel(anchor, anchor + GetInlineText().size());
  ReplaceSel(zq::ToLatin1(text));
}

void CZQEditCtrlEx::ReplaceFromInlineListBox() {
  QListWidgetItem* item = m_pListBox ? m_pListBox->currentItem() : nullptr;
  // The replacement needs the anchor and the item, both of which HideInlineListBox discards, so it
  // comes first. An entry that is current but not selected is not inserted.
  if (item && item->isSelected()) ReplaceInlineText(item->text());
  HideInlineListBox();
}

void CZQEditCtrlEx::OnInlineListSelChange() {
  QListWidgetItem* item = m_pListBox ? m_pListBox->currentItem() : nullptr;
  if (!item || !item->isSelected()) {
    if (m_pToolTip) m_pToolTip->hide();
    return;
  }
  ZQTOOLTIPINFO info;
  // Parsing at the caret again fills in the object before the name, if there is one; then the
  // selected entry stands in for the typed name. An entry listed after an object thus gets no
  // signature.
  GetTooltipInfo(info, false);
  info.name = item->text();
  const QString text = GetTooltipText(info);
  if (text.isEmpty()) {
    if (m_pToolTip) m_pToolTip->hide();
  } else {
    m_pToolTip->ShowText(text);
  }
}

void CZQEditCtrlEx::OnInlineListSelected() { ReplaceFromInlineListBox(); }

// ---------------------------------------------------------------- keys and focus

void CZQEditCtrlEx::OnChar(QChar ch, int repeat, Qt::KeyboardModifiers mods) {
  const char16_t c = ch.unicode();
  bool swallowed = false;
  // The entry is committed before the character is handled, so a typed "(" lands after the full
  // name and ShowTooltip below finds that name in the text.
  if (IsInlineListVisible() && kCommitChars.contains(QChar(c))) {
    QListWidgetItem* item = m_pListBox->currentItem();
    // Read before the next call, which empties the list and deletes the item. Only a Return that
    // committed an entry is swallowed; the other commit characters are still typed after the
    // replacement.
    const bool committing = item && item->isSelected();
    ReplaceFromInlineListBox();
    swallowed = committing && c == '\r';
  }
  if (c == '.') {
    if (GetSel().cpMin != m_nInlineAnchor && ShowObjectsOrMembers(true, 0)) swallowed = true;
  } else if (c == 27) {
    HideInlineListBox();
  } else if (c == ' ' || c == '(') {
    ShowTooltip(true);
  }
  if (!swallowed) {
    CZQEditCtrl::OnChar(ch, repeat, mods);
    OnSelChangeEx();  // the change moved the caret while the text was changing
  }
  // The typed character is now in the text, so the selection moves to the first entry that begins
  // with the longer word. The test against 0x80 keeps the argument of isalnum in its valid range.
  if (IsInlineListVisible() && (c == '.' || (c < 0x80 && std::isalnum(int(c))))) {
    m_pListBox->setCurrentRow(FindStringInListBox(GetInlineText()));
    OnInlineListSelChange();
  }
  // Set only after OnSelChangeEx has run above, which would otherwise take the caret step of this
  // very character as a reason to hide the tooltip.
  m_bTypedTooltip = c == ' ' || c == '(';
}

void CZQEditCtrlEx::keyPressEvent(QKeyEvent* e) {
  const int key = e->key();
  if (IsInlineListVisible() && e->modifiers() == Qt::NoModifier) {
    const int page = 10;
    const int last = m_pListBox->count() - 1;
    int row = m_pListBox->currentRow();
    // -2 marks a key that does not move in the list, since -1 already means "no row" to
    // setCurrentRow.
    int to = -2;
    switch (key) {
      case Qt::Key_Up: to = std::max(0, row - 1); break;
      case Qt::Key_Down: to = std::min(last, row + 1); break;
      case Qt::Key_PageUp: to = std::max(0, row - page); break;
      // With no current row the first page ends on index 9, or on the last entry of a shorter
      // list. In a list of 25, row 20 goes to 24.
      case Qt::Key_PageDown: to = std::min(last, row < 0 ? page - 1 : row + page); break;
      case Qt::Key_Escape: HideInlineListBox(); return;
      default: break;
    }
    if (to != -2) {
      m_pListBox->setCurrentRow(to);
      OnInlineListSelChange();
      return;
    }
  }
  CZQEditCtrl::keyPressEvent(e);
  // OnSelChangeEx ignores calls made while an edit is under way, so it is called again once the
  // deletion is done. It may close the list, which is why visibility is tested afresh below.
  if (key == Qt::Key_Delete || key == Qt::Key_Backspace) OnSelChangeEx();
  if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && IsInlineListVisible()) {
    m_pListBox->setCurrentRow(FindStringInListBox(GetInlineText()));
    OnInlineListSelChange();
  }
}

void CZQEditCtrlEx::focusOutEvent(QFocusEvent* e) {
  CZQEditCtrl::focusOutEvent(e);
  if (!IsInlineListVisible()) return;
  // Focus that moves to the list or its popup does not count as leaving. If no widget of the
  // application has the focus, the pointer is null and the list closes.
  QWidget* to = QApplication::focusWidget();
  if (to != this && to != m_pListBox && to != m_pPopup) HideInlineListBox();
}

void CZQEditCtrlEx::OnSelChangeEx() {
  // Selection changes in the middle of formatting or an edit are passed over; OnChar and
  // keyPressEvent call this again when the text has settled.
  if (IsFormatting() || IsInternalChange() || IsPerformingEdit()) return;
  if (IsInlineListVisible()) {
    const CHARRANGE sel = GetSel();
    // The list stays while the selection lies within the word at the anchor. With the anchor at 10
    // and "Msg" typed, positions 10 to 13 keep it open and 14 closes it.
    const long end = m_nInlineAnchor + GetInlineText().size();
    if (sel.cpMin < m_nInlineAnchor || sel.cpMax > end) HideInlineListBox();
  }
  if (m_bTypedTooltip) HideTooltip();
}

bool CZQEditCtrlEx::OnTooltipCmd(unsigned id) {
  switch (id) {
    case zq::ID_QUICK_INFO:
      ShowTooltip(false);
      // Raised after the tooltip is shown, so that the next caret move hides it as it would a
      // typed one.
      m_bTypedTooltip = true;
      return true;
    // The list commands count as handled even when there was nothing to list.
    case zq::ID_LIST_OBJECTS: ShowObjects(0); return true;
    case zq::ID_LIST_MEMBERS: ShowMembers(0); return true;
    case zq::ID_LIST_FUNCTIONS: ShowObjects(3); return true;
    default: return false;
  }
}
