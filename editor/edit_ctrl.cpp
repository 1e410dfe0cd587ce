#include "editor/edit_ctrl.h"

#include "editor/dialogs.h"
#include "editor/find.h"
#include "editor/formatter.h"
#include "editor/ids.h"
#include "editor/views.h"
#include "platform/prompts.h"
#include "platform/resources.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QLabel>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace {

// A carriage return that is not part of a line end stays a character of the
// text; the document would take it for a paragraph break, so it is shown as
// this private-use character and mapped back on the way out.
constexpr char16_t kShownCR = 0xE00D;

// Loading a text: up to this size at once; a longer one starts with a first
// piece (a few screenfuls) and adds pieces from the event loop, as many as
// fit in a slice of time, so the window stays responsive meanwhile.
constexpr long kLoadAtOnce = 1 << 20;
constexpr long kFirstPiece = 1 << 16;
constexpr long kPiece = 1 << 17;
constexpr long kFinishPiece = 1 << 23;
constexpr qint64 kSliceMs = 12;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Room for a text of n bytes and for some typing after it. A text of many
// megabytes goes to fresh memory; asking for huge pages there spares the
// system most of the page faults of filling it, a large share of the time to
// open a long listing.
void reserve_text(std::string& s, std::size_t n) {
  s.reserve(n + (n >> 12) + 4096);
#ifdef MADV_HUGEPAGE
  if (n >= (std::size_t(4) << 20)) {
    const auto begin = reinterpret_cast<std::uintptr_t>(s.data());
    const std::uintptr_t page = 4096;
    const std::uintptr_t from = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t to = (begin + s.capacity()) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
#endif
}

std::string text_copy(std::string_view text) {
  std::string s;
  reserve_text(s, text.size());
  s.append(text);
  return s;
}

// The command a key of the control's own table stands for.
std::optional<unsigned> accelerator_for(
    const std::vector<std::pair<QKeySequence, unsigned>>& table, const QKeyEvent* event) {
  const QKeySequence pressed(event->keyCombination());
  for (const auto& [keys, id] : table) {
    if (keys == pressed) return id;
  }
  return std::nullopt;
}

}  // namespace

const CZQEditCtrl::ZQSYMBOLCLR CZQEditCtrl::g_gDefColors[CZQEditCtrl::kCategories] = {
    {ZQ_RGB(0, 0, 0), 0, 0},     {ZQ_RGB(0, 0, 255), 0, 0},   {ZQ_RGB(0, 128, 0), 0, 0},
    {ZQ_RGB(255, 0, 255), 0, 0}, {ZQ_RGB(255, 0, 255), 0, 0}, {ZQ_RGB(255, 0, 255), 0, 0},
    {ZQ_RGB(0, 0, 0), 1, 0},     {ZQ_RGB(0, 0, 128), 0, 0},   {ZQ_RGB(0, 0, 255), 0, 0},
    {ZQ_RGB(0, 0, 128), 0, 0},   {ZQ_RGB(0, 0, 128), 0, 0},
};

QMargins CZQEditCtrl::g_rectPageMargin(720, 720, 720, 720);

std::function<int(QDialog&)>& CZQEditCtrl::DialogRunner() {
  static std::function<int(QDialog&)> runner = [](QDialog& d) { return d.exec(); };
  return runner;
}

// ---------------------------------------------------------------- snapshots

CZQTextSnapshotCommand::CZQTextSnapshotCommand(CZQEditCtrl* ctrl, CHARRANGE selBefore)
    : m_pCtrl(ctrl), m_selBefore(selBefore), m_selAfter(selBefore) {}

void CZQTextSnapshotCommand::AddEdit(long pos, std::string_view removed,
                                     std::string_view inserted) {
  // Typing extends the last edit rather than adding one per character.
  if (!m_edits.empty() && removed.empty()) {
    Edit& last = m_edits.back();
    if (last.pos + static_cast<long>(last.inserted.size()) == pos) {
      last.inserted.append(inserted);
      return;
    }
  }
  m_edits.push_back({pos, std::string(removed), std::string(inserted)});
}

std::size_t CZQTextSnapshotCommand::MemoryUsed() const {
  std::size_t n = sizeof(*this) + m_edits.capacity() * sizeof(Edit);
  for (const Edit& e : m_edits) n += e.removed.capacity() + e.inserted.capacity();
  return n;
}

bool CZQTextSnapshotCommand::Undo() {
  m_selAfter = m_pCtrl->GetSel();
  for (auto it = m_edits.rbegin(); it != m_edits.rend(); ++it) {
    m_pCtrl->ApplyInternalEdit(it->pos, static_cast<long>(it->inserted.size()), it->removed);
  }
  m_pCtrl->SetSel(m_selBefore.cpMax, m_selBefore.cpMax);
  m_pCtrl->ScrollToCursor();
  m_pCtrl->SetSel(m_selBefore.cpMin, m_selBefore.cpMax);
  return true;
}

bool CZQTextSnapshotCommand::Redo() {
  for (const Edit& e : m_edits) {
    m_pCtrl->ApplyInternalEdit(e.pos, static_cast<long>(e.removed.size()), e.inserted);
  }
  m_pCtrl->SetSel(m_selAfter.cpMin, m_selAfter.cpMin);
  m_pCtrl->ScrollToCursor();
  m_pCtrl->SetSel(m_selAfter.cpMin, m_selAfter.cpMax);
  return true;
}

// ---------------------------------------------------------------- creation

