/*
 * Adds to the script editor control a bar at its left edge that shows a mark for each flagged
 * line, and a protected head and tail of the text. Both the bar and the control work on one list
 * of line flags, which the base class holds: clicks and commands change it, the bar's painting
 * reads it, and OnTextModified moves its entries along with the text. The list keeps one entry per
 * flagged line and drops an entry when its last flag goes. Changes to the text are judged by
 * IsProtected, against the span that GetUnprotectedRange gives.
 */
#include "editor/edit_ctrl_ex.h"

#include "editor/ids.h"
#include "platform/resources.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>

#include <algorithm>

// ---------------------------------------------------------------- the bar

CZQIndicatorBar::CZQIndicatorBar(CZQEditCtrlEx* owner) : QWidget(owner), m_pOwner(owner) {
  // A missing bitmap leaves a null pixmap; paintEvent then draws the background only.
  m_images = kvq::platform::LoadBitmap(zq::IDB_INDICATORS).value_or(QPixmap());
  setAutoFillBackground(false);
}

// Takes y in viewport coordinates and walks down from the first visible line. Answers -1 above
// that line and below the last one, so a click in the empty area hits no line.
int CZQIndicatorBar::LineAt(int y) const {
  QTextBlock block = m_pOwner->VisibleBlock();
  const QPointF offset = m_pOwner->ContentOffset();
  while (block.isValid()) {
    const QRectF r = m_pOwner->BlockGeometry(block).translated(offset);
    if (y < r.bottom()) return y >= r.top() ? block.blockNumber() : -1;
    block = block.next();
  }
  return -1;
}

void CZQIndicatorBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Button));
  QTextBlock block = m_pOwner->VisibleBlock();
  const QPointF offset = m_pOwner->ContentOffset();
  // Line geometry is relative to the viewport; this offset turns it into the bar's own
  // coordinates.
  const int top = m_pOwner->viewport()->y() - y();
  for (; block.isValid(); block = block.next()) {
    const QRectF r = m_pOwner->BlockGeometry(block).translated(offset);
    const int yy = top + int(r.top() + (r.height() - 13) / 2);
    if (yy > height()) break;
    const std::uint8_t flags = m_pOwner->GetLineFlags(unsigned(block.blockNumber()));
    if (!flags || m_images.isNull()) continue;
    // Bookmark, then breakpoint, then find mark, one over the other.
    if (flags & ZQ_BOOKMARK) p.drawPixmap(0, yy, m_images, 0, 0, 17, 13);
    // The bitmap is a strip of marks 17 pixels wide, so the second starts at x 17 and the third at
    // 34.
    if (flags & ZQ_BREAKPOINT) p.drawPixmap(0, yy, m_images, 17, 0, 17, 13);
    if (flags & ZQ_FINDMARK) p.drawPixmap(0, yy, m_images, 34, 0, 17, 13);
  }
}

void CZQIndicatorBar::mousePressEvent(QMouseEvent* e) {
  const int yInText = int(e->position().y()) - (m_pOwner->viewport()->y() - y());
  const int line = LineAt(yInText);
  if (line < 0) return;
  if (e->button() == Qt::LeftButton) m_pOwner->ToggleBreakpoint(line);
  if (e->button() == Qt::RightButton) m_pOwner->ToggleBookmark(line);
}

// ---------------------------------------------------------------- the control

CZQEditCtrlEx::CZQEditCtrlEx(QWidget* parent) : CZQEditCtrl(parent) {
  SetCtxMenuId(zq::IDR_CTXMENU_EX);
  // The bar must exist before ShowIndicatorBar and the updateRequest handler below, as both use it
  // without a check.
  m_pBar = new CZQIndicatorBar(this);
  connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& r, int dy) {
    const int first = firstVisibleBlock().blockNumber();
    // Scrolling, or a new first visible line, shifts all the marks and so repaints the whole bar;
    // otherwise the strip beside the changed rectangle is enough.
    if (dy != 0 || first != m_nFirstVisibleLine) {
      m_nFirstVisibleLine = first;
      if (BarMayRepaint()) m_pBar->update();
    } else {
      m_pBar->update(0, r.y(), m_pBar->width(), r.height());
    }
  });
  ShowIndicatorBar(true);
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CZQEditCtrlEx::OnSelChangeEx);
  connect(this, &QPlainTextEdit::selectionChanged, this, &CZQEditCtrlEx::OnSelChangeEx);
}

