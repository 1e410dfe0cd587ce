/*
 * Turns a text of words, numbers and ranges into a flat list of values held in listItems. Expand
 * evens out blanks and commas, cuts the text into terms and gives those that are not plain numbers
 * to expand_term, which picks the bracket, parenthesis or dash form. Ranges built on a pattern
 * send each finished word back through expand_term, so a term with several ranges unfolds from
 * left to right. With bPhaseRanges set, parenthesis ranges go through the shared scanners of
 * common instead. Values enter the list through append, which holds the size limit, and failures
 * leave a code in iError through fail.
 */
#include "model/list_expander.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

#include "common/text/scanner.h"
#include "model/str_helpers.h"

namespace kvq::model {

namespace {

// Reals closer to zero than this count as a zero increment; a real range also
// takes a last value that lies no further than this above its end.
constexpr double kRealTolerance = 2.220446049250313e-16;  // 2^-52

// ErrorMessage uses the error code as the index into this table, so the order of the texts is the
// link to the codes. A message that is added or moved has to keep its place in step with them.
const char* const kMessages[] = {
    "No Error",
    "A positive increment encountered while looping from a higher starting value to a lower "
    "ending value.",
    "A negative increment encountered while looping from a lower starting value to a higher "
    "ending value.",
    "No starting value specified.",
    "No ending value specified.",
    "A non-optional incrementing value is needed.",
    "No matching ']'.",
    "No matching '['.",
    "No matching ')'.",
    "No matching '('.",
    "The starting and ending value must both be of the same type.",
    "The strings on the left of the start and end value does not match.",
    "The strings on the right of the start and end value does not match.",
    "A numeric increment is needed but not found.",
    "A numeric starting value is needed but not found.",
    "A numeric ending value is needed but not found.",
    "The list expands to more than 1000000 values.",
    "A label range needs numbers below 100000, a step of 1 to 1000 and labels of at most 8 "
    "characters.",
};

// The value of a text of decimal digits (empty: 0); false when it exceeds the
// range of int.
bool digits_value(const std::string& digits, long long& value) {
  // The caller must have checked that the text holds digits alone. The range test runs inside the
  // loop, so the sum stops just past INT_MAX and a very long run of digits cannot overflow long
  // long: 2147483648 already gives false.
  value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > INT_MAX) return false;
  }
  return true;
}

// "-3" or "+3": an integer with a sign (plain digits are handled before).
bool signed_integer(const std::string& text, long long& value) {
  if (text.size() < 2 || (text[0] != '-' && text[0] != '+')) return false;
  const std::string digits = text.substr(1);
  // The digits are read without their sign, which is put back afterwards, so -0 comes out as 0 and
  // counts as a zero step for the caller.
  if (!StrIsDigits(digits) || !digits_value(digits, value)) return false;
  if (text[0] == '-') value = -value;
  return true;
}

// The largest double has 309 digits before the point, so 400 characters also hold the sign, the
// point and four decimals. to_chars writes no closing zero, hence the string is built up to r.ptr.
std::string fixed4(double v) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  return std::string(buf, r.ptr);
}

// A number written with at least width digits, zero-padded ("%*.*u").
std::string zero_padded(long long v, std::size_t width) {
  // The width is a minimum: 7 with width 2 gives 07, while 100 with width 2 stays 100. A minus
  // sign would end up behind the zeros, so v must not be negative; numeric_pattern_range passes
  // values from 0 up.
  std::string digits = std::to_string(v);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// The parts of a pattern around its run of "?".
void split_pattern(const std::string& pattern, std::string& prefix, std::string& suffix,
                   std::size_t& width) {
  const auto first = pattern.find('?');
  if (first == std::string::npos) {
    prefix = pattern;
    suffix.clear();
    width = 0;
    return;
  }
  const auto last = pattern.rfind('?');
  prefix = pattern.substr(0, first);
  suffix = pattern.substr(last + 1);
  width = static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), '?'));
}

bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }

// Letters run in a ring, z to a and Z to A, while other characters follow their byte value. The
// last byte value returns itself, so a walk can stand still there; letter_range limits its trial
// walk for that reason.
char next_char(char c) {
  if (c == 'z') return 'a';
  if (c == 'Z') return 'A';
  if (static_cast<unsigned char>(c) == 255) return c;
  return static_cast<char>(static_cast<unsigned char>(c) + 1);
}