CZQEditCtrl::CZQEditCtrl(QWidget* parent) : QPlainTextEdit(parent) {
  std::copy(std::begin(g_gDefColors), std::end(g_gDefColors), m_colors);
  m_rectMargin = g_rectPageMargin;
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setUndoRedoEnabled(false);
  document()->setUndoRedoEnabled(false);
  setTabChangesFocus(false);
  setAcceptDrops(true);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // Every change of the document must come through PerformEdit; count any
  // that did not, so tests (and debug builds) can prove none slipped past.
  connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    if (!m_bPerforming && (removed != 0 || added != 0)) {
      ++m_nUnannounced;
      Q_ASSERT_X(false, "CZQEditCtrl", "text changed without being announced");
    }
  });
  m_pLoadTimer = new QTimer(this);
  m_pLoadTimer->setInterval(0);
  connect(m_pLoadTimer, &QTimer::timeout, this, &CZQEditCtrl::LoadPieces);
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CZQEditCtrl::OnSelChange);
  connect(this, &QPlainTextEdit::selectionChanged, this, &CZQEditCtrl::OnSelChange);
  QFont f(m_fontFace);
  f.setStyleHint(QFont::TypeWriter);
  f.setPixelSize(13);
  setFont(f);
}

CZQEditCtrl::~CZQEditCtrl() = default;

bool CZQEditCtrl::Initialize(bool loadOptions) {
  if (!loadOptions || !LoadOptions(nullptr)) ResetOptions();
  if (m_nCtxMenuId == 0) SetCtxMenuId(zq::IDR_CTXMENU);
  return true;
}

QString CZQEditCtrl::DisplayText(std::string_view bytes) const {
  QString s(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = s.data();
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    *out++ = u == '\r' ? QChar(kShownCR) : QChar(u);
  }
  return s;
}

void CZQEditCtrl::SetText(const QString& text) { ResetText(zq::ToLatin1(text)); }

void CZQEditCtrl::SetText(std::string_view text) { ResetText(text_copy(text)); }

void CZQEditCtrl::ResetText(std::string&& text) {
  const bool wasInternal = m_bInternal;
  m_bInternal = true;
  DisablePainting();
  m_arrMLComments.clear();
  // The undo list keeps differences: the replacement joins the current step,
  // so undoing it still leads back to the text before that step. Steps after
  // the current one cannot be redone onto another text and go.
  if (!m_cmdProc.GetCommands().empty()) {
    auto* current = dynamic_cast<CZQTextSnapshotCommand*>(m_cmdProc.GetCurrentCommand());
    if (current) {
      current->AddEdit(0, m_text, text);
      m_cmdProc.DiscardRedo();
    } else {
      m_cmdProc.ClearCommands();
      m_pUndoTarget = nullptr;
    }
  }
  m_pLoadTimer->stop();
  m_text = std::move(text);
  const long n = GetTextLength();
  m_nLoaded = n <= kLoadAtOnce ? n : PieceEnd(0, kFirstPiece);
  m_bPerforming = true;
  setPlainText(DisplayText(std::string_view(m_text).substr(0, std::size_t(m_nLoaded))));
  document()->setUndoRedoEnabled(false);
  m_bPerforming = false;
  ApplyDefaultFormat();
  EnablePainting();
  m_bInternal = wasInternal;
  if (IsLoading()) m_pLoadTimer->start();
}

long CZQEditCtrl::PieceEnd(long from, long size) const {
  const long n = GetTextLength();
  if (n - from <= size) return n;
  const std::size_t lf = m_text.find('\n', std::size_t(from + size - 1));
  return lf == std::string::npos ? n : long(lf) + 1;
}

void CZQEditCtrl::AppendToDocument(long end) {
  // A caret or selection end at the end of the part loaded so far stays
  // where the user put it rather than moving with the appended text.
  QTextCursor user = textCursor();
  const int anchor = user.anchor();
  const int position = user.position();
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  m_bPerforming = true;
  c.insertText(DisplayText(std::string_view(m_text).substr(std::size_t(m_nLoaded),
                                                           std::size_t(end - m_nLoaded))));
  m_bPerforming = false;
  m_nLoaded = end;
  if (textCursor().anchor() != anchor || textCursor().position() != position) {
    user.setPosition(anchor);
    user.setPosition(position, QTextCursor::KeepAnchor);
    setTextCursor(user);
  }
}

void CZQEditCtrl::LoadPieces() {
  QElapsedTimer slice;
  slice.start();
  while (IsLoading() && slice.elapsed() < kSliceMs) AppendToDocument(PieceEnd(m_nLoaded, kPiece));
  if (!IsLoading()) m_pLoadTimer->stop();
}

void CZQEditCtrl::FinishLoading() {
  m_pLoadTimer->stop();
  while (IsLoading()) AppendToDocument(PieceEnd(m_nLoaded, kFinishPiece));
}

void CZQEditCtrl::NeedPosition(long position) const {
  // Positions up to m_nLoaded lie on lines the document holds whole (the
  // last one starts there).
  if (position > m_nLoaded) const_cast<CZQEditCtrl*>(this)->FinishLoading();
}

void CZQEditCtrl::LoadFileBytes(std::string_view bytes) {
  // CR LF when every line feed follows a carriage return; otherwise line
  // feeds end lines and carriage returns are kept as characters.
  std::size_t lf = 0;
  bool allCRLF = true;
  for (std::size_t i = bytes.find('\n'); i != std::string_view::npos;
       i = bytes.find('\n', i + 1)) {
    ++lf;
    if (i == 0 || bytes[i - 1] != '\r') {
      allCRLF = false;
      break;
    }
  }
  if (lf > 0 && allCRLF) {
    m_lineEnds = LineEnds::CRLF;
    // Every line feed loses the carriage return before it.
    std::string text;
    reserve_text(text, bytes.size() - lf);
    std::size_t from = 0;
    for (std::size_t i = bytes.find('\n'); i != std::string_view::npos;
         i = bytes.find('\n', i + 1)) {
      text.append(bytes.data() + from, i - 1 - from).push_back('\n');
      from = i + 1;
    }
    text.append(bytes.substr(from));
    ResetText(std::move(text));
  } else {
    m_lineEnds = LineEnds::LF;
    ResetText(text_copy(bytes));
  }
}

