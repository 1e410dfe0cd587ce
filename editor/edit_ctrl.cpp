/*
 * Runs a script editor widget in which a separate text document holds the Latin-1 bytes and the Qt
 * document merely displays them. An edit is first put to the document for consent, then
 * AnnounceChange decides on an undo step, PerformEdit replaces the bytes, OnDocumentReplaced
 * copies the change to the screen, and CompleteChange settles the modified state. A long text
 * reaches the screen in pieces, so code that turns positions into lines must first make sure the
 * part it needs is loaded. Keys, menus and buttons meet in OnCmdMsg, while colouring, searching,
 * option storage and page layout are handed to helpers.
 */
#include "editor/edit_ctrl.h"

#include "editor/colouring.h"
#include "editor/find.h"
#include "editor/formatter.h"
#include "editor/ids.h"
#include "editor/printing.h"
#include "platform/ini_file.h"
#include "platform/path_text.h"
#include "platform/prompts.h"
#include "platform/resources.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDrag>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QLabel>
#include <QElapsedTimer>
#include <QTimer>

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
// The piece sizes are minimums, not exact cuts: PieceEnd stretches a piece to the next line feed,
// so a text that is one huge line arrives in a single piece.
constexpr long kFirstPiece = 1 << 16;
constexpr long kPiece = 1 << 17;
// FinishLoading uses this larger size because its caller waits for the entire text anyway; fewer
// insertions then matter more than a quick return to the event loop.
constexpr long kFinishPiece = 1 << 23;
// LoadPieces looks at the clock between pieces, so a slice can overrun by the time one piece
// takes.
constexpr qint64 kSliceMs = 12;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The command a key of the control's own table stands for.
std::optional<unsigned> accelerator_for(
    const std::vector<std::pair<QKeySequence, unsigned>>& table, const QKeyEvent* event) {
  // The combination includes the modifiers, so a table entry for Ctrl+F does not answer to a plain
  // F. Should two entries hold the same keys, the first one wins.
  const QKeySequence pressed(event->keyCombination());
  for (const auto& [keys, id] : table) {
    if (keys == pressed) return id;
  }
  return std::nullopt;
}

}  // namespace

// A C array cannot be initialised from another array, so the entries are copied one by one.
// Raising kCategories needs a line here too: entries left out would be value-initialised without a
// compiler error.
const CZQEditCtrl::ZQSYMBOLCLR CZQEditCtrl::g_gDefColors[CZQEditCtrl::kCategories] = {
    kZQDefaultColors[0], kZQDefaultColors[1], kZQDefaultColors[2], kZQDefaultColors[3],
    kZQDefaultColors[4], kZQDefaultColors[5], kZQDefaultColors[6], kZQDefaultColors[7],
    kZQDefaultColors[8], kZQDefaultColors[9], kZQDefaultColors[10],
};

// In twips, 1440 to the inch, so 720 is half an inch on each side. New controls copy this value,
// and OnFilePageSetup writes the last accepted margins back to it.
QMargins CZQEditCtrl::g_rectPageMargin(720, 720, 720, 720);

// Returns a reference to one function shared by all the controls; the program assigns its handler
// through it. While it is empty, take_files turns file drags away.
std::function<void(CZQEditCtrl&, const QStringList&)>& CZQEditCtrl::FileDropHandler() {
  static std::function<void(CZQEditCtrl&, const QStringList&)> handler;
  return handler;
}

// Shared by all the controls and replaceable through the reference, so a dialog can be answered
// without opening a modal loop. The result is compared with QDialog::Accepted, so a replacement
// has to return the same codes.
std::function<int(QDialog&)>& CZQEditCtrl::DialogRunner() {
  static std::function<int(QDialog&)> runner = [](QDialog& d) { return d.exec(); };
  return runner;
}

// The number is registered on the first call and then stays the same for the life of the process.
// It can differ from run to run, so compare with this function and never store the value.
QEvent::Type ZQFindMessage() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// ---------------------------------------------------------------- creation

CZQEditCtrl::CZQEditCtrl(QWidget* parent) : QPlainTextEdit(parent), m_pDoc(new CZQTextDocument(this)) {
  m_rectMargin = g_rectPageMargin;
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // Undo belongs to CZQTextDocument. Qt's own undo would change what is shown without changing the
  // bytes, and the two would no longer match.
  setUndoRedoEnabled(false);
  document()->setUndoRedoEnabled(false);
  setTabChangesFocus(false);
  setAcceptDrops(true);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // What the control shows changes only with its text document; count any
  // change that did not come from there, so tests (and debug builds) can
  // prove none slipped past.
  connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    // New code that writes to the Qt document has to raise m_bPerforming around the write, as
    // OnDocumentReplaced and AppendToDocument do; otherwise the change is counted here and debug
    // builds stop.
    if (!m_bPerforming && (removed != 0 || added != 0)) {
      ++m_nUnannounced;
      Q_ASSERT_X(false, "CZQEditCtrl", "text changed without being announced");
    }
  });
  connect(m_pDoc, &CZQTextDocument::textReplaced, this, &CZQEditCtrl::OnDocumentReplaced);
  m_pDoc->SetRefuseHook([this](const ZQENPROTECTED& change) { return Refused(change); });
  // OnSelChange and paintEvent use this pointer without testing it, so it has to exist before the
  // caret signals are connected below.
  m_pColouring = std::make_unique<CZQColouring>(*this, *m_pDoc);
  m_pLoadTimer = new QTimer(this);
  // With an interval of 0 the timer fires when the event loop has dealt with the events waiting,
  // so input and painting get their turn between slices.
  m_pLoadTimer->setInterval(0);
  connect(m_pLoadTimer, &QTimer::timeout, this, &CZQEditCtrl::LoadPieces);
  // Both signals lead to the same handler, and one caret move can raise both. OnSelChange
  // therefore has to stand being called twice for the same selection.
  connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CZQEditCtrl::OnSelChange);
  connect(this, &QPlainTextEdit::selectionChanged, this, &CZQEditCtrl::OnSelChange);
  QFont f(m_options.fontFace);
  // The hint makes Qt choose a fixed-width font if the named face is not installed.
  f.setStyleHint(QFont::TypeWriter);
  f.setPixelSize(13);
  setFont(f);
}

CZQEditCtrl::~CZQEditCtrl() {
  // The signals are cut first: once this body ends the control's own members are destroyed, and a
  // late textReplaced would still call into them. SaveUndoState hands the document a pointer to
  // this control, so the document is told to forget it as well.
  m_pDoc->disconnect(this);
  m_pDoc->ForgetView(this);
}

bool CZQEditCtrl::Initialize(bool loadOptions) {
  // The defaults also step in when loading was asked for but failed, for instance because no
  // profile is set. The menu id below is filled in only if none was chosen, so SetCtxMenuId may be
  // called before or after this.
  if (!loadOptions || !LoadOptions(nullptr)) ResetOptions();
  if (m_nCtxMenuId == 0) SetCtxMenuId(zq::IDR_CTXMENU);
  return true;
}

