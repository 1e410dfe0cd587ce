// The text that an editor shows: Latin-1 bytes in which '\n' ends a line,
// the line ends of the file the text came from, the modified state and the
// undo history. It is the one place where the text changes; views follow its
// signals. It has no widgets, so it can be used and tested without a display.
//
// Changes are made with the primitives Insert, Remove and Replace, allowed
// only inside an edit group (BeginEdit ... EndEdit, or a CZQEditGroup), which
// nest. Each primitive is told at once through textReplaced (views keep their
// picture of the text in step with it); a group that changed anything ends
// with one changed signal that carries the whole range it touched and the new
// revision.
//
// Undo works on whole texts: a step remembers the text before it; undoing it
// remembers the text then present and puts back the text before; redoing puts
// back the text remembered. Changes made meanwhile without a step of their own
// (internal changes) are therefore part of what a step undoes. The texts are
// points of a tree of changes (each point is its parent with one change
// made); going from one point to another takes back the changes up to their
// common ancestor and makes those down to the other. So a step costs what it
// changed, not the size of the text.
#pragma once

#include "editor/cmd_proc.h"
#include "editor/editor_api.h"
#include "editor/records.h"

#include <QObject>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class CZQTextDocument;

// The message that causes a change, as the protection check sees it.
enum class ZQMsg { Other, Char, KeyDown, ReplaceSel, Cut, Paste, Copy, SetCharFormat };

// A change about to happen: what causes it (a key's character or code in
// wParam) and the range it touches.
struct ZQENPROTECTED {
  ZQMsg msg = ZQMsg::Other;
  int wParam = 0;
  CHARRANGE chrg;
};

// Key codes carried in wParam of ZQMsg::KeyDown.
inline constexpr int ZQ_VK_BACK = 8;
inline constexpr int ZQ_VK_DELETE = 46;

// What an undo step needs of the window that shows the text: its selection,
// and putting a selection back (the caret at its end or start, scrolled into
// view).
class ZQ_EDITOR_API CZQSelectionKeeper {
 public:
  virtual ~CZQSelectionKeeper() = default;
  virtual CHARRANGE KeptSelection() const = 0;
  virtual void RestoreSelection(CHARRANGE selection, bool caretAtEnd) = 0;
};

// One undo step: the selection and the text before the change; the selection
// and the text after it, taken when the step is undone.
class ZQ_EDITOR_API CZQTextSnapshotCommand : public CZQCommand {
 public:
  CZQTextSnapshotCommand(CZQTextDocument* doc, CZQSelectionKeeper* view, CHARRANGE selBefore);
  bool Do() override { return true; }
  bool Undo() override;
  bool Redo() override;
  bool CanUndo() override { return true; }
  QString GetName() override { return QString(); }

  // The points of the document's history that hold the two texts (-1: the
  // text after is not taken yet).
  long long Before() const { return m_nBefore; }
  long long After() const { return m_nAfter; }
  CZQSelectionKeeper* View() const { return m_pView; }
  void ForgetView() { m_pView = nullptr; }

 private:
  CZQTextDocument* m_pDoc;
  CZQSelectionKeeper* m_pView;
  CHARRANGE m_selBefore;
  CHARRANGE m_selAfter;
  long long m_nBefore;
  long long m_nAfter = -1;
};

class ZQ_EDITOR_API CZQTextDocument : public QObject {
  Q_OBJECT
 public:
  enum class LineEnds { LF, CRLF };

  explicit CZQTextDocument(QObject* parent = nullptr);
  ~CZQTextDocument() override;

  // ---- the text
  const std::string& Text() const { return m_text; }
  long Length() const { return static_cast<long>(m_text.size()); }
  // The text of [start, end); end -1: to the end. Clamped to the text.
  std::string Range(long start, long end) const;
  // Replaces the whole text: no undo step, not modified, the undo list kept.
  void SetText(std::string text);
  // A file's bytes: the line ends are noted (CR LF when every line feed has a
  // carriage return before it; a carriage return that ends no line stays a
  // character) and given back by FileBytes.
  void LoadFileBytes(std::string_view bytes);
  std::string FileBytes() const;
  LineEnds GetLineEnds() const { return m_lineEnds; }
  void SetLineEnds(LineEnds ends) { m_lineEnds = ends; }
  // Changes with every edit group that changed the text, and with each new
  // text, undo and redo.
  unsigned long long Revision() const { return m_nRevision; }