// The mirror of next_char for descending ranges: a goes back to z and A to Z, and the zero byte
// returns itself.
char previous_char(char c) {
  if (c == 'a') return 'z';
  if (c == 'A') return 'Z';
  if (c == 0) return c;
  return static_cast<char>(static_cast<unsigned char>(c) - 1);
}

// Splits a name into the text before its first digit, its first run of digits
// and the rest; false when it holds no digit.
bool split_name(const std::string& name, std::string& prefix, std::string& number,
                std::string& suffix) {
  // Digits after the first run stay in the suffix: I05B splits into I, 05 and B, but T1I5 into T,
  // 1 and I5.
  const auto d = name.find_first_of("0123456789");
  if (d == std::string::npos) return false;
  auto e = name.find_first_not_of("0123456789", d);
  if (e == std::string::npos) e = name.size();
  prefix = name.substr(0, d);
  number = name.substr(d, e - d);
  suffix = name.substr(e);
  return true;
}

// The end of the term at `pos` as the phases find it: a quote opens a string
// only at the start of the term ('A B' is one term; in Z'A it is a
// character of the name). -1 at the end of the text.
int phase_term_end(const std::string& s, int pos) {
  // Text that follows the closing quote without a blank still belongs to the term. A quote that is
  // never closed takes the rest of the text, blanks included.
  std::size_t i = static_cast<std::size_t>(pos);
  if (i < s.size() && (s[i] == '\'' || s[i] == '"')) {
    const std::size_t close = s.find(s[i], i + 1);
    if (close == std::string::npos) return -1;
    i = close + 1;
  }
  for (; i < s.size(); ++i)
    if (IsSpaceChar(s[i])) return static_cast<int>(i);
  return -1;
}

}  // namespace

// Any code outside the table gives an empty text, so the result can be used without a null check.
const char* CListExpander::ErrorMessage(int code) {
  if (code < 0 || code >= static_cast<int>(std::size(kMessages))) return "";
  return kMessages[code];
}

std::string CListExpander::GetAt(int index) const {
  if (index < 0 || index >= GetCount()) return {};
  return listItems[static_cast<std::size_t>(index)];
}

int CListExpander::GetErrorText(std::string& term, std::string& message) const {
  term = strErrorItem;
  message = ErrorMessage(iError);
  return iError;
}

// Returns false so that a caller can record the code and leave in one statement.
bool CListExpander::fail(int code) {
  iError = code;
  return false;
}

// The limit is tested here for ranges of each kind, so a huge range stops with kTooManyValues
// after filling the list instead of using up memory.
bool CListExpander::append(std::string value) {
  if (listItems.size() >= static_cast<std::size_t>(kMaxValues)) return fail(kTooManyValues);
  listItems.push_back(std::move(value));
  return true;
}

// A new call drops the former list and error. After a failure the values of the terms before the
// failing one, and any it had already produced, remain in listItems, so the result counts as a
// list only when true is returned.
bool CListExpander::Expand(const std::string& text) {
  std::string s = text;
  StrTrim(s);
  // Line ends and TABs separate like blanks; runs of blanks count as one.
  StrReplace(s, "\r\n", " ");
  for (char& c : s)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  while (StrReplace(s, "  ", " ") > 0) {
  }
  // Blanks around brackets and commas are dropped so that a range typed with gaps is still one
  // term: I1 (1) I5 becomes I1(1)I5. Each entry removes a single blank, which is why runs of
  // blanks are reduced first.
  static const char* const kTight[][2] = {{" (", "("}, {"( ", "("}, {" )", ")"}, {") ", ")"},
                                          {" [", "["}, {"[ ", "["}, {" ]", "]"}, {"] ", "]"},
                                          {" ,", ","}, {", ", ","}};
  for (const auto& r : kTight) StrReplace(s, r[0], r[1]);
  // Commas outside brackets separate terms; inside brackets they belong to
  // the class or give the step.
  int depth = 0;
  // In A,[1-9,2] the first comma becomes a blank and splits the terms, while the second stays to
  // give the step to expand_brackets.
  for (char& c : s) {
    if (c == '[') ++depth;
    else if (c == ']') --depth;
    else if (c == ',' && depth == 0) c = ' ';
  }

  listItems.clear();
  iError = kNoError;
  strErrorItem.clear();

  int pos = 0;
  while ((pos = StrSkipSpace(s, pos)) >= 0) {
    // Both searches give a negative value when no blank follows; the term then reaches to the end
    // of the text.
    int end = bPhaseRanges ? phase_term_end(s, pos) : StrSkipNonSpace(s, pos);
    if (end < 0) end = static_cast<int>(s.size());
    const std::string term = s.substr(pos, end - pos);
    pos = end;
    // A plain number is stored as typed and skips expand_term, where the sign of -3 would be
    // looked at as the dash of a range.
    const bool ok = StrIsReal(term) ? append(term) : expand_term(term);
    if (!ok) {
      // The whole term is recorded, not the partly expanded word at which a nested range failed,
      // so the user finds it in the text that was entered.
      strErrorItem = term;
      return false;
    }
  }
  return true;
}

