// Syntax colouring of an editor control: it listens to the control's text
// document and colours the lines each change touches (the formatter says
// what each character is), tracks multi-line comments through their markers,
// and changes the case of keywords when the caret leaves them. The colours
// live in the line layouts of what the control shows; the text stays plain.
#pragma once

#include "editor/editor_api.h"
#include "editor/records.h"

#include <QList>
#include <QTextLayout>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CZQEditCtrl;
class CZQTextDocument;

class ZQ_EDITOR_API CZQColouring {
 public:
  CZQColouring(CZQEditCtrl& view, CZQTextDocument& doc);
  CZQColouring(const CZQColouring&) = delete;
  CZQColouring& operator=(const CZQColouring&) = delete;

  // A stretch of text that an accepted comment covers.
  struct CommentSpan {
    long start, end;
  };

  // The coloured RTF document of a whole text; fills the markers when given.
  std::string BuildRTFText(std::string_view text, bool finalParagraph, CZQMLCOMMENTPOSArray* markers);
  // Colours the lines that hold start to end (a long range waits for its
  // lines to be shown, except the last one).
  void FormatTextRange(long start, long end, bool resetParagraph = false);
  void FormatTextLines(long start, long end, bool resetParagraph = false);
  // Multi-line comment markers after a change, and their acceptance.
  void AdjustMLCommentPos(bool deleted, long start, long end);
  void CheckComments(bool recolour);
  const CZQMLCOMMENTPOSArray& GetMLComments() const { return m_arrMLComments; }
  // The colour category a character is shown in, and the formats of a line
  // as it is shown (the line is coloured first when it waits).
  int GetCategoryAt(long position);
  QList<QTextLayout::FormatRange> LineFormats(long lineStart);
  // A keyword whose case changes when the caret leaves it ({-1, -1}: none).
  CHARRANGE GetKeywordCaseRange() const { return m_chrgKeywordCase; }
  // Characters handed to the formatter since the control was made.
  long ColouredCharacters() const { return m_nColoured; }

  // The markers found anew over the whole text (a new text, a new formatter).
  void ResetColouring();
  // Lines that are coloured again when they are shown.
  void MarkLinesUncoloured(int first, int last);
  // The lines about to be shown that wait for their colours.
  void ColourShownLines();
  // After a block operation: comments checked, the selection coloured when asked.
  void EndBlockColouring(bool colourSelection);
  // The selection moved: a keyword the caret left changes case.
  void CheckKeywordCase(const CHARRANGE& sel);

 private:
  void OnDocumentChanged(long start, long removed, long inserted);
  void OnTextEdited(long start, long removed, long inserted, long caret);
  void ColourLines(int first, int last, int caseRuns);
  void ShiftMarkers(bool deleted, long start, long end);
  void RescanMarkers(long start, long end);
  void RecolourCommentChanges(const std::vector<CommentSpan>& before);

  CZQEditCtrl& m_view;
  CZQMLCOMMENTPOSArray m_arrMLComments;
  bool m_bCommentScan = false;     // comment re-scan in progress
  bool m_bWholeReset = false;      // the edit group under way replaced the whole text
  CHARRANGE m_chrgKeywordCase{-1, -1};
  std::uint16_t m_nKeywordCaseAttr = 0;
  long m_nEditCaret = -1;          // the caret an edit leaves
  long m_nColoured = 0;
};
