// Layouts: the FORMAT notation in which every listing line, console line and
// fixed-column record of the phase programs is written and read.
//
// A layout text such as "(1X,A8,1X,4(F8.3,1X))" is compiled once into a flat
// list of edits and cached; a write or read walks it with a cursor of its own,
// so one compiled layout serves every call.  The same engine reads each raw
// response record with the user's data format statement, so nothing here
// parses a layout per record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/layout_parse.h"  // layout literals are checked at compile time

namespace kvq::common {

// One value handed to a formatted or free-form write.
struct Arg {
  enum class Kind : std::uint8_t { Int, Real4, Real8, Text, Logical };
  Kind kind;
  union {
    long long i;
    float f;
    double d;
    bool l;
  };
  std::string_view s;

  Arg(int v) : kind(Kind::Int), i(v) {}
  Arg(long v) : kind(Kind::Int), i(v) {}
  Arg(long long v) : kind(Kind::Int), i(v) {}
  Arg(unsigned v) : kind(Kind::Int), i(v) {}
  Arg(unsigned long v) : kind(Kind::Int), i(static_cast<long long>(v)) {}
  Arg(unsigned long long v) : kind(Kind::Int), i(static_cast<long long>(v)) {}
  Arg(float v) : kind(Kind::Real4), f(v) {}
  Arg(double v) : kind(Kind::Real8), d(v) {}
  Arg(bool v) : kind(Kind::Logical), l(v) {}
  Arg(std::string_view v) : kind(Kind::Text), i(0), s(v) {}
  Arg(const char* v) : kind(Kind::Text), i(0), s(v) {}
  Arg(const std::string& v) : kind(Kind::Text), i(0), s(v) {}
};

// The record being built on one output unit.  Positions are deferred as in
// the Fortran runtime: X and T only move `pos`; blanks are written when a
// later edit writes, and T may move left and overwrite.  A write that does not
// advance leaves the line open here for the next write to the same unit.
struct RecordLine {
  std::string buf;
  int pos = 0;    // next column, 0-based
  int high = 0;   // columns written so far
  bool open = false;
};

// Receives finished output lines (without the line end).
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void put_line(std::string_view line) = 0;
};

// Hands out input records one at a time (without the line end).
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // The next record into `rec`; false at end of file.
  virtual bool next_record(std::string& rec) = 0;
};

// A malformed layout text; `offset` is the 0-based position of the fault.
class LayoutError : public std::runtime_error {
 public:
  LayoutError(const std::string& what, std::size_t offset)
      : std::runtime_error(what), offset(offset) {}
  std::size_t offset;
};

// A layout text that exists only while the program runs: one read from a
// file or a command, or put together from pieces.  Named at the call with
// runtime_layout(text); the text is checked when Layout::get first compiles
// it, which throws LayoutError when it is malformed.  It must outlive the
// call it is passed to.
struct RuntimeLayout {
  std::string_view text;
};
inline RuntimeLayout runtime_layout(std::string_view text) { return {text}; }

// A layout text written into the program.  Its constructor runs while the
// program is compiled and parses the text, so a malformed literal does not
// compile: the error names the parser's complaint ("unknown edit", "missing
// ')'", ...).  It converts from a string literal or a constexpr string_view;
// a text that exists only while the program runs converts only when it is
// named as such with runtime_layout, and is then checked on first use.
class LayoutText {
 public:
  consteval LayoutText(const char* text) : text_(text) { check(); }
  consteval LayoutText(std::string_view text) : text_(text) { check(); }
  constexpr LayoutText(RuntimeLayout text) : text_(text.text) {}
  constexpr std::string_view view() const { return text_; }

 private:
  consteval void check() const {
    LayoutChecker c;
    LayoutParser<LayoutChecker>(text_, c).run();
  }
  std::string_view text_;
};

struct CompiledLayout;  // the flat edit list; defined with the engine

class Layout {
 public:
  // Compiles `text`; throws LayoutError when it is malformed.  Not cached:
  // for a text compiled once by its owner, such as the user's data format.
  explicit Layout(std::string_view text);
  ~Layout();
  Layout(Layout&&) noexcept;
  Layout& operator=(Layout&&) noexcept;

