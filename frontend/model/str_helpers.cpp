/*
 * Searches, counts, edits and splits byte texts for the model, and reads numbers out of them.
 * Positions are ints, so a start below 0 can be clamped and -1 can report a miss. Word routines
 * share word_bounds, which walks with StrSkipSpace and StrSkipNonSpace, so counting, getting and
 * removing agree on what a word is. Number routines cut the text with from() and pass the rest to
 * ReadInt or ReadReal under a set of rules.
 */
#include "model/str_helpers.h"

#include <algorithm>

#include "common/text/leading_number.h"
#include "model/text_number.h"

namespace kvq::model {

namespace {

// The signed length lets loops and tests compare with positions that may be negative; against the
// unsigned size(), -1 would count as a huge position.
int len(const std::string& s) { return static_cast<int>(s.size()); }

bool is_quote(char c) { return c == '\'' || c == '"'; }

// The separator of a line-break kind; empty for an invalid kind.
std::string line_separator(int kind) {
  if (kind >= 1 && kind <= 3) return "\r\n";
  if (kind == 4 || kind == 5) return "\r";
  if (kind >= 6 && kind <= 8) return "\n";
  // Callers test for this empty separator before they search, since an empty string is found at
  // every position.
  return {};
}

// The word that starts at the first non-space at or after from: its start and
// its end (one past its last character).
bool word_bounds(const std::string& text, int n, int& start, int& end) {
  // Walks from the start of the text on each call, so word n costs a scan of the n words before
  // it. A word that reaches the end of the text has its end set to the length. For "ab 'c d' e",
  // word 1 is 'c d' with its quotes, start 3 and end 8.
  int pos = 0;
  for (int k = 0;; ++k) {
    start = StrSkipSpace(text, pos);
    if (start < 0) return false;
    end = StrSkipNonSpace(text, start);
    if (end < 0) end = len(text);
    if (k == n) return true;
    pos = end;
    if (pos >= len(text)) return false;
  }
}

}  // namespace

bool IsSpaceChar(char c) { return common::is_space_char(c); }

// Only the ASCII letters change case, whatever the locale; accented Latin-1 letters stay as they
// are, so the comparisons that ignore case tell them apart.
char ToUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char ToLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string StrUpper(std::string text) {
  for (char& c : text) c = ToUpperChar(c);
  return text;
}

std::string StrLower(std::string text) {
  for (char& c : text) c = ToLowerChar(c);
  return text;
}

bool StrEqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ToLowerChar(a[i]) != ToLowerChar(b[i])) return false;
  return true;
}

int StrCountChar(const std::string& text, char ch, int start) {
  int n = 0;
  for (int i = std::max(start, 0); i < len(text); ++i)
    if (text[i] == ch) ++n;
  return n;
}

// Counts a character at its last occurrence, where no equal one follows: "abca" gives 3, the first
// a being passed over.
int StrCountUniqueChars(const std::string& text, int start) {
  int n = 0;
  for (int i = std::max(start, 0); i < len(text); ++i)
    if (text.find(text[i], i + 1) == std::string::npos) ++n;
  return n;
}

void StrRemoveDuplicateChars(std::string& text, int start) {
  // The length is measured again after every deletion.
  for (std::size_t i = static_cast<std::size_t>(std::max(start, 0)); i < text.size(); ++i) {
    // The first occurrence stays. After an erase the next character has moved to j, so the search
    // goes on from j without a step. Characters before start are neither removed nor compared.
    std::size_t j = i + 1;
    while ((j = text.find(text[i], j)) != std::string::npos) text.erase(j, 1);
  }
}

int StrFindCharNoCase(const std::string& text, char ch, int start) {
  if (start < 0) start = 0;
  if (start >= len(text)) return -1;
  const auto a = text.find(ToLowerChar(ch), static_cast<std::size_t>(start));
  const auto b = text.find(ToUpperChar(ch), static_cast<std::size_t>(start));
  // npos is the largest value of its type, so the minimum is the earlier hit, or the single hit
  // when one case is missing.
  const auto m = std::min(a, b);
  return m == std::string::npos ? -1 : static_cast<int>(m);
}