std::string CZQEditCtrl::GetFileBytes() const {
  if (m_lineEnds == LineEnds::LF) return m_text;
  std::string out;
  out.reserve(m_text.size() + m_text.size() / 32);
  for (char c : m_text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

void CZQEditCtrl::FormatAll() {
  const CHARRANGE sel = GetSel();
  if (m_pFormater && m_bSyntaxColoring) {
    const std::string copy = m_text;
    SetText(copy);
  } else {
    ApplyDefaultFormat();
  }
  SetSel(sel.cpMin, sel.cpMax);
}

void CZQEditCtrl::ApplyDefaultFormat() {
  const ZQSYMBOLCLR& c = m_colors[0];
  QPalette p = palette();
  p.setColor(QPalette::Text, QColor(ZQ_GetRValue(c.clr), ZQ_GetGValue(c.clr), ZQ_GetBValue(c.clr)));
  setPalette(p);
  QFont f = font();
  f.setBold(c.bold != 0);
  f.setItalic(c.italic != 0);
  if (f != font()) setFont(f);
}

void CZQEditCtrl::InsertText(std::string_view text, long position) {
  const CHARRANGE sel = GetSel();
  const bool caseWas = m_bKeywordCase;
  m_bKeywordCase = 0;
  DisablePainting();
  ApplyInternalEdit(position, 0, text);
  EnablePainting();
  m_bKeywordCase = caseWas;
  SetSel(sel.cpMin, sel.cpMax);
}

void CZQEditCtrl::DeleteTextRange(const CHARRANGE& range) {
  const CHARRANGE sel = GetSel();
  ApplyInternalEdit(range.cpMin, range.cpMax - range.cpMin, {});
  SetSel(std::min(sel.cpMin, GetTextLength()), std::min(sel.cpMax, GetTextLength()));
}

std::string CZQEditCtrl::GetTextRange(const CHARRANGE& range) const {
  const long n = GetTextLength();
  const long s = std::clamp(range.cpMin, 0L, n);
  const long e = range.cpMax < 0 ? n : std::clamp(range.cpMax, s, n);
  return m_text.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
}

int CZQEditCtrl::GetLineHeight() const { return fontMetrics().height(); }

// ---------------------------------------------------------------- selection and lines

void CZQEditCtrl::GetSel(long& start, long& end) const {
  const QTextCursor c = textCursor();
  start = c.selectionStart();
  end = c.selectionEnd();
}

CHARRANGE CZQEditCtrl::GetSel() const {
  CHARRANGE r;
  GetSel(r.cpMin, r.cpMax);
  return r;
}

void CZQEditCtrl::SetSel(long start, long end) {
  const long n = GetTextLength();
  if (end < 0) end = n;
  start = std::clamp(start, 0L, n);
  end = std::clamp(end, 0L, n);
  NeedPosition(std::max(start, end));
  QTextCursor c(document());
  c.setPosition(static_cast<int>(start));
  c.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

void CZQEditCtrl::HideSelection(bool hide) { m_bSelHidden = hide; }

int CZQEditCtrl::GetLineCount() const {
  if (IsLoading()) const_cast<CZQEditCtrl*>(this)->FinishLoading();
  return document()->blockCount();
}

int CZQEditCtrl::LineFromChar(long position) const {
  if (position < 0) position = GetSel().cpMin;
  NeedPosition(position);
  return document()->findBlock(static_cast<int>(std::min(position, GetTextLength()))).blockNumber();
}

long CZQEditCtrl::LineIndex(int line) const {
  if (line < 0) line = LineFromChar(-1);
  // The document's last block starts where the loaded part ends.
  if (IsLoading() && line >= document()->blockCount()) const_cast<CZQEditCtrl*>(this)->FinishLoading();
  const QTextBlock b = document()->findBlockByNumber(line);
  return b.isValid() ? b.position() : -1;
}

int CZQEditCtrl::LineLength(int line) const {
  if (IsLoading() && line >= document()->blockCount() - 1) {
    const_cast<CZQEditCtrl*>(this)->FinishLoading();
  }
  const QTextBlock b = document()->findBlockByNumber(line);
  return b.isValid() ? b.length() - 1 : 0;
}

std::string CZQEditCtrl::GetLine(int line) const {
  const long start = LineIndex(line);
  if (start < 0) return {};
  return m_text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(LineLength(line)));
}

int CZQEditCtrl::GetFirstVisibleLine() const {
  return const_cast<CZQEditCtrl*>(this)->firstVisibleBlock().blockNumber();
}

// ---------------------------------------------------------------- the change pipeline

void CZQEditCtrl::PerformEdit(long start, long end, std::string_view text) {
  FinishLoading();
  const long n = GetTextLength();
  start = std::clamp(start, 0L, n);
  end = std::clamp(end, start, n);
  if (!m_bInternal && m_pUndoTarget && m_cmdProc.GetCurrentCommand() == m_pUndoTarget) {
    m_pUndoTarget->AddEdit(start, std::string_view(m_text).substr(start, end - start), text);
  }
  QTextCursor c(document());
  c.setPosition(static_cast<int>(start));
  c.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
  m_bPerforming = true;
  if (text.empty()) {
    c.removeSelectedText();
  } else {
    c.insertText(DisplayText(text));
  }
  m_bPerforming = false;
  m_text.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start), text);
  m_nLoaded = GetTextLength();
  setTextCursor(c);
}

void CZQEditCtrl::ApplyInternalEdit(long pos, long removedLength, std::string_view inserted) {
  const bool internal = m_bInternal;
  m_bInternal = true;
  PerformEdit(pos, pos + removedLength, inserted);
  m_bInternal = internal;
}

