/*
 * Turns script text into per-character attributes by trying, at each position, the configured
 * comment markers, quotes, numbers, words and operators in a fixed order. The main scan hands
 * words to the keyword table and offers overridable steps for number scanning, context-aware
 * look-up and whole tokens. A second pass colours keywords where characters are still unmarked,
 * and a separate scan collects block comment markers. The tooltip parser reuses the main scan to
 * refuse positions inside comments. Lines are taken to end at a carriage return throughout, and
 * results go into arrays the caller owns. The remaining code keeps the keyword and tooltip tables
 * and fills procedure templates.
 */
#include "editor/generic_formatter.h"

#include <algorithm>

namespace {

// QString already holds UTF-16, so the units are copied one for one without any conversion.
std::u16string Wide(const QString& s) {
  return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size()));
}

// Folds ASCII letters only; an accented letter keeps its case and so compares exactly even when
// case is ignored.
char16_t Upper(char16_t c) { return (c >= 'a' && c <= 'z') ? char16_t(c - 'a' + 'A') : c; }

// The set is a plain list of single characters, so an empty set matches nothing and switches its
// token kind off.
bool Contains(const std::u16string& set, char16_t c) {
  return set.find(c) != std::u16string::npos;
}

// Longest word the tokenizer looks up; longer words stay plain.
constexpr unsigned kMaxWord = 512;

// A word starting at pos: letters, digits and '_'. Answers its end.
unsigned long WordEnd(const char16_t* text, unsigned long length, unsigned long pos) {
  while (pos < length && CZQGenericFormater::IsWordChar(text[pos])) ++pos;
  return pos;
}

}  // namespace

bool CZQGenericFormater::MatchAt(const char16_t* text, unsigned long length, unsigned long pos,
                                 const std::u16string& marker, bool ignoreCase) const {
  // An empty marker never matches, which is how an unset comment style stays off; otherwise it
  // would match at every position. The length test keeps the loop from reading past the end of the
  // text.
  if (marker.empty() || pos + marker.size() > length) return false;
  for (std::size_t i = 0; i < marker.size(); ++i) {
    const char16_t a = text[pos + i];
    const char16_t b = marker[i];
    if (ignoreCase ? Upper(a) != Upper(b) : a != b) return false;
  }
  return true;
}

std::u16string CZQGenericFormater::Key(const QString& word) const {
  std::u16string key = Wide(word);
  if (!m_bCaseSensitive) std::transform(key.begin(), key.end(), key.begin(), Upper);
  return key;
}

// ---------------------------------------------------------------- the tokenizer