bool CZQEditCtrlEx::Initialize(bool loadOptions) {
  if (!CZQEditCtrl::Initialize(loadOptions)) return false;
  ShowIndicatorBar(m_bBarShown);
  return true;
}

void CZQEditCtrlEx::resizeEvent(QResizeEvent* e) {
  CZQEditCtrl::resizeEvent(e);
  const QRect cr = contentsRect();
  // The bar is a child of the control, not of the viewport, so it has to be placed by hand in the
  // margin that ShowIndicatorBar reserves.
  m_pBar->setGeometry(QRect(cr.left(), cr.top(), CZQIndicatorBar::kWidth, cr.height()));
}

void CZQEditCtrlEx::ShowIndicatorBar(bool show) {
  m_bBarShown = show;
  // One pixel more than the bar's width keeps a gap between bar and text.
  setViewportMargins(show ? CZQIndicatorBar::kWidth + 1 : 0, 0, 0, 0);
  m_pBar->setVisible(show);
}

bool CZQEditCtrlEx::IsIndicatorBarVisible() const { return m_bBarShown; }

void CZQEditCtrlEx::UpdateBar() {
  if (BarMayRepaint()) m_pBar->update();
}

// ---------------------------------------------------------------- flags

std::uint8_t CZQEditCtrlEx::GetLineFlags(unsigned line) const {
  for (const ZQLINEFLAGS& f : LineFlags()) {
    if (f.line == int(line)) return f.flags;
  }
  return 0;
}

// Operation 0 clears the bits, 1 sets them and 2 toggles them. Line -1 is the caret's line; a line
// outside the text is ignored. Toggling the only flag of a line removes its entry.
void CZQEditCtrlEx::ChangeFlag(int line, std::uint8_t bits, int operation) {
  if (line == -1) line = LineFromChar(-1);
  if (line < 0 || line >= GetLineCount()) return;
  auto& flags = LineFlags();
  auto it = std::find_if(flags.begin(), flags.end(), [&](const ZQLINEFLAGS& f) { return f.line == line; });
  if (it != flags.end()) {
    if (operation == 0) it->flags &= std::uint8_t(~bits);
    if (operation == 1) it->flags |= bits;
    if (operation == 2) it->flags ^= bits;
    if (it->flags == 0) flags.erase(it);
  } else if (operation != 0) {
    // The line's start position is stored too, because OnTextModified follows the text by position
    // and works out the line number from it. New entries go to the end, so the list is not sorted
    // by line.
    flags.push_back({line, LineIndex(line), bits});
  }
  m_pBar->update();
}

void CZQEditCtrlEx::ClearAllFlags(std::uint8_t bits) {
  auto& flags = LineFlags();
  for (auto& f : flags) f.flags &= std::uint8_t(~bits);
  std::erase_if(flags, [](const ZQLINEFLAGS& f) { return f.flags == 0; });
  m_pBar->update();
}

void CZQEditCtrlEx::SetLineFlags(const CZQLINEFLAGSArray& flags) {
  LineFlags() = flags;
  m_pBar->update();
}

void CZQEditCtrlEx::GetLineFlags(CZQLINEFLAGSArray& flags) const { flags = LineFlags(); }

// While switched off, breakpoints can't be set, toggled or cleared through the methods below, but
// those already in the list stay there and are still painted.
void CZQEditCtrlEx::EnableBreakpoints(bool on) {
  m_nDisabledFlags = on ? (m_nDisabledFlags & ~ZQ_BREAKPOINT) : (m_nDisabledFlags | ZQ_BREAKPOINT);
}

void CZQEditCtrlEx::EnableBookmarks(bool on) {
  m_nDisabledFlags = on ? (m_nDisabledFlags & ~ZQ_BOOKMARK) : (m_nDisabledFlags | ZQ_BOOKMARK);
}