bool CZQEditCtrl::Refused(const ZQENPROTECTED& change) {
  if (m_bFormatting || m_bInternal) return false;
  if (change.msg == ZQMsg::SetCharFormat || change.msg == ZQMsg::Copy) return false;
  if (m_bReadOnly || IsLoading() || IsProtected(change)) {
    kvq::platform::prompts().beep();
    return true;
  }
  return false;
}

void CZQEditCtrl::AnnounceChange(const ZQENPROTECTED& change, ChangeType kind, CHARRANGE range) {
  if (change.msg == ZQMsg::Char &&
      (change.wParam == '\t' || change.wParam == '\r' || change.wParam == ' ')) {
    m_nLastUndoType = ctOther;  // this character starts a new undo step
  }
  m_nChangeType = kind;
  m_chrgPending = range;
  m_nLengthBefore = GetTextLength();
  if (!m_bInternal) {
    const CHARRANGE& last = m_chrgLastUndo;
    bool newStep = true;
    if (kind == ctChar && m_nLastUndoType == ctChar && last.cpMin == last.cpMax &&
        range.cpMin == range.cpMax && range.cpMin == last.cpMin + 1) {
      newStep = false;  // consecutive typing
    }
    if (kind == ctBackDel && m_nLastUndoType == ctBackDel && last.cpMax - last.cpMin == 1 &&
        range.cpMax - range.cpMin == 1 &&
        (last.cpMin == range.cpMin || last.cpMin == range.cpMax)) {
      newStep = false;  // repeated Delete or Backspace
    }
    // The changes of a group (a block operation) form one step.
    if (m_cmdProc.InGroup()) {
      newStep = !(m_pUndoTarget && m_pUndoTarget->m_nGroup == m_cmdProc.GroupCounter());
    }
    // After an undo, or with no step to add to, a change always starts one.
    if (!m_pUndoTarget || m_cmdProc.GetCurrentCommand() != m_pUndoTarget || !m_cmdProc.AtEnd()) {
      newStep = true;
    }
    m_nLastUndoType = kind;
    m_chrgLastUndo = range;
    if (newStep) SaveUndoState(range, kind);
  }
  m_bAnnounced = true;
}

void CZQEditCtrl::CompleteChange(long insertedLength) {
  const long rs = m_chrgPending.cpMin;
  const long re = m_chrgPending.cpMax;
  switch (m_nChangeType) {
    case ctBackDel:
    case ctCut:
      OnTextModified(true, rs, re);
      break;
    case ctChar:
    case ctReplSel:
    case ctPaste: {
      const long e = rs + insertedLength;
      if (e < re) {
        OnTextModified(true, rs, rs + re - e);
      } else {
        OnTextModified(false, rs, rs + e - re);
      }
      break;
    }
    default:
      break;
  }
  // A change that replaced text by as much other text leaves an empty range
  // above; the text still changed, so the document is modified.
  if (!m_bInternal && (re > rs || insertedLength > 0) && !m_bModified) {
    m_bModified = true;
    SetModifiedDocument(true);
  }
  m_nChangeType = ctOther;
  m_bAnnounced = false;
}

bool CZQEditCtrl::ChangeText(ZQMsg msg, int wParam, long start, long end, std::string_view text) {
  const long n = GetTextLength();
  start = std::clamp(start, 0L, n);
  end = std::clamp(end, start, n);
  const ZQENPROTECTED change{msg, wParam, {start, end}};
  if (Refused(change)) return false;
  ChangeType kind = ctOther;
  switch (msg) {
    case ZQMsg::Char: kind = ctChar; break;
    case ZQMsg::KeyDown:
      kind = (wParam == ZQ_VK_BACK || wParam == ZQ_VK_DELETE) ? ctBackDel : ctOther;
      break;
    case ZQMsg::ReplaceSel: kind = ctReplSel; break;
    case ZQMsg::Cut: kind = ctCut; break;
    case ZQMsg::Paste: kind = ctPaste; break;
    default: break;
  }
  AnnounceChange(change, kind, {start, end});
  PerformEdit(start, end, text);
  CompleteChange(static_cast<long>(text.size()));
  return true;
}

bool CZQEditCtrl::ReplaceSel(std::string_view text, ZQMsg msg, int wParam) {
  const CHARRANGE sel = GetSel();
  return ChangeText(msg, wParam, sel.cpMin, sel.cpMax, text);
}

bool CZQEditCtrl::MoveText(long start, long end, long target, bool copy) {
  const long n = GetTextLength();
  start = std::clamp(start, 0L, n);
  end = std::clamp(end, start, n);
  target = std::clamp(target, 0L, n);
  if (start == end || (!copy && target >= start && target <= end)) return false;
  const std::string moved = m_text.substr(start, end - start);
  if (!copy && Refused({ZQMsg::Cut, 0, {start, end}})) return false;
  if (Refused({ZQMsg::Paste, 0, {target, target}})) return false;
  const long len = end - start;
  if (copy) {
    AnnounceChange({ZQMsg::Paste, 0, {target, target}}, ctDragCopy, {target, target});
    PerformEdit(target, target, moved);
    OnTextModified(false, target, target + len);
    SetSel(target, target + len);
  } else {
    AnnounceChange({ZQMsg::Paste, 0, {start, end}}, ctMove, {start, end});
    // The source and the target, both in positions after the move.
    long s = target;
    if (start < target) {
      PerformEdit(start, end, {});
      s = target - len;
      PerformEdit(s, s, moved);
      OnTextModified(true, start, end);
      OnTextModified(false, s, s + len);
    } else {
      PerformEdit(target, target, moved);
      PerformEdit(start + len, end + len, {});
      OnTextModified(false, target, target + len);
      OnTextModified(true, start + len, end + len);
    }
    SetSel(s, s + len);
  }
  if (!m_bModified) {
    m_bModified = true;
    SetModifiedDocument(true);
  }
  m_nChangeType = ctOther;
  m_bAnnounced = false;
  return true;
}