void CZQGenericFormater::GetScriptTextAttributes(const char16_t* text, unsigned long length,
                                                 std::uint16_t* attributes) {
  const std::u16string sl1 = Wide(m_strSLComment), sl2 = Wide(m_strSLComment2);
  const std::u16string mlBegin = Wide(m_strMLCommentBegin), mlEnd = Wide(m_strMLCommentEnd);
  const std::u16string quotes = Wide(m_strQuotes), operators = Wide(m_strOperators);
  const std::u16string keywordBegin = Wide(m_strKeywordBegin);
  const std::u16string numberBegin = Wide(m_strNumberBegin);
  const bool ignoreCase = !m_bCaseSensitive;
  unsigned tokenStart = 0, pos = 0;
  std::uint16_t attribute = 0;
  bool lineStart = true;
  unsigned long context = 0;
  char16_t word[kMaxWord];

  // Start signal to the hook, told from the end signal by the true line-start flag. What it stores
  // in context lasts through the scan, while the position is put back to 0 afterwards.
  PreParse(nullptr, 0, attributes, true, tokenStart, pos, attribute, context);
  pos = 0;
  // A single-line comment marker at pos (a marker that begins with a letter
  // must not run on into a longer word).
  auto slComment = [&](const std::u16string& marker) {
    if (!MatchAt(text, length, pos, marker, ignoreCase)) return false;
    const unsigned long after = pos + marker.size();
    // With a marker REM, the text "REM x" is a comment but "REMARK" is not. Markers that begin
    // with a sign, such as //, need no such check.
    return !(IsLetter(marker[0]) && after < length &&
             (IsLetter(text[after]) || IsDigit(text[after])));
  };
  auto toLineEnd = [&](unsigned long from) {
    while (from < length && text[from] != '\r') ++from;
    return unsigned(from);
  };

  while (pos < length) {
    const char16_t c = text[pos];
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
      // Only a carriage return begins a new line here; the flag then stays set across blanks until
      // the first token of the line has been handled.
      if (c == '\r') lineStart = true;
      ++pos;
      continue;
    }
    // The hook sees the previous token's start and attribute, as neither is reset before the call.
    // When it answers true it must have set both and moved the position forward, or the loop stays
    // on the same character.
    if (m_bPreParse &&
        PreParse(text, length, attributes, lineStart, tokenStart, pos, attribute, context)) {
      // the hook took the token
    } else {
      tokenStart = pos;
      attribute = 0;
      // Comments are tried before quotes, numbers and operators, so a marker made of operator
      // characters still opens a comment.
      if (slComment(sl1) || slComment(sl2)) {
        attribute = zq::ATTR_COMMENT;
        pos = toLineEnd(pos);
      } else if (MatchAt(text, length, pos, mlBegin, false)) {
        attribute = zq::ATTR_COMMENT;
        unsigned long end = pos + mlBegin.size();
        while (end < length && !MatchAt(text, length, end, mlEnd, false)) ++end;
        pos = unsigned(end < length ? end + mlEnd.size() : length);
      } else if (Contains(quotes, c)) {
        attribute = zq::ATTR_STRING;
        unsigned long end = pos + 1;
        // A string ends at the same character that opened it or at the line's end, so a missing
        // quote spoils one line only. For "ab" in quotes at position 0 the loop stops at 3 and the
        // token ends at 4, closing quote included.
        while (end < length && text[end] != '\r' &&
               !(text[end] == c && !(m_chEscape != 0 && text[end - 1] == m_chEscape))) {
          ++end;
        }
        pos = unsigned(end < length && text[end] == c ? end + 1 : end);
      } else if (IsDigit(c) || Contains(numberBegin, c)) {
        attribute = IsNumber(text, length, tokenStart, pos);
        // The base scanner does not move on a configured start character that is not part of a
        // number; that one character is then marked and passed.
        if (pos <= tokenStart) pos = tokenStart + 1;  // a scanner must move on
      } else if (IsLetter(c) || Contains(keywordBegin, c)) {
        // Only the first character may come from the extra start characters; the rest must be word
        // characters. An underscore does not start a word by itself, so without that setting
        // "_abc" gives "_" and then the word "abc".
        const unsigned long end = std::max(WordEnd(text, length, pos + 1), pos + 1UL);
        const unsigned long n = end - pos;
        // The buffer sets the limit: a word of 511 characters is looked up, one of 512 is skipped
        // whole and keeps attribute 0.
        if (n < kMaxWord) {
          for (unsigned long i = 0; i < n; ++i) word[i] = ignoreCase ? Upper(text[pos + i]) : text[pos + i];
          attribute = IsKeyword(std::u16string_view(word, n), context);
        }
        pos = unsigned(end);
      } else if (Contains(operators, c)) {
        attribute = zq::ATTR_OPERATOR;
        ++pos;
      } else {
        ++pos;
      }
    }
    // Plain tokens write nothing, so the caller must hand in a zeroed array, as ParseTooltipInfo
    // does; old values would otherwise remain.
    if (attribute != 0) std::fill(attributes + tokenStart, attributes + pos, attribute);
    lineStart = false;
  }
  // End signal to the hook, with the line-start flag false.
  PreParse(nullptr, 0, attributes, false, tokenStart, pos, attribute, context);
}

void CZQGenericFormater::GetScriptTextAttributesEx(const char16_t* text, unsigned long length,
                                                   std::uint16_t* attributes) {
  const std::u16string keywordBegin = Wide(m_strKeywordBegin);
  char16_t word[kMaxWord];
  unsigned long pos = 0;
  while (pos < length) {
    const char16_t c = text[pos];
    // Characters already marked are left alone, so words inside comments and strings coloured by
    // the first pass are not looked up again.
    if (attributes[pos] != 0 || !(IsLetter(c) || Contains(keywordBegin, c))) {
      ++pos;
      continue;
    }
    const unsigned long end = WordEnd(text, length, pos + 1);
    const unsigned long n = end - pos;
    if (n < kMaxWord) {
      for (unsigned long i = 0; i < n; ++i) {
        word[i] = m_bCaseSensitive ? text[pos + i] : Upper(text[pos + i]);
      }
      // Uses the look-up without a context, so an override of the context version has no effect on
      // this pass.
      if (const std::uint16_t a = IsKeyword(std::u16string_view(word, n))) {
        std::fill(attributes + pos, attributes + end, a);
      }
    }
    pos = end + 1;
  }
}

