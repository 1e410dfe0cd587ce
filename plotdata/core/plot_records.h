// Reading the plot files: the path field, the records of a file, and the two
// ways a record is read (fixed columns and free format).
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::plotdata {

// Length of the path field that every exported routine receives.
inline constexpr std::size_t kPathFieldLength = 256;

// The file name held in a path field of `kPathFieldLength` characters: the
// text up to the first NUL or, without a NUL, the whole field; trailing
// blanks never belong to the name.  A blank field gives "".
std::string path_from_field(const char* field);

// `path` without trailing blanks and NULs; "" when nothing else is left.
std::string_view trimmed_path(std::string_view path);

// One value of a free-format (list-directed) read.
enum class FreeStatus { Ok, End, Bad };

// The records (lines) of one plot file, read whole when the file is opened
// and the file closed again at once, so that no reader keeps a file open.
// Lines end in LF or CR LF; a last line without a line end counts; a Ctrl-Z
// ends the text.  A cursor walks the records as a sequential read would.
class PlotRecords {
 public:
  static constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();

  // The first `max_records` records of the file at `path`; nothing when
  // the file cannot be opened.
  static std::optional<PlotRecords> load(std::string_view path, std::size_t max_records = kAll);

  // For tests: records held in memory.
  explicit PlotRecords(std::vector<std::string> records) : recs_(std::move(records)) {}

  std::size_t size() const { return recs_.size(); }
  std::size_t position() const { return pos_; }
  void rewind() { pos_ = 0; }
  void back() {
    if (pos_ > 0) --pos_;
  }

  // The next record as a field of `n` characters (blank-padded or cut);
  // false at the end of the file.
  bool text(std::string& out, std::size_t n);
  // The next record whole; nothing at the end of the file.
  std::optional<std::string_view> next();

  // Free-format read of `out.size()` values, starting with the next record
  // and going on to further records while values are wanted; what is left
  // of the last record read is passed over.  Values are stored as they are
  // read, so a failed read leaves the earlier ones in place.  A null value
  // (two commas) leaves its element as it was; a slash ends the read.
  FreeStatus free_reals(std::span<float> out);

 private:
  std::vector<std::string> recs_;
  std::size_t pos_ = 0;
};

// Free-format read of values from one piece of text (a part of a record
// already read).  Running out of text before all values are read gives End.
FreeStatus free_reals_in(std::string_view text, std::span<float> out);
FreeStatus free_int_in(std::string_view text, int& value);

// Columns `first` to `last` (counted from 1) of `rec`, blank-padded where
// the record is shorter.
std::string columns(std::string_view rec, int first, int last);

// An integer field of `width` columns from column `first`: blanks are
// ignored, an all-blank field reads as 0; nothing for a field that holds
// anything but a sign and digits.
std::optional<int> fixed_int(std::string_view rec, int first, int width);

// A real field of `width` columns from column `first` with `decimals`
// implied decimals: blanks ignored, an all-blank field reads as 0, a field
// without a decimal point takes `decimals` digits as its fraction; an
// exponent may follow as E, D or a bare sign.  Nothing for a stray
// character.
std::optional<double> fixed_real(std::string_view rec, int first, int width, int decimals);

}  // namespace kvq::plotdata