// Turns each byte into exactly one character. Because of this a position in the bytes is the same
// number as a position in the Qt document, on which the selection, line and edit code rests. For
// example the three bytes "a", CR, "b" become "a", U+E00D, "b", still three positions.
QString CZQEditCtrl::DisplayText(std::string_view bytes) const {
  QString s(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = s.data();
  for (char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    *out++ = u == '\r' ? QChar(kShownCR) : QChar(u);
  }
  return s;
}

void CZQEditCtrl::SetText(const QString& text) {
  DisablePainting();
  m_pDoc->SetText(zq::ToLatin1(text));
  EnablePainting();
}

void CZQEditCtrl::SetText(std::string_view text) {
  DisablePainting();
  m_pDoc->SetText(std::string(text));
  EnablePainting();
}

// Unlike SetText, this can be undone. The order matters: the undo step has to be saved while the
// old text and selection are still in place.
void CZQEditCtrl::ReplaceText(std::string_view text) {
  FinishLoading();
  SaveUndoState({0, GetTextLength()}, ctOther);
  // What is typed next starts a step of its own.
  m_nLastUndoType = ctOther;
  // The range alone would not be enough: typing at position 0 equals -1 + 1 and would pass for
  // consecutive typing in AnnounceChange. That is why the undo type is reset along with it.
  m_chrgLastUndo = {-1, -1};
  SetText(text);
  SetModified(true);
  SetModifiedDocument(true);
}

// Brings the screen in step after the document's bytes have changed, so GetText already returns
// the new text here. The position and the removed length refer to the old text, the inserted
// length to the new one.
void CZQEditCtrl::OnDocumentReplaced(long position, long removed, long inserted, bool whole) {
  if (whole) {
    // A new text: the first piece shows at once, the rest from the event loop.
    m_pLoadTimer->stop();
    const long n = GetTextLength();
    // This is set before the text goes to the Qt document, since the caret signals raised
    // meanwhile ask for line numbers and compare positions with it. A text of 3,000,000 characters
    // starts with the first 65,536 and the rest of the line they end in.
    m_nLoaded = n <= kLoadAtOnce ? n : PieceEnd(0, kFirstPiece);
    m_bPerforming = true;
    setPlainText(DisplayText(std::string_view(GetText()).substr(0, std::size_t(m_nLoaded))));
    document()->setUndoRedoEnabled(false);
    m_bPerforming = false;
    ApplyDefaultFormat();
    if (IsLoading()) m_pLoadTimer->start();
    return;
  }
  // Example: a text of 100 characters loses 5 and gains 2, so its length is now 97, and 97 - 2 + 5
  // gives back the 100 from before.
  const long before = GetTextLength() - inserted + removed;  // the length before the change
  // A change beyond what is shown so far arrives with the pieces to come.
  if (m_nLoaded < before && position >= m_nLoaded) return;
  // True when the change starts in the shown part and reaches beyond it. Example: 70,000
  // characters are shown, and 50 at position 69,990 give way to 3. Only the 10 that are on screen
  // are replaced, and the shown part then ends at 69,993, where loading goes on.
  const bool pastShown = m_nLoaded < before && position + removed > m_nLoaded;
  QTextCursor c(document());
  c.setPosition(static_cast<int>(position));
  c.setPosition(static_cast<int>(pastShown ? m_nLoaded : position + removed), QTextCursor::KeepAnchor);
  // What is shown is in step with the document once the edit below is done
  // (the caret may move meanwhile and ask about its line).
  m_nLoaded = pastShown ? position + inserted : m_nLoaded + inserted - removed;
  m_bPerforming = true;
  // This is a view into the document's own bytes, so it must not be kept past the next change of
  // the text.
  const std::string_view now = std::string_view(GetText()).substr(std::size_t(position), std::size_t(inserted));
  if (now.empty()) {
    c.removeSelectedText();
  } else {
    c.insertText(DisplayText(now));
  }
  m_bPerforming = false;
  // After such a change the shown part may end in the middle of a line, while NeedPosition and
  // LineIndex count on it ending where a line starts. Loading the rest at once restores that rule.
  if (pastShown) FinishLoading();
}

// Returns the end of a piece, just behind a line feed or at the end of the text, so that the next
// piece begins a line. The search starts at the piece's last character: with a size of 4, "abc",
// LF, "def" has its line feed at 3 and the piece ends at 4.
long CZQEditCtrl::PieceEnd(long from, long size) const {
  const long n = GetTextLength();
  if (n - from <= size) return n;
  const std::size_t lf = GetText().find('\n', std::size_t(from + size - 1));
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
  c.insertText(DisplayText(std::string_view(GetText()).substr(std::size_t(m_nLoaded),
                                                           std::size_t(end - m_nLoaded))));
  m_bPerforming = false;
  m_nLoaded = end;
  // A cursor standing at the insertion point is carried along by Qt. The saved anchor and position
  // are set again only if that happened, so a caret elsewhere is not touched.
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

// Blocks until the whole text is shown. With nothing left to load it merely stops the timer, so
// callers need not ask first.
void CZQEditCtrl::FinishLoading() {
  m_pLoadTimer->stop();
  while (IsLoading()) AppendToDocument(PieceEnd(m_nLoaded, kFinishPiece));
}

// Const methods may end up here: finishing the load changes how much is shown, not the text
// itself, which is why the const_cast is acceptable.
void CZQEditCtrl::NeedPosition(long position) const {
  // Positions up to m_nLoaded lie on lines the document holds whole (the
  // last one starts there).
  if (position > m_nLoaded) const_cast<CZQEditCtrl*>(this)->FinishLoading();
}

void CZQEditCtrl::LoadFileBytes(std::string_view bytes) {
  DisablePainting();
  m_pDoc->LoadFileBytes(bytes);
  EnablePainting();
}

std::string CZQEditCtrl::GetFileBytes() const { return m_pDoc->FileBytes(); }

// Marks the lines rather than colouring them here; paintEvent has the waiting lines coloured when
// they are about to be shown. A long text therefore does not hold up a change of options.
void CZQEditCtrl::FormatAll() {
  ApplyDefaultFormat();
  m_pColouring->ResetColouring();
  m_pColouring->MarkLinesUncoloured(0, document()->blockCount() - 1);
}

// Category 0 is the look of plain text. It is set through the widget's palette and font, so it
// reaches characters that carry no colouring of their own.
void CZQEditCtrl::ApplyDefaultFormat() {
  const ZQSYMBOLCLR& c = m_options.colors[0];
  QPalette p = palette();
  p.setColor(QPalette::Text, QColor(ZQ_GetRValue(c.clr), ZQ_GetGValue(c.clr), ZQ_GetBValue(c.clr)));
  setPalette(p);
  QFont f = font();
  f.setBold(c.bold != 0);
  f.setItalic(c.italic != 0);
  // Setting a font lays the text out again, so an unchanged one is not set.
  if (f != font()) setFont(f);
}

// Inserts as an internal change, which skips the question to the document and AnnounceChange.
// Keyword casing is off meanwhile so the text keeps its case. The selection returns to the same
// numbers, not the same text: after 4 characters go in at 0, a selection of 10 to 15 covers what
// stood at 6 to 11.
void CZQEditCtrl::InsertText(std::string_view text, long position) {
  const CHARRANGE sel = GetSel();
  const bool caseWas = m_options.keywordCase;
  m_options.keywordCase = 0;
  DisablePainting();
  ApplyInternalEdit(position, 0, text);
  EnablePainting();
  m_options.keywordCase = caseWas;
  SetSel(sel.cpMin, sel.cpMax);
}

void CZQEditCtrl::DeleteTextRange(const CHARRANGE& range) {
  const CHARRANGE sel = GetSel();
  ApplyInternalEdit(range.cpMin, range.cpMax - range.cpMin, {});
  // The text may now be shorter than the old selection. With 20 characters and 18 to 20 selected,
  // deleting the first 5 leaves 15, and both ends become 15. The clamp also keeps a negative
  // value, which SetSel reads as the end of the text, out of play.
  SetSel(std::min(sel.cpMin, GetTextLength()), std::min(sel.cpMax, GetTextLength()));
}

std::string CZQEditCtrl::GetTextRange(const CHARRANGE& range) const {
  return m_pDoc->Range(range.cpMin, range.cpMax);
}

int CZQEditCtrl::GetLineHeight() const { return fontMetrics().height(); }

// ---------------------------------------------------------------- selection and lines

void CZQEditCtrl::GetSel(long& start, long& end) const {
  // The two ends come back in ascending order whichever way the user selected. Code that needs the
  // moving end has to ask the cursor for its position, as RefreshCaretPos does.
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
  // A negative end stands for the end of the text, so SetSel(0, -1) selects everything. Other
  // values out of range are clamped rather than refused.
  if (end < 0) end = n;
  start = std::clamp(start, 0L, n);
  end = std::clamp(end, 0L, n);
  // The Qt document must hold both positions before a cursor is set there, because QTextCursor
  // rejects a position past its end. The end becomes the caret, the start the anchor.
  NeedPosition(std::max(start, end));
  QTextCursor c(document());
  c.setPosition(static_cast<int>(start));
  c.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
  setTextCursor(c);
}

void CZQEditCtrl::HideSelection(bool hide) { m_bSelHidden = hide; }

int CZQEditCtrl::GetLineCount() const {
  // The Qt document counts just the lines loaded so far, so the count needs the complete text.
  // During a long load this call waits for the rest.
  if (IsLoading()) const_cast<CZQEditCtrl*>(this)->FinishLoading();
  return document()->blockCount();
}

int CZQEditCtrl::LineFromChar(long position) const {
  // A negative position asks for the line on which the selection starts. Lines count from 0, and a
  // position past the end gives the last line.
  if (position < 0) position = GetSel().cpMin;
  NeedPosition(position);
  return document()->findBlock(static_cast<int>(std::min(position, GetTextLength()))).blockNumber();
}

long CZQEditCtrl::LineIndex(int line) const {
  if (line < 0) line = LineFromChar(-1);
  // The document's last block starts where the loaded part ends.
  if (IsLoading() && line >= document()->blockCount()) const_cast<CZQEditCtrl*>(this)->FinishLoading();
  // A line that does not exist gives -1, which GetLine, OnChar and others take as the sign to
  // stop.
  const QTextBlock b = document()->findBlockByNumber(line);
  return b.isValid() ? b.position() : -1;
}

int CZQEditCtrl::LineLength(int line) const {
  // One line stricter than LineIndex: the last block loaded so far has the right start, but its
  // text is still to come, so its length would read as 0.
  if (IsLoading() && line >= document()->blockCount() - 1) {
    const_cast<CZQEditCtrl*>(this)->FinishLoading();
  }
  const QTextBlock b = document()->findBlockByNumber(line);
  // Qt counts the paragraph separator in a block's length: "abc" has length 4, and 3 is returned.
  return b.isValid() ? b.length() - 1 : 0;
}

std::string CZQEditCtrl::GetLine(int line) const {
  // The start stays valid even if LineLength finishes the loading, because loading only adds text
  // at the end. The line comes back without its line feed, and a missing line gives an empty
  // string just as an empty line does.
  const long start = LineIndex(line);
  if (start < 0) return {};
  return m_pDoc->Range(start, start + LineLength(line));
}

int CZQEditCtrl::GetFirstVisibleLine() const {
  return const_cast<CZQEditCtrl*>(this)->firstVisibleBlock().blockNumber();
}

// ---------------------------------------------------------------- the change pipeline

void CZQEditCtrl::PerformEdit(long start, long end, std::string_view text) {
  // Changes the bytes and never the Qt document directly; the screen follows through the
  // textReplaced signal. It asks no permission and takes no undo step, so callers have to do both
  // beforehand unless the change is internal.
  FinishLoading();
  const long n = GetTextLength();
  start = std::clamp(start, 0L, n);
  end = std::clamp(end, start, n);
  const long caret = start + static_cast<long>(text.size());
  // The earlier value is kept and put back, so an edit made from within another edit does not
  // spoil the caret position the outer one has announced.
  const long outer = m_nNextCaret;
  m_nNextCaret = caret;
  {
    CZQEditGroup group(*m_pDoc);
    m_pDoc->Replace(start, end, text);
  }
  m_nNextCaret = outer;
  QTextCursor c(document());
  // The length is read afresh because the caret was worked out before the change was carried out;
  // the clamp keeps the cursor inside the text.
  c.setPosition(static_cast<int>(std::min(caret, GetTextLength())));
  setTextCursor(c);
  RefreshCaretPos();
}

void CZQEditCtrl::ApplyInternalEdit(long pos, long removedLength, std::string_view inserted) {
  // The flag is restored to its former value, not cleared, so an internal edit within another one
  // leaves the outer one internal. While it is set, no undo step is taken and the modified state
  // is left alone.
  const bool internal = m_pDoc->IsInternal();
  m_pDoc->SetInternal(true);
  PerformEdit(pos, pos + removedLength, inserted);
  m_pDoc->SetInternal(internal);
}

bool CZQEditCtrl::Refused(const ZQENPROTECTED& change) {
  // The tests run from what may pass to what may not. The control's own formatting and internal
  // changes are let through first, then copying and character formats, which alter no text.
  // Anything else is stopped while the control is read-only, still loading, or protected at that
  // place. A refusal beeps, so ask only when a change is really being attempted.
  if (m_bFormatting || IsInternalChange()) return false;
  if (change.msg == ZQMsg::SetCharFormat || change.msg == ZQMsg::Copy) return false;
  if (m_bReadOnly || IsLoading() || IsProtected(change)) {
    kvq::platform::prompts().beep();
    return true;
  }
  return false;
}

// Decides whether a change starts a new undo step or joins the last one. It asks nobody for
// consent; that has been done by then. It must run before the text changes, since the undo step
// and the length noted here describe the state before.
void CZQEditCtrl::AnnounceChange(const ZQENPROTECTED& change, ChangeType kind, CHARRANGE range) {
  if (change.msg == ZQMsg::Char &&
      (change.wParam == '\t' || change.wParam == '\r' || change.wParam == ' ')) {
    // Typing "ab cd" therefore gives two steps, "ab" and " cd": the blank opens a step, and the
    // letters after it join because the type is set to ctChar again further down.
    m_nLastUndoType = ctOther;  // this character starts a new undo step
  }
  m_nChangeType = kind;
  m_chrgPending = range;
  m_nLengthBefore = GetTextLength();
  if (!IsInternalChange()) {
    const CHARRANGE& last = m_chrgLastUndo;
    bool newStep = true;
    // Typing joins the last step if it goes on one position further with nothing selected: 10 and
    // then 11 join, 10 and then 30 do not.
    if (kind == ctChar && m_nLastUndoType == ctChar && last.cpMin == last.cpMax &&
        range.cpMin == range.cpMax && range.cpMin == last.cpMin + 1) {
      newStep = false;  // consecutive typing
    }
    // Both directions are recognised from the last removed character. If that was 9 to 10, Delete
    // removes 9 to 10 again (equal starts), and Backspace removes 8 to 9 (its end meets the old
    // start). Removing a longer selection starts a step of its own.
    if (kind == ctBackDel && m_nLastUndoType == ctBackDel && last.cpMax - last.cpMin == 1 &&
        range.cpMax - range.cpMin == 1 &&
        (last.cpMin == range.cpMin || last.cpMin == range.cpMax)) {
      newStep = false;  // repeated Delete or Backspace
    }
    // The changes of a group (a block operation) form one step.
    const CZQCmdProc& proc = m_pDoc->CmdProc();
    // Inside a group the typing rules above no longer count: the first change opens a step, and
    // the later ones find that step carrying the current group number and join it.
    if (proc.InGroup()) {
      newStep = !(m_pUndoTarget && m_pUndoTarget->m_nGroup == proc.GroupCounter());
    }
    // After an undo, or with no step to add to, a change always starts one.
    if (!m_pUndoTarget || proc.GetCurrentCommand() != m_pUndoTarget || !proc.AtEnd()) {
      newStep = true;
    }
    // Noted for joined changes as well, so the next key is compared with the last one and not with
    // the start of the step.
    m_nLastUndoType = kind;
    m_chrgLastUndo = range;
    if (newStep) SaveUndoState(range, kind);
  }
  m_bAnnounced = true;
}

// Reports the net growth or shrinkage, measured against the old range kept by AnnounceChange.
// Example: 10 to 14 replaced by 1 character reports 10 to 13 as deleted; replaced by 6 it reports
// 10 to 12 as inserted; replaced by 4 the range is empty.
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
  if (!IsInternalChange() && (re > rs || insertedLength > 0) && !IsModified()) {
    SetModified(true);
    SetModifiedDocument(true);
  }
  m_nChangeType = ctOther;
  m_bAnnounced = false;
}

// Returns false, with the text untouched, if the document refuses. Positions are clamped, and an
// end before the start is raised to the start, which makes the change a plain insertion.
bool CZQEditCtrl::ChangeText(ZQMsg msg, int wParam, long start, long end, std::string_view text) {
  const long n = GetTextLength();
  start = std::clamp(start, 0L, n);
  end = std::clamp(end, start, n);
  const ZQENPROTECTED change{msg, wParam, {start, end}};
  if (!m_pDoc->Announce(change)) return false;
  // The kind steers both the joining of undo steps and the report of CompleteChange. A message not
  // listed stays ctOther, for which no range is reported.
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
  // Moving text into itself or to either of its edges would change nothing, so it is turned down.
  // A copy dropped there does add text and goes ahead.
  if (start == end || (!copy && target >= start && target <= end)) return false;
  const std::string moved = GetTextRange({start, end});
  // A move needs consent for both the removal and the insertion. Both are asked before the first
  // edit, so a refusal cannot leave the text half moved.
  if (!copy && !m_pDoc->Announce({ZQMsg::Cut, 0, {start, end}})) return false;
  if (!m_pDoc->Announce({ZQMsg::Paste, 0, {target, target}})) return false;
  const long len = end - start;
  CZQEditGroup group(*m_pDoc);  // the source and the target change as one
  if (copy) {
    AnnounceChange({ZQMsg::Paste, 0, {target, target}}, ctDragCopy, {target, target});
    PerformEdit(target, target, moved);
    OnTextModified(false, target, target + len);
    SetSel(target, target + len);
  } else {
    AnnounceChange({ZQMsg::Paste, 0, {start, end}}, ctMove, {start, end});
    // The source and the target, both in positions after the move.
    long s = target;
    // Moving forward removes first, which shifts the target back by the length moved. In "abcdef",
    // moving 0 to 2 to target 4 leaves "cdef", then inserts at 4 - 2 = 2 and gives "cdabef".
    if (start < target) {
      PerformEdit(start, end, {});
      s = target - len;
      PerformEdit(s, s, moved);
      OnTextModified(true, start, end);
      OnTextModified(false, s, s + len);
    } else {
      // Moving back inserts first, which pushes the source up by the same length. In "abcdef",
      // moving 4 to 6 to target 1 gives "aefbcdef", and removing 6 to 8 leaves "aefbcd".
      PerformEdit(target, target, moved);
      PerformEdit(start + len, end + len, {});
      OnTextModified(false, target, target + len);
      OnTextModified(true, start + len, end + len);
    }
    SetSel(s, s + len);
  }
  if (!IsModified()) {
    SetModified(true);
    SetModifiedDocument(true);
  }
  m_nChangeType = ctOther;
  m_bAnnounced = false;
  return true;
}

void CZQEditCtrl::Copy() {
  const CHARRANGE sel = GetSel();
  // Without a selection the clipboard keeps what it holds.
  if (sel.cpMin == sel.cpMax) return;
  QApplication::clipboard()->setText(QString::fromLatin1(GetTextRange(sel)));
}

void CZQEditCtrl::Cut() {
  AdjustSelForDelete(ctCut);
  const CHARRANGE sel = GetSel();
  if (sel.cpMin == sel.cpMax) return;
  // Consent comes before Copy, so a refused cut leaves the clipboard alone. The copy has to come
  // before the edit, while the text is still there, which is why the steps of ChangeText are
  // spelled out here.
  if (!m_pDoc->Announce({ZQMsg::Cut, 0, sel})) return;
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
      // A CR followed by LF counts as one break, and a CR on its own as one too: "a", CR LF, "b",
      // CR, "c" becomes three lines.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      norm.push_back(text[i]);
    }
  }
  const bool caseWas = m_options.keywordCase;
  // Pasted text keeps the case it came with. The setting is put back below even if the paste was
  // refused.
  m_options.keywordCase = 0;
  DisablePainting();
  ReplaceSel(norm, ZQMsg::Paste);
  EnablePainting();
  m_options.keywordCase = caseWas;
}