void CZQEditCtrl::Copy() {
  const CHARRANGE sel = GetSel();
  if (sel.cpMin == sel.cpMax) return;
  QApplication::clipboard()->setText(QString::fromLatin1(GetTextRange(sel)));
}

void CZQEditCtrl::Cut() {
  AdjustSelForDelete(ctCut);
  const CHARRANGE sel = GetSel();
  if (sel.cpMin == sel.cpMax) return;
  if (Refused({ZQMsg::Cut, 0, sel})) return;
  Copy();
  AnnounceChange({ZQMsg::Cut, 0, sel}, ctCut, sel);
  PerformEdit(sel.cpMin, sel.cpMax, {});
  CompleteChange(0);
}

void CZQEditCtrl::Paste() {
  AdjustSelForDelete(ctPaste);
  const QString clip = QApplication::clipboard()->text();
  if (clip.isEmpty()) return;
  std::string text = zq::ToLatin1(clip);
  // Line ends of the clipboard become the control's one-character breaks.
  std::string norm;
  norm.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      norm.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      norm.push_back(text[i]);
    }
  }
  const bool caseWas = m_bKeywordCase;
  m_bKeywordCase = 0;
  DisablePainting();
  ReplaceSel(norm, ZQMsg::Paste);
  EnablePainting();
  m_bKeywordCase = caseWas;
}

void CZQEditCtrl::AdjustSelForDelete(ChangeType) {}

// ---------------------------------------------------------------- state

void CZQEditCtrl::SetCtxMenuId(unsigned id) {
  m_nCtxMenuId = id;
  m_accelerators.clear();
  if (auto table = kvq::platform::LoadAccelerators(id)) {
    for (const auto& a : *table) m_accelerators.emplace_back(a.keys, a.id);
  }
}

void CZQEditCtrl::DisablePainting(bool keepDrawing) {
  if (m_nPaintLock++ == 0 && !keepDrawing) {
    viewport()->setUpdatesEnabled(false);
    m_bRedrawOff = true;
  }
}

void CZQEditCtrl::EnablePainting() {
  if (m_nPaintLock > 0 && --m_nPaintLock == 0 && m_bRedrawOff) {
    m_bRedrawOff = false;
    viewport()->setUpdatesEnabled(true);
    viewport()->update();
  }
}

// ---------------------------------------------------------------- navigation

void CZQEditCtrl::GotoLine(int line, int column) {
  if (IsLoading() && line >= document()->blockCount()) FinishLoading();
  const QTextBlock b = document()->findBlockByNumber(line);
  const long start = b.isValid() ? b.position() : GetTextLength();
  const long pos = start + column;
  SetSel(pos, pos);
  ScrollToCursor();
}

void CZQEditCtrl::ScrollToCursor() {
  QTextCursor c = textCursor();
  c.clearSelection();
  setTextCursor(c);
  ensureCursorVisible();
}

// ---------------------------------------------------------------- hooks

QString CZQEditCtrl::GetSLCommentChar() {
  return m_pFormater ? m_pFormater->GetSLComment() : QStringLiteral("?");
}

bool CZQEditCtrl::OnGetScriptTextAttributes(const char16_t* text, unsigned long length,
                                            std::uint16_t* attributes) {
  if (!m_pFormater) return false;
  m_pFormater->GetScriptTextAttributes(text, length, attributes);
  return true;
}

void CZQEditCtrl::OnGetScriptTextMLComments(const char16_t* text, unsigned long length,
                                            CZQMLCOMMENTPOSArray& markers) {
  if (m_pFormater) m_pFormater->GetScriptTextMLComments(text, length, markers);
}

bool CZQEditCtrl::ChangeCaseOfSymbol(QString& word, std::uint16_t attribute) {
  return m_pFormater && m_pFormater->ChangeCaseOfSymbol(word, attribute);
}

void CZQEditCtrl::OnUpdateIndicatorPos() {
  auto* frame = qobject_cast<QMainWindow*>(window());
  if (!frame) return;
  auto* bar = frame->findChild<QStatusBar*>();
  if (!bar) return;
  for (QLabel* pane : bar->findChildren<QLabel*>()) {
    if (pane->property("zqPaneId").toUInt() != m_nIndicatorId) continue;
    pane->setText(m_bFocus ? QString::asprintf("Ln %d, Col %d", m_nCaretLine, m_nCaretCol)
                           : QString());
  }
}

void CZQEditCtrl::OnCursorMoved(int, long) {}

void CZQEditCtrl::OnTextModified(bool, long start, long end) {
  if (m_bInternal || start == end) return;
  m_bModified = true;
  SetModifiedDocument(true);
}

void CZQEditCtrl::OnTextNotFound(const QString&) { kvq::platform::prompts().beep(); }

void CZQEditCtrl::SetFindBookmark(int) {}

void CZQEditCtrl::SaveUndoState(CHARRANGE, ChangeType) {
  auto* command = new CZQTextSnapshotCommand(this, GetSel());
  m_cmdProc.Submit(command, true);
  m_pUndoTarget = command;
}

int CZQEditCtrl::IsProtected(const ZQENPROTECTED&) { return 0; }

bool CZQEditCtrl::TranslateAcceleratorA(QKeyEvent* event) {
  const std::optional<unsigned> id = accelerator_for(m_accelerators, event);
  if (id) OnCmdMsg(*id);
  return id.has_value();
}

void CZQEditCtrl::CustomizeCtxMenu(QMenu&) {}

