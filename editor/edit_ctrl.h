// The script editor control: plain Latin-1 text in a QPlainTextEdit whose
// every change is announced first (and may be refused), recorded for undo,
// and completed (line flags, modified flag). The document's own undo is off.
#pragma once

#include "editor/cmd_proc.h"
#include "editor/editor_api.h"
#include "editor/options.h"
#include "editor/printing.h"
#include "editor/records.h"
#include "editor/text_document.h"

#include <QEvent>
#include <QFont>
#include <QMargins>
#include <QPlainTextEdit>
#include <QSize>
#include <QTextBlock>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::platform {
class IniFile;
}
class CZQColouring;
class CZQFormater;
class CZQEditCtrl;
class QDialog;
class QPainter;
class QPrinter;
class QPagedPaintDevice;
class QTimer;

// The state of a print job, as the framework's print loop keeps it.
struct ZQ_EDITOR_API CZQPrintInfo {
  int m_nCurPage = 1;
  int m_nMaxPage = 0xFFFF;  // the last page, once known
  bool m_bContinuePrinting = true;
  QRect m_rectDraw;          // the printable area in device units
  QPrinter* m_pPrinter = nullptr;
};

// The registered find message: the Replace dialog sends it to its control.
ZQ_EDITOR_API QEvent::Type ZQFindMessage();

class ZQ_EDITOR_API CZQFindEvent : public QEvent {
 public:
  CZQFindEvent(unsigned id, class CZQReplaceDlg* dlg)
      : QEvent(ZQFindMessage()), buttonId(id), dialog(dlg) {}
  unsigned buttonId;
  class CZQReplaceDlg* dialog;
  long result = 0;
};