void CZQEditCtrl::AdjustSelForDelete(ChangeType) {}

// ---------------------------------------------------------------- state

void CZQEditCtrl::SetCtxMenuId(unsigned id) {
  // One id names both the menu and the key table. The old keys are dropped even if the new id has
  // no table, so none of the former menu's keys go on working.
  m_nCtxMenuId = id;
  m_accelerators.clear();
  if (auto table = kvq::platform::LoadAccelerators(id)) {
    for (const auto& a : *table) m_accelerators.emplace_back(a.keys, a.id);
  }
}

void CZQEditCtrl::DisablePainting(bool keepDrawing) {
  // Calls nest, and the outermost one decides: if it asked to keep drawing, an inner call does not
  // switch drawing off. Each call needs its EnablePainting.
  if (m_nPaintLock++ == 0 && !keepDrawing) {
    viewport()->setUpdatesEnabled(false);
    m_bRedrawOff = true;
  }
}

void CZQEditCtrl::EnablePainting() {
  // Drawing comes back when the last open call is closed, and only if it was really switched off.
  // A surplus call is ignored and cannot drive the count below zero.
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
  // A line past the last one leads to the end of the text. The column counts characters, a tab as
  // one, and is not held to the length of the line; SetSel clamps the sum to the text.
  const long start = b.isValid() ? b.position() : GetTextLength();
  const long pos = start + column;
  SetSel(pos, pos);
  ScrollToCursor();
}