// Also called again by the pattern ranges with a word whose first range is already filled in.
// A[1-2]B[1-2] first becomes A1B[1-2], then A1B1 and A1B2, and after that the same for A2.
// Brackets are looked for before parentheses, and dashes last.
bool CListExpander::expand_term(const std::string& term) {
  if (bPhaseRanges) {
    // The phases know no bracket or dash ranges: such a term is one word.
    const auto op = term.find('(');
    if (op == std::string::npos) {
      if (term.find(')') != std::string::npos) return fail(kNoOpeningParen);
      return append(term);
    }
    const auto cp = term.find(')', op + 1);
    if (cp == std::string::npos) return fail(kNoClosingParen);
    return expand_parentheses(term, op, cp);
  }
  const auto ob = term.find('[');
  if (ob != std::string::npos) {
    const auto cb = term.find(']', ob + 1);
    if (cb == std::string::npos) return fail(kNoClosingBracket);
    return expand_brackets(term, ob, cb);
  }
  if (term.find(']') != std::string::npos) return fail(kNoOpeningBracket);
  const auto op = term.find('(');
  if (op != std::string::npos) {
    const auto cp = term.find(')', op + 1);
    if (cp == std::string::npos) return fail(kNoClosingParen);
    return expand_parentheses(term, op, cp);
  }
  if (term.find(')') != std::string::npos) return fail(kNoOpeningParen);
  if (bDashRanges) {
    const auto dash = term.find('-');
    if (dash != std::string::npos) {
      // A dash range that does not expand is no error: the term stays whole.
      const std::size_t count = listItems.size();
      const int error = iError;
      if (expand_dash(term, dash)) return true;
      // Passing the size limit is the one failure that is not forgiven; it ends the expansion.
      if (iError == kTooManyValues) return false;
      listItems.resize(count);
      iError = error;
    }
  }
  return append(term);
}

bool CListExpander::expand_brackets(const std::string& term, std::size_t open,
                                    std::size_t close) {
  const std::string before = term.substr(0, open);
  const std::string after = term.substr(close + 1);
  const std::string inside = term.substr(open + 1, close - open - 1);
  const auto dash = inside.find('-');
  // Without a dash the brackets hold a set of characters: X[AC] gives XA and XC. Each character is
  // run as a range from itself to itself, so what follows the brackets is expanded too. Empty
  // brackets give no value.
  if (dash == std::string::npos) {
    for (char c : inside) {
      const std::string one(1, c);
      if (!expand_range(before + "?" + after, one, one, 1)) return false;
    }
    return true;
  }
  const std::string left = inside.substr(0, dash);
  std::string right = inside.substr(dash + 1);
  if (left.empty()) return fail(kNoStart);
  if (right.empty()) return fail(kNoEnd);
  std::string step_text = "1";
  // The step follows the comma and may be negative: in [9-1,-2] the first dash splits off 9, the
  // rest splits into 1 and -2, and the values are 9 7 5 3 1.
  const auto comma = right.find(',');
  if (comma != std::string::npos) {
    step_text = right.substr(comma + 1);
    right.resize(comma);
  }
  const int step = StrMidToInt(step_text);
  if (step == 0) return fail(kNoIncrement);
  // The shorter end sets the number of digits: [1-10] gives 1 to 10 without zeros, [01-10] gives
  // 01 to 10.
  const std::string pattern =
      before + std::string(std::min(left.size(), right.size()), '?') + after;
  return expand_range(pattern, left, right, step);
}

