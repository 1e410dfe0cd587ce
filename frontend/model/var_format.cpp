/*
 * Reads a Fortran-style format text and works out in which columns of a data record each field
 * lies. CFormatParser cuts the text into tokens, repeats groups, makes a CFormatItem of each
 * descriptor and, in Finish, gives the valid items their start columns. CVarFormat::Analyse then
 * hands the items in order to a FieldWalk, which matches them to the field expected next and
 * stores the columns in the CVarFormat. Finish must come before the walk, which takes the columns
 * from the items as they are.
 */
#include "model/var_format.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/text/layout_columns.h"
#include "model/str_helpers.h"
#include "model/ui_services.h"

namespace kvq::model {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_quote(char c) { return c == '\'' || c == '"'; }

// Reads a run of digits at pos; false when there is none or it exceeds int.
bool read_number(const std::string& d, std::size_t& pos, int& value) {
  // On failure value is left alone, while pos may already have moved into the digits.
  if (pos >= d.size() || !is_digit(d[pos])) return false;
  long long v = 0;
  for (; pos < d.size() && is_digit(d[pos]); ++pos) {
    v = v * 10 + (d[pos] - '0');
    if (v > INT_MAX) return false;
  }
  value = static_cast<int>(v);
  return true;
}

// What may follow a descriptor letter.
enum class Tail {
  Nothing,       // X, S, BN, BZ, P, :, /
  Width,         // w (L; T, TL, TR take their column so)
  WidthOrWD,     // w or w.d (I, B, O, Z, F)
  WD,            // w.d (D)
  WDE,           // w.d or w.dEe (E, EN, ES, G)
  OptionalWidth  // w or nothing (A)
};

bool parse_tail(CFormatItem& item, const std::string& d, std::size_t pos, Tail tail) {
  if (tail == Tail::Nothing) {
    // Width 1 makes the repeat count the number of columns: 5X takes 5 * 1 = 5.
    item.iWidth = 1;
    return pos == d.size();
  }
  if (tail == Tail::OptionalWidth && pos == d.size()) {
    item.iWidth = 0;
    return true;
  }
  if (!read_number(d, pos, item.iWidth)) return false;
  const bool point_allowed = tail == Tail::WidthOrWD || tail == Tail::WD || tail == Tail::WDE;
  if (pos < d.size() && d[pos] == '.') {
    if (!point_allowed) return false;
    ++pos;
    if (pos >= d.size() || !is_digit(d[pos])) return false;
    // Only the first digit after the point is d; the others are passed over.
    item.iDecimals = d[pos] - '0';
    while (pos < d.size() && is_digit(d[pos])) ++pos;
    // The exponent part is optional: E12.4E2 gives width 12, decimals 4 and exponent 2, while
    // E12.4 leaves iExponent as it was.
    if (tail == Tail::WDE && pos < d.size() && ToUpperChar(d[pos]) == 'E') {
      ++pos;
      if (!read_number(d, pos, item.iExponent)) return false;
    }
  } else if (tail == Tail::WD || tail == Tail::WDE) {
    return false;
  }
  if (pos != d.size()) return false;
  // A negative iDecimals means that no decimals were given. Otherwise they must not exceed the
  // width: F5.3 passes, F2.3 does not.
  return item.iDecimals < 0 || item.iWidth >= item.iDecimals;
}

}  // namespace

// ---------------------------------------------------------------------------
// CFormatItem