void CZQEditCtrl::SetModifiedDocument(bool modified) {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
    if (auto* view = dynamic_cast<CZQEditViewBase*>(w)) {
      view->SetDocumentModified(modified);
      break;
    }
  }
  emit modifiedChanged(modified);
}

// ---------------------------------------------------------------- selection changes

void CZQEditCtrl::OnSelChange() {
  if (m_bFormatting) return;
  const CHARRANGE sel = GetSel();
  if (!m_bInternal && sel.cpMin == sel.cpMax) {
    const int line = LineFromChar(sel.cpMin);
    if (line != m_nLastCursorLine) {
      m_nLastCursorLine = line;
      OnCursorMoved(line, sel.cpMin);
    }
  }
  RefreshCaretPos();
  m_chrgPrevSel = sel;
}

void CZQEditCtrl::RefreshCaretPos() {
  // The moving end of the selection; a tab counts as the tab size.
  const long pos = textCursor().position();
  const QTextBlock b = document()->findBlock(static_cast<int>(pos));
  const long start = b.position();
  int col = 0;
  const long stop = std::min(pos, start + 2048);
  for (long i = start; i < stop && i < GetTextLength(); ++i) col += m_text[i] == '\t' ? m_nTabSize : 1;
  const int line = b.blockNumber();
  if (line + 1 != m_nCaretLine || col + 1 != m_nCaretCol) {
    m_nCaretLine = line + 1;
    m_nCaretCol = col + 1;
    OnUpdateIndicatorPos();
  }
}

// ---------------------------------------------------------------- keys

void CZQEditCtrl::keyPressEvent(QKeyEvent* e) {
  if (TranslateAcceleratorA(e)) return;
  const auto mods = e->modifiers();
  const bool ctrl = mods & Qt::ControlModifier;
  const bool alt = mods & Qt::AltModifier;
  const bool shift = mods & Qt::ShiftModifier;
  const int key = e->key();
  if (alt && key == Qt::Key_Backspace) {
    OnCmdMsg(shift ? zq::ID_EDIT_REDO : zq::ID_EDIT_UNDO);
    return;
  }
  if (ctrl && !alt) {
    switch (key) {
      case Qt::Key_V: OnCmdMsg(zq::ID_EDIT_PASTE); return;
      case Qt::Key_X: OnCmdMsg(zq::ID_EDIT_CUT); return;
      case Qt::Key_Y: OnCmdMsg(zq::ID_EDIT_REDO); return;
      case Qt::Key_Z: OnCmdMsg(zq::ID_EDIT_UNDO); return;
      case Qt::Key_C:
      case Qt::Key_Insert: Copy(); return;
      case Qt::Key_A:
        FinishLoading();
        selectAll();
        return;
      default: break;
    }
  }
  if (shift && !ctrl && key == Qt::Key_Insert) return Paste();
  if (shift && !ctrl && key == Qt::Key_Delete) return Cut();
  switch (key) {
    case Qt::Key_Backspace: return OnKeyDownDelete(true);
    case Qt::Key_Delete: return OnKeyDownDelete(false);
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return OnChar(QLatin1Char('\t'), 1, key == Qt::Key_Backtab ? mods | Qt::ShiftModifier : mods);
    case Qt::Key_Return:
    case Qt::Key_Enter: return OnChar(QLatin1Char('\r'), 1, mods);
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      if (ctrl && key == Qt::Key_End) FinishLoading();  // the end of all of the text
      QPlainTextEdit::keyPressEvent(e);  // moves the caret, changes no text
      return;
    default: break;
  }
  const QString text = e->text();
  if (!text.isEmpty() && !ctrl && !alt) {
    for (QChar c : text) {
      if (c.unicode() >= 0x20 && c.unicode() != 0x7F) OnChar(c, 1, mods);
    }
    return;
  }
  e->ignore();
}

void CZQEditCtrl::inputMethodEvent(QInputMethodEvent* e) {
  for (QChar c : e->commitString()) OnChar(c, 1, Qt::NoModifier);
  e->accept();
}

void CZQEditCtrl::OnChar(QChar ch, int repeat, Qt::KeyboardModifiers mods) {
  if (ch == QLatin1Char('\t')) {
    if (mods & Qt::ControlModifier) return;
    const CHARRANGE sel = GetSel();
    if (sel.cpMin != sel.cpMax) {
      if (mods & Qt::ShiftModifier) OutdentBlock(); else IndentBlock();
      return;
    }
    ReplaceSel("\t", ZQMsg::Char, '\t');
    return;
  }
  if (ch == QLatin1Char('\r')) {
    AdjustSelForDelete(ctChar);
    std::string line;
    if (m_bAutoIndent) line = GetLine(LineFromChar(-1));
    if (!ReplaceSel("\n", ZQMsg::Char, '\r')) return;
    if (m_bAutoIndent) {
      std::size_t n = 0;
      while (n < line.size() && is_blank(line[n])) ++n;
      if (n > 0) ReplaceSel(std::string_view(line).substr(0, n));
    }
    return;
  }
  if (ch.unicode() > 0xFF) {
    kvq::platform::prompts().beep();  // not a character of the file's code page
    return;
  }
  AdjustSelForDelete(ctChar);
  const char c = static_cast<char>(ch.unicode());
  for (int i = 0; i < repeat; ++i) {
    if (!ReplaceSel(std::string_view(&c, 1), ZQMsg::Char, static_cast<unsigned char>(c))) return;
  }
}

void CZQEditCtrl::OnKeyDownDelete(bool backspace) {
  AdjustSelForDelete(ctBackDel);
  CHARRANGE r = GetSel();
  if (r.cpMin == r.cpMax) {
    if (backspace) {
      if (r.cpMin == 0) return;
      --r.cpMin;
    } else {
      if (r.cpMax >= GetTextLength()) return;
      ++r.cpMax;
    }
  }
  ChangeText(ZQMsg::KeyDown, backspace ? ZQ_VK_BACK : ZQ_VK_DELETE, r.cpMin, r.cpMax, {});
}