bool CListExpander::expand_range(const std::string& pattern, const std::string& start,
                                 const std::string& end, long long step) {
  // Both ends must be digits or both not; a mixture such as 1 and B is refused.
  const bool start_digits = StrIsDigits(start);
  const bool end_digits = StrIsDigits(end);
  if (start_digits && end_digits) {
    long long a, b;
    if (!digits_value(start, a)) return fail(kNoNumericStart);
    if (!digits_value(end, b)) return fail(kNoNumericEnd);
    return numeric_pattern_range(pattern, a, b, step);
  }
  if (!start_digits && !end_digits) return letter_range(pattern, start, end);
  return fail(kTypeMismatch);
}

bool CListExpander::numeric_pattern_range(const std::string& pattern, long long a, long long b,
                                          long long s) {
  std::string prefix, suffix;
  std::size_t width;
  split_pattern(pattern, prefix, suffix, width);
  // These tests leave only steps that lead from a towards b, so the loops below come to an end.
  // Equal ends give one value whatever the step is.
  if (a > b && s > 0) return fail(kPositiveIncrementDown);
  if (a < b && s < 0) return fail(kNegativeIncrementUp);
  if (a != b && s == 0) return fail(kNoIncrement);
  // The word goes back to expand_term rather than to append, since the suffix may hold another
  // range.
  auto emit = [&](long long v) { return expand_term(prefix + zero_padded(v, width) + suffix); };
  if (a < b) {
    for (long long v = a; v <= b; v += s)
      if (!emit(v)) return false;
  } else if (a > b) {
    for (long long v = a; v >= b && v >= 0; v += s)
      if (!emit(v)) return false;
  } else if (!emit(a)) {
    return false;
  }
  return true;
}

bool CListExpander::letter_range(const std::string& pattern, std::string s, std::string e) {
  if (s.size() != e.size() || s.empty()) return fail(kTypeMismatch);
  // The first character of the start decides the case for both ends: a to E runs as a to e, and A
  // to e as A to E.
  if (is_lower_letter(s[0])) {
    s = StrLower(s);
    e = StrLower(e);
  } else {
    s = StrUpper(s);
    e = StrUpper(e);
  }
  const bool ascending = s < e;
  auto step = [ascending](char c) { return ascending ? next_char(c) : previous_char(c); };
  // Every position must reach its end character from its start character,
  // else the odometer below would never stop.
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The ring of letters can miss the target: from A upwards the walk returns to A after Z and
    // never meets an underscore. The count ends such a walk, and the range is refused.
    char c = s[i];
    int k = 0;
    while (c != e[i] && k++ < 256) c = step(c);
    if (c != e[i]) return fail(kTypeMismatch);
  }
  std::string prefix, suffix;
  std::size_t width;
  split_pattern(pattern, prefix, suffix, width);
  std::string t = s;
  for (;;) {
    if (!expand_term(prefix + t + suffix)) return false;
    if (t == e) return true;
    // The last position moves fastest. One that has reached its end character returns to its start
    // character and carries to the left, so AA to BC gives AA AB AC BA BB BC: each position covers
    // its own span, not the whole alphabet.
    for (std::size_t i = t.size(); i-- > 0;) {
      if (t[i] == e[i]) {
        t[i] = s[i];
        continue;
      }
      t[i] = step(t[i]);
      break;
    }
  }
}

