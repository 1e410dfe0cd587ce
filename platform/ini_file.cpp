/*
 * Keeps a settings file in memory as a list of raw lines, with an index of section ranges over it,
 * and answers lookups by parsing those lines anew. Each lookup or edit first calls refresh(),
 * which reads the file again when its stamp differs, unless changes are still unwritten. Edits
 * alter the lines, then commit() marks them dirty, rebuilds the index and has flush() save the
 * whole text. After a failed save the dirty mark stays, so memory keeps precedence over the disk
 * until a later flush() succeeds.
 */
#include "platform/ini_file.h"

#include "platform/save_file.h"

#include <system_error>

#include <sys/stat.h>

#include "common/files/user_file.h"

namespace kvq::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// Maps A to Z only and leaves other bytes alone, so the result doesn't depend on the locale.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// "[name]" gives name; anything else nullopt.
std::optional<std::string_view> sectionHeader(std::string_view raw) {
  const std::string_view t = trim(raw);
  if (t.empty() || t.front() != '[') return std::nullopt;
  // The last bracket closes the name: "[a]b]" gives "a]b", and text after that bracket is ignored.
  const std::size_t close = t.rfind(']');
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  return trim(t.substr(1, close - 1));
}

// Both views point into the line that was parsed, so they hold only as long as that line is
// unchanged.
struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// "key=value" gives both trimmed; comments and other lines nullopt.
std::optional<KeyLine> keyLine(std::string_view raw) {
  const std::string_view t = trim(raw);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  // The first "=" splits the line, so "a=b=c" has the key "a" and the value "b=c".
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

std::string unquote(std::string_view v) {
  // The length test keeps a single quote character from counting as its own pair. One pair at most
  // is removed, and blanks inside it survive because the trimming came earlier.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  return std::string(v);
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

namespace {

// Adds a name unless the list holds it already, ignoring case.
void AddNameOnce(std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names)
    if (SameName(n, name)) return;
  names.emplace_back(name);
}

}  // namespace

IniFile::IniFile(fs::path path) : path_(std::move(path)) {}

// Changes not yet written are dropped with the dirty mark; the new file is read at the next
// refresh().
void IniFile::setPath(fs::path path) {
  path_ = std::move(path);
  loaded_ = false;
  dirty_ = false;
  error_.clear();
}

void IniFile::load() const {
  lines_.clear();
  eol_ = "\n";
  finalEol_ = true;
  // The stamp is taken before the bytes are read: a change made in between then shows as a
  // different stamp and causes another read, instead of going unnoticed.
  stamp_ = stampOf(path_);
  loaded_ = true;
  if (stamp_.exists) {
    const std::string text = common::FileBytes(path_);  // never waiting on a pipe
    std::size_t start = 0;
    bool sawEol = false;
    while (start < text.size()) {
      std::size_t nl = text.find('\n', start);
      if (nl == std::string::npos) {
        lines_.push_back({text.substr(start)});
        finalEol_ = false;
        break;
      }
      std::size_t end = nl;
      // Lines are held without their ends, which text() adds again from eol_. "a\r\nb" becomes the
      // lines "a" and "b" with finalEol_ false, and text() gives the same bytes back.
      if (end > start && text[end - 1] == '\r') {
        --end;
        if (!sawEol) eol_ = "\r\n";
      }
      sawEol = true;
      lines_.push_back({text.substr(start, end - start)});
      start = nl + 1;
    }
  }
  index();
}

// A section first runs to the end of the file and is cut short when the next header turns up. With
// headers at 0 and 4 in 7 lines, the ranges are 0 to 4 and 4 to 7. Lines before the first header
// belong to no section. Rebuilding invalidates pointers from findSection().
void IniFile::index() const {
  sections_.clear();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (auto name = sectionHeader(lines_[i].raw)) {
      if (!sections_.empty()) sections_.back().end = i;
      sections_.push_back({std::string(*name), i, lines_.size()});
    }
  }
}

void IniFile::refresh() const {
  if (!loaded_) {
    load();
    return;
  }
  if (dirty_) return;  // what could not be written stays the truth
  if (!(stampOf(path_) == stamp_)) load();
}