// The control is a view of a text document (CZQTextDocument), which it makes
// and owns: keys, mouse, selection and painting are the control's; the text,
// its undo list and its modified state are the document's, and what the
// control shows follows the document's signals.
class ZQ_EDITOR_API CZQEditCtrl : public QPlainTextEdit,
                                  public CZQCmdTarget,
                                  public CZQSelectionKeeper {
  Q_OBJECT
 public:
  enum ChangeType {
    ctOther = 0,
    ctChar = 1,
    ctReplSel = 2,
    ctBackDel = 3,
    ctCut = 5,
    ctPaste = 6,
    ctMove = 7,
    ctDragCopy = 8,
  };

  using ZQSYMBOLCLR = ::ZQSYMBOLCLR;
  static constexpr int kCategories = kZQCategories;
  static const ZQSYMBOLCLR g_gDefColors[kCategories];
  // Margins that new controls take, in twips (left, top, right, bottom).
  static QMargins g_rectPageMargin;

  // Line ends of the file the text came from.
  using LineEnds = CZQTextDocument::LineEnds;

  explicit CZQEditCtrl(QWidget* parent = nullptr);
  ~CZQEditCtrl() override;

  // ---- creation and text
  virtual bool Initialize(bool loadOptions);
  // Replaces the whole text (Latin-1 bytes, '\n' ends a line): not modified,
  // no undo step.
  void SetText(std::string_view text);
  void SetText(const QString& text);
  void SetText(const char* text) { SetText(std::string_view(text ? text : "")); }
  void SetText(const std::string& text) { SetText(std::string_view(text)); }
  // Replaces the whole text as a change of its own (a text built anew from
  // elsewhere): one undo step that gives back the text as it was, typing
  // before it included; modified.
  void ReplaceText(std::string_view text);
  // Loads a file's bytes: the line ends are noted (CR LF when every line feed
  // has a carriage return before it) and given back by GetFileBytes.
  void LoadFileBytes(std::string_view bytes);
  std::string GetFileBytes() const;
  LineEnds GetLineEnds() const { return m_pDoc->GetLineEnds(); }
  void SetLineEnds(LineEnds ends) { m_pDoc->SetLineEnds(ends); }
  const std::string& GetText() const { return m_pDoc->Text(); }
  // The document the control shows.
  CZQTextDocument& Document() { return *m_pDoc; }
  const CZQTextDocument& Document() const { return *m_pDoc; }
  // A number that changes with every change of the text (each edit, undo,
  // redo, new text): a reader that noted it can tell whether the text it
  // read is still the one shown.
  unsigned long long Revision() const { return m_pDoc->Revision(); }
  long GetTextLength() const { return m_pDoc->Length(); }
  // A long text enters the document a piece at a time: the first screenful
  // at once, the rest from the event loop. Until all of it is there the
  // user's changes are refused (with a beep), and calls that need a line or
  // position beyond the part already there complete it first.
  bool IsLoading() const { return m_nLoaded < GetTextLength(); }
  void FinishLoading();
  void FormatAll();
  void InsertText(std::string_view text, long position);
  void DeleteTextRange(const CHARRANGE& range);
  std::string GetTextRange(const CHARRANGE& range) const;
  int GetLineHeight() const;

  // ---- selection and lines (positions count a line break as one character)
  void GetSel(long& start, long& end) const;
  CHARRANGE GetSel() const;
  // end -1: to the end of the text.
  void SetSel(long start, long end);
  void HideSelection(bool hide);
  int GetLineCount() const;
  // -1: the line of the selection start.
  int LineFromChar(long position) const;
  // -1: the caret's line; -1 as answer when the line does not exist.
  long LineIndex(int line) const;
  int LineLength(int line) const;
  std::string GetLine(int line) const;
  int GetFirstVisibleLine() const;
  // Geometry of the visible lines (for the indicator bar).
  QTextBlock VisibleBlock() const { return firstVisibleBlock(); }
  QPointF ContentOffset() const { return contentOffset(); }
  QRectF BlockGeometry(const QTextBlock& b) const { return blockBoundingGeometry(b); }

  // ---- the change pipeline
  // Replaces the selection as the message would: announced (may be refused
  // with a beep), recorded for undo, completed. False when refused.
  bool ReplaceSel(std::string_view text, ZQMsg msg = ZQMsg::ReplaceSel, int wParam = 0);
  bool ChangeText(ZQMsg msg, int wParam, long start, long end, std::string_view text);
  void Cut();
  void Copy();
  void Paste();
  // Moves (or copies) a range to a target position, as a drag and drop does.
  bool MoveText(long start, long end, long target, bool copy);

  // ---- state accessors
  // Attaches a formatter (none: plain text); the text is coloured anew.
  void SetFormater(CZQFormater* formater);
  CZQFormater* GetFormater() const { return m_pFormater; }
  void SetReadOnly(bool readOnly) { m_bReadOnly = readOnly; }
  bool IsReadOnly() const { return m_bReadOnly; }
  void SetModified(bool modified) { m_pDoc->SetModified(modified); }
  // The text now is its file's (CZQTextDocument::MarkSaved).
  void MarkSaved() { m_pDoc->MarkSaved(); }
  bool IsModified() const { return m_pDoc->IsModified(); }
  void SetIndicatorId(unsigned id) { m_nIndicatorId = id; }
  QPoint GetCursorPos() const { return {m_nCaretCol, m_nCaretLine}; }
  void SetCtxMenuId(unsigned id);
  unsigned GetCtxMenuId() const { return m_nCtxMenuId; }
  void SetParentCtxMenu(bool parentOwns) { m_bParentCtxMenu = parentOwns; }
  bool GetParentCtxMenu() const { return m_bParentCtxMenu; }

  void DisablePainting(bool keepDrawing = false);
  void EnablePainting();

  // ---- navigation
  virtual void GotoLine(int line, int column);
  void ScrollToCursor();

  // ---- block operations, find and replace
  virtual void IndentBlock();
  virtual void OutdentBlock();
  virtual void CommentBlock();
  virtual void UncommentBlock();
  bool CanModifyBlock() const;
  void ModifyBlock(bool comment, bool add);
  virtual void Find();
  virtual void Replace();
  virtual void FindNext();
  bool FindTextA(ZQEDITSTATE* state);
  bool FindAndSelect(bool matchCase, bool wholeWord, const QString& what, long from, long to);
  bool SameAsSelected(const QString& text, int matchCase, int wholeWord) const;
  void TextNotFound(const QString& text);
  void MarkAll(const ZQEDITSTATE& state);
  // The Replace dialog's buttons: find next, replace, replace all.
  long OnFindReplaceMsg(unsigned buttonId, class CZQReplaceDlg* dialog);
  void AdjustDialogPosition(QDialog* dialog);

  // ---- hooks
  virtual QString GetSLCommentChar();
  virtual bool OnGetScriptTextAttributes(const char16_t* text, unsigned long length,
                                         std::uint16_t* attributes);
  virtual void OnGetScriptTextMLComments(const char16_t* text, unsigned long length,
                                         CZQMLCOMMENTPOSArray& markers);
  virtual bool ChangeCaseOfSymbol(QString& word, std::uint16_t attribute);
  virtual void OnUpdateIndicatorPos();
  virtual void OnCursorMoved(int line, long position);
  virtual void OnTextModified(bool deleted, long start, long end);
  virtual void OnTextNotFound(const QString& text);
  virtual void SetFindBookmark(int line);
  virtual void SaveUndoState(CHARRANGE range, ChangeType kind);
  virtual int IsProtected(const ZQENPROTECTED& change);
  virtual bool TranslateAcceleratorA(QKeyEvent* event);
  virtual void CustomizeCtxMenu(QMenu& menu);
  virtual void SetModifiedDocument(bool modified);
  virtual bool SetOptions();

  // ---- colours and options
  static int GetColorForAttr(unsigned attribute);
  void SetSymbolColor(int index, COLORREF colour, int bold, int italic);
  void GetSymbolColor(int index, COLORREF& colour, int& bold, int& italic) const;
  void SetSyntaxColoring(bool on);

  // ---- syntax colouring (done by the control's CZQColouring)
  // The coloured RTF document of a whole text; fills the markers when given.
  std::string BuildRTFText(std::string_view text, bool finalParagraph,
                           CZQMLCOMMENTPOSArray* markers);
  // Colours the lines that hold start to end (a long range waits for its
  // lines to be shown, except the last one).
  void FormatTextRange(long start, long end, bool resetParagraph = false);
  void FormatTextLines(long start, long end, bool resetParagraph = false);
  // Multi-line comment markers after a change, and their acceptance.
  void AdjustMLCommentPos(bool deleted, long start, long end);
  void CheckComments(bool recolour);
  const CZQMLCOMMENTPOSArray& GetMLComments() const;
  // The colour category a character is shown in (its line is coloured first
  // when it waits).
  int GetCategoryAt(long position);
  // The formats of the line that starts at a position, as it is shown (the
  // line is coloured first when it waits).
  QList<QTextLayout::FormatRange> LineFormats(long lineStart);
  // A keyword whose case changes when the caret leaves it ({-1, -1}: none).
  CHARRANGE GetKeywordCaseRange() const;
  // Characters handed to the formatter for colouring since the control was made.
  long ColouredCharacters() const;
  bool GetSyntaxColoring() const { return m_options.syntaxColoring != 0; }
  void SetAutoindent(bool on) { m_options.autoIndent = on; }
  bool GetAutoindent() const { return m_options.autoIndent != 0; }
  void SetChangeCase(bool on) { m_options.keywordCase = on; }
  bool GetChangeCase() const { return m_options.keywordCase != 0; }
  void SetTextFont(const char* face, int height);
  QString GetFontFace() const { return m_options.fontFace; }
  int GetFontHeight() const { return m_options.fontHeight; }
  void SetTabSize(int size);
  int GetTabSize() const { return m_options.tabSize; }
  // The host's settings file, where the options live (none: defaults only).
  static void SetProfile(kvq::platform::IniFile* profile);
  static kvq::platform::IniFile* GetProfile();
  // The options as one value, and giving the control another (font, tab
  // size, switches and colours applied, the text coloured anew).
  const CZQEditorOptions& GetEditorOptions() const { return m_options; }
  void ApplyOptions(const CZQEditorOptions& options);
  void SaveOptions(const char* section = nullptr);
  bool LoadOptions(const char* section = nullptr);
  void ResetOptions();

  // ---- printing (twips)
  void OnBeginPrinting(QPrinter* printer, CZQPrintInfo* info);
  void OnPrepareDC(QPainter* painter, CZQPrintInfo* info);
  void OnPrint(QPainter* painter, CZQPrintInfo* info);
  void OnEndPrinting(QPainter* painter, CZQPrintInfo* info);
  bool PaginateTo(QPainter* painter, CZQPrintInfo* info);
  long PrintPage(QPainter* painter, long first, long last);
  long PrintInsideRect(QPainter* painter, QRect& rect, long first, long last, bool render);
  int GetPrintWidth() const;
  QRect GetPrintRect() const;
  // The print rectangle in a device's units: horizontal measures at its
  // horizontal resolution, vertical ones at its vertical one. Pagination and
  // printing both lay out a page in it.
  QRect GetPrintArea(int dpiX, int dpiY) const;
  QRect GetPageRect() const;
  // Paper, margins, print font, tab size and text colour as printing uses them.
  CZQPrintSettings PrintSettings() const;
  void SetPaperSize(QSize size) { m_sizePaper = size; }
  QSize GetPaperSize() const { return m_sizePaper; }
  void SetMargins(const QMargins& margins) { m_rectMargin = margins; }
  QMargins GetMargins() const { return m_rectMargin; }
  const std::vector<long>& GetPageStarts() const { return m_aPageStart; }
  // Prints the whole text on a printer (a PDF file works without a display);
  // answers the number of pages printed.
  int PrintAll(QPrinter& printer);
  void OnFilePageSetup();
  // Page setup margins: twips to thousandths of an inch and back, each brought
  // to a multiple of ten.
  static int TwipsToThousandths(int twips);
  static int ThousandthsToTwips(int thousandths);
  // The highest page that the last print job prepared.
  int LastPagePrepared() const { return m_nLastPagePrepared; }
  // Carriage control in printing (a listing's "1" in column 1 starts a
  // page); off by default.
  void SetCarriageControl(bool on) { m_bCarriageControl = on; }
  bool CarriageControl() const { return m_bCarriageControl; }
  void OnFilePrintPreview();

  // ---- undo
  bool Undo();
  bool Redo();
  bool CanUndo();
  bool CanRedo();
  void ClearUndoBuffer();
  CZQCmdProc& GetCmdProc() { return m_pDoc->CmdProc(); }
  // The bytes that the undo list holds.
  std::size_t UndoMemoryUsed() const;

  // ---- line flags (used by the extended control)
  CZQLINEFLAGSArray& LineFlags() { return m_arrLineFlags; }
  const CZQLINEFLAGSArray& LineFlags() const { return m_arrLineFlags; }

  // ---- commands
  bool OnCmdMsg(unsigned id) override;
  bool OnUpdateCmdUI(CZQCmdUI& ui) override;
  bool OnToolTipText(unsigned id, QString& text) override;

  // The modal dialogs of the control run through this (tests replace it).
  static std::function<int(QDialog&)>& DialogRunner();
  // Files dropped on a control (a file manager's file:// URLs, as path text
  // of platform/path_text.h) are no text: its program opens them through
  // this handler. Without one the control takes no files.
  static std::function<void(CZQEditCtrl&, const QStringList&)>& FileDropHandler();

  // Changes of the document that did not pass the pipeline (should stay 0).
  int UnannouncedChanges() const { return m_nUnannounced; }

  // The selection an undo step keeps and puts back.
  CHARRANGE KeptSelection() const override { return GetSel(); }
  void RestoreSelection(CHARRANGE selection, bool caretAtEnd) override;

  // Applies an edit as an internal change.
  void ApplyInternalEdit(long pos, long removedLength, std::string_view inserted);

 signals:
  void modifiedChanged(bool modified);

 protected:
  // Keys: the character a key types (Tab, Enter as '\r', Backspace, ...).
  virtual void OnChar(QChar ch, int repeat, Qt::KeyboardModifiers mods);
  void OnKeyDownDelete(bool backspace);
  void ShowContextMenu(const QPoint& pos);
 public:
  // The context menu as it would open now (update handlers run), or nullptr
  // when its resource is missing; its commands go to CtxMenuTarget().
  std::unique_ptr<QMenu> BuildContextMenu();
  CZQCmdTarget* CtxMenuTarget();
  // Pop-up menus are tracked through this (tests replace it).
  static std::function<QAction*(QMenu&, const QPoint&)>& MenuRunner();
  // Clips the selection before a change (the extended control limits it to
  // the editable span).
  virtual void AdjustSelForDelete(ChangeType kind);

 protected:
  // Whether a change of this kind at this range is refused; beeps when so.
  bool Refused(const ZQENPROTECTED& change);

  void keyPressEvent(QKeyEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void insertFromMimeData(const QMimeData* source) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  QMimeData* createMimeDataFromSelection() const override;
  // Files dropped from a file manager are no text: the control passes them
  // on to its window, which opens them.
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool event(QEvent* e) override;
  bool IsBlockOperation() const { return m_bBlockOperation; }
  bool IsFormatting() const { return m_bFormatting; }
  bool IsInternalChange() const { return m_pDoc->IsInternal(); }
  bool IsChangeAnnounced() const { return m_bAnnounced; }
  // While what the control shows follows a change of its document.
  bool IsPerformingEdit() const { return m_bPerforming; }

 private:
  // The document's signals: one change of its text, the end of an edit group.
  void OnDocumentReplaced(long position, long removed, long inserted, bool whole);
  friend class CZQColouring;
  // The end of a piece of about size bytes from a position: after a line
  // break, or the end of the text.
  long PieceEnd(long from, long size) const;
  void AppendToDocument(long end);
  void LoadPieces();
  // Completes the document when a position lies beyond the part loaded.
  void NeedPosition(long position) const;
  void PerformEdit(long start, long end, std::string_view text);
  void AnnounceChange(const ZQENPROTECTED& change, ChangeType kind, CHARRANGE range);
  void CompleteChange(long insertedLength);
  void OnSelChange();
  void ApplyDefaultFormat();
  void ApplyTabStops();
  void RefreshCaretPos();
  QString DisplayText(std::string_view bytes) const;

  CZQFormater* m_pFormater = nullptr;
  CZQLINEFLAGSArray m_arrLineFlags;
  // The options the control shows its text with.
  CZQEditorOptions m_options;
  int m_nTabWidth = 0;  // twips
  unsigned m_nCtxMenuId = 0;
  bool m_bParentCtxMenu = false;
  std::vector<std::pair<QKeySequence, unsigned>> m_accelerators;
  unsigned m_nIndicatorId = 60704;
  int m_nPaintLock = 0;
  bool m_bRedrawOff = false;

 protected:
  bool m_bFormatting = false;
  bool m_bAnnounced = false;
  bool m_bBlockOperation = false;

 private:
  bool m_bReadOnly = false;
  // The pending change.
  ChangeType m_nChangeType = ctOther;
  CHARRANGE m_chrgPending;
  long m_nLengthBefore = 0;
  // The first visible line as the indicator bar last painted it.
 protected:
  int m_nFirstVisibleLine = -1;

 private:
  int m_nLastCursorLine = -1;

 protected:
  int m_nCaretCol = 0;  // shown in the status bar, 1-based, 0 until computed
  int m_nCaretLine = 0;

 private:
  CHARRANGE m_chrgPrevSel;
  // The caret that the edit under way leaves (-1: none).
  long m_nNextCaret = -1;
  // The find cycle.
  bool m_bFindRestart = true;
  long m_nFindOrigin = 0;
  // Undo.
  ChangeType m_nLastUndoType = ctOther;
  CHARRANGE m_chrgLastUndo{-1, -1};
  CZQTextSnapshotCommand* m_pUndoTarget = nullptr;
  // Printing.
  std::vector<long> m_aPageStart;
  QMargins m_rectMargin;
  QSize m_sizePaper{12240, 15840};
  QFont m_printFont;
  int m_nLastPagePrepared = 0;
  bool m_bCarriageControl = false;

  // The text. What the control shows is the document's text position for
  // position; while loading, it shows the first m_nLoaded bytes.
  CZQTextDocument* m_pDoc = nullptr;
  // The colouring of what the control shows; it follows the document.
  std::unique_ptr<CZQColouring> m_pColouring;
  long m_nLoaded = 0;
  QTimer* m_pLoadTimer = nullptr;
  bool m_bPerforming = false;
  int m_nUnannounced = 0;
  bool m_bFocus = false;
  bool m_bSelHidden = false;
  // Dragging selected text.
  QPoint m_dragStart;
  bool m_bDragArmed = false;
};