void CZQEditCtrl::ScrollToCursor() {
  // The selection is given up here. Callers that want to keep it have to set it again afterwards,
  // as RestoreSelection does.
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
  // False tells the caller that no formatter is set and the attributes have not been filled in.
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
    // The pane is found by its zqPaneId property. Outside a main window with a status bar nothing
    // happens.
    if (pane->property("zqPaneId").toUInt() != m_nIndicatorId) continue;
    // A control without the focus clears the pane, so when the focus passes from one editor to
    // another the old numbers do not stay behind.
    pane->setText(m_bFocus ? QString::asprintf("Ln %d, Col %d", m_nCaretLine, m_nCaretCol)
                           : QString());
  }
}

void CZQEditCtrl::OnCursorMoved(int, long) {}

void CZQEditCtrl::OnTextModified(bool, long start, long end) {
  // An empty range means that the length did not change, which does not prove that the text stayed
  // the same; CompleteChange tests for that case itself.
  if (IsInternalChange() || start == end) return;
  SetModified(true);
  SetModifiedDocument(true);
}

void CZQEditCtrl::OnTextNotFound(const QString&) { kvq::platform::prompts().beep(); }

void CZQEditCtrl::SetFindBookmark(int) {}

void CZQEditCtrl::SaveUndoState(CHARRANGE, ChangeType) {
  // Stores the selection as it is now; the two arguments are not used. The returned step is kept
  // so that AnnounceChange can tell whether the next change may still be added to it.
  m_pUndoTarget = m_pDoc->SaveUndoState(GetSel(), this);
}

int CZQEditCtrl::IsProtected(const ZQENPROTECTED&) { return 0; }

bool CZQEditCtrl::TranslateAcceleratorA(QKeyEvent* event) {
  const std::optional<unsigned> id = accelerator_for(m_accelerators, event);
  // The key counts as used as soon as the table knows it, even if the command does nothing, so it
  // is not typed into the text as well.
  if (id) OnCmdMsg(*id);
  return id.has_value();
}

void CZQEditCtrl::CustomizeCtxMenu(QMenu&) {}

void CZQEditCtrl::SetModifiedDocument(bool modified) {
  // The view that holds the control marks its document (it listens).
  emit modifiedChanged(modified);
}

// ---------------------------------------------------------------- selection changes

void CZQEditCtrl::OnSelChange() {
  if (m_bFormatting) return;
  const CHARRANGE sel = GetSel();
  if (!IsInternalChange() && sel.cpMin == sel.cpMax) {
    const int line = LineFromChar(sel.cpMin);
    // OnCursorMoved is called when the caret reaches another line, not for moves within one, and
    // not while text is selected.
    if (line != m_nLastCursorLine) {
      m_nLastCursorLine = line;
      OnCursorMoved(line, sel.cpMin);
    }
  }
  // A start of 0 or more means a word still waits for its case check. The check is put off while
  // an edit is being shown, because the Qt document is then in the middle of a change.
  if (m_pColouring->GetKeywordCaseRange().cpMin >= 0 && !m_bPerforming) m_pColouring->CheckKeywordCase(sel);
  RefreshCaretPos();
  m_chrgPrevSel = sel;
}

void CZQEditCtrl::RefreshCaretPos() {
  // The moving end of the selection; a tab counts as the tab size.
  const long pos = textCursor().position();
  const QTextBlock b = document()->findBlock(static_cast<int>(pos));
  const long start = b.position();
  int col = 0;
  // At most 2048 characters are counted, which keeps caret moves quick on very long lines; beyond
  // that the column shown stops growing. A tab adds the full tab size wherever it stands: with
  // size 4, the caret behind "a" and a tab is at 1 + 4, shown as Col 6.
  const long stop = std::min(pos, start + 2048);
  for (long i = start; i < stop && i < GetTextLength(); ++i) col += GetText()[std::size_t(i)] == '\t' ? m_options.tabSize : 1;
  const int line = b.blockNumber();
  if (line + 1 != m_nCaretLine || col + 1 != m_nCaretCol) {
    m_nCaretLine = line + 1;
    m_nCaretCol = col + 1;
    OnUpdateIndicatorPos();
  }
}

// ---------------------------------------------------------------- keys

void CZQEditCtrl::keyPressEvent(QKeyEvent* e) {
  // The control's own key table goes first, so it can redefine the fixed keys handled below.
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
        // selectAll reaches only what the Qt document holds, so the rest of the text has to be
        // there first.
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
      // Qt reports Shift+Tab as a key of its own. Shift is added to the modifiers so that OnChar
      // can tell outdenting from indenting.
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
      // Control characters and DEL are left out, since the keys that matter among them have been
      // handled above. Typed text goes through OnChar and never to the base class, which would
      // edit the Qt document behind the text document's back.
      if (c.unicode() >= 0x20 && c.unicode() != 0x7F) OnChar(c, 1, mods);
    }
    return;
  }
  e->ignore();
}