bool CListExpander::expand_parentheses(const std::string& term, std::size_t open,
                                       std::size_t close) {
  const std::string start = term.substr(0, open);
  const std::string end = term.substr(close + 1);
  const std::string inc = term.substr(open + 1, close - open - 1);

  if (bPhaseRanges) {
    // As the phases read a term: one that begins like a number is a number
    // field, any other a label range.
    const char c0 = start.empty() ? ' ' : start[0];
    if (!((c0 >= '0' && c0 <= '9') || c0 == '+' || c0 == '-' || c0 == '.'))
      return phase_labels(start, end, inc);
    auto number = [](const std::string& t) { return !t.empty() && StrIsReal(t); };
    if (!number(start)) return fail(kNoNumericStart);
    if (!number(inc)) return fail(kNoNumericIncrement);
    if (!number(end)) return fail(kNoNumericEnd);
    return phase_numbers(term, start, end, inc);
  }

  // Whole numbers are tried first because they are written back without decimals. A zero step
  // means repetition, with the end as the count: 5(0)3 gives 5 5 5. A fractional step turns the
  // range into reals: 1(0.5)2 gives 1.0000 1.5000 2.0000.
  if (StrIsDigits(start) && StrIsDigits(end)) {
    long long a, b, n;
    if (!digits_value(start, a)) return fail(kNoNumericStart);
    if (!digits_value(end, b)) return fail(kNoNumericEnd);
    if (StrIsDigits(inc)) {
      if (!digits_value(inc, n)) return fail(kNoNumericIncrement);
      return n != 0 ? integer_range(a, b, n) : repeat(start, b);
    }
    // A signed integer increment keeps the range one of integers, so that a
    // descending run such as 10(-1)7 gives 10 9 8 7.
    if (signed_integer(inc, n)) return n != 0 ? integer_range(a, b, n) : repeat(start, b);
    if (!StrIsReal(inc)) return fail(kNoNumericIncrement);
    const double step = StrMidToDouble(inc);
    if (std::fabs(step) < kRealTolerance) return repeat(start, b);
    return real_range(static_cast<double>(a), static_cast<double>(b), step);
  }

  if (StrIsReal(start) && StrIsReal(end)) {
    if (!StrIsReal(inc)) return fail(kNoNumericIncrement);
    const double step = StrMidToDouble(inc);
    if (std::fabs(step) >= kRealTolerance)
      return real_range(StrMidToDouble(start), StrMidToDouble(end), step);
    // The start is repeated as it was typed, not in the four-decimal form: 1.5(0)3 gives 1.5 three
    // times.
    return repeat(start, StrMidToInt(end));
  }

  // What remains are names with a number in them. I01(2)i07 gives I01 I03 I05 I07: case is ignored
  // in the comparison and the spelling of the start is used. T1I1(1)T1I5 is refused, because the
  // first run of digits is the one that counts and the suffixes I1 and I5 differ.
  std::string sp, sn, ss, ep, en, es;
  if (!split_name(start, sp, sn, ss)) return fail(kNoNumericStart);
  if (!split_name(end, ep, en, es)) return fail(kNoNumericEnd);
  if (!StrEqualNoCase(sp, ep)) return fail(kLeftMismatch);
  if (!StrEqualNoCase(ss, es)) return fail(kRightMismatch);
  if (inc.empty()) return fail(kNoIncrement);
  // A signed step is refused here, so ranges of names run upwards.
  if (!StrIsDigits(inc)) return fail(kNoNumericIncrement);
  long long a, b, s;
  if (!digits_value(sn, a)) return fail(kNoNumericStart);
  if (!digits_value(en, b)) return fail(kNoNumericEnd);
  if (!digits_value(inc, s)) return fail(kNoNumericIncrement);
  const std::string pattern = sp + std::string(std::min(sn.size(), en.size()), '?') + ss;
  return numeric_pattern_range(pattern, a, b, s);
}

// The step must not be zero; expand_parentheses sends that case to repeat. The end is a bound and
// need not be met: 1(3)9 gives 1 4 7.
bool CListExpander::integer_range(long long a, long long b, long long s) {
  if (a > b && s > 0) return fail(kPositiveIncrementDown);
  if (a < b && s < 0) return fail(kNegativeIncrementUp);
  if (a <= b) {
    for (long long v = a; v <= b; v += s)
      if (!append(std::to_string(v))) return false;
  } else {
    for (long long v = a; v >= b; v += s)
      if (!append(std::to_string(v))) return false;
  }
  return true;
}

bool CListExpander::real_range(double a, double b, double s) {
  if (a > b && s > 0) return fail(kPositiveIncrementDown);
  if (a < b && s < 0) return fail(kNegativeIncrementUp);
  if (a < b) {
    // Adding the step again and again gathers rounding errors. For 0(0.1)0.3 the third sum lies
    // about 5.6e-17 above 0.3, and without the tolerance the last value would be lost.
    for (double v = a; v < b || v - b <= kRealTolerance; v += s)
      if (!append(fixed4(v))) return false;
  } else if (a > b) {
    for (double v = a; v >= b; v += s)
      if (!append(fixed4(v))) return false;
  } else {
    return append(fixed4(a));
  }
  return true;
}

// A count of zero adds nothing and is no error.
bool CListExpander::repeat(const std::string& text, long long n) {
  for (long long k = 0; k < n; ++k)
    if (!append(text)) return false;
  return true;
}