IniFile::DiskStamp IniFile::stampOf(const fs::path& path) {
  DiskStamp d;
  struct stat st {};
  // Anything but a regular file gets the stamp of a missing one, so load() doesn't try to read it.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return d;
  d.exists = true;
  d.seconds = st.st_mtim.tv_sec;
  d.nanoseconds = st.st_mtim.tv_nsec;
  d.size = st.st_size;
  d.inode = st.st_ino;
  return d;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const {
  for (const Section& s : sections_) {
    if (SameName(s.name, name)) return &s;
  }
  return nullptr;
}

std::size_t IniFile::findKey(const Section& s, std::string_view key) const {
  for (std::size_t i = s.header + 1; i < s.end; ++i) {
    if (auto k = keyLine(lines_[i].raw); k && SameName(k->key, key)) return i;
  }
  return npos;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
  refresh();
  const Section* s = findSection(section);
  if (!s) return std::nullopt;
  const std::size_t i = findKey(*s, key);
  if (i == npos) return std::nullopt;
  return unquote(keyLine(lines_[i].raw)->value);
}

std::string IniFile::getString(std::string_view section, std::string_view key,
                               std::string_view fallback) const {
  std::optional<std::string> v = value(section, key);
  return v ? *v : std::string(fallback);
}

int IniFile::getInt(std::string_view section, std::string_view key, int fallback) const {
  const std::optional<std::string> v = value(section, key);
  // A value of just two quotes is empty after unquoting and gives the fallback too.
  if (!v || v->empty()) return fallback;
  // Trimmed again because quotes may have protected blanks: "' 12 '" still reads as 12.
  std::string_view s = trim(*v);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  unsigned int n = 0;  // a 32-bit read: digits beyond its range wrap
  for (char c : s) {
    if (c < '0' || c > '9') break;
    n = n * 10u + static_cast<unsigned int>(c - '0');
  }
  // Negating in unsigned arithmetic avoids signed overflow: for "-5", 0 - 5 wraps to 4294967291,
  // which converts to -5.
  return static_cast<int>(negative ? 0u - n : n);
}

bool IniFile::hasSection(std::string_view section) const {
  refresh();
  return findSection(section) != nullptr;
}

std::vector<std::string> IniFile::sectionNames() const {
  refresh();
  std::vector<std::string> names;
  for (const Section& s : sections_) AddNameOnce(names, s.name);
  return names;
}

std::vector<std::string> IniFile::keyNames(std::string_view section) const {
  refresh();
  std::vector<std::string> keys;
  const Section* s = findSection(section);
  if (!s) return keys;
  for (std::size_t i = s->header + 1; i < s->end; ++i) {
    const auto k = keyLine(lines_[i].raw);
    if (k) AddNameOnce(keys, k->key);
  }
  return keys;
}

// Unlike keyNames(), a repeated key is listed each time it occurs. Comments and blank lines are
// left out.
std::vector<std::string> IniFile::sectionLines(std::string_view section) const {
  refresh();
  std::vector<std::string> out;
  const Section* s = findSection(section);
  if (!s) return out;
  for (std::size_t i = s->header + 1; i < s->end; ++i) {
    if (const auto k = keyLine(lines_[i].raw)) {
      out.push_back(std::string(k->key) + "=" + unquote(k->value));
    }
  }
  return out;
}

std::string IniFile::text() const {
  refresh();
  std::string out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    out += lines_[i].raw;
    if (i + 1 < lines_.size() || finalEol_) out += eol_;
  }
  return out;
}

// Must follow every edit of lines_, since inserting or erasing shifts the positions held in
// sections_. The dirty mark comes first because flush() does nothing without it, and because it
// stops the refresh() inside text() from loading the old file over the edit.
bool IniFile::commit() {
  dirty_ = true;
  index();
  return flush();
}

bool IniFile::flush() {
  if (!dirty_) return true;
  finalEol_ = finalEol_ || lines_.empty();
  // A file whose folder is not made yet (the user's configuration folder at a
  // first start) gets its folder; when that fails, the write says why.
  if (const fs::path folder = path_.parent_path(); !folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
  }
  // On failure the dirty mark and the old stamp stay as they are, so the next flush() tries again.
  if (!SaveFileAtomically(path_, text(), error_)) return false;
  dirty_ = false;
  // Taking the stamp of the file just written keeps the next refresh() from reading our own save
  // back.
  stamp_ = stampOf(path_);
  return true;
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
  refresh();
  const Section* s = findSection(section);
  if (s) {
    const std::size_t i = findKey(*s, key);
    if (i != npos) {
      const KeyLine k = *keyLine(lines_[i].raw);
      // Compared with any quotes still on, so writing abc over "abc" in quotes does rewrite the
      // line. With no difference, flush() still retries an earlier failed write.
      if (k.value == value) return flush();
      lines_[i].raw = std::string(k.key) + "=" + std::string(value);
      return commit();
    }
    // After the last line of the section that is not blank.
    std::size_t at = s->end;
    while (at > s->header + 1 && trim(lines_[at - 1].raw).empty()) --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                  {std::string(key) + "=" + std::string(value)});
    return commit();
  }
  // A new section at the end, after a blank line.
  if (!lines_.empty() && !trim(lines_.back().raw).empty()) lines_.push_back({""});
  finalEol_ = true;
  lines_.push_back({"[" + std::string(section) + "]"});
  lines_.push_back({std::string(key) + "=" + std::string(value)});
  return commit();
}

bool IniFile::writeInt(std::string_view section, std::string_view key, int value) {
  return writeString(section, key, std::to_string(value));
}

bool IniFile::deleteKey(std::string_view section, std::string_view key) {
  refresh();
  const Section* s = findSection(section);
  if (!s) return flush();
  const std::size_t i = findKey(*s, key);
  if (i == npos) return flush();
  // Only the first match goes; a later line with the same key in this section then answers
  // lookups.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
  return commit();
}

bool IniFile::deleteSection(std::string_view section) {
  refresh();
  const Section* s = findSection(section);
  if (!s) return flush();
  // Takes the header and everything up to the next header, comments and blank lines included. A
  // later section of the same name then becomes the one found.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(s->header),
               lines_.begin() + static_cast<std::ptrdiff_t>(s->end));
  return commit();
}

bool IniFile::writeSection(std::string_view section, const std::vector<std::string>& entries) {
  refresh();
  const Section* s = findSection(section);
  std::vector<Line> body;
  // Entries are stored as given, without checking their form, and are saved even when they equal
  // the old ones.
  for (const std::string& e : entries) body.push_back({e});
  if (!s) {
    if (!lines_.empty() && !trim(lines_.back().raw).empty()) lines_.push_back({""});
    finalEol_ = true;
    lines_.push_back({"[" + std::string(section) + "]"});
    lines_.insert(lines_.end(), body.begin(), body.end());
    return commit();
  }
  // Keep the blank lines that separate it from the next section.
  std::size_t last = s->end;
  while (last > s->header + 1 && trim(lines_[last - 1].raw).empty()) --last;
  const std::size_t first = s->header + 1;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(first),
               lines_.begin() + static_cast<std::ptrdiff_t>(last));
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(first), body.begin(), body.end());
  return commit();
}

}  // namespace kvq::platform
