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

#include "common/files/user_file.h"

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
  // What was known of the file the lines were read from: whether every byte
  // was read (a Ctrl-Z with more after it, lines passed over or left unread,
  // a read error: not), and its bytes then. Empty when the lines came from
  // elsewhere.
  const common::FileStamp& stamp() const { return stamp_; }
  void set_stamp(common::FileStamp stamp) { stamp_ = std::move(stamp); }

  // Writes every line followed by the line end the file had (CR LF for a
  // new file) through the writer of the user's files (platform::
  // WriteUserFile): as `writer` (a claim owner), `what` naming the lines in
  // its messages; an existing file only when these lines were read from it
  // whole (or, with `replace`, when the user chose to replace a file no one
  // holds). A refusal or failure is reported (owner) and leaves the old file
  // as it was. The stamp then is that of the file written.
  bool write_file(QWidget* owner, const QString& path, const std::string& what,
                  const std::string& writer, bool replace = false);
  // The writer's checks alone, before a question of the caller's: false
  // when it refuses (said in a box).
  bool may_write(QWidget* owner, const QString& path, const std::string& what,
                 const std::string& writer, bool replace = false) const;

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
  common::FileStamp stamp_;
  std::uint32_t own_slot(std::string text);
  common::WriteRequest request_for(const QString& path, const std::string& what,
                                   const std::string& writer, bool replace) const;
};

struct CommandFile;

// Both names of the command file `file` name the same file (full paths
// compared); false when either is blank.
bool SameFile(const CommandFile& file, const QString& a, const QString& b);

}  // namespace kvq::sheets
