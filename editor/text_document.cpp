/*
 * Keeps a text in one string and changes it in Apply alone, which also records undo points, widens
 * the open edit group's range and emits textReplaced. Insert and Remove go through Replace, which
 * needs an open group; SetText and RestoreHistoryPoint open their own. The outermost EndEdit turns
 * the collected range into one changed signal. Undo steps hold only the numbers of points in a
 * tree of changes, and RestoreHistoryPoint walks that tree, so a step must read the current point
 * before the text moves on.
 */
#include "editor/text_document.h"

#include <sys/mman.h>

#include <algorithm>
#include <vector>
#include <cstdint>

namespace {

// Room for a text of n bytes and for some typing after it. A text of many
// megabytes goes to fresh memory; asking for huge pages there spares the
// system most of the page faults of filling it, a large share of the time to
// open a long listing.
void reserve_text(std::string& s, std::size_t n) {
  // The spare room is 1/4096 of the text plus 4096 bytes: a text of 8388608 bytes gets 2048 + 4096
  // = 6144 extra.
  s.reserve(n + (n >> 12) + 4096);
#ifdef MADV_HUGEPAGE
  if (n >= (std::size_t(4) << 20)) {
    const auto begin = reinterpret_cast<std::uintptr_t>(s.data());
    const std::uintptr_t page = 4096;
    // madvise wants a page-aligned start, so the start is rounded up and the end down, leaving
    // just whole pages inside the string's own buffer: a start of 0x1010 becomes 0x2000. The
    // result is ignored because the call is only a hint.
    const std::uintptr_t from = (begin + page - 1) & ~(page - 1);
    const std::uintptr_t to = (begin + s.capacity()) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
#endif
}

}  // namespace

// ---------------------------------------------------------------- undo steps

CZQTextSnapshotCommand::CZQTextSnapshotCommand(CZQTextDocument* doc, CZQSelectionKeeper* view,
                                               CHARRANGE selBefore)
    : m_pDoc(doc), m_pView(view), m_selBefore(selBefore), m_selAfter(selBefore),
      m_nBefore(doc->HistoryPoint()) {}

bool CZQTextSnapshotCommand::Undo() {
  // The selection and the point are read before the restore, which changes both the text and the
  // document's current point; Redo could not find its way back otherwise.
  if (m_pView) m_selAfter = m_pView->KeptSelection();
  m_nAfter = m_pDoc->HistoryPoint();
  m_pDoc->RestoreHistoryPoint(m_nBefore);
  if (m_pView) m_pView->RestoreSelection(m_selBefore, true);
  return true;
}

bool CZQTextSnapshotCommand::Redo() {
  // m_nAfter stays -1 until the first Undo, so there is nothing to redo before that.
  if (m_nAfter < 0) return false;
  m_pDoc->RestoreHistoryPoint(m_nAfter);
  if (m_pView) m_pView->RestoreSelection(m_selAfter, false);
  return true;
}

// ---------------------------------------------------------------- the text

CZQTextDocument::CZQTextDocument(QObject* parent) : QObject(parent) { ResetHistory(); }

CZQTextDocument::~CZQTextDocument() = default;

std::string CZQTextDocument::Range(long start, long end) const {
  const long n = Length();
  const long s = std::clamp(start, 0L, n);
  // The end is clamped to no less than the start, so the length cannot be negative: on "abcdef",
  // Range(4, 2) gives s = 4, e = 4 and an empty string.
  const long e = end < 0 ? n : std::clamp(end, s, n);
  return m_text.substr(std::size_t(s), std::size_t(e - s));
}

void CZQTextDocument::SetText(std::string text) {
  const bool wasInternal = m_bInternal;
  m_bInternal = true;
  BeginEdit();
  // The string goes in twice: as a view, copied when the change is recorded for undo, and as a
  // pointer, so that it can be moved in when it is not.
  Apply(0, Length(), text, true, &text);
  EndEdit();
  m_bInternal = wasInternal;
}

void CZQTextDocument::LoadFileBytes(std::string_view bytes) {
  std::size_t lf = 0;
  bool allCRLF = true;
  for (std::size_t i = bytes.find('\n'); i != std::string_view::npos; i = bytes.find('\n', i + 1)) {
    ++lf;
    // One line feed without a carriage return settles it: "a\r\nb\n" counts as LF and keeps its
    // '\r' as a character.
    if (i == 0 || bytes[i - 1] != '\r') {
      allCRLF = false;
      break;
    }
  }
  std::string text;
  if (lf > 0 && allCRLF) {
    m_lineEnds = LineEnds::CRLF;
    // Every line feed loses the carriage return before it.
    reserve_text(text, bytes.size() - lf);
    std::size_t from = 0;
    for (std::size_t i = bytes.find('\n'); i != std::string_view::npos; i = bytes.find('\n', i + 1)) {
      // The piece stops before the carriage return: in "ab\r\ncd" the line feed is at 3, so 3 - 1
      // - 0 = 2 bytes are copied and the next piece starts at 4.
      text.append(bytes.data() + from, i - 1 - from).push_back('\n');
      from = i + 1;
    }
    text.append(bytes.substr(from));
  } else {
    m_lineEnds = LineEnds::LF;
    reserve_text(text, bytes.size());
    text.append(bytes);
  }
  SetText(std::move(text));
}

std::string CZQTextDocument::FileBytes() const {
  if (m_lineEnds == LineEnds::LF) return m_text;
  std::string out;
  out.reserve(m_text.size() + m_text.size() / 32);
  for (char c : m_text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

// ---------------------------------------------------------------- edit groups

void CZQTextDocument::BeginEdit() {
  if (m_nEditDepth++ == 0) {
    // Only the outermost group resets the range and notes the length; nested ones add to the same
    // range.
    m_nGroupStart = m_nGroupEnd = -1;
    m_nGroupLength = Length();
  }
}

void CZQTextDocument::EndEdit() {
  // An EndEdit without a BeginEdit is ignored, and a group that changed nothing leaves the
  // revision alone.
  if (m_nEditDepth == 0 || --m_nEditDepth > 0) return;
  if (m_nGroupStart < 0) return;
  const long start = m_nGroupStart;
  const long inserted = m_nGroupEnd - start;
  // The removed length follows from the change in total length: when [2, 5) of 10 characters
  // becomes one character, inserted is 1, the length is 8, and removed is 1 - (8 - 10) = 3.
  const long removed = inserted - (Length() - m_nGroupLength);
  m_nGroupStart = m_nGroupEnd = -1;
  ++m_nRevision;
  emit changed(start, removed, inserted, m_nRevision);
}

bool CZQTextDocument::Insert(long position, std::string_view text) {
  return Replace(position, position, text);
}

bool CZQTextDocument::Remove(long position, long length) {
  return Replace(position, position + std::max(length, 0L), {});
}

bool CZQTextDocument::Replace(long start, long end, std::string_view text) {
  if (!InEdit()) return false;
  const long n = Length();
  start = std::clamp(start, 0L, n);
  end = std::clamp(end, start, n);
  // An empty replacement of an empty range succeeds without a signal or an undo point.
  if (start == end && text.empty()) return true;
  Apply(start, end, text, false);
  return true;
}

bool CZQTextDocument::Recording() const {
  // While restoring, the points walked already exist, so recording them again would grow the tree.
  return !m_bRestoring && !m_cmdProc.GetCommands().empty();
}

void CZQTextDocument::Apply(long start, long end, std::string_view text, bool whole,
                            std::string* moveFrom) {
  // Taken first, because moving the string away below leaves the view unusable.
  const long inserted = static_cast<long>(text.size());
  // A change no point records leaves no point that holds the saved text.
  if (!Recording() && !m_bRestoring) m_nClean = -1;
  if (Recording()) {
    const long long id = m_nNextPoint++;
    const long long depth = m_points.at(m_nCurrent).depth + 1;
    // The old characters are copied out before the replace overwrites them.
    m_points[id] = Point{m_nCurrent, depth, start,
                         m_text.substr(std::size_t(start), std::size_t(end - start)), std::string(text)};
    m_nCurrent = id;
    m_text.replace(std::size_t(start), std::size_t(end - start), text);
  } else if (moveFrom) {
    m_text = std::move(*moveFrom);  // a whole new text, in the room reserved for it
  } else {
    m_text.replace(std::size_t(start), std::size_t(end - start), text);
  }
  // The group's range, widened to this change and moved by it.
  if (m_nGroupStart < 0) {
    m_nGroupStart = start;
    m_nGroupEnd = start + inserted;
  } else {
    // With a group at [2, 5), replacing [7, 9) by 4 characters gives max(5, 9) + 4 - 2 = 11, so
    // the group becomes [2, 11), the untouched gap included.
    m_nGroupEnd = std::max(m_nGroupEnd, end) + inserted - (end - start);
    m_nGroupStart = std::min(m_nGroupStart, start);
  }
  emit textReplaced(start, end - start, inserted, whole);
}

// ---------------------------------------------------------------- announcing

bool CZQTextDocument::Announce(const ZQENPROTECTED& change) const {
  if (m_bInternal) return true;
  return !(m_refuse && m_refuse(change));
}

void CZQTextDocument::SetModified(bool modified) {
  if (!modified) m_nClean = -1;
  ChangeModified(modified);
}

void CZQTextDocument::MarkSaved() {
  ChangeModified(false);
  m_nClean = m_nCurrent;
}

void CZQTextDocument::FollowSaved() {
  // The mark may name a point that TrimHistory has dropped; numbers are not reused, so the
  // comparison then simply stays unequal.
  if (m_nClean >= 0) ChangeModified(m_nCurrent != m_nClean);
}

void CZQTextDocument::ChangeModified(bool modified) {
  if (modified == m_bModified) return;
  m_bModified = modified;
  emit modifiedChanged(modified);
}

// ---------------------------------------------------------------- undo

CZQTextSnapshotCommand* CZQTextDocument::SaveUndoState(CHARRANGE selBefore,
                                                      CZQSelectionKeeper* view) {
  // With no step in the list, no earlier text is wanted: the history starts anew.
  if (m_cmdProc.GetCommands().empty()) ResetHistory();
  // The command reads the current point in its constructor, so it must come after ResetHistory,
  // which renumbers that point, and before the change it is to undo.
  auto* command = new CZQTextSnapshotCommand(this, view, selBefore);
  m_cmdProc.Submit(command, true);
  TrimHistory();
  return command;
}

bool CZQTextDocument::Undo() {
  const bool done = m_cmdProc.Undo(true);
  FollowSaved();
  return done;
}

bool CZQTextDocument::Redo() {
  const bool done = m_cmdProc.Redo(true);
  FollowSaved();
  return done;
}

bool CZQTextDocument::CanUndo() {
  QString name;
  return m_cmdProc.GetUndoCommandName(name);
}

bool CZQTextDocument::CanRedo() {
  QString name;
  return m_cmdProc.GetRedoCommandName(name);
}

void CZQTextDocument::ClearUndo() {
  m_cmdProc.ClearCommands();
  ResetHistory();
}

void CZQTextDocument::ForgetView(CZQSelectionKeeper* view) {
  for (const auto& c : m_cmdProc.GetCommands()) {
    // The list holds general commands; only snapshot steps carry a view pointer, which would
    // dangle once the view is gone.
    auto* s = dynamic_cast<CZQTextSnapshotCommand*>(c.get());
    if (s && s->View() == view) s->ForgetView();
  }
}

long long CZQTextDocument::CommonAncestor(long long a, long long b) const {
  auto up = [this](long long p) { return m_points.at(p).parent; };
  auto depth = [this](long long p) { return m_points.at(p).depth; };
  while (depth(a) > depth(b)) a = up(a);
  while (depth(b) > depth(a)) b = up(b);
  // Now at equal depth, both climb together until they meet. Both points must be in the map and
  // share a root, or at() throws.
  while (a != b) {
    a = up(a);
    b = up(b);
  }
  return a;
}

void CZQTextDocument::RestoreHistoryPoint(long long point) {
  if (point == m_nCurrent || !m_points.count(point)) return;
  const long long common = CommonAncestor(m_nCurrent, point);
  std::vector<long long> down;
  // Collected from the target upwards, hence walked in reverse below.
  for (long long p = point; p != common; p = m_points.at(p).parent) down.push_back(p);
  const bool wasInternal = m_bInternal;
  m_bInternal = true;
  m_bRestoring = true;
  BeginEdit();
  // Up to the common ancestor, each change taken back, the latest first ...
  for (long long p = m_nCurrent; p != common; p = m_points.at(p).parent) {
    const Point& e = m_points.at(p);
    const long n = static_cast<long>(e.inserted.size());
    // A point that put "do" for "cat" at 4 is taken back by replacing [4, 6) with "cat", and made
    // again by replacing [4, 7) with "do".
    Apply(e.position, e.position + n, e.removed, e.position == 0 && n == Length());
  }
  // ... and down to the point, each change made again.
  for (auto it = down.rbegin(); it != down.rend(); ++it) {
    const Point& e = m_points.at(*it);
    const long n = static_cast<long>(e.removed.size());
    Apply(e.position, e.position + n, e.inserted, e.position == 0 && n == Length());
  }
  m_nCurrent = point;
  m_bRestoring = false;
  EndEdit();
  m_bInternal = wasInternal;
}

void CZQTextDocument::ResetHistory() {
  m_points.clear();
  // The text stays: when it is the saved one, the new first point holds it.
  const bool clean = m_nClean >= 0 && m_nClean == m_nCurrent;
  // A fresh number keeps an old one from ever matching the new point.
  m_nCurrent = m_nNextPoint++;
  m_nClean = clean ? m_nCurrent : -1;
  m_points[m_nCurrent] = Point{};
}

void CZQTextDocument::TrimHistory() {
  if (m_cmdProc.GetCommands().empty()) {
    ResetHistory();
    return;
  }
  // The points the steps hold, and the text now, are kept with the changes
  // between them; what lies above their common ancestor or off their paths goes.
  std::vector<long long> held{m_nCurrent};
  for (const auto& c : m_cmdProc.GetCommands()) {
    if (auto* s = dynamic_cast<const CZQTextSnapshotCommand*>(c.get())) {
      held.push_back(s->Before());
      if (s->After() >= 0) held.push_back(s->After());
    }
  }
  // The root is the deepest point above or at all held ones: in the chain 1, 2, 3, 4 with 3 and 4
  // held, it is 3, and 1 and 2 go.
  long long root = m_nCurrent;
  for (long long p : held) {
    if (m_points.count(p)) root = CommonAncestor(root, p);
  }
  std::unordered_map<long long, Point> kept;
  for (long long p : held) {
    for (; p != root && m_points.count(p) && !kept.count(p); p = m_points.at(p).parent) {
      // Moving empties the strings but leaves the parent number readable for the loop's next step.
      kept.emplace(p, std::move(m_points.at(p)));
    }
  }
  // No held point lies above the root, so its own change is not needed. Its depth stays, since
  // depths are only compared with each other.
  Point top = std::move(m_points.at(root));
  top.parent = -1;
  top.removed.clear();
  top.inserted.clear();
  kept.emplace(root, std::move(top));
  m_points = std::move(kept);
}

std::size_t CZQTextDocument::UndoMemoryUsed() const {
  std::size_t n = m_cmdProc.GetCommands().size() * sizeof(CZQTextSnapshotCommand);
  for (const auto& [id, p] : m_points) {
    // An estimate: string capacities are counted, the map's own overhead is not.
    n += sizeof(Point) + p.removed.capacity() + p.inserted.capacity();
  }
  return n;
}