bool CListExpander::expand_dash(const std::string& term, std::size_t dash) {
  const std::string s = term.substr(0, dash);
  const std::string e = term.substr(dash + 1);
  // The common stem ends before the first digit, so that I1-I10 ranges over
  // the numbers 1 to 10 rather than over what follows "I1".
  std::size_t k = 0;
  // Case is ignored while the stem is compared, and the spelling of the left side is kept.
  while (k < s.size() && k < e.size() && ToLowerChar(s[k]) == ToLowerChar(e[k]) &&
         !(s[k] >= '0' && s[k] <= '9'))
    ++k;
  const std::string rest_s = s.substr(k);
  const std::string rest_e = e.substr(k);
  // Nothing is left to range over when one side is empty or used up by the stem, as in A-A. No
  // code is set, and expand_term keeps the term whole.
  if (rest_s.empty() || rest_e.empty()) return false;
  const std::string pattern = s.substr(0, k) + std::string(std::max(s.size(), e.size()) - k, '?');
  return expand_range(pattern, rest_s, rest_e, 1);
}

namespace {

// The scanners' messages are not wanted here: the caller says what failed.
class Quiet : public common::Report {
 public:
  void write(common::Route, const common::Layout&, std::span<const common::Arg>, bool) override {}
  void write_free(common::Route, std::span<const common::Arg>) override {}
};

// A value as text that reads back as exactly that double: whole numbers
// without a point.
std::string exact_text(double v) {
  // Below 9.0e15 whole doubles are exact and fit long long, so the cast loses nothing. Other
  // values use to_chars without a format, which gives the shortest text that reads back as the
  // same double.
  if (v == std::trunc(v) && std::fabs(v) < 9.0e15) return std::to_string(static_cast<long long>(v));
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

bool CListExpander::phase_numbers(const std::string& term, const std::string& start,
                                  const std::string& end, const std::string& inc) {
  Quiet quiet;
  common::FieldValues f;
  const std::size_t room = static_cast<std::size_t>(kMaxValues) - listItems.size();
  // The scanner reads the whole term itself and is told how many values still fit. The separate
  // parts serve to find the reason when it fails: a step against the direction is named, and
  // anything else is put down to the increment.
  if (!common::number_field_values(quiet, term, room, f)) {
    if (f.too_many) return fail(kTooManyValues);
    const double a = StrMidToDouble(start), b = StrMidToDouble(end), s = StrMidToDouble(inc);
    if (s > 0 && a > b) return fail(kPositiveIncrementDown);
    if (s < 0 && a < b) return fail(kNegativeIncrementUp);
    return fail(kNoNumericIncrement);
  }
  for (double v : f.values)
    if (!append(exact_text(v))) return false;
  return true;
}

bool CListExpander::phase_labels(const std::string& start, const std::string& end,
                                 const std::string& inc) {
  Quiet quiet;
  common::LabelStart first;
  common::FieldValues step;
  // The order is fixed: label_start fills first, label_step adds the step to it, and label_finish
  // builds the labels from both.
  if (common::label_start(quiet, start, first) != 0) return fail(kNoNumericStart);
  // Room for a single value is given, since the parentheses hold one step; an empty result is
  // refused before front() is used.
  if (!common::number_field_values(quiet, inc, 1, step) || step.values.empty())
    return fail(kNoNumericIncrement);
  if (common::label_step(quiet, first, step.values.front()) != 0) return fail(kLabelOutOfRange);
  std::vector<std::string> labels;
  const long room = static_cast<long>(kMaxValues) - static_cast<long>(listItems.size());
  switch (common::label_finish(quiet, first, end, room, labels)) {
    case 0: break;
    case 757: return fail(kLabelOutOfRange);
    // This status can mean ends in the wrong order or too many labels. The end label is read
    // again, and a number below that of the start shows the first case.
    case 720: {
      common::LabelStart last;
      const bool backwards =
          common::label_start(quiet, end, last) == 0 && last.first_value < first.first_value;
      return fail(backwards ? kPositiveIncrementDown : kTooManyValues);
    }
    default: return fail(kNoNumericEnd);
  }
  // Blanks at the end of a label are cut so that it enters the list without padding.
  for (std::string& label : labels) {
    while (!label.empty() && label.back() == ' ') label.pop_back();
    if (!append(label)) return false;
  }
  return true;
}

}  // namespace kvq::model
