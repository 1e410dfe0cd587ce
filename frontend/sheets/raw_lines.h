// The record lines of a raw data file or a key file as the data editors keep
// them: the file's bytes are held once, each line is a view into them, and a
// line that was edited or added lives on its own. A file of any length costs
// its own size and a few bytes per line.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace kvq::sheets {

class RawLines {
 public:
  RawLines() = default;

  int size() const { return static_cast<int>(refs_.size()); }
  bool empty() const { return refs_.empty(); }
  // Line i without its line end; empty for an index out of range.
  std::string_view at(int i) const;
  std::string copy(int i) const { return std::string(at(i)); }

  void clear();
  void assign(const std::vector<std::string>& lines);
  std::vector<std::string> to_vector() const;
  void set(int i, std::string text);
  // Inserts n empty lines before line i (i == size() appends).
  void insert_empty(int i, int n);
  // Removes up to n lines from line i.
  void remove(int i, int n);

  // Takes the lines of a whole text: lines end at LF (a CR before it is
  // dropped), a last line without a line end counts, a Ctrl-Z ends the text.
  void take_text(std::string bytes);

  // Reads a file as text lines. False when it cannot be opened, with the
  // reason reported (a warning box owned by owner); a read error part way
  // ends the reading and keeps what was read.
  bool read_file(QWidget* owner, const QString& path);
  // Reads at most `limit` lines after passing over `skip` lines; the rest of
  // the file is not read.
  bool read_file_part(QWidget* owner, const QString& path, int skip, int limit);

  // Writes every line followed by the line end the file had (CR LF for a
  // new file) into a new file in the same folder and renames it over the old
  // one. A failure is reported with its cause (owner) and leaves the old file
  // as it was.
  bool write_file(QWidget* owner, const QString& path) const;

 private:
  struct Ref {
    std::uint64_t offset;  // into base_, or the index into own_
    std::uint32_t length;
    bool owned;
  };
  std::string base_;
  std::vector<Ref> refs_;
  std::vector<std::string> own_;
  std::vector<std::uint32_t> free_;  // own_ slots no line uses
  std::uint32_t own_slot(std::string text);
};

struct CommandFile;

// Both names of the command file `file` name the same file (full paths
// compared); false when either is blank.
bool SameFile(const CommandFile& file, const QString& a, const QString& b);

}  // namespace kvq::sheets