int StrFindNoCase(const std::string& text, const std::string& sub, int start) {
  if (start < 0) start = 0;
  // A start equal to the length passes, so an empty sub is still found at the end of the text.
  if (start > len(text)) return -1;
  const auto p = StrLower(text).find(StrLower(sub), static_cast<std::size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int StrFindOneOf(const std::string& text, const std::string& set, int start) {
  if (start < 0) start = 0;
  if (set.empty() || text.empty() || start >= len(text)) return -1;
  const auto p = text.find_first_of(set, static_cast<std::size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int StrReverseFindChar(const std::string& text, char ch, int start) {
  if (text.empty()) return -1;
  // A start outside the text, the default -1 included, means the last character.
  if (start < 0 || start >= len(text)) start = len(text) - 1;
  const auto p = text.rfind(ch, static_cast<std::size_t>(start));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

// The character at pos itself is counted too; a negative pos gives 0.
int StrCountCharBefore(const std::string& text, char ch, int pos) {
  int n = 0;
  for (int i = 0; i <= pos && i < len(text); ++i)
    if (text[i] == ch) ++n;
  return n;
}

int StrReverseFind(const std::string& text, const std::string& sub, int pos) {
  if (pos < 0 || pos > len(text)) pos = len(text);
  // pos is the last character a match may cover, while rfind wants the last place it may begin. In
  // "abcabc" with sub "abc" and pos 4, limit is 2, so the match at 3 is passed over and 0 is
  // returned.
  const int limit = pos - len(sub) + 1;
  if (limit < 0) return -1;
  const auto p = text.rfind(sub, static_cast<std::size_t>(limit));
  return p == std::string::npos ? -1 : static_cast<int>(p);
}

int StrReplaceChar(std::string& text, char old_ch, char new_ch, bool all) {
  int n = 0;
  for (char& c : text) {
    if (c != old_ch) continue;
    c = new_ch;
    ++n;
    if (!all) break;
  }
  return n;
}

int StrReplace(std::string& text, const std::string& old_text, const std::string& new_text,
               bool all) {
  // An empty old text would match at every position without moving on, and the loop below would
  // not end.
  if (old_text.empty()) return 0;
  std::size_t pos = text.find(old_text);
  if (pos == std::string::npos) return 0;
  if (!all) {
    text.replace(pos, old_text.size(), new_text);
    return 1;
  }
  // One pass into a new text: replacing in place moved the rest of the text
  // at every occurrence, which made a long list quadratic.
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  int n = 0;
  for (; pos != std::string::npos; pos = text.find(old_text, from), ++n) {
    out.append(text, from, pos - from).append(new_text);
    // The search resumes after the replaced piece of the old text, so inserted text is not
    // searched again and matches do not overlap: "aaa" with "aa" to "b" gives "ba".
    from = pos + old_text.size();
  }
  out.append(text, from, std::string::npos);
  text = std::move(out);
  return n;
}

namespace {
// The text from the position on (empty beyond its end).
std::string_view from(const std::string& text, int pos) {
  // Clamped at both ends, because substr throws when the position lies beyond the end.
  const auto at = static_cast<std::size_t>(std::max(pos, 0));
  return std::string_view(text).substr(std::min(at, text.size()));
}
}  // namespace

bool StrMidToIntChecked(const std::string& text, int pos, int& value) {
  const NumberRead<int> r = ReadInt(from(text, pos), kLeadingNumber);
  value = r.value;
  return !r.out_of_range;
}

int StrMidToInt(const std::string& text, int pos) {
  return ReadInt(from(text, pos), kLeadingNumber).value;
}

bool StrMidIsNonZero(const std::string& text, int pos) { return StrMidToInt(text, pos) != 0; }

double StrMidToDouble(const std::string& text, int pos) {
  return ReadReal(from(text, pos), kLeadingNumber).value;
}

double StrMidToDouble2(const std::string& text, int pos) { return StrMidToDouble(text, pos); }

bool StrIsBlank(const std::string& text) {
  for (char c : text)
    if (!IsSpaceChar(c)) return false;
  return true;
}

bool StrIsDigits(const std::string& text, int* first_other, int start) {
  for (int i = std::max(start, 0); i < len(text); ++i) {
    if (text[i] < '0' || text[i] > '9') {
      if (first_other) *first_other = i;
      return false;
    }
  }
  if (first_other) *first_other = -1;
  return true;
}

bool StrIsReal(const std::string& text, int* end, int start) {
  if (start < 0) start = 0;
  // Nothing left to read counts as a real, and end is then the start itself. A remainder of blanks
  // alone does not count.
  if (start >= len(text)) {
    if (end) *end = std::max(start, len(text));
    return true;
  }
  const NumberRead<double> r = ReadReal(from(text, start), kWholeText);
  if (end) *end = start + static_cast<int>(r.stop);
  return r.ok;
}

bool StrIsReal(const std::string& text, int* used) { return StrIsReal(text, used, 0); }

int StrSkipSpace(const std::string& text, int start) {
  for (int i = std::max(start, 0); i < len(text); ++i)
    if (!IsSpaceChar(text[i])) return i;
  return -1;
}

// White space inside quotes does not end the word, and a quote may open in its middle. The other
// kind of quote is plain text until the open one closes. An unclosed quote runs to the end and
// gives -1, as does a word that ends the text.
int StrSkipNonSpace(const std::string& text, int start) {
  char quote = 0;
  for (int i = std::max(start, 0); i < len(text); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (is_quote(c)) {
      quote = c;
    } else if (IsSpaceChar(c)) {
      return i;
    }
  }
  return -1;
}

int StrCountWords(const std::string& text) {
  int n = 0, start, end;
  while (word_bounds(text, n, start, end)) ++n;
  return n;
}

std::string StrGetWord(const std::string& text, int n) {
  int start, end;
  if (n < 0 || !word_bounds(text, n, start, end)) return {};
  return text.substr(start, end - start);
}

// The white space on both sides stays, so the neighbours do not join: removing word 1 of "a b c"
// leaves two blanks between a and c. Later words move down by one number.
std::string StrRemoveWord(std::string& text, int n) {
  int start, end;
  if (n < 0 || !word_bounds(text, n, start, end)) return {};
  std::string word = text.substr(start, end - start);
  text.erase(start, end - start);
  return word;
}

void StrTrim(std::string& text) {
  // The tail goes first, so the erase at the front has fewer characters to move.
  std::size_t e = text.size();
  while (e > 0 && IsSpaceChar(text[e - 1])) --e;
  text.resize(e);
  std::size_t b = 0;
  while (b < text.size() && IsSpaceChar(text[b])) ++b;
  text.erase(0, b);
}

std::string StrTrimmed(std::string text) {
  StrTrim(text);
  return text;
}

int StrCountLines(const std::string& text, int kind) {
  if (text.empty()) return 0;
  const std::string sep = line_separator(kind);
  // With an empty separator the loop below would add 0 to p and run forever. An empty text has
  // returned 0 before the kind is checked.
  if (sep.empty()) return -1;
  // Lines are separators plus one, so a text that ends with a separator counts a last, empty line.
  int n = 1;
  for (std::size_t p = 0; (p = text.find(sep, p)) != std::string::npos; p += sep.size()) ++n;
  return n;
}

// An empty result may be an empty line, a line past the end or an invalid kind; StrCountLines
// tells them apart.
std::string StrGetLine(const std::string& text, int n, int kind) {
  const std::string sep = line_separator(kind);
  if (sep.empty() || n < 0) return {};
  std::size_t from = 0;
  for (int k = 0; k < n; ++k) {
    const std::size_t p = text.find(sep, from);
    if (p == std::string::npos) return {};
    from = p + sep.size();
  }
  if (from >= text.size()) return {};
  const std::size_t to = text.find(sep, from);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

std::vector<std::string> StrSplitLines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
      // A moved-from string has no specified content, so it is cleared before the next line is
      // gathered.
      line.clear();
    } else if (c != 26) {
      line.push_back(c);
    }
  }
  // What follows the last LF is added even when empty; a CR at its end stays, since no LF came
  // after it.
  lines.push_back(std::move(line));
  return lines;
}

}  // namespace kvq::model