// ---------------------------------------------------------------- clipboard, drag and drop

bool CZQEditCtrl::canInsertFromMimeData(const QMimeData* source) const {
  return source && source->hasText();
}

void CZQEditCtrl::insertFromMimeData(const QMimeData* source) {
  if (!source || !source->hasText()) return;
  std::string text = zq::ToLatin1(source->text());
  std::erase(text, '\r');
  ReplaceSel(text, ZQMsg::Paste);
}

QMimeData* CZQEditCtrl::createMimeDataFromSelection() const {
  auto* data = new QMimeData;
  data->setText(QString::fromLatin1(GetTextRange(GetSel())));
  return data;
}

void CZQEditCtrl::dropEvent(QDropEvent* e) {
  if (!e->mimeData() || !e->mimeData()->hasText()) return e->ignore();
  const long target = cursorForPosition(e->position().toPoint()).position();
  if (e->source() == this || e->source() == viewport()) {
    const CHARRANGE sel = GetSel();
    const bool copy = e->modifiers() & Qt::ControlModifier;
    MoveText(sel.cpMin, sel.cpMax, target, copy);
    e->setDropAction(Qt::CopyAction);  // the source side has nothing left to do
    e->accept();
    return;
  }
  SetSel(target, target);
  insertFromMimeData(e->mimeData());
  e->acceptProposedAction();
}

void CZQEditCtrl::mousePressEvent(QMouseEvent* e) {
  m_bDragArmed = false;
  if (e->button() == Qt::LeftButton) {
    const CHARRANGE sel = GetSel();
    const long pos = cursorForPosition(e->position().toPoint()).position();
    if (sel.cpMin != sel.cpMax && pos >= sel.cpMin && pos < sel.cpMax) {
      m_bDragArmed = true;
      m_dragStart = e->position().toPoint();
      return;
    }
  }
  QPlainTextEdit::mousePressEvent(e);
}

void CZQEditCtrl::mouseMoveEvent(QMouseEvent* e) {
  if (!m_bDragArmed) return QPlainTextEdit::mouseMoveEvent(e);
  if ((e->position().toPoint() - m_dragStart).manhattanLength() < QApplication::startDragDistance())
    return;
  m_bDragArmed = false;
  const CHARRANGE sel = GetSel();
  auto* drag = new QDrag(this);
  drag->setMimeData(createMimeDataFromSelection());
  const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  // Moved into another window: the text leaves this one as a cut would.
  if (done == Qt::MoveAction && drag->target() != this && drag->target() != viewport()) {
    ChangeText(ZQMsg::Cut, 0, sel.cpMin, sel.cpMax, {});
  }
}

void CZQEditCtrl::mouseReleaseEvent(QMouseEvent* e) {
  if (m_bDragArmed) {
    m_bDragArmed = false;
    setTextCursor(cursorForPosition(e->position().toPoint()));
    return;
  }
  QPlainTextEdit::mouseReleaseEvent(e);
}

// ---------------------------------------------------------------- context menu

std::function<QAction*(QMenu&, const QPoint&)>& CZQEditCtrl::MenuRunner() {
  static std::function<QAction*(QMenu&, const QPoint&)> runner =
      [](QMenu& m, const QPoint& at) { return m.exec(at); };
  return runner;
}

void CZQEditCtrl::contextMenuEvent(QContextMenuEvent* e) {
  // Mouse positions arrive in the viewport's coordinates.
  if (e->reason() == QContextMenuEvent::Mouse) {
    const CHARRANGE sel = GetSel();
    if (sel.cpMin == sel.cpMax) setTextCursor(cursorForPosition(e->pos()));
    ShowContextMenu(e->globalPos());
    return;
  }
  QPoint at = e->pos();
  if (at.x() < 0 || at.y() < 0) at = QPoint(5, 5);
  ShowContextMenu(mapToGlobal(at));
}

CZQCmdTarget* CZQEditCtrl::CtxMenuTarget() {
  if (m_bParentCtxMenu) {
    if (auto* t = dynamic_cast<CZQCmdTarget*>(parentWidget())) return t;
  }
  return this;
}

std::unique_ptr<QMenu> CZQEditCtrl::BuildContextMenu() {
  auto menu = kvq::platform::LoadMenu(m_nCtxMenuId);
  if (!menu || menu->empty()) return nullptr;
  auto popup = std::make_unique<QMenu>(this);
  kvq::platform::FillMenu(*popup, menu->front().items);
  CustomizeCtxMenu(*popup);
  ZQUpdatePopupMenu(CtxMenuTarget(), popup.get());
  return popup;
}

void CZQEditCtrl::ShowContextMenu(const QPoint& globalPos) {
  auto popup = BuildContextMenu();
  if (!popup) return;
  CZQCmdTarget* target = CtxMenuTarget();
  if (QAction* a = MenuRunner()(*popup, globalPos)) {
    bool ok = false;
    const unsigned id = a->data().toUInt(&ok);
    if (ok && id) target->OnCmdMsg(id);
  }
}

// ---------------------------------------------------------------- focus and events

void CZQEditCtrl::focusInEvent(QFocusEvent* e) {
  QPlainTextEdit::focusInEvent(e);
  m_bFocus = true;
  OnUpdateIndicatorPos();
}

void CZQEditCtrl::focusOutEvent(QFocusEvent* e) {
  QPlainTextEdit::focusOutEvent(e);
  m_nChangeType = ctOther;
  m_chrgPending = {0, 0};
  m_bFocus = false;
  OnUpdateIndicatorPos();
}