// Takes digits, one dot, one exponent letter and one minus sign; the exponent allows one more dot.
// "1.5e-3" is taken whole, all 6 characters, while "1.2.3" stops after "1.2" because the second
// dot comes before any exponent.
std::uint16_t CZQGenericFormater::IsNumber(const char16_t* text, unsigned long length,
                                           unsigned& tokenStart, unsigned& position) {
  tokenStart = position;
  int dots = 0, dotsAllowed = 1;
  bool exponent = false, minus = false;
  unsigned long pos = position;
  while (pos < length) {
    const char16_t c = text[pos];
    if (IsDigit(c)) {
    } else if (c == '.' && dots < dotsAllowed) {
      ++dots;
    } else if ((c == 'e' || c == 'E') && !exponent) {
      exponent = true;
      ++dotsAllowed;
    } else if (c == '-' && !minus) {
      minus = true;
    } else {
      break;
    }
    ++pos;
  }
  position = unsigned(pos);
  return zq::ATTR_NUMBER;
}

bool CZQGenericFormater::PreParse(const char16_t*, unsigned long, std::uint16_t*, bool,
                                  unsigned&, unsigned&, std::uint16_t&, unsigned long&) {
  return false;
}

// ---------------------------------------------------------------- keywords

std::uint16_t CZQGenericFormater::IsKeyword(std::u16string_view word) {
  const auto it = m_keywords.find(word);
  return it == m_keywords.end() ? 0 : it->second;
}

std::uint16_t CZQGenericFormater::IsKeyword(std::u16string_view word, unsigned long) {
  return IsKeyword(word);
}

void CZQGenericFormater::AddKeyword(const QString& word, std::uint16_t attribute) {
  m_keywords[Wide(word)] = attribute;
}

void CZQGenericFormater::RemoveKeyword(const QString& word) {
  // The temporary string lives until the end of this statement, long enough for the search; the
  // iterator points into the map, not into it.
  const auto it = m_keywords.find(std::u16string_view(Wide(word)));
  if (it != m_keywords.end()) m_keywords.erase(it);
}

void CZQGenericFormater::AddFuncTooltip(const QString& name, const QString& tooltip) {
  // The tooltip key is folded but the list below keeps the name as given. A name added twice
  // replaces its tooltip yet appears twice in the list.
  m_tooltips.insert(m_bCaseSensitive ? name : name.toUpper(), tooltip);
  m_arrFunctions.append(name);
}

void CZQGenericFormater::RemoveAllFuncTooltips() {
  m_tooltips.clear();
  m_arrFunctions.clear();
}

// An unknown name gives an empty string.
QString CZQGenericFormater::GetFuncTooltip(const QString& name) {
  return m_tooltips.value(m_bCaseSensitive ? name : name.toUpper());
}

// ---------------------------------------------------------------- comment markers

void CZQGenericFormater::GetScriptTextMLComments(const char16_t* text, unsigned long length,
                                                 CZQMLCOMMENTPOSArray& markers) {
  const std::u16string begin = Wide(m_strMLCommentBegin), end = Wide(m_strMLCommentEnd);
  // Both markers must be set, since one without the other cannot delimit a comment.
  if (begin.empty() || end.empty()) return;
  const std::u16string sl1 = Wide(m_strSLComment), sl2 = Wide(m_strSLComment2);
  const std::u16string quotes = Wide(m_strQuotes);
  unsigned long pos = 0;
  while (pos < length) {
    const char16_t c = text[pos];
    if (MatchAt(text, length, pos, sl1, false) || MatchAt(text, length, pos, sl2, false)) {
      while (pos < length && text[pos] != '\r') ++pos;
      if (pos < length) ++pos;
    } else if (MatchAt(text, length, pos, begin, false)) {
      // The third value tells an opening marker, 1, from a closing one, 0. Markers are reported as
      // met, without pairing them.
      markers.push_back({int(pos), int(begin.size()), 1, 0});
      pos += begin.size();
    } else if (MatchAt(text, length, pos, end, false)) {
      markers.push_back({int(pos), int(end.size()), 0, 0});
      pos += end.size();
    } else if (Contains(quotes, c)) {
      ++pos;
      while (pos < length && text[pos] != c && text[pos] != '\r') {
        // The escape character and the one behind it are skipped together, so an escaped quote
        // does not end the string.
        if (m_chEscape != 0 && text[pos] == m_chEscape) ++pos;
        ++pos;
      }
      // A string still open at the end of the text leaves nothing more to scan.
      if (pos >= length) return;
      ++pos;
    } else {
      ++pos;
    }
  }
}