bool CFormatItem::Parse(const std::string& descriptor) {
  *this = CFormatItem();
  const std::string& d = descriptor;
  std::size_t pos = 0;
  if (pos < d.size() && is_digit(d[pos]) && !read_number(d, pos, iRepeat)) return false;
  if (pos >= d.size()) return false;
  const char letter = ToUpperChar(d[pos]);
  // strchr also finds the terminating zero of the letter list, so a zero character has to be
  // refused separately.
  if (std::strchr(FormatDescriptorLetters, letter) == nullptr || letter == 0) return false;
  const char second = pos + 1 < d.size() ? ToUpperChar(d[pos + 1]) : '\0';
  auto set = [&](int kind, std::size_t tail_pos, Tail tail) {
    iKind = kind;
    bValid = parse_tail(*this, d, tail_pos, tail);
    return bValid;
  };
  const std::size_t one = pos + 1, two = pos + 2;
  switch (letter) {
    case 'I': return set(kI, one, Tail::WidthOrWD);
    case 'B':
      if (second == 'N') return set(kBN, two, Tail::Nothing);
      if (second == 'Z') return set(kBZ, two, Tail::Nothing);
      return set(kB, one, Tail::WidthOrWD);
    case 'O': return set(kO, one, Tail::WidthOrWD);
    case 'Z': return set(kZ, one, Tail::WidthOrWD);
    case 'F': return set(kF, one, Tail::WidthOrWD);
    case 'E':
      if (second == 'N') return set(kEN, two, Tail::WDE);
      if (second == 'S') return set(kES, two, Tail::WDE);
      return set(kE, one, Tail::WDE);
    case 'D': return set(kD, one, Tail::WD);
    case 'G': return set(kG, one, Tail::WDE);
    case 'L': return set(kL, one, Tail::Width);
    case 'A': return set(kA, one, Tail::OptionalWidth);
    case 'T':
      if (second == 'L') return set(kTL, two, Tail::Width);
      if (second == 'R') return set(kTR, two, Tail::Width);
      return set(kT, one, Tail::Width);
    case 'X': return set(kX, one, Tail::Nothing);
    case 'S': return set(kS, one, Tail::Nothing);
    case 'P': return set(kP, one, Tail::Nothing);
    case ':': return set(kColon, one, Tail::Nothing);
    case '/': return set(kSlash, one, Tail::Nothing);
    default:  // a quoted literal
      iKind = kLiteral;
      iWidth = 1;
      strText = d.substr(one);
      bValid = true;
      return true;
  }
}

int CFormatItem::GetEndColumn() const {
  // 3I2 from column 11 ends at 11 + 3 * 2 - 1 = 16. The product can exceed int, hence long long
  // and the clamp.
  const long long end = static_cast<long long>(iStartColumn) +
                        static_cast<long long>(iRepeat) * iWidth - 1;
  return static_cast<int>(std::clamp<long long>(end, INT_MIN, INT_MAX));
}

// ---------------------------------------------------------------------------
// CFormatParser

void CFormatParser::Reset(int grow_by) {
  arrItems.clear();
  if (grow_by > 0) arrItems.reserve(static_cast<std::size_t>(grow_by));
}

bool CFormatParser::Parse(const std::string& text) {
  Reset(100);
  std::string s = StrTrimmed(text);
  // Blank text counts as a format without items, not as an error.
  if (s.empty()) return true;
  if (s.front() != '(' && s.back() != ')') return false;
  // Slash and colon may stand tight against their neighbours, as in (A5/10A1); the blanks make
  // them tokens of their own. Commas become blanks because NextToken splits only at blanks and
  // closing parentheses.
  StrReplace(s, "/", " / ");
  StrReplace(s, ":", " : ");
  StrReplaceChar(s, ',', ' ');
  if (!ParseText(s)) return false;
  Finish();
  return true;
}

// Cuts the first token off the front of text. It ends at a blank outside parentheses or with the
// ')' that closes its outermost group, so 2(A1 I2)X gives 2(A1 I2) and then X. Parentheses and
// blanks inside quotes do not count. A group left open empties text and returns false.
bool CFormatParser::NextToken(std::string& text, std::string& token) {
  StrTrim(text);
  token.clear();
  int depth = 0;
  char quote = 0;
  std::size_t end = text.size();
  bool closed = false;
  for (std::size_t i = 0; i < text.size() && !closed; ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (is_quote(c)) {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 1) {
        end = i + 1;
        closed = true;
      } else {
        --depth;
      }
    } else if (depth == 0 && IsSpaceChar(c)) {
      end = i;
      closed = true;
    }
  }
  if (!closed && depth != 0) {
    text.clear();
    return false;
  }
  token = text.substr(0, end);
  text.erase(0, end);
  return true;
}