void CZQEditCtrl::inputMethodEvent(QInputMethodEvent* e) {
  // Only the committed text is used, character by character, so it meets the same refusals, undo
  // rules and range test as typed keys.
  for (QChar c : e->commitString()) OnChar(c, 1, Qt::NoModifier);
  e->accept();
}

void CZQEditCtrl::OnChar(QChar ch, int repeat, Qt::KeyboardModifiers mods) {
  if (ch == QLatin1Char('\t')) {
    if (mods & Qt::ControlModifier) return;
    const CHARRANGE sel = GetSel();
    if (sel.cpMin != sel.cpMax) {
      // Tab acts on whole lines only if something is selected. With a bare caret a tab character
      // goes in, with or without Shift.
      if (mods & Qt::ShiftModifier) OutdentBlock(); else IndentBlock();
      return;
    }
    ReplaceSel("\t", ZQMsg::Char, '\t');
    return;
  }
  if (ch == QLatin1Char('\r')) {
    AdjustSelForDelete(ctChar);
    std::string line;
    // Read before the break goes in, because afterwards the caret stands on the new line. If a
    // selection is being replaced, the line where it starts gives the indentation.
    if (m_options.autoIndent) line = GetLine(LineFromChar(-1));
    if (!ReplaceSel("\n", ZQMsg::Char, '\r')) return;
    if (m_options.autoIndent) {
      std::size_t n = 0;
      while (n < line.size() && is_blank(line[n])) ++n;
      // The leading blanks are repeated exactly as they are: after a line that starts with a tab
      // and two spaces, the new line starts with a tab and two spaces.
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
  if (c == '>' && m_options.autoIndent) {
    // A line that begins with ">" is a command, which must stand in column 1:
    // the blanks the indentation put before the caret give way to it.
    const CHARRANGE sel = GetSel();
    const long start = LineIndex(LineFromChar(sel.cpMin));
    // Applies to a bare caret that is not yet in column 1. With four blanks before the caret,
    // those four become the selection, and the ">" replaces them in the same change.
    if (sel.cpMin == sel.cpMax && start >= 0 && start < sel.cpMin) {
      const std::string before = GetTextRange(CHARRANGE{start, sel.cpMin});
      if (std::all_of(before.begin(), before.end(), [](char b) { return is_blank(b); }))
        SetSel(start, sel.cpMin);
    }
  }
  for (int i = 0; i < repeat; ++i) {
    // A refusal ends the repetition, so a held key beeps once and not for every repeat.
    if (!ReplaceSel(std::string_view(&c, 1), ZQMsg::Char, static_cast<unsigned char>(c))) return;
  }
}

void CZQEditCtrl::OnKeyDownDelete(bool backspace) {
  AdjustSelForDelete(ctBackDel);
  CHARRANGE r = GetSel();
  // With nothing selected the range grows by one character to the left or right; at the very start
  // or end of the text nothing happens. A line feed is one character too, so this also joins two
  // lines.
  if (r.cpMin == r.cpMax) {
    if (backspace) {
      if (r.cpMin == 0) return;
      --r.cpMin;
    } else {
      if (r.cpMax >= GetTextLength()) return;
      ++r.cpMax;
    }
  }
  // The key code is passed on so that the change counts as ctBackDel and repeated presses share
  // one undo step.
  ChangeText(ZQMsg::KeyDown, backspace ? ZQ_VK_BACK : ZQ_VK_DELETE, r.cpMin, r.cpMax, {});
}

// ---------------------------------------------------------------- clipboard, drag and drop

namespace {
// A drag that carries files (a file manager's file:// URLs) rather than text.
bool carries_files(const QMimeData* data) { return data && data->hasUrls(); }

// Files go to the program's handler: the drag is taken when there is one,
// and the drop hands it the files.
bool take_files(CZQEditCtrl* control, QDropEvent* e, bool drop) {
  // The answer says whether the drag carries files, not whether it was accepted. Callers stop on
  // true, so a refused file drag does not end up in the text as a path.
  if (!carries_files(e->mimeData())) return false;
  const QStringList files = kvq::platform::DroppedFiles(e->mimeData());
  auto& handler = CZQEditCtrl::FileDropHandler();
  if (files.isEmpty() || !handler) {
    e->ignore();
    return true;
  }
  e->acceptProposedAction();
  if (drop) handler(*control, files);
  return true;
}

}  // namespace

bool CZQEditCtrl::canInsertFromMimeData(const QMimeData* source) const {
  return source && source->hasText() && !carries_files(source);
}

void CZQEditCtrl::dragEnterEvent(QDragEnterEvent* e) {
  if (!take_files(this, e, false)) QPlainTextEdit::dragEnterEvent(e);
}

void CZQEditCtrl::dragMoveEvent(QDragMoveEvent* e) {
  if (!take_files(this, e, false)) QPlainTextEdit::dragMoveEvent(e);
}

void CZQEditCtrl::insertFromMimeData(const QMimeData* source) {
  if (!source || !source->hasText()) return;
  std::string text = zq::ToLatin1(source->text());
  // Dropping the CR turns CR LF into the single LF the text uses.
  std::erase(text, '\r');
  ReplaceSel(text, ZQMsg::Paste);
}

QMimeData* CZQEditCtrl::createMimeDataFromSelection() const {
  auto* data = new QMimeData;
  data->setText(QString::fromLatin1(GetTextRange(GetSel())));
  return data;
}

void CZQEditCtrl::dropEvent(QDropEvent* e) {
  if (take_files(this, e, true)) return;
  if (!e->mimeData() || !e->mimeData()->hasText()) return e->ignore();
  const long target = cursorForPosition(e->position().toPoint()).position();
  if (e->source() == this || e->source() == viewport()) {
    const CHARRANGE sel = GetSel();
    const bool copy = e->modifiers() & Qt::ControlModifier;
    MoveText(sel.cpMin, sel.cpMax, target, copy);
    // Reporting a copy keeps mouseMoveEvent, still waiting in the drag, from seeing a move and
    // cutting the text a second time.
    e->setDropAction(Qt::CopyAction);  // the source side has nothing left to do
    e->accept();
    return;
  }
  // The caret goes to the drop point with nothing selected, so the dropped text is inserted and
  // does not replace the old selection.
  SetSel(target, target);
  insertFromMimeData(e->mimeData());
  e->acceptProposedAction();
}

void CZQEditCtrl::mousePressEvent(QMouseEvent* e) {
  m_bDragArmed = false;
  if (e->button() == Qt::LeftButton) {
    const CHARRANGE sel = GetSel();
    const long pos = cursorForPosition(e->position().toPoint()).position();
    // The press is kept from the base class, which would drop the selection before a drag could
    // start. The selection's end itself counts as outside.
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
  // Noted before the drag runs, because exec handles other events until the drop and the selection
  // could change in that time.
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
    // The button came up without a drag, so this was a plain click into the selection: the caret
    // goes there now, which the press had held back.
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
    // A right click moves the caret only if nothing is selected; otherwise the selection stays, so
    // the menu's commands can work on it.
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
    // If the parent takes no commands, the control handles the menu itself.
    if (auto* t = dynamic_cast<CZQCmdTarget*>(parentWidget())) return t;
  }
  return this;
}

std::unique_ptr<QMenu> CZQEditCtrl::BuildContextMenu() {
  auto menu = kvq::platform::LoadMenu(m_nCtxMenuId);
  if (!menu || menu->empty()) return nullptr;
  auto popup = std::make_unique<QMenu>(this);
  kvq::platform::FillMenu(*popup, menu->front().items);
  // Items are added before the update below, so they too are enabled and ticked according to the
  // command target.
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
    // Entries without a number, or with id 0, carry no command and are passed over.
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
    // The answer travels back inside the event. The dialog can read it only if it sends the event
    // and waits; a posted event is deleted after delivery.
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
  // Undo and Redo from a key, a menu or a button follow the saved text as
  // Undo() and Redo() do.
  switch (id) {
    case zq::ID_EDIT_UNDO: Undo(); return true;
    case zq::ID_EDIT_REDO: Redo(); return true;
    default: break;
  }
  if (GetCmdProc().OnCmdMsg(id)) {
    // The command processor may have changed the undo history, so the kept step is dropped and the
    // next change starts a new one.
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
      // The options are written to the profile only if the dialog was accepted.
      if (SetOptions()) SaveOptions("ScriptEditor");
      return true;
    case zq::ID_FILE_PAGE_SETUP: OnFilePageSetup(); return true;
    default: return false;
  }
}

bool CZQEditCtrl::OnUpdateCmdUI(CZQCmdUI& ui) {
  if (GetCmdProc().OnUpdateCmdUI(ui)) return true;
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
      return ui.Enable(!GetText().empty());
    case zq::ID_EDIT_REPEAT:
      return ui.Enable(!GetText().empty() && !ZQGetEditState().strFind.isEmpty());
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
  return GetCmdProc().OnToolTipText(id, text);
}

// ---------------------------------------------------------------- undo

// Coming back to the saved text (or leaving it) changes the modified state,
// which the view's document and the window's title follow.
bool CZQEditCtrl::Undo() {
  m_pUndoTarget = nullptr;
  const bool was = IsModified();
  const bool done = m_pDoc->Undo();
  if (IsModified() != was) SetModifiedDocument(IsModified());
  return done;
}

bool CZQEditCtrl::Redo() {
  m_pUndoTarget = nullptr;
  const bool was = IsModified();
  const bool done = m_pDoc->Redo();
  if (IsModified() != was) SetModifiedDocument(IsModified());
  return done;
}

bool CZQEditCtrl::CanUndo() { return m_pDoc->CanUndo(); }

bool CZQEditCtrl::CanRedo() { return m_pDoc->CanRedo(); }

void CZQEditCtrl::ClearUndoBuffer() {
  m_nLastUndoType = ctOther;
  m_chrgLastUndo = {-1, -1};
  m_pDoc->ClearUndo();
  // The kept step belongs to the history just cleared, and AnnounceChange would look into it if
  // the pointer stayed.
  m_pUndoTarget = nullptr;
}

std::size_t CZQEditCtrl::UndoMemoryUsed() const { return m_pDoc->UndoMemoryUsed(); }

void CZQEditCtrl::RestoreSelection(CHARRANGE selection, bool caretAtEnd) {
  // Picks the end that has to be in view. Scrolling gives up the selection, so the caret is set
  // there first and the selection follows last.
  const long caret = caretAtEnd ? selection.cpMax : selection.cpMin;
  SetSel(caret, caret);
  ScrollToCursor();
  SetSel(selection.cpMin, selection.cpMax);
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

void CZQEditCtrl::ModifyBlock(bool comment, bool add) {
  const CHARRANGE sel = GetSel();
  if (sel.cpMin == sel.cpMax) return;
  if (IsLoading()) {
    kvq::platform::prompts().beep();  // changes wait until the text is all there
    return;
  }
  // Everything up to EndOfGroup becomes one undo step. The early returns stand before this call,
  // since a group that is opened has to be closed.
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
    // Asked afresh for each line, because the edits on the lines above have moved this one.
    const long start = LineIndex(line);
    std::string text = GetLine(line);
    // Only the head of the line matters for its blanks and marker, so a very long line is cut
    // short for the test; the text itself is not cut.
    if (text.size() > 2047) text.resize(2047);
    std::size_t ws = 0;
    while (ws < text.size() && is_blank(text[ws])) ++ws;
    const bool marked = !marker.empty() && text.compare(ws, marker.size(), marker) == 0;
    long from = start, to = start;
    std::string insert;
    if (comment && add) {
      // A line already commented is not marked twice. The marker goes to the very start of a line,
      // but is recognised and removed behind leading blanks.
      if (marked) continue;
      insert = marker;
    } else if (comment) {
      if (!marked) continue;
      from = start + static_cast<long>(ws);
      to = from + static_cast<long>(marker.size());
    } else if (add) {
      insert = "\t";
    } else {
      // Removes one level of indentation. With a tab size of 4, a leading tab loses 1 character,
      // six spaces lose 4, and two spaces followed by a tab lose 3, because the tab completes the
      // same level.
      std::size_t n = 0;
      if (!text.empty() && text[0] == '\t') {
        n = 1;
      } else {
        while (n < text.size() && n < static_cast<std::size_t>(m_options.tabSize) && text[n] == ' ') ++n;
        if (n < static_cast<std::size_t>(m_options.tabSize) && n < text.size() && text[n] == '\t') ++n;
      }
      if (n == 0) continue;
      to = start + static_cast<long>(n);
    }
    SetSel(from, to);
    // Each line takes the normal route of a change, so a refusal skips that line and the loop goes
    // on with the next.
    ReplaceSel(insert);
  }
  Document().EndEdit();
  HideSelection(false);
  m_bBlockOperation = false;
  // The new selection covers the lines in full, from the start of the first to the end of the last
  // without its line feed, so the command can be repeated at once.
  const long newStart = LineIndex(first);
  const long newEnd = LineIndex(last) + LineLength(last);
  SetSel(newStart, newEnd);
  m_pColouring->EndBlockColouring(comment);
  EnablePainting();
  GetCmdProc().EndOfGroup();
}

// ---------------------------------------------------------------- find

bool CZQEditCtrl::FindAndSelect(bool matchCase, bool wholeWord, const QString& what, long from,
                                long to) {
  // The length selected is that of the converted text, as positions count bytes.
  const std::string w = zq::ToLatin1(what);
  const long pos = zq::FindInText(GetText(), from, to, w, matchCase, wholeWord);
  if (pos < 0) return false;
  SetSel(pos, pos + static_cast<long>(w.size()));
  ensureCursorVisible();
  return true;
}

bool CZQEditCtrl::FindTextA(ZQEDITSTATE* state) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const CHARRANGE sel = GetSel();
  // A search cycle runs from where it began to the end of the text, then from the top back to that
  // place. The origin is noted on the first search of a cycle.
  if (m_bFindRestart) {
    m_nFindOrigin = sel.cpMin;
    m_bFindRestart = false;
  }
  const long len = GetTextLength();
  // With a match selected, the search starts one character behind its beginning, so the same match
  // is not found again but an overlapping one is: "aa" in "aaa" is found at 0 and then at 1.
  const long from = sel.cpMin + (sel.cpMin != sel.cpMax ? 1 : 0);
  // A negative origin means the search has already wrapped. With 100 characters and an origin of
  // 40, wrapping stores 40 - 100 = -60, and later searches end at 100 - 60 = 40. An origin of 0
  // needs no wrap, as the first pass covered everything.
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
  if (FindTextA(&state)) return;
  // A failure may just mean that the cycle is complete. The second attempt begins a new cycle at
  // the present selection, so repeated searches go round and round.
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
  // An empty find text never counts as selected, so Replace does not put text in at a bare caret.
  return !what.empty() && zq::SameText(sel, what, matchCase != 0);
}

void CZQEditCtrl::MarkAll(const ZQEDITSTATE& state) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::string what = zq::ToLatin1(state.strFind);
  for (long from = 0;;) {
    const long pos =
        zq::FindInText(GetText(), from, GetTextLength(), what, state.bMatchCase, state.bWholeWord);
    if (pos < 0) break;
    // Called once for each match, so twice for a line with two of them. Setting a bookmark that is
    // already set must therefore do no harm.
    SetFindBookmark(LineFromChar(pos));
    from = pos + static_cast<long>(what.size());
  }
  QApplication::restoreOverrideCursor();
}