bool CZQEditCtrl::event(QEvent* e) {
  if (e->type() == ZQFindMessage()) {
    auto* fe = static_cast<CZQFindEvent*>(e);
    fe->result = OnFindReplaceMsg(fe->buttonId, fe->dialog);
    return true;
  }
  if (e->type() == QEvent::ShortcutOverride) {
    // Keys of the control's own table reach keyPressEvent, not window shortcuts.
    if (accelerator_for(m_accelerators, static_cast<QKeyEvent*>(e))) {
      e->accept();
      return true;
    }
  }
  return QPlainTextEdit::event(e);
}

// ---------------------------------------------------------------- commands

bool CZQEditCtrl::OnCmdMsg(unsigned id) {
  if (m_cmdProc.OnCmdMsg(id)) {
    m_pUndoTarget = nullptr;
    return true;
  }
  switch (id) {
    case zq::ID_EDIT_CUT: Cut(); return true;
    case zq::ID_EDIT_COPY: Copy(); return true;
    case zq::ID_EDIT_PASTE: Paste(); return true;
    case zq::ID_EDIT_FIND: Find(); return true;
    case zq::ID_EDIT_REPLACE: Replace(); return true;
    case zq::ID_EDIT_REPEAT: FindNext(); return true;
    case zq::ID_INDENT: IndentBlock(); return true;
    case zq::ID_OUTDENT: OutdentBlock(); return true;
    case zq::ID_COMMENT: CommentBlock(); return true;
    case zq::ID_UNCOMMENT: UncommentBlock(); return true;
    case zq::ID_EDIT_OPTIONS:
      if (SetOptions()) SaveOptions("ScriptEditor");
      return true;
    case zq::ID_FILE_PAGE_SETUP: OnFilePageSetup(); return true;
    default: return false;
  }
}

bool CZQEditCtrl::OnUpdateCmdUI(CZQCmdUI& ui) {
  if (m_cmdProc.OnUpdateCmdUI(ui)) return true;
  const CHARRANGE sel = GetSel();
  const bool hasSel = sel.cpMin != sel.cpMax;
  switch (ui.id) {
    case zq::ID_EDIT_CUT:
    case zq::ID_EDIT_COPY:
    case zq::ID_INDENT:
    case zq::ID_OUTDENT:
    case zq::ID_COMMENT:
    case zq::ID_UNCOMMENT:
      return ui.Enable(hasSel);
    case zq::ID_EDIT_PASTE:
      return ui.Enable(!m_bReadOnly && QApplication::clipboard()->mimeData() &&
                       QApplication::clipboard()->mimeData()->hasText());
    case zq::ID_EDIT_FIND:
    case zq::ID_EDIT_REPLACE:
      return ui.Enable(!m_text.empty());
    case zq::ID_EDIT_REPEAT:
      return ui.Enable(!m_text.empty() && !ZQGetEditState().strFind.isEmpty());
    case zq::ID_EDIT_OPTIONS:
      ui.SetCheck(0);
      return ui.Enable(true);
    case zq::ID_FILE_PAGE_SETUP:
      return ui.Enable(true);
    default:
      return false;
  }
}

bool CZQEditCtrl::OnToolTipText(unsigned id, QString& text) {
  return m_cmdProc.OnToolTipText(id, text);
}

// ---------------------------------------------------------------- undo

bool CZQEditCtrl::Undo() {
  m_pUndoTarget = nullptr;
  return m_cmdProc.Undo(true);
}

bool CZQEditCtrl::Redo() {
  m_pUndoTarget = nullptr;
  return m_cmdProc.Redo(true);
}

bool CZQEditCtrl::CanUndo() {
  QString name;
  return m_cmdProc.GetUndoCommandName(name);
}

bool CZQEditCtrl::CanRedo() {
  QString name;
  return m_cmdProc.GetRedoCommandName(name);
}

void CZQEditCtrl::ClearUndoBuffer() {
  m_nLastUndoType = ctOther;
  m_chrgLastUndo = {-1, -1};
  m_cmdProc.ClearCommands();
  m_pUndoTarget = nullptr;
}

std::size_t CZQEditCtrl::UndoMemoryUsed() const {
  std::size_t n = 0;
  for (const auto& c : m_cmdProc.GetCommands()) {
    if (auto* s = dynamic_cast<const CZQTextSnapshotCommand*>(c.get())) n += s->MemoryUsed();
  }
  return n;
}

// ---------------------------------------------------------------- colours

int CZQEditCtrl::GetColorForAttr(unsigned attribute) {
  if (attribute == 0) return 0;
  static constexpr std::pair<unsigned, int> order[] = {
      {0x0001, 1}, {0x0002, 2}, {0x0008, 5}, {0x0010, 4}, {0x0020, 3},  {0x0100, 6},
      {0x0200, 7}, {0x0400, 8}, {0x0800, 9}, {0x1000, 10},
  };
  for (auto [bit, index] : order) {
    if (attribute & bit) return index;
  }
  return 0;
}

void CZQEditCtrl::SetSymbolColor(int index, COLORREF colour, int bold, int italic) {
  if (index < 0 || index >= kCategories) return;
  m_colors[index] = {colour, bold, italic};
}

void CZQEditCtrl::GetSymbolColor(int index, COLORREF& colour, int& bold, int& italic) const {
  if (index < 0 || index >= kCategories) {
    colour = 0;
    bold = italic = 0;
    return;
  }
  colour = m_colors[index].clr;
  bold = m_colors[index].bold;
  italic = m_colors[index].italic;
}

void CZQEditCtrl::SetSyntaxColoring(bool on) {
  if (int(on) == m_bSyntaxColoring) return;
  m_bSyntaxColoring = on;
  FormatAll();
}