// Works on its own copy of text and calls itself for the contents of a group, once per repeat:
// 2(A1 I2) adds A1, I2, A1, I2. The outer parentheses of a format are themselves a group with
// count 1.
bool CFormatParser::ParseText(std::string text) {
  std::string token;
  while (!StrIsBlank(text)) {
    if (!NextToken(text, token)) return false;
    if (StrIsBlank(text) && token == ";") return true;
    const auto open = token.find('(');
    const auto close = token.rfind(')');
    const auto letter = token.find_first_not_of("0123456789");
    // A quoted token may hold parentheses, which must not be taken for a group.
    const bool literal = letter != std::string::npos && is_quote(token[letter]);
    if (literal || open == std::string::npos || close == std::string::npos || close < open) {
      // Tested before each item is added, because nested repeat counts multiply: 100(100(A1)) asks
      // for 10,000 items from a short text.
      if (arrItems.size() >= kMaxItems) return false;
      CFormatItem item;
      // The result of Parse is not looked at here; the item is kept, and Finish and Analyse test
      // its bValid.
      item.Parse(token);
      arrItems.push_back(item);
      continue;
    }
    const std::string count_text = token.substr(0, open);
    const std::string contents = token.substr(open + 1, close - open - 1);
    int count = 1;
    if (!count_text.empty()) {
      std::size_t pos = 0;
      if (!StrIsDigits(count_text) || !read_number(count_text, pos, count)) return false;
    }
    if (StrIsBlank(contents)) continue;
    for (int k = 0; k < count; ++k) {
      if (!ParseText(contents)) return false;
    }
  }
  return true;
}

// Walks the items once with a column cursor. An item gets the column where the cursor stands
// before the item's own effect, so tabs and skips show only in the items after them.
void CFormatParser::Finish() {
  common::ColumnCursor c;
  for (CFormatItem& item : arrItems) {
    if (!item.bValid) continue;
    item.iStartColumn = static_cast<int>(std::min<long long>(c.column, INT_MAX));
    const long long span = static_cast<long long>(item.iRepeat) * item.iWidth;
    switch (item.iKind) {
      case CFormatItem::kI: case CFormatItem::kB: case CFormatItem::kO: case CFormatItem::kZ:
      case CFormatItem::kF: case CFormatItem::kE: case CFormatItem::kEN: case CFormatItem::kES:
      case CFormatItem::kD: case CFormatItem::kG: case CFormatItem::kL: case CFormatItem::kX:
        c.advance(span);
        break;
      case CFormatItem::kA:
        if (item.iWidth > 0) c.advance(span);
        break;
      // For T, TL and TR, iWidth holds the target column or the distance, and the repeat count
      // plays no part.
      case CFormatItem::kT:
        c.tab(item.iWidth);
        break;
      case CFormatItem::kTL:
        c.tab_left(item.iWidth);
        break;
      case CFormatItem::kTR:
        c.advance(item.iWidth);
        break;
      case CFormatItem::kSlash:
        c.new_record();
        break;
      default:
        break;
    }
    // Keeps the cursor at column 1 or later after a tab to the left, and low enough that the next
    // span, a product of two int values, can be added in long long.
    c.column = std::clamp<long long>(c.column, 1, INT_MAX);
  }
}

// ---------------------------------------------------------------------------
// CVarFormat