// ---------------------------------------------------------------- tooltips

bool CZQGenericFormater::ParseTooltipInfo(std::string& line, int offset, ZQTOOLTIPINFO& info) {
  info.object.clear();
  info.name.clear();
  info.pos = info.objectPos = info.namePos = -1;
  const int n = int(line.size());
  // Keeps every later index within the line, whatever offset the caller passes.
  offset = std::clamp(offset, 0, n);
  std::u16string wide(std::size_t(n), u'\0');
  for (int i = 0; i < n; ++i) wide[i] = char16_t(std::int16_t(static_cast<signed char>(line[i])));
  std::vector<std::uint16_t> attributes(std::size_t(n), 0);
  GetScriptTextAttributes(wide.data(), unsigned(n), attributes.data());
  // Looks at the character before the offset, as the caret stands behind it. The line is still
  // uncut when this refuses.
  if (offset > 0 && (attributes[offset - 1] & zq::ATTR_COMMENT)) return false;
  auto word = [&](int i) { return IsWordChar(char16_t(static_cast<unsigned char>(line[i]))); };
  while (offset < n && word(offset)) ++offset;
  line.resize(std::size_t(offset));
  int start = offset;
  while (start > 0 && word(start - 1)) --start;
  info.name = QString::fromLatin1(line.data() + start, offset - start);
  info.namePos = start;
  // The name may be empty here: "foo." with offset 4 still yields the object "foo". Dots belong to
  // the object, so "a.b.c" gives "a.b".
  if (start > 0 && line[start - 1] == '.') {
    line.resize(std::size_t(start - 1));
    int objStart = start - 1;
    while (objStart > 0 && (word(objStart - 1) || line[objStart - 1] == '.')) --objStart;
    info.object = QString::fromLatin1(line.data() + objStart, start - 1 - objStart);
    info.objectPos = objStart;
  }
  return !info.name.isEmpty() || !info.object.isEmpty();
}

// ---------------------------------------------------------------- code templates

QString CZQGenericFormater::FillTemplate(const QString& format, const QStringList& args) {
  QString out;
  int next = 0;
  for (int i = 0; i < format.size(); ++i) {
    if (format[i] == QLatin1Char('%') && i + 1 < format.size() && format[i + 1] == QLatin1Char('s')) {
      // A slot without an argument left is removed from the output, and surplus arguments are
      // ignored. "Sub %s(%s)" with Go and x gives "Sub Go(x)".
      if (next < args.size()) out += args[next];
      ++next;
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

namespace {
// Types 0 and 24 select the Sub templates, every other value the Function ones.
bool IsFunctionType(std::uint16_t vartype) { return vartype != 0 && vartype != 24; }
}  // namespace

QString CZQGenericFormater::GetFunctionDeclaration(const QString& name, const QString& parameters,
                                                   std::uint16_t vartype) {
  if (IsFunctionType(vartype)) {
    return FillTemplate(m_strFuncDecl, {name, parameters, QString::fromLatin1(VARTYPEtoString(vartype))});
  }
  return FillTemplate(m_strSubDecl, {name, parameters});
}

QString CZQGenericFormater::GetFunctionHeader(const QString& object, const QString& name,
                                              const QString& parameters, std::uint16_t vartype) {
  if (IsFunctionType(vartype)) {
    return FillTemplate(m_strFuncHeader,
                        {object, name, parameters, QString::fromLatin1(VARTYPEtoString(vartype))});
  }
  return FillTemplate(m_strSubHeader, {object, name, parameters});
}

QString CZQGenericFormater::GetFunctionFooter(const QString& object, const QString& name,
                                              std::uint16_t vartype) {
  // The object fills the first slot, so a footer that shows the name needs two slots; one without
  // slots ignores both.
  return FillTemplate(IsFunctionType(vartype) ? m_strFuncFooter : m_strSubFooter, {object, name});
}
