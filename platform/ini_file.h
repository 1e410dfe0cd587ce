// A settings file in the classic private-profile format:
//
//   ; a comment
//   [Section]
//   Key=Value
//
// Sections and keys keep their order, spelling and comments; lookups ignore
// case (ASCII); when a section or a key appears twice the first one counts. A
// value is trimmed of blanks, and a value wholly enclosed in a pair of double
// or single quotes loses them. Text is bytes: nothing is decoded.
//
// Every write goes to the file at once, through a new file renamed over the
// old one; only the lines that change are rewritten, everything else stays
// byte for byte, including its line ends (a new file gets LF). The file is
// created by the first write. When a write fails the change stays in memory,
// lookups keep answering with it, and the write is tried again with the next
// change (or flush()).
//
// One IniFile object serves every reader and writer of one file in a program.
// It re-reads the file when the file changed on disk, unless it holds changes
// that could not be written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::platform {

class IniFile {
 public:
  IniFile() = default;
  explicit IniFile(std::filesystem::path path);
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Switches to another file (nothing is written to the old one).
  void setPath(std::filesystem::path path);
  const std::filesystem::path& path() const { return path_; }

  // Reading. A missing file, section or key reads as missing.
  std::optional<std::string> value(std::string_view section, std::string_view key) const;
  std::string getString(std::string_view section, std::string_view key,
                        std::string_view fallback = {}) const;
  // The integer rule of private profiles: a missing key or an empty value gives
  // the fallback; otherwise the leading decimal number of the value, after
  // blanks and one sign (0 when there is none).
  int getInt(std::string_view section, std::string_view key, int fallback) const;
  bool hasSection(std::string_view section) const;
  // The sections' names in file order (first occurrences only).
  std::vector<std::string> sectionNames() const;
  // The keys of a section in file order (first occurrences only).
  std::vector<std::string> keyNames(std::string_view section) const;
  // The entries of a section as "key=value" lines, in file order.
  std::vector<std::string> sectionLines(std::string_view section) const;

  // Writing; false when the file could not be written (see lastError()).
  // Writing the value a key already has changes nothing.
  bool writeString(std::string_view section, std::string_view key, std::string_view value);
  bool writeInt(std::string_view section, std::string_view key, int value);
  bool deleteKey(std::string_view section, std::string_view key);
  bool deleteSection(std::string_view section);
  // Replaces the entries of a section by the given "key=value" lines (the
  // section is created when it is missing; comments in it are dropped).
  bool writeSection(std::string_view section, const std::vector<std::string>& lines);
  // Writes the changes held in memory; true when there are none left.
  bool flush();

  bool hasUnwrittenChanges() const { return dirty_; }
  // Why the last write failed; empty after a successful one.
  const std::string& lastError() const { return error_; }

  // The file's text as it would be written now.
  std::string text() const;

 private:
  struct Line {
    std::string raw;  // without its line end
  };
  struct Section {
    std::string name;
    std::size_t header = 0;  // index of the "[name]" line
    std::size_t end = 0;     // one past its last line
  };

  void refresh() const;
  void load() const;
  void index() const;
  const Section* findSection(std::string_view name) const;
  // Index of the first key line of the section with that key, or npos.
  std::size_t findKey(const Section& s, std::string_view key) const;
  bool commit();

  std::filesystem::path path_;
  mutable std::vector<Line> lines_;
  mutable std::vector<Section> sections_;
  mutable std::string eol_ = "\n";
  mutable bool finalEol_ = true;
  mutable bool loaded_ = false;
  // What the file on disk was when last read or written: a change of any
  // part (a file renamed over it has another inode) means it changed.
  struct DiskStamp {
    bool exists = false;
    long long seconds = 0, nanoseconds = 0, size = 0;
    unsigned long long inode = 0;
    bool operator==(const DiskStamp&) const = default;
  };
  static DiskStamp stampOf(const std::filesystem::path& path);
  mutable DiskStamp stamp_;
  bool dirty_ = false;
  std::string error_;
};

// Key and section names compare ignoring ASCII case.
bool SameName(std::string_view a, std::string_view b);

}  // namespace kvq::platform