void CZQEditCtrl::Find() { zq::RunFindDialog(*this); }

void CZQEditCtrl::Replace() { zq::RunReplaceDialog(*this); }

long CZQEditCtrl::OnFindReplaceMsg(unsigned buttonId, CZQReplaceDlg* dialog) {
  if (buttonId != zq::IDC_FINDNEXT && buttonId != zq::IDC_REPLACE &&
      buttonId != zq::IDC_REPLACEALL) {
    return 0;
  }
  ZQEDITSTATE& state = ZQGetEditState();
  const bool inSelection = zq::TakeReplaceDialogOptions(dialog, state);
  if (buttonId == zq::IDC_REPLACEALL) {
    // All the replacements are one undo step, apart from the changes before.
    GetCmdProc().BeginOfGroup();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    HideSelection(true);
    const CHARRANGE kept = GetSel();
    long pos = inSelection ? kept.cpMin : 0;
    // The limit moves with the text. With 10 to 30 selected and "ab" becoming "abcd", a match at
    // 12 shifts the end to 32, and the next search starts at 16.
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
      // If one replacement is refused, the loop ends there; those already made stay and can be
      // undone together.
      if (!ReplaceSel(with)) break;
      ++count;
      end += static_cast<long>(with.size()) - static_cast<long>(what.size());
      pos = at + static_cast<long>(with.size());
    }
    m_bFindRestart = true;
    if (count == 0) TextNotFound(state.strFind);
    if (inSelection) {
      // The selection is stretched or shrunk to the replaced text, so it covers the same passage
      // as before.
      SetSel(kept.cpMin, end);
    } else {
      SetSel(kept.cpMin, kept.cpMax);
    }
    HideSelection(false);
    QApplication::restoreOverrideCursor();
    GetCmdProc().EndOfGroup();
    return count > 0;
  }
  // Replaces only if the selection is a match already, so the first press merely finds one. The
  // caret then stands behind the new text, and the search below goes on from there.
  if (buttonId == zq::IDC_REPLACE &&
      SameAsSelected(state.strFind, state.bMatchCase, state.bWholeWord)) {
    ReplaceSel(zq::ToLatin1(state.strReplace));
  }
  if (FindTextA(&state)) {
    AdjustDialogPosition(zq::DialogOf(dialog));
    return 1;
  }
  TextNotFound(state.strFind);
  return 0;
}