void CVarFormat::Clear() {
  iCaseIDStart = iCaseIDEnd = 0;
  iFormStart = iFormEnd = 0;
  arrGroupStart.clear();
  arrGroupEnd.clear();
  iWeightStart = iWeightEnd = 0;
  iWeightDecimals = 2;
  iExtAbilityStart = iExtAbilityEnd = 0;
  iExtAbilityDecimals = 2;
  iAbilitySEStart = iAbilitySEEnd = 0;
  iAbilitySEDecimals = 2;
  // iNRecords is 1 while the response arrays are empty; until SetNRecords or SetNForms sizes them,
  // the getters return 0 and the setters do nothing.
  iNRecords = 1;
  iNResponses = 0;
  arrResponseStart.clear();
  arrResponseEnd.clear();
}

std::string CVarFormat::GetFieldName(int state) {
  switch (state) {
    case kCaseID: return "Case ID";
    case kFormNumber: return "Form Number";
    case kGroupNumber: return "Group Number";
    case kCaseWeight: return "Case Weight";
    case kExternalAbility: return "External Ability";
    case kAbilitySE: return "Ability S.E.";
    case kResponseString: return "Response String";
    default: return "Unknown";
  }
}

// The order is case ID, form, group, external ability, its S.E., weight, responses, without those
// that do not apply. With one form, three groups, a weight and no ability it is case ID, group,
// weight, responses, end.
void CVarFormat::NextFieldState(int& state, int nform, int ngroup, bool weighted, bool external) {
  auto after_external = [&] { return weighted ? kCaseWeight : kResponseString; };
  auto after_group = [&] { return external ? kExternalAbility : after_external(); };
  switch (state) {
    case kCaseID:
      state = nform > 1 ? kFormNumber : ngroup > 1 ? kGroupNumber : after_group();
      break;
    case kFormNumber:
      state = ngroup > 1 ? kGroupNumber : after_group();
      break;
    case kGroupNumber:
      state = after_group();
      break;
    case kExternalAbility:
      state = kAbilitySE;
      break;
    case kAbilitySE:
      state = after_external();
      break;
    case kCaseWeight:
      state = kResponseString;
      break;
    default:
      state = kEnd;
      break;
  }
}

namespace {

int get(const std::vector<int>& v, int i) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : 0;
}

void set(std::vector<int>& v, int i, int value) {
  if (i >= 0 && i < static_cast<int>(v.size())) v[static_cast<std::size_t>(i)] = value;
}

}  // namespace

int CVarFormat::GetStart(int test) const { return get(arrGroupStart, test); }
int CVarFormat::GetEnd(int test) const { return get(arrGroupEnd, test); }
void CVarFormat::SetStart(int test, int column) { set(arrGroupStart, test, column); }
void CVarFormat::SetEnd(int test, int column) { set(arrGroupEnd, test, column); }

void CVarFormat::SetNTest(int n) {
  n = std::max(n, 0);
  arrGroupStart.resize(static_cast<std::size_t>(n), 0);
  arrGroupEnd.resize(static_cast<std::size_t>(n), 0);
}

void CVarFormat::SetNForms(int n) {
  SetNTest(n);
  iNRecords = 1;
  arrResponseStart.resize(1, 0);
  arrResponseEnd.resize(1, 0);
}

void CVarFormat::SetNRecords(int n) {
  n = std::max(n, 0);
  const int old = iNRecords;
  iNRecords = n;
  arrResponseStart.resize(static_cast<std::size_t>(n), 0);
  arrResponseEnd.resize(static_cast<std::size_t>(n), 0);
  // resize zeroes only the elements it adds; the loop also clears those the arrays already held
  // past the old iNRecords.
  for (int r = std::max(old, 0); r < n; ++r) {
    arrResponseStart[static_cast<std::size_t>(r)] = 0;
    arrResponseEnd[static_cast<std::size_t>(r)] = 0;
  }
}

int CVarFormat::GetResponseStart(int record) const { return get(arrResponseStart, record); }
int CVarFormat::GetResponseEnd(int record) const { return get(arrResponseEnd, record); }
void CVarFormat::SetResponseStart(int record, int column) {
  set(arrResponseStart, record, column);
}
void CVarFormat::SetResponseEnd(int record, int column) { set(arrResponseEnd, record, column); }