void CZQEditCtrlEx::ToggleBreakpoint(int line) {
  if (BreakpointsEnabled()) ChangeFlag(line, ZQ_BREAKPOINT, 2);
}
void CZQEditCtrlEx::SetBreakpoint(int line, bool on) {
  if (BreakpointsEnabled()) ChangeFlag(line, ZQ_BREAKPOINT, on ? 1 : 0);
}
void CZQEditCtrlEx::ClearAllBreakpoints() {
  if (BreakpointsEnabled()) ClearAllFlags(ZQ_BREAKPOINT);
}
bool CZQEditCtrlEx::IsBreakpoint(int line) const {
  return GetLineFlags(unsigned(line)) & ZQ_BREAKPOINT;
}
void CZQEditCtrlEx::ToggleBookmark(int line) {
  if (BookmarksEnabled()) ChangeFlag(line, ZQ_BOOKMARK, 2);
}
void CZQEditCtrlEx::SetBookmark(int line, bool on) {
  if (BookmarksEnabled()) ChangeFlag(line, ZQ_BOOKMARK, on ? 1 : 0);
}
void CZQEditCtrlEx::ClearAllBookmarks() {
  if (BookmarksEnabled()) ClearAllFlags(ZQ_BOOKMARK);
}
bool CZQEditCtrlEx::IsBookmark(int line) const {
  return GetLineFlags(unsigned(line)) & ZQ_BOOKMARK;
}

// Lines marked by a search become ordinary bookmarks: bookmark navigation stops at them, and
// nothing is marked while bookmarks are disabled.
void CZQEditCtrlEx::SetFindBookmark(int line) { SetBookmark(line, true); }

void CZQEditCtrlEx::GotoNextBookmark(bool forward) {
  const int count = GetLineCount();
  const int caret = LineFromChar(-1);
  const int step = forward ? 1 : -1;
  for (int i = 1; i < count; ++i) {
    const int line = ((caret + step * i) % count + count) % count;
    if (GetLineFlags(unsigned(line)) & ZQ_BOOKMARK) {
      GotoLine(line, 0);
      return;
    }
  }
}

// Must run after the text has changed, since LineFromChar looks up the shifted positions in the
// new text. Deleting 5 to 20 drops an entry at 10, moves one at 20 to 5 and one at 30 to 15. A
// line break inserted at the very start of a flagged line takes the flag down with the line's
// text.
void CZQEditCtrlEx::OnTextModified(bool deleted, long start, long end) {
  if (IsInternalChange() || start == end) return;
  bool lineChanged = false;
  auto& flags = LineFlags();
  for (auto it = flags.begin(); it != flags.end();) {
    long p = it->lineStart;
    if (deleted) {
      // The line and the line break before it went.
      if (start < p && p < end) {
        it = flags.erase(it);
        lineChanged = true;
        continue;
      }
      if (start < p) p -= end - start;
    } else if (p >= start) {
      p += end - start;
    }
    it->lineStart = p;
    const int line = LineFromChar(p);
    if (line != it->line) {
      it->line = line;
      lineChanged = true;
    }
    ++it;
  }
  if (lineChanged) {
    // Entries now on one line merge into the earlier one.
    for (std::size_t i = 0; i < flags.size(); ++i) {
      // GetLineFlags and ChangeFlag stop at the first entry for a line, so a second one would be
      // hidden from them. After an erase j stays, as the next entry has moved into its place.
      for (std::size_t j = i + 1; j < flags.size();) {
        if (flags[j].line == flags[i].line) {
          flags[i].flags |= flags[j].flags;
          flags.erase(flags.begin() + long(j));
        } else {
          ++j;
        }
      }
    }
  }
  if (end - start > 1 || lineChanged) UpdateBar();
  CZQEditCtrl::OnTextModified(deleted, start, end);
}

// ---------------------------------------------------------------- protected range

CHARRANGE CZQEditCtrlEx::GetUnprotectedRange(CHARRANGE) const {
  if (m_nProtectedHead > 0 || m_nProtectedTail > 0) {
    return {m_nProtectedHead, GetTextLength() - m_nProtectedTail};
  }
  return {-1, 0};
}