  // ---- edit groups and primitives
  void BeginEdit();
  void EndEdit();
  bool InEdit() const { return m_nEditDepth > 0; }
  // Outside an edit group these do nothing and answer false. Positions are
  // clamped to the text.
  bool Insert(long position, std::string_view text);
  bool Remove(long position, long length);
  bool Replace(long start, long end, std::string_view text);

  // ---- announcing a change
  // The hook that may refuse a change the user is about to make (read-only,
  // protected text): true refuses.
  void SetRefuseHook(std::function<bool(const ZQENPROTECTED&)> hook) { m_refuse = std::move(hook); }
  // Whether a change may go ahead (an internal change always may).
  bool Announce(const ZQENPROTECTED& change) const;
  // While set, changes are internal: not announced, no undo step of their own,
  // the modified state left alone.
  void SetInternal(bool internal) { m_bInternal = internal; }
  bool IsInternal() const { return m_bInternal; }

  // ---- modified state
  // Undo and redo leave the modified state alone, except after MarkSaved:
  // that marks the text now as the one its file holds (and not modified),
  // and undo or redo that come back to it make the text not modified again,
  // those that leave it modified. SetModified(false) forgets the mark.
  void SetModified(bool modified);
  void MarkSaved();
  bool IsModified() const { return m_bModified; }

  // ---- undo
  CZQCmdProc& CmdProc() { return m_cmdProc; }
  const CZQCmdProc& CmdProc() const { return m_cmdProc; }
  // Starts a new undo step with the text as it is now.
  CZQTextSnapshotCommand* SaveUndoState(CHARRANGE selBefore, CZQSelectionKeeper* view = nullptr);
  bool Undo();
  bool Redo();
  bool CanUndo();
  bool CanRedo();
  void ClearUndo();
  // A view that goes away: its steps keep their texts but no longer place a
  // selection.
  void ForgetView(CZQSelectionKeeper* view);
  // The point of the history that holds the text as it is now, and putting
  // back the text of another point (an internal change).
  long long HistoryPoint() const { return m_nCurrent; }
  void RestoreHistoryPoint(long long point);
  // Bytes held for undo.
  std::size_t UndoMemoryUsed() const;

 signals:
  // One primitive: [position, position + removed) of the text before became
  // [position, position + inserted) of the text now. whole: the whole text was
  // replaced.
  void textReplaced(long position, long removed, long inserted, bool whole);
  // An edit group ended that changed the text: [start, start + removed) of
  // the text before the group became [start, start + inserted).
  void changed(long start, long removed, long inserted, unsigned long long revision);
  void modifiedChanged(bool modified);

 private:
  // A point of the history: its parent's text with [position, position +
  // removed) replaced by inserted.
  struct Point {
    long long parent = -1;
    long long depth = 0;
    long position = 0;
    std::string removed;
    std::string inserted;
  };
  // moveFrom: the text's own string, taken over when nothing keeps the old text.
  void Apply(long start, long end, std::string_view text, bool whole, std::string* moveFrom = nullptr);
  void TrimHistory();
  void ResetHistory();
  long long CommonAncestor(long long a, long long b) const;
  void ChangeModified(bool modified);
  // After undo or redo: the modified state from the saved text's point.
  void FollowSaved();
  bool Recording() const;

  std::string m_text;
  LineEnds m_lineEnds = LineEnds::LF;
  unsigned long long m_nRevision = 0;
  int m_nEditDepth = 0;
  // The range the open group touched, in positions of the text now, and the
  // length of the text when the group began.
  long m_nGroupStart = -1;
  long m_nGroupEnd = -1;
  long m_nGroupLength = 0;
  bool m_bInternal = false;
  bool m_bModified = false;
  std::function<bool(const ZQENPROTECTED&)> m_refuse;
  CZQCmdProc m_cmdProc{40};
  std::unordered_map<long long, Point> m_points;
  long long m_nCurrent = -1;
  long long m_nNextPoint = 0;
  // The point of the history that holds the saved text; -1: none does.
  long long m_nClean = -1;
  bool m_bRestoring = false;
};

// An edit group for the length of a scope.
class CZQEditGroup {
 public:
  explicit CZQEditGroup(CZQTextDocument& doc) : m_doc(doc) { m_doc.BeginEdit(); }
  ~CZQEditGroup() { m_doc.EndEdit(); }
  CZQEditGroup(const CZQEditGroup&) = delete;
  CZQEditGroup& operator=(const CZQEditGroup&) = delete;

 private:
  CZQTextDocument& m_doc;
};