int CVarFormat::GetResponseWidth(int record) const {
  const int start = GetResponseStart(record), end = GetResponseEnd(record);
  // Without this test a record with no responses would come out as 0 - 0 + 1 = 1 column wide.
  if (start == 0 && end == 0) return 0;
  return end - start + 1;
}

int CVarFormat::GetMaxResponseWidth() const {
  if (arrResponseStart.empty()) return -1;
  int widest = 0;
  for (int r = 0; r < static_cast<int>(arrResponseStart.size()); ++r)
    widest = std::max(widest, GetResponseWidth(r));
  return widest;
}

int CVarFormat::ExternalAbilityPairs(int ntest, int nvtest) {
  // One pair per subtest, main and variant: ntest 2 and nvtest 1 give 3. One pair is expected even
  // when both are 0.
  return std::max(std::max(ntest, 0) + std::max(nvtest, 0), 1);
}

namespace {

// One walk of Analyse over the parsed descriptors: which field comes next
// and where each one lies.
class FieldWalk {
 public:
  struct Job {
    int nform, ngroup;
    bool personal;
    int ntest;
    bool weighted, external;
    int pairs;  // external ability pairs in a record
  };
  FieldWalk(CVarFormat& f, const Job& job) : f_(f), job_(job) {}

  void Take(const CFormatItem& item) {
    switch (item.iKind) {
      case CFormatItem::kA: TakeA(item); break;
      case CFormatItem::kI: TakeI(item); break;
      case CFormatItem::kF: TakeF(item); break;
      case CFormatItem::kSlash:
        // Slashes count once responses are expected next. In (A5/10A1) with only a case ID before
        // the responses, the state has moved on before the slash, so record 0 stays without
        // responses and they go to record 1.
        if (state_ == CVarFormat::kResponseString) ++record_;
        break;
      default: break;
    }
  }