  // A compiled layout from the process-wide cache (compiled on first use).
  // A literal was checked when the program was compiled; a runtime_layout
  // text is checked here, on first use, and throws LayoutError when it is
  // malformed.
  static const Layout& get(LayoutText text) { return cached(text.view()); }

  const std::string& text() const;
  const CompiledLayout& compiled() const { return *impl_; }

 private:
  static const Layout& cached(std::string_view text);
  std::unique_ptr<CompiledLayout> impl_;
};

// ---- writing ----------------------------------------------------------

// Writes `args` through `layout`: finished lines go to `sink`.  With
// `advance` false the last line stays open in `line` for the next write.
void write_formatted(const Layout& layout, std::span<const Arg> args,
                     RecordLine& line, LineSink& sink, bool advance = true);

// Free-form (list-directed) write: a blank, then the values as the Fortran
// runtime writes them.
void write_free(std::span<const Arg> args, RecordLine& line, LineSink& sink);

// How many fields `args` would fill with asterisks through `layout` (a
// value too large for its field, or of a kind the edit cannot show).  A
// writer of a file that a later phase reads checks this first and refuses
// such values with its own message instead of writing asterisks.
int overflowing_fields(const Layout& layout, std::span<const Arg> args);

// The lines one formatted write produces; for small uses and tests.
std::vector<std::string> format_lines(LayoutText layout,
                                      std::initializer_list<Arg> args = {});

// ---- reading ----------------------------------------------------------

// Where one read item goes.  `count` consecutive elements of the kind start
// at `p`; a Chars element is a cell of `len` characters (4- and 8-character
// workspace cells, or any fixed text field).
struct Target {
  enum class Kind : std::uint8_t { Int32, Real4, Real8, Chars, Logical };
  Kind kind;
  void* p;
  int len = 0;
  int count = 1;

  static Target of(std::int32_t& v) { return {Kind::Int32, &v, 4, 1}; }
  static Target of(float& v) { return {Kind::Real4, &v, 4, 1}; }
  static Target of(double& v) { return {Kind::Real8, &v, 8, 1}; }
  static Target chars(char* cell, int len, int count = 1) {
    return {Kind::Chars, cell, len, count};
  }
  // A 4-byte logical (true is -1, false 0), or a bool.
  static Target logical(std::int32_t& v) { return {Kind::Logical, &v, 4, 1}; }
  static Target logical(bool& v) { return {Kind::Logical, &v, 1, 1}; }
  static Target ints(std::int32_t* v, int count) { return {Kind::Int32, v, 4, count}; }
  static Target reals(float* v, int count) { return {Kind::Real4, v, 4, count}; }
  static Target reals(double* v, int count) { return {Kind::Real8, v, 8, count}; }
};

enum class ReadStatus { Ok, End, BadField };

struct ReadResult {
  ReadStatus status = ReadStatus::Ok;
  int column = 0;        // 1-based column of a bad field
  std::string field;     // the bad field's text
  std::string message;   // what is wrong with it, in a few words
  bool ok() const { return status == ReadStatus::Ok; }
};

// Reads the targets through `layout` from `src`; "/" and reversion take the
// next record.  A short record reads as if padded with blanks.  End of file
// before the first record, or within a record list, gives End.
ReadResult read_formatted(const Layout& layout, std::span<const Target> targets,
                          RecordSource& src);

// How a formatted read of `values` values walks `layout`: the values one
// pass through the layout takes before it starts over, the records ("/"
// and the record ends) of that pass, and the records the read takes in all.
// A layout that holds fewer values than the read has starts over on a new
// record (reversion) as often as it needs.
struct LayoutReach {
  long per_pass = 0;
  long pass_records = 1;
  long records = 1;
  bool stuck = false;  // the layout cannot take the values (no data edit where it reverts)
};
LayoutReach layout_reach(const Layout& layout, long values);

// Free-form (list-directed) read of the targets, across records as needed.
ReadResult read_free(std::span<const Target> targets, RecordSource& src);

// One number field taken alone, as a formatted read takes it: `field` is the
// field's columns (a record cut short gives fewer, read as blanks).  Iw:
// blanks are ignored, an all-blank field is 0.  Fw.d: likewise, and without
// a point the last `decimals` digits are the fraction.  False for a field
// that does not read as its kind.
bool read_int_field(std::string_view field, long long& out);
bool read_real_field(std::string_view field, int decimals, double& out);

}  // namespace kvq::common
