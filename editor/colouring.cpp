// Syntax colouring of the editor control. The formatter says what each
// character is; the control shows it through per-line formats of the text's
// layout, so the text itself stays plain. Only the lines an edit touches are
// coloured at once; lines that a long change or a new text leaves uncoloured
// are coloured when they are shown. Multi-line comments are tracked through
// the marker list, which overrides what the formatter sees line by line.
#include "editor/colouring.h"

#include "editor/edit_ctrl.h"

#include "editor/formatter.h"

#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>

using Span = CZQColouring::CommentSpan;

namespace {

// A range longer than this is coloured line by line as it is shown.
constexpr long kLongRange = 1536;
// A comment's closer must start less than this many characters after its opener.
constexpr int kMaxComment = 1024;
// Lines whose colours are current carry this block state; new lines carry -1.
constexpr int kColoured = 0;
// The format property that names a run's colour category.
constexpr int kCategoryProperty = QTextFormat::UserProperty + 1;
// A carriage return kept inside a line is handed over as its shown character,
// so that it does not end a line for the formatter.
constexpr char16_t kKeptCR = 0xE00D;

// Which runs of a colouring may change case.
enum CaseRuns { kNoCase = 0, kAllRuns = 1, kLastRun = 2 };

// The formatter's text: bytes widened with their sign, a line break as a
// carriage return.
std::u16string Widen(std::string_view bytes) {
  std::u16string w(bytes.size(), u'\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char b = bytes[i];
    w[i] = b == '\n' ? u'\r' : b == '\r' ? kKeptCR : char16_t(std::int16_t(static_cast<signed char>(b)));
  }
  return w;
}

// The text that accepted comments cover: an opener with a state that follows
// no open opener opens, the next accepted closer closes, a marker that was
// not accepted cancels.
std::vector<Span> CommentSpans(const CZQMLCOMMENTPOSArray& markers) {
  std::vector<Span> spans;
  long open = -1;
  for (const ZQMLCOMMENTPOS& m : markers) {
    if (m.state == 0) {
      open = -1;
    } else if (m.begin) {
      if (open < 0) open = m.start;
    } else if (open >= 0) {
      spans.push_back({open, long(m.start) + m.length});
      open = -1;
    }
  }
  return spans;
}

// Stretches covered by exactly one of two sorted lists of disjoint spans.
std::vector<Span> SpanDifference(const std::vector<Span>& a, const std::vector<Span>& b) {
  std::vector<long> edges;
  for (const Span& s : a) edges.insert(edges.end(), {s.start, s.end});
  for (const Span& s : b) edges.insert(edges.end(), {s.start, s.end});
  std::sort(edges.begin(), edges.end());
  auto covered = [](const std::vector<Span>& list, long x) {
    auto it = std::upper_bound(list.begin(), list.end(), x,
                               [](long v, const Span& s) { return v < s.end; });
    return it != list.end() && it->start <= x;
  };
  std::vector<Span> out;
  for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
    const long x = edges[i], y = edges[i + 1];
    if (x == y || covered(a, x) == covered(b, x)) continue;
    if (!out.empty() && out.back().end == x) {
      out.back().end = y;
    } else {
      out.push_back({x, y});
    }
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- attaching

CZQColouring::CZQColouring(CZQEditCtrl& view, CZQTextDocument& doc) : m_view(view) {
  QObject::connect(&doc, &CZQTextDocument::textReplaced, &view, [this](long, long, long, bool whole) {
    if (!whole) return;
    m_bWholeReset = true;
    m_arrMLComments.clear();
  });
  QObject::connect(&doc, &CZQTextDocument::changed, &view,
                   [this](long start, long removed, long inserted) { OnDocumentChanged(start, removed, inserted); });
}

void CZQColouring::OnDocumentChanged(long start, long removed, long inserted) {
  if (m_bWholeReset) {
    m_bWholeReset = false;
    ResetColouring();
    return;
  }
  const long caret = m_view.m_nNextCaret >= 0 ? m_view.m_nNextCaret : m_view.textCursor().position();
  OnTextEdited(start, removed, inserted, caret);
}

void CZQColouring::ResetColouring() {
  m_chrgKeywordCase = {-1, -1};
  m_arrMLComments.clear();
  if (!m_view.m_pFormater) return;
  const std::u16string w = Widen(m_view.GetText());
  m_view.OnGetScriptTextMLComments(w.data(), w.size(), m_arrMLComments);
  CheckComments(false);
}

void CZQColouring::MarkLinesUncoloured(int first, int last) {
  QTextBlock b = m_view.document()->findBlockByNumber(std::max(first, 0));
  for (int line = first; b.isValid() && line <= last; ++line, b = b.next()) b.setUserState(-1);
  m_view.viewport()->update();
}

// ---------------------------------------------------------------- colouring

void CZQColouring::FormatTextLines(long start, long end, bool resetParagraph) {
  const long n = m_view.GetTextLength();
  start = std::clamp(start, 0L, n);
  end = std::clamp(end, start, n);
  const int last = m_view.LineFromChar(end);
  const long lineStart = m_view.LineIndex(m_view.LineFromChar(start));
  const long lineEnd = m_view.LineIndex(last) + m_view.LineLength(last);
  if (lineStart == lineEnd) {
    // An empty line has nothing to colour, but its old formats must go.
    if (m_view.m_bBlockOperation) return;
    m_chrgKeywordCase = {-1, -1};
    ColourLines(last, last, kNoCase);
    return;
  }
  FormatTextRange(lineStart, lineEnd, resetParagraph);
}

void CZQColouring::FormatTextRange(long start, long end, bool resetParagraph) {
  if (start >= end || m_view.m_bBlockOperation) return;
  m_chrgKeywordCase = {-1, -1};
  const int first = m_view.LineFromChar(start);
  const int last = m_view.LineFromChar(end);
  const long span = m_view.LineIndex(last) + m_view.LineLength(last) - m_view.LineIndex(first);
  const bool caseOn = m_view.m_options.keywordCase && !resetParagraph && !m_view.IsInternalChange();
  if (span > kLongRange && last > first) {
    // The lines wait until they are shown; the last run's case is handled now.
    MarkLinesUncoloured(first, last - 1);
    ColourLines(last, last, caseOn ? kLastRun : kNoCase);
  } else {
    ColourLines(first, last, caseOn ? kAllRuns : kNoCase);
  }
}

void CZQColouring::ColourLines(int first, int last, int caseRuns) {
  const QTextBlock firstBlock = m_view.document()->findBlockByNumber(first);
  if (!firstBlock.isValid()) return;
  last = std::min(last, m_view.document()->blockCount() - 1);
  const long s = firstBlock.position();
  const QTextBlock lastBlock = m_view.document()->findBlockByNumber(last);
  const long e = lastBlock.position() + lastBlock.length() - 1;
  const long n = e - s;
  std::vector<std::uint16_t> attributes(std::size_t(std::max(n, 0L)), 0);
  const bool wasFormatting = m_view.m_bFormatting;
  m_view.m_bFormatting = true;
  if (m_view.m_pFormater && m_view.m_options.syntaxColoring && n > 0) {
    std::u16string w = Widen(std::string_view(m_view.GetText()).substr(std::size_t(s), std::size_t(n)));
    // Markers that were not accepted are no comment boundaries.
    for (const ZQMLCOMMENTPOS& m : m_arrMLComments) {
      if (m.state == 0 && m.start >= s && m.start + m.length <= e) {
        std::fill_n(w.begin() + (m.start - s), m.length, u' ');
      }
    }
    if (m_view.OnGetScriptTextAttributes(w.data(), w.size(), attributes.data())) {
      for (const Span& c : CommentSpans(m_arrMLComments)) {
        if (c.end <= s || c.start >= e) continue;
        std::fill(attributes.begin() + (std::max(c.start, s) - s),
                  attributes.begin() + (std::min(c.end, e) - s), zq::ATTR_COMMENT);
      }
    }
    m_nColoured += n;
  }

  // Keywords change case now unless the caret stands in them.
  if (caseRuns != kNoCase && n > 0) {
    const CHARRANGE sel = m_view.GetSel();
    const long caret = m_nEditCaret >= 0 ? m_nEditCaret : (sel.cpMin == sel.cpMax ? sel.cpMin : -1);
    const QTextCursor kept = m_view.textCursor();
    const int anchor = kept.anchor(), position = kept.position();
    bool replaced = false;
    // Runs from the end, so that the last run comes first.
    for (long i = n; i > 0;) {
      long runStart = i - 1;
      const std::uint16_t a = attributes[std::size_t(runStart)];
      while (runStart > 0 && attributes[std::size_t(runStart - 1)] == a) --runStart;
      if (a & zq::ATTR_CASED) {
        const long ws = s + runStart, we = s + i;
        const QString word = QString::fromLatin1(m_view.GetText().data() + ws, we - ws);
        QString cased = word;
        if (m_view.ChangeCaseOfSymbol(cased, a)) {
          if (caret >= ws && caret <= we) {
            m_chrgKeywordCase = {ws, we};
            m_nKeywordCaseAttr = a;
          } else {
            m_view.PerformEdit(ws, we, cased.toLatin1().toStdString());
            replaced = true;
          }
        }
      }
      if (caseRuns == kLastRun) break;
      i = runStart;
    }
    if (replaced) {
      QTextCursor c(m_view.document());
      c.setPosition(anchor);
      c.setPosition(position, QTextCursor::KeepAnchor);
      m_view.setTextCursor(c);
    }
  }

  // Each line's runs become its formats; unchanged lines are left alone.
  QTextCharFormat formats[kZQCategories];
  for (int k = 0; k < kZQCategories; ++k) {
    const ZQSYMBOLCLR& c = m_view.m_options.colors[k];
    formats[k].setForeground(QColor(ZQ_GetRValue(c.clr), ZQ_GetGValue(c.clr), ZQ_GetBValue(c.clr)));
    formats[k].setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
    formats[k].setFontItalic(c.italic != 0);
    formats[k].setProperty(kCategoryProperty, k);
  }
  QTextBlock b = firstBlock;
  for (int line = first; b.isValid() && line <= last; ++line, b = b.next()) {
    const long offset = b.position() - s;
    const long length = b.length() - 1;
    QList<QTextLayout::FormatRange> ranges;
    for (long i = 0; i < length;) {
      const int category = CZQEditCtrl::GetColorForAttr(attributes[std::size_t(offset + i)]);
      long j = i + 1;
      while (j < length && CZQEditCtrl::GetColorForAttr(attributes[std::size_t(offset + j)]) == category) ++j;
      if (category != 0) ranges.append({int(i), int(j - i), formats[category]});
      i = j;
    }
    // An empty last line may yet receive the next piece of a text loading.
    if (length > 0 || b.next().isValid()) b.setUserState(kColoured);
    QTextLayout* layout = b.layout();
    if (layout->formats() != ranges) {
      layout->setFormats(ranges);
      m_view.document()->markContentsDirty(b.position(), b.length());
    }
  }
  m_view.m_bFormatting = wasFormatting;
}

void CZQColouring::ColourShownLines() {
  // Lines about to be shown that wait for their colours get them first.
  const int visible = m_view.viewport()->height() / std::max(1, m_view.fontMetrics().height()) + 2;
  QTextBlock b = m_view.firstVisibleBlock();
  int runFirst = -1;
  for (int i = 0; i <= visible && b.isValid(); ++i, b = b.next()) {
    const bool waits = b.userState() != kColoured;
    if (waits && runFirst < 0) runFirst = b.blockNumber();
    if (!waits && runFirst >= 0) {
      ColourLines(runFirst, b.blockNumber() - 1, kNoCase);
      runFirst = -1;
    }
  }
  if (runFirst >= 0) ColourLines(runFirst, b.isValid() ? b.blockNumber() - 1 : m_view.document()->blockCount() - 1, kNoCase);
}

int CZQColouring::GetCategoryAt(long position) {
  const QTextBlock b = m_view.document()->findBlock(int(std::clamp(position, 0L, m_view.GetTextLength())));
  if (!b.isValid()) return 0;
  if (b.userState() != kColoured) ColourLines(b.blockNumber(), b.blockNumber(), kNoCase);
  const int offset = int(position - b.position());
  for (const QTextLayout::FormatRange& r : b.layout()->formats()) {
    if (offset >= r.start && offset < r.start + r.length) return r.format.property(kCategoryProperty).toInt();
  }
  return 0;
}

QList<QTextLayout::FormatRange> CZQColouring::LineFormats(long lineStart) {
  const QTextBlock b = m_view.document()->findBlock(int(std::clamp(lineStart, 0L, m_view.GetTextLength())));
  if (!b.isValid()) return {};
  if (b.userState() != kColoured) ColourLines(b.blockNumber(), b.blockNumber(), kNoCase);
  return b.layout()->formats();
}

// ---------------------------------------------------------------- after changes

void CZQColouring::OnTextEdited(long start, long removed, long inserted, long caret) {
  if (m_view.m_bFormatting) return;  // a keyword's case: markers and colours stay
  m_chrgKeywordCase = {-1, -1};
  if (!m_view.m_pFormater) return;   // plain text: nothing to track
  // What accepted comments covered, in positions after the edit.
  std::vector<Span> before = CommentSpans(m_arrMLComments);
  for (Span& sp : before) {
    for (long* p : {&sp.start, &sp.end}) {
      if (*p >= start + removed) {
        *p += inserted - removed;
      } else if (*p > start) {
        *p = start;
      }
    }
  }
  if (removed > 0) ShiftMarkers(true, start, start + removed);
  if (inserted > 0) ShiftMarkers(false, start, start + inserted);
  RescanMarkers(start, start + inserted);
  if (m_view.m_bBlockOperation) {
    MarkLinesUncoloured(m_view.LineFromChar(start), m_view.LineFromChar(start + inserted));
    return;
  }
  CheckComments(false);
  RecolourCommentChanges(before);
  m_nEditCaret = caret;
  FormatTextLines(start, start + inserted);
  m_nEditCaret = -1;
}

void CZQColouring::EndBlockColouring(bool colourSelection) {
  if (!m_view.m_pFormater) return;
  CheckComments(true);
  if (colourSelection) {
    const CHARRANGE sel = m_view.GetSel();
    FormatTextLines(sel.cpMin, sel.cpMax);
  }
}

void CZQColouring::CheckKeywordCase(const CHARRANGE& sel) {
  const CHARRANGE range = m_chrgKeywordCase;
  if (sel.cpMin == sel.cpMax && sel.cpMin >= range.cpMin && sel.cpMin <= range.cpMax) return;
  m_chrgKeywordCase = {-1, -1};
  FormatTextLines(range.cpMin, range.cpMax);
}

// ---------------------------------------------------------------- comment markers

void CZQColouring::ShiftMarkers(bool deleted, long start, long end) {
  const long d = end - start;
  if (d == 0) return;
  auto& list = m_arrMLComments;
  if (deleted) {
    std::erase_if(list, [&](const ZQMLCOMMENTPOS& m) { return end >= m.start && start < m.start + m.length; });
    for (ZQMLCOMMENTPOS& m : list) {
      if (m.start >= end) m.start -= int(d);
    }
  } else {
    std::erase_if(list, [&](const ZQMLCOMMENTPOS& m) { return m.start < start && start < m.start + m.length; });
    for (ZQMLCOMMENTPOS& m : list) {
      if (m.start >= start) m.start += int(d);
    }
  }
}

void CZQColouring::RescanMarkers(long start, long end) {
  const long n = m_view.GetTextLength();
  const int lastLine = m_view.LineFromChar(std::clamp(end, 0L, n));
  const long s = m_view.LineIndex(m_view.LineFromChar(std::clamp(start, 0L, n)));
  const long e = m_view.LineIndex(lastLine) + m_view.LineLength(lastLine);
  const bool scanning = m_bCommentScan;
  m_bCommentScan = true;
  const std::u16string w = Widen(std::string_view(m_view.GetText()).substr(std::size_t(s), std::size_t(e - s)));
  CZQMLCOMMENTPOSArray found;
  m_view.OnGetScriptTextMLComments(w.data(), w.size(), found);
  // The lines' markers are what the formatter finds there now; a marker it
  // finds again keeps its state.
  auto& list = m_arrMLComments;
  auto from = std::lower_bound(list.begin(), list.end(), s,
                               [](const ZQMLCOMMENTPOS& m, long v) { return m.start < v; });
  auto to = std::lower_bound(from, list.end(), e,
                             [](const ZQMLCOMMENTPOS& m, long v) { return m.start < v; });
  CZQMLCOMMENTPOSArray old(from, to);
  for (ZQMLCOMMENTPOS& m : found) {
    m.start += int(s);
    m.state = 0;
    for (const ZQMLCOMMENTPOS& o : old) {
      if (o.start == m.start && o.begin == m.begin) m.state = o.state;
    }
  }
  const auto at = list.erase(from, to);
  list.insert(at, found.begin(), found.end());
  m_bCommentScan = scanning;
}

void CZQColouring::AdjustMLCommentPos(bool deleted, long start, long end) {
  if (start == end) return;
  ShiftMarkers(deleted, start, end);
  if (deleted) end = start;
  RescanMarkers(start, end);
}

void CZQColouring::CheckComments(bool recolour) {
  const bool caseWas = m_view.m_options.keywordCase;
  m_view.m_options.keywordCase = 0;
  auto& list = m_arrMLComments;
  const std::vector<Span> before = recolour ? CommentSpans(list) : std::vector<Span>();
  long open = -1;
  for (std::size_t i = 0; i < list.size(); ++i) {
    ZQMLCOMMENTPOS& m = list[i];
    if (m.begin) {
      if (open < 0) open = long(i);
      continue;
    }
    if (open < 0) {
      m.state = 0;  // a closer without opener
      continue;
    }
    if (m.start - list[std::size_t(open)].start >= kMaxComment) {
      for (std::size_t j = std::size_t(open); j <= i; ++j) list[j].state = 0;
    } else {
      for (std::size_t j = std::size_t(open); j < i; ++j) list[j].state = int(j - std::size_t(open)) + 1;
      m.state = int(i - std::size_t(open));
    }
    open = -1;
  }
  if (open >= 0) {
    for (std::size_t j = std::size_t(open); j < list.size(); ++j) list[j].state = 0;
  }
  m_view.m_options.keywordCase = caseWas;
  if (recolour) RecolourCommentChanges(before);
}

void CZQColouring::RecolourCommentChanges(const std::vector<Span>& before) {
  // The text whose comment status changed is coloured again.
  const bool caseWas = m_view.m_options.keywordCase;
  m_view.m_options.keywordCase = 0;
  for (const Span& d : SpanDifference(before, CommentSpans(m_arrMLComments))) {
    FormatTextRange(d.start, d.end);
  }
  m_view.m_options.keywordCase = caseWas;
}

// ---------------------------------------------------------------- RTF

std::string CZQColouring::BuildRTFText(std::string_view text, bool finalParagraph,
                                      CZQMLCOMMENTPOSArray* markers) {
  std::u16string w = Widen(text);
  if (markers) {
    markers->clear();
    m_view.OnGetScriptTextMLComments(w.data(), w.size(), *markers);
    std::swap(*markers, m_arrMLComments);
    CheckComments(false);
    std::swap(*markers, m_arrMLComments);
    for (const ZQMLCOMMENTPOS& m : *markers) {
      if (m.state == 0 && m.start + m.length <= long(w.size())) std::fill_n(w.begin() + m.start, m.length, u' ');
    }
  }
  std::vector<std::uint16_t> attributes(w.size(), 0);
  if (!m_view.OnGetScriptTextAttributes(w.data(), w.size(), attributes.data())) return {};
  if (markers) {
    for (const Span& c : CommentSpans(*markers)) {
      std::fill(attributes.begin() + std::min<long>(c.start, long(w.size())),
                attributes.begin() + std::min<long>(c.end, long(w.size())), zq::ATTR_COMMENT);
    }
  }
  std::string out = "{{\\colortbl";
  for (const ZQSYMBOLCLR& c : m_view.m_options.colors) {
    out += "\\red" + std::to_string(ZQ_GetRValue(c.clr)) + "\\green" + std::to_string(ZQ_GetGValue(c.clr)) +
           "\\blue" + std::to_string(ZQ_GetBValue(c.clr)) + ";";
  }
  out += "}\r\n";
  int previous = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (int(attributes[i]) != previous) {
      previous = attributes[i];
      const int k = CZQEditCtrl::GetColorForAttr(attributes[i]);
      out += "\\cf" + std::to_string(k) + (m_view.m_options.colors[k].bold ? "\\b" : "\\b0") +
             (m_view.m_options.colors[k].italic ? "\\i " : "\\i0 ");
    }
    const char c = text[i];
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += c;
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\r\n\\par ";
      ++i;
    } else if (c == '\r') {
      out += "\r\n\\par ";
    } else {
      out += c;
    }
  }
  out += finalParagraph ? "\r\n\\par }" : "}";
  return out;
}