 private:
  void Advance() {
    CVarFormat::NextFieldState(state_, job_.nform, job_.ngroup, job_.weighted, job_.external);
  }
  // Joins the response descriptors of a record into one span, gaps included: 10A1,5X,10A1 from
  // column 6 covers columns 6 to 30, while iNResponses grows by 20, one for each repeat.
  void ExtendResponse(const CFormatItem& item) {
    // Analyse counts the slashes as written, but a repeated group such as 2(/10A1) has one in the
    // text and two among the items, so record_ can pass the size set there.
    if (record_ >= f_.iNRecords) f_.SetNRecords(record_ + 1);
    const auto r = static_cast<std::size_t>(record_);
    if (f_.arrResponseStart[r] == 0) f_.arrResponseStart[r] = item.iStartColumn;
    f_.arrResponseEnd[r] = item.GetEndColumn();
    f_.iNResponses += item.iRepeat;
  }
  bool InAbility() const {
    return state_ == CVarFormat::kExternalAbility || state_ == CVarFormat::kAbilitySE;
  }
  // External ability and its S.E. are each one real field; a repeat count
  // ("2F6.3", "4F6.3" for two subtests) gives several. Only the first pair is
  // kept: after an S.E. the next subtest's ability follows until every pair
  // is read.
  void TakeReal(const CFormatItem& item, int decimals) {
    // 4F6.3 from column 10 with two pairs: the ability gets 10 to 15 and its S.E. 16 to 21, then
    // the second pair is read without being stored and Advance leaves the ability fields. Repeats
    // beyond the last pair are dropped.
    for (int k = 0; k < item.iRepeat; ++k) {
      if (!InAbility()) break;
      const bool ability = state_ == CVarFormat::kExternalAbility;
      if (pair_ == 0) {
        const int first = item.iStartColumn + k * item.iWidth;
        (ability ? f_.iExtAbilityStart : f_.iAbilitySEStart) = first;
        (ability ? f_.iExtAbilityEnd : f_.iAbilitySEEnd) = first + item.iWidth - 1;
        (ability ? f_.iExtAbilityDecimals : f_.iAbilitySEDecimals) = decimals;
      }
      if (!ability && ++pair_ < job_.pairs) {
        state_ = CVarFormat::kExternalAbility;
      } else {
        Advance();
      }
    }
  }
  // In any other state the message is shown and the state stays, so the next descriptor is tried
  // for the same field.
  void TakeA(const CFormatItem& item) {
    if (state_ == CVarFormat::kCaseID) {
      f_.iCaseIDStart = item.iStartColumn;
      f_.iCaseIDEnd = item.GetEndColumn();
      Advance();
    } else if (state_ == CVarFormat::kResponseString) {
      ExtendResponse(item);
    } else {
      ShowMessage("Improper Use of Descriptor",
                  Format("Cannot read %s with the descriptor A.\nThe %dA%d descriptor is "
                         "used to read \nthe Case ID and Response String only.\n\n",
                         CVarFormat::GetFieldName(state_).c_str(), item.iRepeat, item.iWidth));
    }
  }
  void TakeI(const CFormatItem& item) {
    const int start = item.iStartColumn, end = item.GetEndColumn();
    if (InAbility()) {
      TakeReal(item, 0);
    } else if (state_ == CVarFormat::kFormNumber) {
      f_.iFormStart = start;
      f_.iFormEnd = end;
      Advance();
    } else if (state_ == CVarFormat::kGroupNumber) {
      if (job_.personal) {
        f_.SetStart(group_, start);
        f_.SetEnd(group_, end);
        if (++group_ >= job_.ntest) Advance();
      } else {
        // With ntest 0 the arrays are empty and SetStart would drop the column.
        if (f_.arrGroupStart.empty()) f_.SetNTest(1);
        f_.SetStart(0, start);
        f_.SetEnd(0, end);
        Advance();
      }
    }
  }
  void TakeF(const CFormatItem& item) {
    if (InAbility()) {
      TakeReal(item, std::max(item.iDecimals, 0));
    } else if (state_ == CVarFormat::kCaseWeight) {
      f_.iWeightStart = item.iStartColumn;
      f_.iWeightEnd = item.GetEndColumn();
      f_.iWeightDecimals = std::max(item.iDecimals, 0);
      Advance();
    } else if (state_ == CVarFormat::kResponseString) {
      ExtendResponse(item);
    }
  }

  CVarFormat& f_;
  const Job job_;
  int state_ = CVarFormat::kCaseID;
  int record_ = 0, group_ = 0;
  int pair_ = 0;  // the pair being read
};

}  // namespace

bool CVarFormat::Analyse(const std::string& text, int nform, int ngroup, bool personal,
                         int ntest, bool weighted, bool external, int nvtest) {
  // Of the columns only those of the groups are reset here. An object used before needs Clear
  // first, since ExtendResponse sets a record's start only where it is still 0.
  arrGroupStart.assign(static_cast<std::size_t>(std::max(ntest, 0)), 0);
  arrGroupEnd.assign(static_cast<std::size_t>(std::max(ntest, 0)), 0);
  iNResponses = 0;
  CFormatParser parser(100);
  if (!parser.Parse(text)) {
    ShowMessage("Error In Format String",
                Format("Error encountered while parsing the format string:\n   \"%s\"",
                       text.c_str()));
    return false;
  }
  SetNRecords(StrCountChar(text, '/') + 1);
  FieldWalk walk(*this, {nform, ngroup, personal, ntest, weighted, external,
                         ExternalAbilityPairs(ntest, nvtest)});
  for (const CFormatItem& item : parser.arrItems) {
    if (!item.bValid) {
      ShowMessage("Format Descriptor Error", "Error in the format descriptor");
      return false;
    }
    walk.Take(item);
  }
  // True means that the text parsed and its descriptors are valid; the walk may still have ended
  // before it reached the last field.
  return true;
}

}  // namespace kvq::model
