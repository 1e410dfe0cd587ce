#include "model/keyword_syntax.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>

#include "common/text/scanner.h"
#include "model/cmd_common.h"
#include "model/list_expander.h"
#include "model/str_helpers.h"
#include "model/ui_services.h"

namespace kvq::model {

namespace {

bool is_quote(char c) { return c == '\'' || c == '"'; }

std::string fixed(double v, int decimals) {
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

float read_float(const std::string& text) { return static_cast<float>(StrMidToDouble(text)); }

bool same_float(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// The scanner's own messages are not wanted here: the reader says what is
// wrong in its own box.
class QuietReport : public common::Report {
 public:
  void write(common::Route, const common::Layout&, std::span<const common::Arg>, bool) override {}
  void write_free(common::Route, std::span<const common::Arg>) override {}
};

// A number as the phases' scanner reads it (a sign, a point, an exponent),
// truncated toward zero as they take a count or a code; false when the text
// is no single number.
bool phase_whole_number(const std::string& text, double& whole) {
  QuietReport quiet;
  common::FieldValues f;
  if (!common::number_field_values(quiet, text, 2, f) || f.values.size() != 1 ||
      std::isnan(f.values[0]))
    return false;
  whole = std::trunc(f.values[0]);
  return true;
}

// The integer of a vector element, read as the phases read it, within the
// range of int.
bool int_element(const std::string& elem, int& value) {
  double t = 0;
  if (!phase_whole_number(elem, t) || t < std::numeric_limits<int>::min() ||
      t > std::numeric_limits<int>::max())
    return false;
  value = static_cast<int>(t);
  return true;
}

void invalid_vector_value(const std::string& command, const std::string& key,
                          const std::string& elem) {
  ShowMessage("Invalid Value for Integer Vector",
              Format("In command \">%s\":\nThe integer vector for the keyword \"%s\" contain an "
                     "invalid value: \"%s\"",
                     command.c_str(), key.c_str(), elem.c_str()));
}

// The steps every vector reader shares; store(i, element) converts and stores
// one element and returns false when the element is not valid. When it has
// said why itself, it sets *said.
bool read_vector(const std::string& command, const std::string& key, const std::string& value,
                 const std::function<bool(std::size_t, const std::string&)>& store,
                 const bool* said = nullptr) {
  std::string text = StrTrimmed(value);
  if (!text.empty() && text.front() == '(') text.front() = ' ';
  if (!text.empty() && text.back() == ')') text.back() = ' ';
  CListExpander expander;
  expander.SetDashRanges(false);
  expander.SetPhaseRanges(true);
  if (!expander.Expand(text)) {
    std::string term, why;
    expander.GetErrorText(term, why);
    ShowMessage("Parse Error",
                Format("In command \">%s\":\nThe value for the keyword \"%s\" is not "
                       "valid:\n\n\"%s\"\n\n\"%s\": %s",
                       command.c_str(), key.c_str(), value.c_str(), term.c_str(), why.c_str()));
    return false;
  }
  for (int i = 0; i < expander.GetCount(); ++i) {
    const std::string& elem = expander.listItems[static_cast<std::size_t>(i)];
    if (!store(static_cast<std::size_t>(i), elem)) {
      if (!said || !*said) invalid_vector_value(command, key, elem);
      return false;
    }
  }
  return true;
}

template <class T>
void put(std::vector<T>& v, std::size_t i, T value) {
  if (i >= v.size()) v.resize(i + 1);
  v[i] = std::move(value);
}

// True when the token, read back as a vector value, gives count elements that
// all pass same(i, element).
bool reads_back(const std::string& token, int count,
                const std::function<bool(int, const std::string&)>& same, bool phases = true) {
  CListExpander expander;
  expander.SetDashRanges(false);
  expander.SetPhaseRanges(phases);
  if (!expander.Expand(token) || expander.GetCount() != count) return false;
  for (int i = 0; i < count; ++i)
    if (!same(i, expander.listItems[static_cast<std::size_t>(i)])) return false;
  return true;
}

// The digit count of the phase programs' label sequences for their last
// number: the names they make carry exactly this many digits.
std::size_t label_digits(long long last) {
  if (last == 0) return 0;
  if (last < 10) return 1;
  if (last < 100) return 2;
  if (last < 1000) return 3;
  if (last < 10000) return 4;
  return 5;
}

// A name's text before its trailing digits, and the trailing digits.
bool split_trailing_number(const std::string& name, std::string& base, std::string& digits) {
  std::size_t e = name.size();
  while (e > 0 && name[e - 1] >= '0' && name[e - 1] <= '9') --e;
  if (e == name.size()) return false;
  base = name.substr(0, e);
  digits = name.substr(e);
  return true;
}

// The position of a keyword followed by "=" after the white space at from;
// npos when the text there is no such keyword.
std::size_t keyword_assignment_at(const std::string& text, std::size_t from) {
  const int j = StrSkipSpace(text, static_cast<int>(from));
  if (j < 0) return std::string::npos;
  std::size_t k = static_cast<std::size_t>(j);
  auto word_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_';
  };
  while (k < text.size() && word_char(text[k])) ++k;
  if (k == static_cast<std::size_t>(j)) return std::string::npos;
  const int e = StrSkipSpace(text, static_cast<int>(k));
  return e >= 0 && text[static_cast<std::size_t>(e)] == '=' ? static_cast<std::size_t>(j)
                                                            : std::string::npos;
}

template <class V, class Compress>
void build_vector(std::string& out, const std::string& keyword, const V& v, int indent,
                  Compress compress) {
  out.clear();
  if (v.empty()) return;
  out = keyword + " = (";
  const std::string prefix(out.size(), ' ');
  const int n = static_cast<int>(v.size());
  for (int i = 0; i < n;) {
    if (i > 0) out += ", ";
    int next = i + 1;
    out += compress(v, i, next);
    i = next;
  }
  out += ")";
  WrapStatementLine(out, indent, prefix);
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

void NextKeywordItem(std::string& rest, std::string& key, std::string& value) {
  key.clear();
  value.clear();
  // The items are found by position; the rest is cut once, when an item is
  // taken, so that a long run of empty items costs one pass.
  std::size_t pos = 0;
  for (;;) {
    while (pos < rest.size() && IsSpaceChar(rest[pos])) ++pos;
    if (pos >= rest.size()) {
      rest.clear();
      return;
    }
    std::size_t next = rest.size();  // where the rest continues
    char quote = 0;
    char prev = 0;  // the last character that is no blank
    int depth = 0;
    std::size_t i = pos;
    for (; i < rest.size(); ++i) {
      const char c = rest[i];
      const char before = prev;
      if (!quote && !IsSpaceChar(c)) prev = c;
      if (quote) {
        if (c != quote) continue;
        quote = 0;
        // A quoted value ends at its closing quote when white space and a
        // keyword with "=" follow, as the phase programs read it.
        if (depth <= 0 && i + 1 < rest.size() && IsSpaceChar(rest[i + 1])) {
          const std::size_t j = keyword_assignment_at(rest, i + 1);
          if (j != std::string::npos) {
            next = j;
            ++i;
            break;
          }
        }
        continue;
      }
      if (OpensQuote(c, before)) {
        quote = c;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      } else if ((c == ',' || c == ';') && depth <= 0) {
        next = i + 1;
        break;
      } else if (c == ';' || c == '/') {
        // A ";" or "/" inside an open parenthesis ends the vector and the
        // statement, as the phases read it (they warn that it came before
        // the ")"); what follows is not read.
        next = rest.size();
        break;
      }
    }
    std::string item = rest.substr(pos, i - pos);
    pos = std::min(next, rest.size());
    StrTrim(item);
    if (item.empty()) continue;  // ",," or a leading ",": nothing between
    const auto eq = item.find('=');
    if (eq == std::string::npos) {
      key = item;
    } else {
      key = StrTrimmed(item.substr(0, eq));
      value = StrTrimmed(item.substr(eq + 1));
    }
    if (key.empty() && value.empty()) continue;
    rest.erase(0, pos);
    StrTrim(rest);
    return;
  }
}

bool OpensQuote(char c, char prev) {
  return is_quote(c) && (prev == 0 || prev == '=' || prev == '(' || prev == ',');
}

int LookupKeyword(const std::string& key, const std::string& table) {
  if (key.size() < 3) return -1;
  const std::string head = key.substr(0, 3);
  for (std::size_t slot = 0; slot * 4 + 3 <= table.size(); ++slot)
    if (StrEqualNoCase(table.substr(slot * 4, 3), head)) return static_cast<int>(slot);
  return -1;
}

void StripQuotes(std::string& text) {
  if (text.empty() || !is_quote(text[0])) return;
  const auto close = text.find(text[0], 1);
  if (close == std::string::npos) return;
  text = text.substr(1, close - 1);
}

namespace {

// The messages the integer and real readers share; each returns false.
bool missing_value(const std::string& command, const std::string& key) {
  ShowMessage("Missing Integer Value",
              Format("In command %s:\nThe keyword \"%s\" required an integer value",
                     command.c_str(), key.c_str()));
  return false;
}

bool invalid_value(const std::string& command, const std::string& key, const std::string& value) {
  ShowMessage("Invalid Integer Value",
              Format("In command %s:\nThe value for the keyword \"%s\" is not a valid integer "
                     "value: \"%s\".",
                     command.c_str(), key.c_str(), value.c_str()));
  return false;
}

// below: the minimum was not reached, else the maximum was passed; bound is
// the limit as written ("%i" or "%f").
bool out_of_range(const std::string& command, const std::string& key, bool below,
                  const std::string& bound) {
  ShowMessage("Value Out of Range",
              Format("In command %s:\nThe %s value for the keyword \"%s\" is %s",
                     command.c_str(), below ? "minimum" : "maximum", key.c_str(), bound.c_str()));
  return false;
}

}  // namespace

bool ReadIntValue(const std::string& command, const std::string& key, const std::string& value,
                  int& dest, int minimum, int maximum) {
  if (value.empty()) return missing_value(command, key);
  // The number as the phases' scanner reads it, taken as they take a count.
  double t = 0;
  if (!phase_whole_number(value, t)) return invalid_value(command, key, value);
  // Beyond an int: refused, and nothing is stored.
  if (t < static_cast<double>(std::numeric_limits<int>::min()))
    return out_of_range(command, key, true, std::to_string(minimum));
  if (t > static_cast<double>(std::numeric_limits<int>::max()))
    return out_of_range(command, key, false, std::to_string(maximum));
  const int v = static_cast<int>(t);
  // A value out of range is refused before it is stored.
  if (v < minimum) return out_of_range(command, key, true, std::to_string(minimum));
  if (v > maximum) return out_of_range(command, key, false, std::to_string(maximum));
  dest = v;
  return true;
}

bool ReadRealValue(const std::string& command, const std::string& key, const std::string& value,
                   float& dest, float minimum, float maximum) {
  if (value.empty()) return missing_value(command, key);
  if (!StrIsReal(value)) return invalid_value(command, key, value);
  const double v = StrMidToDouble(value);
  // nan is no value of any range: it is refused as below the minimum.
  if (!(v >= static_cast<double>(minimum)))
    return out_of_range(command, key, true, fixed(minimum, 6));
  if (v > static_cast<double>(maximum)) return out_of_range(command, key, false, fixed(maximum, 6));
  dest = static_cast<float>(v);
  return true;
}

bool ReadStringValue(const std::string& command, const std::string& key,
                     const std::string& value, int min_length, int max_length) {
  const char* c = command.c_str();
  const char* k = key.c_str();
  if (value.empty()) {
    ShowMessage("Missing String Value",
                Format("In command %s:\nThe keyword \"%s\" required a character string value", c,
                       k));
    return false;
  }
  std::string stripped = value;
  StripQuotes(stripped);
  const int length = static_cast<int>(stripped.size());
  if (min_length > 0 && max_length > 0) {
    if (length < min_length || length > max_length) {
      ShowMessage("Value String Length Out of Range",
                  Format("In command %s:\nThe string value for keyword %s must be between %d to "
                         "%d characters",
                         c, k, min_length, max_length));
      return false;
    }
  } else if (min_length > 0 && length < min_length) {
    ShowMessage("Value String Too Short",
                Format("In command %s:\nThe string value for keyword %s must be at least %d "
                       "characters",
                       c, k, min_length));
    return false;
  } else if (max_length > 0 && length > max_length) {
    ShowMessage("Value String Too Long",
                Format("In command %s:\nThe string value for keyword %s cannot be more than %d "
                       "characters",
                       c, k, max_length));
    return false;
  }
  return true;
}

bool ReadIntVector(const std::string& command, const std::string& key, const std::string& value,
                   std::vector<int>& dest) {
  return read_vector(command, key, value, [&](std::size_t i, const std::string& elem) {
    int v;
    if (!int_element(elem, v)) return false;
    put(dest, i, v);
    return true;
  });
}

bool ReadIntVectorChecked(const std::string& command, const std::string& key,
                          const std::string& value, FlagVector& dest) {
  return read_vector(command, key, value, [&](std::size_t i, const std::string& elem) {
    // A flag is written as digits (a sign or a point is no flag).
    int v;
    if (!StrIsDigits(elem) || !StrMidToIntChecked(elem, 0, v)) return false;
    put(dest, i, static_cast<unsigned char>(v != 0 ? 1 : 0));
    return true;
  });
}

bool ReadRealVector(const std::string& command, const std::string& key,
                    const std::string& value, std::vector<float>& dest, float minimum,
                    float maximum) {
  bool said = false;
  return read_vector(
      command, key, value,
      [&](std::size_t i, const std::string& elem) {
        if (!StrIsReal(elem)) return false;
        // Each element within the range, as a single value is (nan is below
        // every minimum).
        const double v = StrMidToDouble(elem);
        const bool below = !(v >= static_cast<double>(minimum));
        if (below || v > static_cast<double>(maximum)) {
          said = true;
          return out_of_range(command, key, below, fixed(below ? minimum : maximum, 6));
        }
        put(dest, i, static_cast<float>(v));
        return true;
      },
      &said);
}

bool ReadNameVector(const std::string& command, const std::string& key,
                    const std::string& value, NameVector& dest) {
  return read_vector(command, key, value, [&](std::size_t i, const std::string& elem) {
    put(dest, i, elem);
    return true;
  });
}

// ---------------------------------------------------------------------------
// Writing

std::string FormatRealValue(float value) {
  for (int decimals = 4; decimals <= 9; ++decimals) {
    std::string text = fixed(value, decimals);
    if (same_float(read_float(text), value)) return text;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string CompressFlagRun(const FlagVector& v, int start, int& next) {
  const int n = static_cast<int>(v.size());
  int end = start + 1;
  while (end < n && v[end] == v[start]) ++end;
  const int value = v[static_cast<std::size_t>(start)];
  if (end - start >= 4) {
    next = end;
    return Format("%d(0)%d", value, end - start);
  }
  next = start + 1;
  return std::to_string(value);
}

std::string CompressIntRun(const std::vector<int>& v, int start, int& next) {
  const int n = static_cast<int>(v.size());
  next = start + 1;
  const std::string single = std::to_string(v[static_cast<std::size_t>(start)]);
  if (start + 1 >= n) return single;
  auto at = [&](int i) { return static_cast<long long>(v[static_cast<std::size_t>(i)]); };
  const long long step = at(start + 1) - at(start);
  int end = start + 2;
  while (end < n && at(end) - at(end - 1) == step) ++end;
  const int count = end - start;
  if (count < 4) return single;
  const std::string token = step != 0
                                ? Format("%d(%lld)%d", v[start], step, v[end - 1])
                                : Format("%d(0)%d", v[start], count);
  const bool ok = reads_back(token, count, [&](int i, const std::string& elem) {
    int x;
    return int_element(elem, x) && x == v[static_cast<std::size_t>(start + i)];
  });
  if (!ok) return single;
  next = end;
  return token;
}

std::string CompressRealRun(const std::vector<float>& v, int start, int& next) {
  const int n = static_cast<int>(v.size());
  next = start + 1;
  const std::string single = FormatRealValue(v[static_cast<std::size_t>(start)]);
  if (start + 1 >= n) return single;
  auto diff = [&](int i) {
    return static_cast<float>(v[static_cast<std::size_t>(i)] - v[static_cast<std::size_t>(i - 1)]);
  };
  const float step = diff(start + 1);
  int end = start + 2;
  while (end < n && std::fabs(static_cast<double>(diff(end)) - step) < kFloatTolerance) ++end;
  const int count = end - start;
  if (count < 4) return single;
  std::string token;
  const bool stepped = std::fabs(step) >= kFloatTolerance;
  const std::string first = single;
  const std::string last = FormatRealValue(v[static_cast<std::size_t>(end - 1)]);
  const std::string step_text = FormatRealValue(step);
  if (stepped)
    token = first + "(" + step_text + ")" + last;
  else
    token = first + "(0)" + std::to_string(count);
  bool ok = reads_back(token, count, [&](int i, const std::string& elem) {
    return StrIsReal(elem) && same_float(read_float(elem), v[static_cast<std::size_t>(start + i)]);
  });
  if (!ok) return single;
  next = end;
  return token;
}

namespace {

// A run of names as one token. `phases`: only runs the phase programs read
// back the same way (a command's name list); otherwise every run the list
// expressions read back (the Labels page's expression). A run refused for
// what all its names share (its step, their length, their stem, too few
// names) is refused from every later start inside it as well: `refused_to`
// keeps where it ends, so that the names up to there are written one by one
// without being looked at again (a list is compressed in one pass).
std::string compress_name_run(const NameVector& v, int start, int& next, bool phases,
                              int& refused_to) {
  const int n = static_cast<int>(v.size());
  next = start + 1;
  const std::string& first = v[static_cast<std::size_t>(start)];
  if (start + 1 >= n || start < refused_to) return first;
  std::string base0, digits0;
  if (!split_trailing_number(first, base0, digits0)) return first;
  // The trailing number of element i, when it extends the run.
  auto number = [&](int i, long long& value) {
    const std::string& name = v[static_cast<std::size_t>(i)];
    std::string base, digits;
    if (name.size() != first.size() || !split_trailing_number(name, base, digits) ||
        !StrEqualNoCase(base, base0) || digits.size() > 9)
      return false;
    value = std::stoll(digits);
    return true;
  };
  long long a, b;
  if (!number(start, a) || !number(start + 1, b)) return first;
  const long long step = b - a;
  long long prev = b, cur;
  int end = start + 2;
  while (end < n && number(end, cur) && cur - prev == step) {
    prev = cur;
    ++end;
  }
  const int count = end - start;
  // Runs the phase programs read the same way: an ascending step of 1 to
  // 1000, names of at most 8 characters with no digit before the number, and
  // as many digits as the last number has. The names of the run from a later
  // start share all of it (the last name starts a run of its own).
  if (count < 4 ||
      (phases && (step < 1 || step > 1000 || first.size() > 8 ||
                  base0.find_first_of("0123456789") != std::string::npos ||
                  digits0.size() != label_digits(prev)))) {
    refused_to = end - 1;
    return first;
  }
  const std::string& last = v[static_cast<std::size_t>(end - 1)];
  const std::string token = Format("%s(%lld)%s", first.c_str(), step, last.c_str());
  const bool ok = reads_back(
      token, count,
      [&](int i, const std::string& elem) { return elem == v[static_cast<std::size_t>(start + i)]; },
      phases);
  if (!ok) return first;
  next = end;
  return token;
}

}  // namespace

std::string CompressNameRun(const NameVector& v, int start, int& next) {
  int refused_to = 0;
  return compress_name_run(v, start, next, true, refused_to);
}

void BuildIntVectorShort(std::string& out, const std::string& keyword, const FlagVector& v,
                         int indent) {
  build_vector(out, keyword, v, indent, CompressFlagRun);
}

void BuildIntVector(std::string& out, const std::string& keyword, const std::vector<int>& v,
                    int indent) {
  build_vector(out, keyword, v, indent, CompressIntRun);
}

void BuildRealVector(std::string& out, const std::string& keyword, const std::vector<float>& v,
                     int indent) {
  build_vector(out, keyword, v, indent, CompressRealRun);
}

void BuildNameVector(std::string& out, const std::string& keyword, const NameVector& v,
                     int indent) {
  int refused_to = 0;
  build_vector(out, keyword, v, indent, [&](const NameVector& names, int start, int& next) {
    return compress_name_run(names, start, next, true, refused_to);
  });
}

void BuildNameListValue(NameVector& out, const NameVector& names) {
  const int n = static_cast<int>(names.size());
  int refused_to = 0;
  for (int i = 0; i < n;) {
    int next = i + 1;
    out.push_back(compress_name_run(names, i, next, false, refused_to));
    i = next;
  }
}

void JoinKeywordStrings(std::string& out, const std::vector<std::string>& strings, int n,
                        bool write_always) {
  if (strings.empty()) return;
  n = std::min(n, static_cast<int>(strings.size()));
  bool any = false;
  for (int i = 1; i < n; ++i)
    if (!strings[static_cast<std::size_t>(i)].empty()) any = true;
  if (!any && !write_always) return;
  const std::string& name = strings[0];
  out += name;
  bool first = true;
  for (int i = 1; i < n; ++i) {
    const std::string& s = strings[static_cast<std::size_t>(i)];
    if (s.empty()) continue;
    if (!first) {
      out += ", \r\n";
      out.append(name.size(), ' ');
    }
    out += s;
    first = false;
  }
  out += ";\r\n";
}

int WrapStatementLine(std::string& text, int indent, const std::string& prefix) {
  constexpr std::size_t kMaxLine = 76;
  constexpr std::size_t kSearch = 72;
  // The text's first line stands after `indent` columns (the command's name)
  // and is followed by ", " or ";": with them it fits the 80 columns the
  // phases read.
  constexpr std::size_t kColumns = 80;
  const std::size_t first_room =
      kColumns - 2 - std::min<std::size_t>(static_cast<std::size_t>(std::max(indent, 0)), kColumns - 10);
  if (text.size() <= std::min(kMaxLine, first_room)) return 1;
  const std::string brk = "\r\n" + std::string(static_cast<std::size_t>(std::max(indent, 0)), ' ') + prefix;
  int lines = 1;
  // Breaks are looked for only between the start of a line's own text (after
  // the indentation of a continuation line) and the search position, so a
  // break always moves the text on.
  std::size_t content = 0;
  std::size_t p = kSearch > prefix.size() ? kSearch - prefix.size() : 0;
  p = std::min(p, first_room - 1);
  for (;;) {
    p = std::max(p, content);
    auto back = [&](auto accept) -> std::size_t {
      for (std::size_t q = std::min(p, text.size() - 1) + 1; q-- > content;)
        if (accept(text[q])) return q;
      return std::string::npos;
    };
    // Blanks and TABs only: a line end already in the text is never split.
    std::size_t q = back([](char c) { return c == ' ' || c == '\t'; });
    if (q == std::string::npos) q = back([](char c) { return c == ','; });
    if (q == std::string::npos) {
      // Nothing to break at before the search position: break at the first
      // blank or comma after it, or leave the rest long.
      for (std::size_t r = p + 1; r < text.size(); ++r) {
        if (text[r] == ' ' || text[r] == '\t' || text[r] == ',') {
          q = r;
          break;
        }
      }
    }
    if (q == std::string::npos || q + 1 >= text.size()) break;
    text.insert(q + 1, brk);
    ++lines;
    const std::size_t line_start = q + 3;
    content = q + 1 + brk.size();
    if (text.size() - line_start <= kMaxLine) break;
    p = line_start + kSearch;
  }
  return lines;
}

}  // namespace kvq::model