void CZQEditCtrl::AdjustDialogPosition(QDialog* dialog) {
  if (!dialog || !dialog->isVisible()) return;
  QTextCursor c = textCursor();
  c.setPosition(c.selectionStart());
  const QPoint pt = viewport()->mapToGlobal(cursorRect(c).topLeft());
  const QRect r = dialog->frameGeometry();
  // The dialog is moved only if it covers the start of the match. It goes above if its height fits
  // there: a match at y 500 and a height of 200 put its top at 280. Otherwise it goes 40 pixels
  // below, or stays if the screen ends too soon.
  if (!r.contains(pt)) return;
  if (r.height() < pt.y()) {
    dialog->move(r.left(), pt.y() - 20 - r.height());
  } else {
    const QScreen* screen = dialog->screen();
    const int bottom = screen ? screen->availableGeometry().bottom() : pt.y() + 40 + r.height();
    if (pt.y() + 40 + r.height() <= bottom) dialog->move(r.left(), pt.y() + 40);
  }
}

// ---------------------------------------------------------------- options

namespace {
// One profile serves all the controls. It is not owned here, so the program has to keep it alive
// while controls use it. With none set, options are neither read nor saved.
kvq::platform::IniFile*& profile_slot() {
  static kvq::platform::IniFile* profile = nullptr;
  return profile;
}
}  // namespace

void CZQEditCtrl::SetProfile(kvq::platform::IniFile* profile) { profile_slot() = profile; }
kvq::platform::IniFile* CZQEditCtrl::GetProfile() { return profile_slot(); }

void CZQEditCtrl::SetTextFont(const char* face, int height) {
  m_bFormatting = true;
  m_options.fontFace = face && *face ? QString::fromLatin1(face) : QStringLiteral("Courier New");
  // A height of 0 stands for the default of -13. The sign is dropped when the font is made, so -13
  // gives 13 pixels.
  m_options.fontHeight = height ? height : -13;
  QFont f(m_options.fontFace);
  f.setStyleHint(QFont::TypeWriter);
  f.setPixelSize(std::max(1, std::abs(m_options.fontHeight)));
  f.setBold(m_options.colors[0].bold != 0);
  f.setItalic(m_options.colors[0].italic != 0);
  setFont(f);
  m_bFormatting = false;
  // The tab width depends on the font: apply the size again.
  const int size = m_options.tabSize;
  // SetTabSize ignores a size equal to the current one, so the current one is made to differ
  // first.
  m_options.tabSize = -1;
  SetTabSize(size);
}

void CZQEditCtrl::SetTabSize(int size) {
  // Sizes from 0 to 20 are taken; a size out of range leaves the old one in force without a
  // message.
  if (size < 0 || size > 20 || size == m_options.tabSize) return;
  m_options.tabSize = size;
  ApplyTabStops();
  RefreshCaretPos();
}

void CZQEditCtrl::ApplyTabStops() {
  const QFontMetricsF fm(font());
  const qreal width = m_options.tabSize * fm.averageCharWidth();
  const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
  // Also kept in twips: four characters of 8 pixels make 32 pixels, which at 96 dpi is 32 * 1440 /
  // 96 = 480.
  m_nTabWidth = static_cast<int>(width * 1440 / dpi);
  setTabStopDistance(width);
}

void CZQEditCtrl::ApplyOptions(const CZQEditorOptions& options) {
  const int tabSize = CZQEditorOptions::ValidTabSize(options.tabSize) ? options.tabSize : m_options.tabSize;
  // The options have to be stored before SetTextFont runs, since it reads the bold and italic
  // flags and the tab size from them. An invalid tab size is exchanged for the present one.
  m_options = options;
  m_options.tabSize = tabSize;
  DisablePainting();
  SetTextFont(options.fontFace.toLatin1().constData(), options.fontHeight);  // applies the tab size
  FormatAll();
  EnablePainting();
}

void CZQEditCtrl::ResetOptions() { ApplyOptions(CZQEditorOptions()); }

void CZQEditCtrl::SaveOptions(const char* section) {
  if (kvq::platform::IniFile* ini = GetProfile()) zq::WriteOptions(*ini, section, m_options);
}

bool CZQEditCtrl::LoadOptions(const char* section) {
  kvq::platform::IniFile* ini = GetProfile();
  // The values are read into a copy, so a read that fails halfway leaves the options in use as
  // they were.
  CZQEditorOptions options = m_options;
  if (!ini || !zq::ReadOptions(*ini, section, options)) return false;
  ApplyOptions(options);
  return true;
}

bool CZQEditCtrl::SetOptions() {
  CZQEditorOptions options = m_options;
  if (!zq::RunOptionsDialog(this, options)) return false;
  ApplyOptions(options);
  return true;
}

// ---------------------------------------------------------------- printing

int CZQEditCtrl::TwipsToThousandths(int twips) { return zq::TwipsToThousandths(twips); }

int CZQEditCtrl::ThousandthsToTwips(int thousandths) { return zq::ThousandthsToTwips(thousandths); }

CZQPrintSettings CZQEditCtrl::PrintSettings() const {
  CZQPrintSettings s;
  s.paper = m_sizePaper;
  s.margins = m_rectMargin;
  s.font = m_printFont;
  s.tabSize = m_options.tabSize;
  const ZQSYMBOLCLR& c = m_options.colors[0];
  s.textColour = QColor(ZQ_GetRValue(c.clr), ZQ_GetGValue(c.clr), ZQ_GetBValue(c.clr));
  s.carriageControl = m_bCarriageControl;
  return s;
}

int CZQEditCtrl::GetPrintWidth() const {
  return m_sizePaper.width() - m_rectMargin.left() - m_rectMargin.right();
}

QRect CZQEditCtrl::GetPrintRect() const { return zq::PrintRect(PrintSettings()); }

QRect CZQEditCtrl::GetPrintArea(int dpiX, int dpiY) const {
  return zq::PrintArea(PrintSettings(), dpiX, dpiY);
}

QRect CZQEditCtrl::GetPageRect() const { return QRect(QPoint(0, 0), m_sizePaper); }

void CZQEditCtrl::OnBeginPrinting(QPrinter* printer, CZQPrintInfo* info) {
  FinishLoading();
  // Holds the text position at which each known page starts; page 1 starts at 0, and later entries
  // are added as pages are laid out.
  m_aPageStart.assign(1, 0);
  m_nLastPagePrepared = 0;
  if (printer) {
    const QRectF paper = printer->pageLayout().fullRectPoints();
    // A point is 20 twips, so Letter paper of 612 by 792 points gives 12240 by 15840, the size
    // used below when there is no printer.
    m_sizePaper = QSize(qRound(paper.width() * 20), qRound(paper.height() * 20));
  } else {
    m_sizePaper = QSize(12240, 15840);
  }
  // The screen font's pixel height in points.
  const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
  m_printFont = QFont(font().family());
  // Example: 13 pixels at 96 dpi are 13 * 72 / 96 = 9.75 points.
  m_printFont.setPointSizeF(std::abs(m_options.fontHeight) * 72.0 / dpi);
  m_printFont.setBold(font().bold());
  m_printFont.setItalic(font().italic());
  // Lines wider than the paper (a listing's tables) print whole in a smaller
  // size rather than wrap.
  if (printer) m_printFont = zq::FitPrintFont(*m_pDoc, PrintSettings(), printer);
  if (info) info->m_pPrinter = printer;
}

