/*
 * Turns settings of a profile file into typed values and back: text, lists, flags, numbers,
 * points, rectangles, fonts and whole sections. An entry's names and flags are first composed into
 * the section and key to look up; most reads then take the raw text from GetString and apply the
 * value rules, while ReadInt leaves the parsing to the file object. The typed writers format their
 * value as text and pass through WriteString, which picks between one key and a whole section. All
 * of it works on file_, which may be null: reads then yield the fallback or nothing, and writes
 * return false.
 */
#include "platform/profile_section.h"

#include <cstdio>

namespace kvq::platform {

namespace {

// The result is a view into the caller's text, so it must be used or copied before that text
// changes or goes away.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Folds ASCII letters only, byte by byte, so the result does not depend on the locale and keeps
// its length. ParseTokens relies on that length when it steps past a token it found.
std::string lowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// With both flags set, prefix "App", name "Main" and suffix "2" give "App.Main.2". An empty prefix
// or suffix brings no dot with it, so the same name without them is plain "Main".
std::string composeName(const std::string& prefix, const char* name, const std::string& suffix,
                        int flags) {
  std::string out = (flags & kUsePrefix) ? prefix : std::string();
  if (!out.empty()) out += ".";
  out += name;
  if ((flags & kUseSuffix) && !suffix.empty()) out += "." + suffix;
  return out;
}

}  // namespace

std::string CProfileSection::FilePath() const {
  return file_ ? file_->path().string() : std::string();
}

std::string CProfileSection::FileFolder() const {
  return file_ ? file_->path().parent_path().string() : std::string();
}

std::string CProfileSection::MakeSectionName(const ProfileEntry& e) const {
  return composeName(sectionPrefix_, e.section, sectionSuffix_, e.sectionFlags);
}

std::string CProfileSection::MakeKeyName(const ProfileEntry& e) const {
  return composeName(keyPrefix_, e.key, keySuffix_, e.keyFlags);
}

// ---------------------------------------------------------------------------
// Value rules

std::vector<std::string> CProfileSection::SplitList(std::string_view value,
                                                    std::string_view delimiters) {
  // Quote marks stay in the items; they only keep delimiters inside them from splitting. A quote
  // that is never closed runs to the end of the value.
  std::vector<std::string> items;
  std::string current;
  char quote = 0;
  std::size_t i = 0;
  while (i < value.size()) {
    const char c = value[i];
    if (quote) {
      if (c == quote) quote = 0;
      current += c;
      ++i;
    } else if (c == '"' || c == '\'') {
      quote = c;
      current += c;
      ++i;
    } else if (delimiters.find(c) != std::string_view::npos) {
      items.emplace_back(trimBlanks(current));
      // A run of delimiters counts as one, so with " ," the value "a, b,,c" gives a, b and c. A
      // delimiter at the very start still yields an empty first item, because the item is stored
      // before the run is skipped.
      current.clear();
      while (i < value.size() && delimiters.find(value[i]) != std::string_view::npos) ++i;
    } else {
      current += c;
      ++i;
    }
  }
  // A value that ends in a delimiter gets no empty last item.
  if (!current.empty()) items.emplace_back(trimBlanks(current));
  return items;
}

bool CProfileSection::ParseBool(std::string_view value) {
  const std::string v = lowerCase(trimBlanks(value));
  return v == "1" || v == "true" || v == "yes";
}

// Reads as much of a number as it can and ignores the rest: "12px" gives 12, and text without
// leading digits gives 0. The sign comes before the base prefix, so "-0x10" is -16.
int CProfileSection::ParseNumber(std::string_view value) {
  std::string_view s = trimBlanks(value);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  unsigned int base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (!s.empty() && s[0] == '0') {
    // The leading zero stays in the text, where it adds nothing to the sum. "010" gives 8, and a
    // digit 8 or 9 ends the number.
    base = 8;
  }
  unsigned int n = 0;  // 32 bits, as the settings were always kept
  for (char c : s) {
    unsigned int d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned int>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned int>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned int>(c - 'A' + 10);
    else break;
    if (d >= base) break;
    n = n * base + d;
  }
  // Negating in unsigned arithmetic wraps instead of overflowing, so "-2147483648" comes out
  // right. "0xFFFFFFFF" gives -1, which lets a negative value written by WriteHex read back
  // unchanged.
  return static_cast<int>(negative ? 0u - n : n);
}

// Finds the tokens in order, ignoring case, and skips whatever lies between them. "%d" takes the
// text up to the next token: in "POINT(10, 20)" the comma closes "10" and the parenthesis closes "
// 20". On false, out may already hold some numbers, so callers must test the result first.
bool CProfileSection::ParseTokens(std::string_view value, const std::vector<std::string>& tokens,
                                  std::vector<int>& out) {
  out.clear();
  const std::string text = lowerCase(value);
  std::size_t pos = 0;
  bool pendingNumber = false;
  for (const std::string& token : tokens) {
    if (token == "%d") {
      pendingNumber = true;
      continue;
    }
    const std::size_t at = text.find(lowerCase(token), pos);
    if (at == std::string::npos) return false;
    if (pendingNumber) out.push_back(ParseNumber(text.substr(pos, at - pos)));
    pendingNumber = false;
    pos = at + token.size();
  }
  // A "%d" at the end of the list has no token to close it and takes the rest of the text.
  if (pendingNumber) out.push_back(ParseNumber(text.substr(pos)));
  return true;
}

// ---------------------------------------------------------------------------
// Reading

std::optional<std::string> CProfileSection::GetString(const ProfileEntry& e) const {
  if (!file_) return std::nullopt;
  return file_->value(MakeSectionName(e), MakeKeyName(e));
}

std::vector<std::string> CProfileSection::GetSectionLines(const ProfileEntry& e) const {
  if (!file_) return {};
  std::vector<std::string> lines = file_->sectionLines(MakeSectionName(e));
  // Counts one character to end each line and one more to end the list: lines of 3 and 4
  // characters make 1 + 4 + 5 = 10. A section over the limit is returned empty, not cut short.
  std::size_t chars = 1;
  for (const std::string& l : lines) chars += l.size() + 1;
  if (chars > static_cast<std::size_t>(kMaxSectionChars)) lines.clear();
  return lines;
}

std::string CProfileSection::GetSectionText(const ProfileEntry& e) const {
  std::string text;
  for (const std::string& l : GetSectionLines(e)) {
    if (!text.empty()) text += "\n";
    text += l;
  }
  return text;
}

// Like the other reads, returns the entry's member number whether or not a value was found, so the
// result does not tell that the fallback was used.
int CProfileSection::ReadString(const ProfileEntry& e, std::string& out,
                                const std::string& fallback) const {
  if (e.keyFlags & kWholeSection) {
    // The fallback stands in only for a missing section. One that exists but is empty, or exceeds
    // the size limit, gives an empty string.
    out = file_ && file_->hasSection(MakeSectionName(e)) ? GetSectionText(e) : fallback;
  } else {
    out = GetString(e).value_or(fallback);
  }
  return e.member;
}

int CProfileSection::ReadList(const ProfileEntry& e, std::vector<std::string>& out) const {
  if (e.keyFlags & kWholeSection) {
    out = GetSectionLines(e);
  } else {
    out = SplitList(GetString(e).value_or(std::string()), " ,");
  }
  return e.member;
}

int CProfileSection::ReadBool(const ProfileEntry& e, bool& out, bool fallback) const {
  const std::optional<std::string> v = GetString(e);
  // A key that is present but empty counts as false; the fallback serves only for a missing key.
  // ReadNumber differs here and takes the fallback for an empty value too.
  out = v ? ParseBool(*v) : fallback;
  return e.member;
}

int CProfileSection::ReadInt(const ProfileEntry& e, int& out, int fallback) const {
  out = file_ ? file_->getInt(MakeSectionName(e), MakeKeyName(e), fallback) : fallback;
  return e.member;
}

int CProfileSection::ReadNumber(const ProfileEntry& e, int& out, int fallback) const {
  const std::optional<std::string> v = GetString(e);
  out = (!v || v->empty()) ? fallback : ParseNumber(*v);
  return e.member;
}

int CProfileSection::ReadPoint(const ProfileEntry& e, ProfilePoint& out,
                               const ProfilePoint& fallback) const {
  std::vector<int> n;
  const std::optional<std::string> v = GetString(e);
  // The count is checked as well as the tokens, since n is indexed directly below.
  if (v && ParseTokens(*v, {"POINT", "(", "%d", ",", "%d", ")"}, n) && n.size() == 2) {
    out = {n[0], n[1]};
  } else {
    out = fallback;
  }
  return e.member;
}

int CProfileSection::ReadRect(const ProfileEntry& e, ProfileRect& out,
                              const ProfileRect& fallback) const {
  std::vector<int> n;
  const std::optional<std::string> v = GetString(e);
  if (v && ParseTokens(*v, {"RECT", "(", "%d", ",", "%d", ",", "%d", ",", "%d", ")"}, n) &&
      n.size() == 4) {
    out = {n[0], n[1], n[2], n[3]};
  } else {
    out = fallback;
  }
  return e.member;
}

int CProfileSection::ReadFont(const ProfileEntry& e, std::string& face, int& size,
                              const std::string& fallbackFace, int fallbackSize) const {
  // Splitting at commas alone keeps a face name with spaces whole: "Courier New, 10" gives
  // "Courier New" and 10.
  const std::vector<std::string> items = SplitList(GetString(e).value_or(std::string()), ",");
  if (items.size() >= 2) {
    face = items[0];
    size = ParseNumber(items[1]);
  } else {
    face = fallbackFace;
    size = fallbackSize;
  }
  return e.member;
}

// ---------------------------------------------------------------------------
// Writing

bool CProfileSection::WriteValue(const std::string& section, const std::string& key,
                                 const std::string& value) {
  if (!file_) return false;
  if (file_->writeString(section, key, value)) return true;
  // report_ points to a callback that may itself be unset, hence both tests. It is told of a
  // failed write, but not of a missing file.
  if (report_ && *report_) (*report_)(*file_);
  return false;
}

bool CProfileSection::WriteString(const ProfileEntry& e, const std::string& value) {
  // The typed writers come through here too, so an entry flagged as a whole section has its
  // section replaced by the formatted value.
  if (e.keyFlags & kWholeSection) return WriteSection(e, value);
  return WriteValue(MakeSectionName(e), MakeKeyName(e), value);
}

bool CProfileSection::WriteBool(const ProfileEntry& e, bool value) {
  return WriteString(e, value ? "1" : "0");
}

bool CProfileSection::WriteInt(const ProfileEntry& e, int value) {
  return WriteString(e, std::to_string(value));
}

bool CProfileSection::WriteHex(const ProfileEntry& e, int value) {
  char buf[16];
  // The longest result, "0xFFFFFFFF", takes 11 bytes with its terminator.
  std::snprintf(buf, sizeof buf, "0x%X", static_cast<unsigned int>(value));
  return WriteString(e, buf);
}

bool CProfileSection::WritePoint(const ProfileEntry& e, const ProfilePoint& p) {
  return WriteString(e, "POINT(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
}

bool CProfileSection::WriteRect(const ProfileEntry& e, const ProfileRect& r) {
  return WriteString(e, "RECT(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
                            std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")");
}

bool CProfileSection::WriteFont(const ProfileEntry& e, const std::string& face, int size) {
  return WriteString(e, face + ", " + std::to_string(size));
}

bool CProfileSection::WriteSection(const ProfileEntry& e, const std::string& text) {
  if (!file_) return false;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // start may equal the size, so that a final newline gives a last empty line: "a\n" becomes "a"
  // and "". Empty text gives no lines at all.
  while (start <= text.size() && !text.empty()) {
    const std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (file_->writeSection(MakeSectionName(e), lines)) return true;
  if (report_ && *report_) (*report_)(*file_);
  return false;
}

}  // namespace kvq::platform
