// The data format statement: a FORMAT text such as (5A1,2X,I1,T20,40A1) that
// tells in which columns the fields of a case lie. CFormatParser unrolls it
// into descriptors with their start columns; CVarFormat finds the fields of a
// case (Case ID, Form Number, Group Number, Case Weight, Response String).
// The descriptors are read as the front end always read them, which is more
// lenient than the phases in some places (B, O, Z, EN and ES edits, a missing
// opening parenthesis) and stricter in others (H texts, a scale factor joined
// to its edit, D and E without decimals); the columns follow the phases' own
// column rules (common/layout_columns.h), and the tests of the front end's
// format columns list where the two readings part.
#pragma once

#include <string>
#include <vector>

namespace kvq::model {

// One descriptor of a FORMAT text.
struct CFormatItem {
  enum Kind {
    kNone = 0,
    kI = 1,
    kB = 2,
    kO = 3,
    kZ = 4,
    kF = 5,
    kE = 6,
    kEN = 7,
    kES = 8,
    kD = 9,
    kG = 10,
    kL = 11,
    kA = 12,
    kT = 13,
    kTL = 14,
    kTR = 15,
    kX = 16,
    kS = 19,
    kBN = 20,
    kBZ = 21,
    kP = 22,
    kColon = 23,
    kSlash = 24,
    kLiteral = 26,
  };

  // The descriptor letters, in the order of the kind codes' letters.
  static constexpr const char* FormatDescriptorLetters = "IBOZFEDGLATXSP:/'\"";

  int iKind = kNone;
  bool bValid = false;
  int iRepeat = 1;
  int iWidth = -1;     // w; the column for T, TL, TR; 1 for descriptors without a width
  int iDecimals = -1;  // d of w.d
  int iExponent = -1;  // e of Ew.dEe and the like
  std::string strText;  // a literal: the text after its opening quote
  int iStartColumn = 0;  // first column within its record, from 1 (set by Finish)

  // Parses one descriptor ("40A1", "F5.2", "T20", "2X"); returns bValid.
  bool Parse(const std::string& descriptor);
  // Last column: start + repeat x width - 1.
  int GetEndColumn() const;
};

class CFormatParser {
 public:
  // More descriptors than this (after unrolling groups) make the parse fail.
  static constexpr std::size_t kMaxItems = 100000;

  explicit CFormatParser(int grow_by = 100) { Reset(grow_by); }

  // Normalises and parses a FORMAT text into the list, then Finish. An empty
  // text gives an empty list and success.
  bool Parse(const std::string& text);
  // Parses a normalised text (groups recursively).
  bool ParseText(std::string text);
  // Cuts the next token (a descriptor or a whole group) off the text.
  static bool NextToken(std::string& text, std::string& token);
  // Assigns the start columns.
  void Finish();
  void Reset(int grow_by = 100);

  int GetCount() const { return static_cast<int>(arrItems.size()); }
  const CFormatItem& GetAt(int i) const { return arrItems[static_cast<std::size_t>(i)]; }

  std::vector<CFormatItem> arrItems;
};

// The fields of one case; columns count from 1, 0 meaning not set.
class CVarFormat {
 public:
  // The analysis states. The fields of a case are read in the order in which
  // phase 1 reads them: Case ID, Form Number, Group Number, External Ability
  // and its S.E., Case Weight, Response String.
  enum FieldState {
    kCaseID = 0,
    kFormNumber,
    kGroupNumber,
    kCaseWeight,
    kExternalAbility,
    kAbilitySE,
    kResponseString,
    kEnd,
  };

  CVarFormat() { Clear(); }

  void Clear();
  // Fills the fields from a data format statement. Shows "Error In Format
  // String" or "Format Descriptor Error" and returns false when the statement
  // cannot be read; an A descriptor where another field is expected shows
  // "Improper Use of Descriptor" and the analysis goes on. External ability
  // and its S.E. are real fields (F, or I for a whole number) like the case
  // weight. Phase 1 reads such a pair for every subtest, main and variant,
  // one pair after the other: the first pair fills the fields below, the
  // others are passed over, so that the case weight and the responses are
  // taken from the descriptors after the last pair.
  bool Analyse(const std::string& text, int nform, int ngroup, bool personal, int ntest,
               bool weighted, bool external, int nvtest = 0);
  // The external ability pairs of a case: one per main and variant subtest.
  static int ExternalAbilityPairs(int ntest, int nvtest);
  static void NextFieldState(int& state, int nform, int ngroup, bool weighted, bool external);
  static std::string GetFieldName(int state);

  // Group Number columns of a test (entry 0 for all tests unless personal).
  int GetStart(int test) const;
  int GetEnd(int test) const;
  void SetStart(int test, int column);
  void SetEnd(int test, int column);
  int GetGroupStart(int test) const { return GetStart(test); }
  int GetGroupEnd(int test) const { return GetEnd(test); }
  void SetGroupStart(int test, int column) { SetStart(test, column); }
  void SetGroupEnd(int test, int column) { SetEnd(test, column); }

  void SetNTest(int n);
  void SetNForms(int n);
  void SetNRecords(int n);

  int GetResponseStart(int record) const;
  int GetResponseEnd(int record) const;
  void SetResponseStart(int record, int column);
  void SetResponseEnd(int record, int column);
  int GetResponseWidth(int record) const;
  int GetMaxResponseWidth() const;

  int iCaseIDStart = 0, iCaseIDEnd = 0;
  int iFormStart = 0, iFormEnd = 0;
  std::vector<int> arrGroupStart, arrGroupEnd;
  int iWeightStart = 0, iWeightEnd = 0, iWeightDecimals = 2;
  int iExtAbilityStart = 0, iExtAbilityEnd = 0, iExtAbilityDecimals = 2;
  int iAbilitySEStart = 0, iAbilitySEEnd = 0, iAbilitySEDecimals = 2;
  int iNRecords = 1;
  // The response fields a case's records hold (one per descriptor repeat).
  int iNResponses = 0;
  std::vector<int> arrResponseStart, arrResponseEnd;
};

}  // namespace kvq::model