void CZQEditCtrl::OnPrepareDC(QPainter* painter, CZQPrintInfo* info) {
  if (!info) return;
  m_nLastPagePrepared = std::max(m_nLastPagePrepared, info->m_nCurPage);
  // The start of this page is not known yet, for instance if printing begins in the middle, so the
  // pages before it are measured first. If the text ends earlier, printing stops.
  if (info->m_nCurPage > static_cast<int>(m_aPageStart.size())) {
    if (!PaginateTo(painter, info)) info->m_bContinuePrinting = false;
  }
}

bool CZQEditCtrl::PaginateTo(QPainter* painter, CZQPrintInfo* info) {
  const long len = GetTextLength();
  while (static_cast<int>(m_aPageStart.size()) < info->m_nCurPage) {
    const long first = m_aPageStart.back();
    QRect r = GetPrintArea(painter->device()->logicalDpiX(), painter->device()->logicalDpiY());
    const long next = PrintInsideRect(painter, r, first, len, false);
    // Reaching the end means that the wanted page does not exist. A page that takes in no text at
    // all is stopped here as well, or the loop would never end.
    if (next >= len || next <= first) return false;
    m_aPageStart.push_back(next);
  }
  return true;
}

void CZQEditCtrl::OnPrint(QPainter* painter, CZQPrintInfo* info) {
  const int n = info->m_nCurPage;
  if (n < 1 || n > static_cast<int>(m_aPageStart.size())) return;
  const long len = GetTextLength();
  const long next = PrintPage(painter, m_aPageStart[n - 1], len);
  // The last page sets the maximum, which ends the loop in PrintAll; otherwise the start of the
  // next page is noted, so it need not be measured again.
  if (next >= len) info->m_nMaxPage = n;
  if (n == static_cast<int>(m_aPageStart.size()) && next < len) m_aPageStart.push_back(next);
}

void CZQEditCtrl::OnEndPrinting(QPainter*, CZQPrintInfo*) { m_aPageStart.clear(); }

long CZQEditCtrl::PrintPage(QPainter* painter, long first, long last) {
  QRect r = GetPrintArea(painter->device()->logicalDpiX(), painter->device()->logicalDpiY());
  return PrintInsideRect(painter, r, first, last, true);
}

long CZQEditCtrl::PrintInsideRect(QPainter* painter, QRect& rect, long first, long last,
                                  bool render) {
  FinishLoading();
  return zq::PrintInsideRect(*m_pDoc, [this](long lineStart) { return LineFormats(lineStart); },
                             PrintSettings(), painter, rect, first, last, render);
}

int CZQEditCtrl::PrintAll(QPrinter& printer) {
  printer.setFullPage(true);
  QPainter painter;
  if (!zq::BeginPrinting(painter, printer, this)) return 0;
  CZQPrintInfo info;
  info.m_pPrinter = &printer;
  OnBeginPrinting(&printer, &info);
  int pages = 0;
  for (info.m_nCurPage = 1; info.m_nCurPage <= info.m_nMaxPage; ++info.m_nCurPage) {
    OnPrepareDC(&painter, &info);
    if (!info.m_bContinuePrinting) break;
    // Asked for before each page but the first, so no empty sheet comes out at either end.
    if (pages > 0) printer.newPage();
    OnPrint(&painter, &info);
    ++pages;
  }
  OnEndPrinting(&painter, &info);
  painter.end();
  return pages;
}

void CZQEditCtrl::OnFilePageSetup() {
  QPrinter& printer = zq::PageSetupPrinter();
  // Twips become thousandths of an inch and then inches: 720 gives 500 and then 0.5. After the
  // dialog the same way is taken back.
  const QMarginsF inches(zq::TwipsToThousandths(m_rectMargin.left()) / 1000.0,
                         zq::TwipsToThousandths(m_rectMargin.top()) / 1000.0,
                         zq::TwipsToThousandths(m_rectMargin.right()) / 1000.0,
                         zq::TwipsToThousandths(m_rectMargin.bottom()) / 1000.0);
  printer.setPageMargins(inches, QPageLayout::Inch);
  QPageSetupDialog dlg(&printer, this);
  if (DialogRunner()(dlg) != QDialog::Accepted) return;
  const QMarginsF m = printer.pageLayout().margins(QPageLayout::Inch);
  auto twips = [](qreal in) { return zq::ThousandthsToTwips(static_cast<int>(std::lround(in * 1000))); };
  m_rectMargin = QMargins(twips(m.left()), twips(m.top()), twips(m.right()), twips(m.bottom()));
  // Controls created from now on start with these margins; those already open keep their own.
  g_rectPageMargin = m_rectMargin;
}

void CZQEditCtrl::OnFilePrintPreview() {
  QPrintPreviewDialog dlg(&zq::PageSetupPrinter(), this);
  // The preview can ask for its pages more than once, for example after a change of paper. Each
  // request prints the whole text anew, and OnBeginPrinting resets the page starts.
  connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintAll(*p); });
  DialogRunner()(dlg);
}

// ---------------------------------------------------------------- colouring

void CZQEditCtrl::SetFormater(CZQFormater* formater) {
  // Null is allowed; the hooks then fall back to their answers without a formatter. All the lines
  // are marked again because their colours came from the former one.
  m_pFormater = formater;
  m_pColouring->ResetColouring();
  m_pColouring->MarkLinesUncoloured(0, document()->blockCount() - 1);
}

void CZQEditCtrl::paintEvent(QPaintEvent* e) {
  // Lines about to be shown that wait for their colours get them first.
  m_pColouring->ColourShownLines();
  QPlainTextEdit::paintEvent(e);
}

std::string CZQEditCtrl::BuildRTFText(std::string_view text, bool finalParagraph,
                                      CZQMLCOMMENTPOSArray* markers) {
  return m_pColouring->BuildRTFText(text, finalParagraph, markers);
}

void CZQEditCtrl::FormatTextRange(long start, long end, bool resetParagraph) {
  m_pColouring->FormatTextRange(start, end, resetParagraph);
}

void CZQEditCtrl::FormatTextLines(long start, long end, bool resetParagraph) {
  m_pColouring->FormatTextLines(start, end, resetParagraph);
}

void CZQEditCtrl::AdjustMLCommentPos(bool deleted, long start, long end) {
  m_pColouring->AdjustMLCommentPos(deleted, start, end);
}

void CZQEditCtrl::CheckComments(bool recolour) { m_pColouring->CheckComments(recolour); }

const CZQMLCOMMENTPOSArray& CZQEditCtrl::GetMLComments() const { return m_pColouring->GetMLComments(); }

int CZQEditCtrl::GetCategoryAt(long position) { return m_pColouring->GetCategoryAt(position); }

QList<QTextLayout::FormatRange> CZQEditCtrl::LineFormats(long lineStart) {
  return m_pColouring->LineFormats(lineStart);
}

CHARRANGE CZQEditCtrl::GetKeywordCaseRange() const { return m_pColouring->GetKeywordCaseRange(); }

long CZQEditCtrl::ColouredCharacters() const { return m_pColouring->ColouredCharacters(); }

// ---------------------------------------------------------------- colours

int CZQEditCtrl::GetColorForAttr(unsigned attribute) {
  if (attribute == 0) return 0;
  static constexpr std::pair<unsigned, int> order[] = {
      {0x0001, 1}, {0x0002, 2}, {0x0008, 5}, {0x0010, 4}, {0x0020, 3},  {0x0100, 6},
      {0x0200, 7}, {0x0400, 8}, {0x0800, 9}, {0x1000, 10},
  };
  // If several bits are set, the first in the table wins: 0x0012 matches 0x0002 before 0x0010 and
  // gives 2. Bits the table does not know give 0, the plain text.
  for (auto [bit, index] : order) {
    if (attribute & bit) return index;
  }
  return 0;
}

void CZQEditCtrl::SetSymbolColor(int index, COLORREF colour, int bold, int italic) {
  if (index < 0 || index >= kCategories) return;
  // Only stores the colour. What is on screen follows when the text is next formatted, so several
  // colours can be set before one FormatAll.
  m_options.colors[index] = {colour, bold, italic};
}

void CZQEditCtrl::GetSymbolColor(int index, COLORREF& colour, int& bold, int& italic) const {
  if (index < 0 || index >= kCategories) {
    colour = 0;
    bold = italic = 0;
    return;
  }
  colour = m_options.colors[index].clr;
  bold = m_options.colors[index].bold;
  italic = m_options.colors[index].italic;
}

void CZQEditCtrl::SetSyntaxColoring(bool on) {
  // Colouring the text again is costly, so setting the same value does nothing.
  if (int(on) == m_options.syntaxColoring) return;
  m_options.syntaxColoring = on;
  FormatAll();
}