int CZQEditCtrlEx::IsProtected(const ZQENPROTECTED& change) {
  const CHARRANGE u = GetUnprotectedRange();
  const long s = u.cpMin, e = u.cpMax;
  const long cpMin = change.chrg.cpMin, cpMax = change.chrg.cpMax;
  if (s < 0 || e < 0) return 0;
  // A span that starts at 0 refuses every change, so a protected tail leaves text editable only
  // together with a head.
  if (s == 0 || e == 0) return 1;
  // The character before e is the line break that ends the editable span.
  const int refused = (cpMin < s || cpMax > e - 1) ? 1 : 0;
  // Enter without a selection is also accepted right after the span and one character before it:
  // at 80 and at 9 for a span of 10 to 80.
  if (change.msg == ZQMsg::Char && change.wParam == '\r' && cpMin == cpMax &&
      (cpMin == e || cpMin == s - 1)) {
    return 0;
  }
  const bool del = change.msg == ZQMsg::Cut ||
                   (change.msg == ZQMsg::KeyDown && change.wParam == ZQ_VK_DELETE);
  // Cut and Delete may also take the span's last line break, so 70 to 80 passes although it goes
  // beyond 79. A range that starts at that line break passes only if its line is empty.
  if (del && cpMax <= e && cpMin >= s && e - s > 1 &&
      (cpMin < e - 1 || cpMin == LineIndex(LineFromChar(cpMin)))) {
    return 0;
  }
  // Backspace may begin one character before the span, but only when the range starts one
  // character into its line or ends on an empty line.
  if (change.msg == ZQMsg::KeyDown && change.wParam == ZQ_VK_BACK && cpMax <= e && cpMin >= s - 1 &&
      e - s > 1 &&
      (cpMin - 1 == LineIndex(LineFromChar(cpMin)) || LineLength(LineFromChar(cpMax)) == 0)) {
    return 0;
  }
  return refused;
}

// Cuts the selection down to the editable span without its last line break: for a span of 10 to
// 80, a selection of 5 to 95 becomes 10 to 79. A selection wholly outside is left as it is.
void CZQEditCtrlEx::AdjustSelForDelete(ChangeType) {
  const CHARRANGE sel = GetSel();
  if (sel.cpMin == sel.cpMax) return;
  CHARRANGE u = GetUnprotectedRange();
  u.cpMax -= 1;
  if (u.cpMin < 0 || u.cpMax < 0 || u.cpMin >= u.cpMax || u.cpMin >= sel.cpMax ||
      u.cpMax < sel.cpMin) {
    return;
  }
  SetSel(std::max(sel.cpMin, u.cpMin), std::min(sel.cpMax, u.cpMax));
}

// ---------------------------------------------------------------- commands

bool CZQEditCtrlEx::OnCmdMsg(unsigned id) {
  // The base class and the tooltip commands come first; an id that they handle does not reach the
  // switch.
  if (CZQEditCtrl::OnCmdMsg(id) || OnTooltipCmd(id)) return true;
  switch (id) {
    case zq::ID_TOGGLE_BREAKPOINT: ToggleBreakpoint(-1); return true;
    case zq::ID_CLEAR_BREAKPOINTS: ClearAllBreakpoints(); return true;
    case zq::ID_TOGGLE_BOOKMARK: ToggleBookmark(-1); return true;
    case zq::ID_PREV_BOOKMARK: GotoNextBookmark(false); return true;
    case zq::ID_NEXT_BOOKMARK: GotoNextBookmark(true); return true;
    case zq::ID_CLEAR_BOOKMARKS: ClearAllBookmarks(); return true;
    default: return false;
  }
}

bool CZQEditCtrlEx::OnUpdateCmdUI(CZQCmdUI& ui) {
  if (CZQEditCtrl::OnUpdateCmdUI(ui)) return true;
  switch (ui.id) {
    case zq::ID_TOGGLE_BREAKPOINT:
    case zq::ID_CLEAR_BREAKPOINTS:
      return ui.Enable(BreakpointsEnabled());
    case zq::ID_TOGGLE_BOOKMARK:
    case zq::ID_PREV_BOOKMARK:
    case zq::ID_NEXT_BOOKMARK:
    case zq::ID_CLEAR_BOOKMARKS:
      return ui.Enable(BookmarksEnabled());
    case zq::ID_QUICK_INFO:
    case zq::ID_LIST_OBJECTS:
    case zq::ID_LIST_MEMBERS:
    case zq::ID_LIST_FUNCTIONS:
      return ui.Enable(true);
    default:
      return false;
  }
}
