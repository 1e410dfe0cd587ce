// The item parameter file: writer and reader.
#include "common/formats/item_param_file.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <span>

#include "common/text/leading_number.h"
#include "common/files/file_sum.h"
#include "common/files/user_file.h"

namespace kvq::common {

namespace {

constexpr std::string_view kTitleLayout = "(20A4,50X)";
constexpr std::string_view kCountsLayout = "(20I4,50X)";
// The write layout without its closing 2X, so it ends at the flag: 8+8+120+10+4+1+1 gives 152
// columns.
constexpr std::string_view kItemReadLayout = "(A8,A8,12F10.5,10X,I4,A1,I1)";
constexpr std::string_view kOlderFirstLayout = "(A4,A8,I4,A1,I1,2X,5F12.6)";
constexpr std::string_view kOlderSecondLayout = "(20X,5F12.6)";

constexpr int kTitleWidth = 80;
constexpr int kItemLineWidth = 152;   // through the flag in column 152
constexpr int kOlderLineWidth = 80;   // through the last value field
// The first F12.6 field of the older layout fills columns 21-32, which puts its point in column
// 26. In the current layout column 26 is the last decimal of the intercept (columns 17-26, point
// in 21), so the two can be told apart there.
constexpr int kOlderMarkColumn = 26;  // a '.' here: the older layout

// Indexed by ItemValue. Parameters sit at even places and their standard errors right after them,
// and older_fields relies on that alternation.
constexpr std::array<std::string_view, kItemValueCount> kValueNames = {
    "INTERCEPT", "S.E. OF INTERCEPT", "SLOPE",     "S.E. OF SLOPE",
    "THRESHOLD", "S.E. OF THRESHOLD", "LOADING",   "S.E. OF LOADING",
    "ASYMPTOTE", "S.E. OF ASYMPTOTE", "VALUE 11",  "VALUE 12"};

std::string int_text(long long v) { return std::to_string(v); }

// For messages only: up to 12 significant digits, so a refused value is shown with more than the
// file's five decimals when it has them.
std::string real_text(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INFINITY" : "INFINITY";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 12);
  std::string s(buf, r.ptr);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

// ---- writing -------------------------------------------------------------

bool fits_int(long long v, int width) {
  // For width 4, hi becomes 10000 and lo 1000, so -999 to 9999 pass: a minus sign uses up one of
  // the columns.
  long long hi = 1, lo = 1;
  for (int i = 0; i < width; ++i) hi *= 10;
  for (int i = 1; i < width; ++i) lo *= 10;
  return v < hi && v > -lo;
}

// Whether F10.5 shows `v` without asterisks: the correctly rounded digits
// with five decimals, and a sign when negative, take at most ten columns.
bool fits_value(double v) {
  if (!std::isfinite(v)) return false;
  // The largest double has 309 digits before the point, so sign, point and five decimals still fit
  // in 400. The test is on the rounded text: 9999.99999 takes ten columns and passes, while
  // 9999.999999 rounds to 10000.00000, takes eleven and fails.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 5);
  return r.ec == std::errc{} && r.ptr - buf <= 10;
}

bool has_line_end(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

bool all_zero_bytes(std::string_view s) {
  return !s.empty() && s.find_first_not_of('\0') == std::string_view::npos;
}

// A name as the file shows it: zero bytes only read as blank, and short
// names are filled with blanks on the right.
std::string name_field(std::string_view s) {
  std::string out(kNameWidth, ' ');
  // A name longer than kNameWidth would make the field grow and shift all later columns, so
  // callers run check_text on it first.
  if (!all_zero_bytes(s)) out.replace(0, s.size(), s);
  return out;
}

// Carries a place in the file and turns a message into an error there, so the checks serve both
// the writer, with computed line numbers, and the reader, with the line just read.
struct ErrorAt {
  int record;
  int item;
  std::optional<ItemFileError> operator()(std::string what) const {
    return ItemFileError{record, item, std::move(what)};
  }
};

std::optional<ItemFileError> check_text(const ErrorAt& at, std::string_view label,
                                        std::string_view s, std::size_t width) {
  if (s.size() > width)
    return at(std::string(label) + " HAS " + int_text(static_cast<long long>(s.size())) +
              " CHARACTERS; AT MOST " + int_text(static_cast<long long>(width)) + " FIT");
  if (has_line_end(s)) return at(std::string(label) + " HOLDS A LINE END");
  return std::nullopt;
}

// Rounds up: 20 lengths take one line, 21 take two. The writer's line numbers and the reader's
// loop both depend on this count.
int length_lines(std::size_t ntest) {
  // Even an empty list of lengths takes one (empty) line.
  return ntest == 0 ? 1 : static_cast<int>((ntest + kLengthsPerLine - 1) / kLengthsPerLine);
}

// Returns the first fault in the order of the fields, or nullopt. The writer and Reader::sound
// share it, so a strict reading accepts only records that could be written again.
std::optional<ItemFileError> check_record(const ItemRecord& r, const ErrorAt& at) {
  if (auto e = check_text(at, "ITEM NAME", r.name, kNameWidth)) return e;
  // The text begins with ITEM, so trimming blanks from the end stops at the M at the latest; a
  // blank name leaves just that word. The name's length has been checked by now, as name_field
  // needs.
  std::string who = "ITEM " + name_field(r.name);
  while (who.back() == ' ') who.pop_back();
  if (who == "ITEM") who = "AN UNNAMED ITEM";
  if (auto e = check_text(at, who + ": SUBTEST NAME", r.test, kNameWidth)) return e;
  for (int v = 0; v < kItemValueCount; ++v)
    if (!std::isfinite(r.values[v]))
      return at(who + ": " + std::string(kValueNames[v]) + " = " + real_text(r.values[v]) +
                " IS NOT A FINITE NUMBER");
    else if (!fits_value(r.values[v]))
      return at(who + ": " + std::string(kValueNames[v]) + " = " + real_text(r.values[v]) +
                " DOES NOT FIT ITS FIELD (F10.5)");
  if (!fits_int(r.number, 4))
    return at(who + ": ITEM NUMBER " + int_text(r.number) + " DOES NOT FIT ITS FIELD (I4)");
  if (r.mark == '\n' || r.mark == '\r') return at(who + ": CALIBRATION MARK IS A LINE END");
  if (r.flag < 0 || r.flag > 9)
    return at(who + ": FLAG " + int_text(r.flag) + " IS NOT ONE DIGIT");
  return std::nullopt;
}

// Appends each line and an LF to a string it only refers to; the string must outlive the sink.
class StringSink : public LineSink {
 public:
  explicit StringSink(std::string& text) : text_(text) {}
  void put_line(std::string_view line) override {
    text_.append(line);
    text_.push_back('\n');
  }

 private:
  std::string& text_;
};

void write_ints(std::span<const int> v, LineSink& sink) {
  std::vector<Arg> args(v.begin(), v.end());
  RecordLine line;
  if (args.empty()) {
    sink.put_line({});  // an empty list still writes its one line
    return;
  }
  // The layout holds 20 numbers, and longer lists start it again on a new line, so the number of
  // lines agrees with length_lines.
  write_formatted(Layout::get(kCountsLayout), args, line, sink);
}

void write_title(std::string_view t, LineSink& sink) {
  std::string padded(t);
  // Pads to 80 columns, but would also cut a longer title without a word; check_item_file has
  // refused those before the writer gets here.
  padded.resize(kTitleWidth, ' ');
  std::vector<Arg> args;
  args.reserve(kTitleWidth / 4);
  for (int i = 0; i < kTitleWidth; i += 4) args.emplace_back(std::string_view(padded).substr(i, 4));
  RecordLine line;
  write_formatted(Layout::get(kTitleLayout), args, line, sink);
}

void write_record(const ItemRecord& r, LineSink& sink) {
  // Named locals, because args is given views of these texts and they must last until the line is
  // written.
  const std::string name = name_field(r.name), test = name_field(r.test);
  const char mark = r.mark == '\0' ? ' ' : r.mark;
  const std::string_view mark_text(&mark, 1);
  std::vector<Arg> args;
  // Two names, twelve values, then number, mark and flag: 17 arguments, in the order of the
  // layout's fields.
  args.reserve(2 + kItemValueCount + 3);
  args.emplace_back(std::string_view(name));
  args.emplace_back(std::string_view(test));
  for (double v : r.values) args.emplace_back(v);
  args.emplace_back(r.number);
  args.emplace_back(mark_text);
  args.emplace_back(r.flag);
  RecordLine line;
  write_formatted(Layout::get(kItemRecordLayout), args, line, sink);
}

// ---- reading -------------------------------------------------------------

// Hands one record to the layout engine.
class OneRecord : public RecordSource {
 public:
  explicit OneRecord(const std::string& rec) : rec_(rec) {}
  bool next_record(std::string& rec) override {
    // A second request is refused, so a layout that wants more than the line holds cannot take the
    // file's next line; the reader would see ReadStatus::End instead.
    if (given_) return false;
    given_ = true;
    rec = rec_;
    return true;
  }

 private:
  const std::string& rec_;
  bool given_ = false;
};

class TextRecords : public RecordSource {
 public:
  // Without a Ctrl-Z, find gives npos and substr keeps the whole text.
  explicit TextRecords(std::string_view text) : text_(text.substr(0, text.find('\x1a'))) {}
  bool next_record(std::string& rec) override {
    // A text that ends in LF leaves at_ at its size, so no extra empty record follows: "A" and "A"
    // with LF both give one record. An empty line in between still counts as a record.
    if (at_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(at_, end - at_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    rec.assign(line);
    for (char& c : rec)
      if (c == '\t') c = ' ';  // a TAB reads as one blank, as in every text input
    at_ = end + 1;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Reads `rec` through a one-record layout without groups as the lenient
// reading does: every value from the columns that the layout gives it (blank
// beyond the end of the record), a number as the one its field begins with.
void read_leniently(std::string_view layout, std::span<const Target> targets, std::string_view rec) {
  // Counts fields across all targets, since the layout numbers them that way: in an item record 0
  // and 1 are the names, 2-13 the values, 14 the number, 15 the mark and 16 the flag.
  int value = 0;
  for (const Target& t : targets)
    for (int i = 0; i < t.count; ++i, ++value) {
      const FieldColumns c = layout_field_columns(layout, value);
      // Columns count from 1, indexes from 0: columns 37-46 start at index 36. If the record has
      // only 40 characters, the field is the 4 that exist; a start beyond the end gives an empty
      // field.
      const auto first = static_cast<std::size_t>(c.first > 0 ? c.first - 1 : rec.size());
      const std::string_view field =
          first < rec.size() ? rec.substr(first, static_cast<std::size_t>(c.last - c.first + 1))
                             : std::string_view();
      double real = 0.0;
      switch (t.kind) {
        case Target::Kind::Int32: leading_int(field, static_cast<std::int32_t*>(t.p)[i]); break;
        case Target::Kind::Real4:
          leading_real(field, real);
          static_cast<float*>(t.p)[i] = static_cast<float>(real);
          break;
        case Target::Kind::Real8: leading_real(field, static_cast<double*>(t.p)[i]); break;
        case Target::Kind::Chars: {
          // Cells lie side by side, t.len bytes each, filled up with blanks and without a closing
          // zero byte.
          char* cell = static_cast<char*>(t.p) + static_cast<std::ptrdiff_t>(i) * t.len;
          const std::size_t n = std::min(field.size(), static_cast<std::size_t>(t.len));
          std::fill(std::copy_n(field.data(), n, cell), cell + t.len, ' ');
          break;
        }
        case Target::Kind::Logical: {
          // Blanks and points before the letter are skipped, so T and .TRUE. both read as true; a
          // blank field or any other letter reads as false.
          const auto at = field.find_first_not_of(" .");
          const bool yes = at != std::string_view::npos && (field[at] == 'T' || field[at] == 't');
          // A one-byte logical is stored as a bool; any other length goes into a 32-bit integer,
          // with -1 for true.
          if (t.len == 1) static_cast<bool*>(t.p)[i] = yes;
          else static_cast<std::int32_t*>(t.p)[i] = yes ? -1 : 0;
          break;
        }
      }
    }
}

// One labelled span of columns, for the messages.
struct Field {
  // Both columns count from 1 and belong to the field.
  int first, last;
  std::string label;
};

// Walks the file forward for read_item_file, which must call head, then lengths, then for each
// item set_item, a line fetch, one of the item methods, and sound. rec_ holds only the line last
// fetched, and the item methods expect their first line there already. A false result means
// out_.error is set, except from next_if_any, where it means only that the lines have run out.
class Reader {
 public:
  Reader(RecordSource& src, ItemFileRead& out, bool lenient)
      : src_(src), out_(out), lenient_(lenient) {}

  // What the record read holds must make sense (read_item_file).
  bool sound(const ItemRecord& r, bool slopes_positive);

  // The next line into rec_; false (with the error set) at the end of the file.
  bool next(std::string_view wanted) {
    if (next_if_any()) return true;
    fail("THE FILE ENDS WHERE " + std::string(wanted) + " SHOULD BE");
    return false;
  }
  // The next line into rec_; false at the end of the file.
  bool next_if_any() {
    // Counted before the read, so an error at the end of the file names the line that is missing:
    // a file of two lines fails at record 3.
    ++line_;
    return src_.next_record(rec_);
  }

  // Reads rec_ through `layout`; a field that does not fit is named by the
  // field of `fields` that holds its column.
  bool read(LayoutText layout, std::span<const Target> targets,
            const std::vector<Field>& fields) {
    if (lenient_) {
      read_leniently(layout.view(), targets, rec_);
      return true;
    }
    OneRecord one(rec_);
    const ReadResult r = read_formatted(Layout::get(layout), targets, one);
    if (r.ok()) return true;
    if (r.status == ReadStatus::End) {  // not expected of a one-line layout
      fail("THE LINE ENDS BEFORE ITS LAYOUT");
      return false;
    }
    std::string what;
    // The failing column picks the label: column 40 of an item line lies in 37-46 and is named
    // SLOPE. Layouts read without labels fall back to the bare column number.
    for (const Field& f : fields)
      if (r.column >= f.first && r.column <= f.last) {
        what = f.label + (f.first == f.last ? " (COLUMN " + int_text(f.first)
                                            : " (COLUMNS " + int_text(f.first) + "-" + int_text(f.last)) +
               ")";
        break;
      }
    if (what.empty()) what = "THE FIELD AT COLUMN " + int_text(r.column);
    fail(what + " IS NOT A NUMBER: '" + r.field + "'");
    return false;
  }

  bool wide_enough(int width) {
    // Longer lines pass, such as those with the two blank columns that end the record layout. A
    // short one is refused because its missing columns would count as blanks; the lenient reading
    // wants just that.
    if (lenient_ || static_cast<int>(rec_.size()) >= width) return true;
    fail("THE LINE HAS " + int_text(static_cast<long long>(rec_.size())) +
         " COLUMNS; AN ITEM RECORD HAS " + int_text(width));
    return false;
  }

  void fail(std::string what) { out_.error = ItemFileError{line_, item_, std::move(what)}; }

  bool head();
  bool lengths();
  bool current_item(ItemRecord& r);
  bool older_item(ItemRecord& r);

  const std::string& rec() const { return rec_; }
  void set_item(int item) { item_ = item; }

 private:
  RecordSource& src_;
  ItemFileRead& out_;
  bool lenient_;
  std::string rec_;
  // The line last asked for, from 1; fail stamps it on each error.
  int line_ = 0;
  // Stays 0 through the head and the lengths, which makes the error text leave out the item.
  int item_ = 0;
};

bool Reader::sound(const ItemRecord& r, bool slopes_positive) {
  if (lenient_) return true;
  // For an item in the older layout line_ already stands at its second line, so faults found here
  // carry that record number.
  const ErrorAt at{line_, item_};
  std::optional<ItemFileError> e = check_record(r, at);
  // Applies only to a record that passed the general check, when asked for, and when the mark is
  // not blank: a slope of 0 fails with mark '1' but passes with a blank one.
  if (!e && slopes_positive && r.mark != ' ') {
    std::string who = "ITEM " + name_field(r.name);
    while (who.back() == ' ') who.pop_back();
    const double a = r.values[kSlope], c = r.values[kAsymptote];
    if (!(a > 0.0))
      e = at(who + ": THE SLOPE " + real_text(a) + " OF AN ITEM MARKED CALIBRATED IS NOT ABOVE 0");
    else if (!(c >= 0.0 && c < 1.0))
      e = at(who + ": THE LOWER ASYMPTOTE " + real_text(c) + " IS NOT FROM 0 TO BELOW 1");
  }
  if (!e) return true;
  // The record as the file holds it: the line, and the item for an item.
  out_.error = std::move(e);
  return false;
}

bool Reader::head() {
  ItemParamFile& f = out_.file;
  for (int t = 0; t < 2; ++t) {
    if (!next(t == 0 ? "THE FIRST TITLE LINE" : "THE SECOND TITLE LINE")) return false;
    // The 20 words of 4 characters are read straight into this buffer, so a title kept is exactly
    // 80 long, trailing blanks included.
    std::string title(kTitleWidth, ' ');
    const Target words[] = {Target::chars(title.data(), 4, kTitleWidth / 4)};
    if (!read("(20A4)", words, {})) return false;
    f.title[t] = std::move(title);
  }
  if (!next("THE NUMBERS OF SUBTESTS AND ITEMS")) return false;
  std::int32_t counts[2] = {0, 0};
  const Target ct[] = {Target::ints(counts, 2)};
  if (!read("(2I4)", ct, {{1, 4, "THE NUMBER OF SUBTESTS"}, {5, 8, "THE NUMBER OF ITEMS"}}))
    return false;
  // Stored before the signs are tested, so a caller sees the declared counts even when one of them
  // is the fault.
  f.declared_tests = counts[0];
  f.declared_items = counts[1];
  if (lenient_) return true;
  if (counts[0] < 0) {
    fail("THE NUMBER OF SUBTESTS IS NEGATIVE: " + int_text(counts[0]));
    return false;
  }
  if (counts[1] < 0) {
    fail("THE NUMBER OF ITEMS IS NEGATIVE: " + int_text(counts[1]));
    return false;
  }
  return true;
}

bool Reader::lengths() {
  ItemParamFile& f = out_.file;
  const int ntest = std::max(f.declared_tests, 0);  // negative only when lenient
  // The count comes from four columns, so it is at most 9999 and a damaged file cannot ask for a
  // huge list.
  f.lengths.assign(static_cast<std::size_t>(ntest), 0);
  const int nlines = length_lines(static_cast<std::size_t>(ntest));
  for (int l = 0; l < nlines; ++l) {
    const int first = l * kLengthsPerLine;
    // For 45 subtests the three lines take 20, 20 and 5 lengths; for none, the single line takes
    // 0.
    const int n = std::min(kLengthsPerLine, ntest - first);
    // Fetched before n is tested, because the writer puts out a line even for an empty list;
    // skipping the fetch would read that line as the first item.
    if (!next("A LINE OF SUBTEST LENGTHS")) return false;
    if (n <= 0) continue;  // no lengths: the one line is passed over
    std::vector<Field> fields;
    // Built anew for each line, since the labels carry the subtest's number: columns 1-4 of the
    // second line are subtest 21.
    for (int i = 0; i < n; ++i)
      fields.push_back({4 * i + 1, 4 * i + 4, "THE LENGTH OF SUBTEST " + int_text(first + i + 1)});
    const Target t[] = {Target::ints(f.lengths.data() + first, n)};
    if (!read("(20I4)", t, fields)) return false;
  }
  return true;
}

std::vector<Field> current_fields() {
  std::vector<Field> fields;
  for (int v = 0; v < kItemValueCount; ++v) {
    const FieldColumns c = item_value_columns(static_cast<ItemValue>(v));
    fields.push_back({c.first, c.last, std::string(kValueNames[v])});
  }
  // After the values end in column 136 come ten blank columns, so the number starts at 147. Names
  // and mark are read as text and cannot fail as numbers, so they have no entry.
  fields.push_back({147, 150, "THE ITEM NUMBER"});
  fields.push_back({152, 152, "THE FLAG"});
  return fields;
}

bool Reader::current_item(ItemRecord& r) {
  static const std::vector<Field> fields = current_fields();
  if (!wide_enough(kItemLineWidth)) return false;
  char name[kNameWidth], test[kNameWidth], mark = ' ';
  std::int32_t number = 0, flag = 0;
  // The targets follow the layout's order, and the twelve values land directly in r.values, whose
  // order is that of ItemValue.
  const Target t[] = {Target::chars(name, kNameWidth),   Target::chars(test, kNameWidth),
                      Target::reals(r.values.data(), kItemValueCount),
                      Target::of(number),                Target::chars(&mark, 1),
                      Target::of(flag)};
  if (!read(kItemReadLayout, t, fields)) return false;
  // A blank value field would read as 0, a value no phase wrote there.
  for (int v = 0; v < kItemValueCount && !lenient_; ++v) {
    const FieldColumns c = item_value_columns(static_cast<ItemValue>(v));
    // The search starts at the field's first column and may run past it. For columns 37-46 it
    // starts at index 36, and a result below 46 means something stands in the field; a later index
    // or npos means it is blank.
    if (rec_.find_first_not_of(' ', static_cast<std::size_t>(c.first - 1)) <
        static_cast<std::size_t>(c.last))
      continue;
    fail(std::string(kValueNames[v]) + " (COLUMNS " + int_text(c.first) + "-" + int_text(c.last) +
         ") IS BLANK");
    return false;
  }
  r.name.assign(name, kNameWidth);
  r.test.assign(test, kNameWidth);
  r.number = number;
  r.mark = mark;
  r.flag = flag;
  return true;
}

// The older layout keeps five pairs: intercept, slope, threshold, dispersion
// and asymptote, values on the first line and standard errors on the second,
// in twelve columns each from column 21.
std::vector<Field> older_fields(bool errors) {
  std::vector<Field> fields;
  // Only the first line of a pair carries the number and flag.
  if (!errors) {
    fields.push_back({13, 16, "THE ITEM NUMBER"});
    fields.push_back({18, 18, "THE FLAG"});
  }
  // For v = 1 the columns are 33-44, labelled SLOPE for the first line and S.E. OF SLOPE for the
  // second. For v = 3 the label is LOADING, the place that also holds the dispersion.
  for (int v = 0; v < 5; ++v)
    fields.push_back({21 + 12 * v, 32 + 12 * v, std::string(kValueNames[2 * v + (errors ? 1 : 0)])});
  return fields;
}

bool Reader::older_item(ItemRecord& r) {
  static const std::vector<Field> first_fields = older_fields(false);
  static const std::vector<Field> second_fields = older_fields(true);
  if (!wide_enough(kOlderLineWidth)) return false;
  char name[4], test[kNameWidth], mark = ' ';
  std::int32_t number = 0, flag = 0;
  double v[5] = {}, se[5] = {};
  const Target t1[] = {Target::chars(name, 4),        Target::chars(test, kNameWidth),
                       Target::of(number),            Target::chars(&mark, 1),
                       Target::of(flag),              Target::reals(v, 5)};
  if (!read(kOlderFirstLayout, t1, first_fields)) return false;
  // This overwrites rec_, so everything wanted from the first line must have been read by now.
  if (!next("THE SECOND LINE OF THE ITEM")) return false;
  if (!wide_enough(kOlderLineWidth)) return false;
  const Target t2[] = {Target::reals(se, 5)};
  if (!read(kOlderSecondLayout, t2, second_fields)) return false;
  r.name.assign(name, 4);
  // The older name has four characters; blanks bring it to the eight that names read from the
  // current layout have.
  r.name.append(kNameWidth - 4, ' ');
  r.test.assign(test, kNameWidth);
  r.number = number;
  r.mark = mark;
  r.flag = flag;
  // The older layout has no sixth pair, so those two places stay 0.
  r.values = {};
  for (int i = 0; i < 5; ++i) {
    // Weaves the two lines into ItemValue order: the slope, i = 1, goes to place 2 and its
    // standard error to place 3.
    r.values[2 * i] = v[i];
    r.values[2 * i + 1] = se[i];
  }
  return true;
}

}  // namespace

std::string ItemFileError::text() const {
  std::string s = "ITEM PARAMETER FILE, RECORD " + int_text(record);
  if (item > 0) s += " (ITEM " + int_text(item) + ")";
  return s + ": " + what;
}

// Goes through the file in the order it would be written and works out the line each part would
// take, so an error names the same record a reader would.
std::optional<ItemFileError> check_item_file(const ItemParamFile& file) {
  for (int t = 0; t < 2; ++t)
    if (auto e = check_text({t + 1, 0}, t == 0 ? "TITLE LINE 1" : "TITLE LINE 2", file.title[t],
                            kTitleWidth))
      return e;
  const ErrorAt counts_at{3, 0};
  if (!fits_int(static_cast<long long>(file.lengths.size()), 4))
    return counts_at("THE NUMBER OF SUBTESTS " + int_text(static_cast<long long>(file.lengths.size())) +
                     " DOES NOT FIT ITS FIELD (I4)");
  if (!fits_int(static_cast<long long>(file.items.size()), 4))
    return counts_at("THE NUMBER OF ITEMS " + int_text(static_cast<long long>(file.items.size())) +
                     " DOES NOT FIT ITS FIELD (I4)");
  for (std::size_t i = 0; i < file.lengths.size(); ++i)
    if (!fits_int(file.lengths[i], 4))
      return ErrorAt{4 + static_cast<int>(i / kLengthsPerLine), 0}(
          "THE LENGTH OF SUBTEST " + int_text(static_cast<long long>(i + 1)) + ", " +
          int_text(file.lengths[i]) + ", DOES NOT FIT ITS FIELD (I4)");
  const int first_item_line = 3 + length_lines(file.lengths.size()) + 1;
  for (std::size_t k = 0; k < file.items.size(); ++k)
    if (auto e = check_record(file.items[k],
                              {first_item_line + static_cast<int>(k), static_cast<int>(k + 1)}))
      return e;
  return std::nullopt;
}

std::optional<ItemFileError> write_item_file(const ItemParamFile& file, LineSink& sink) {
  // Must come before the first put_line: the sink cannot take lines back, and the write functions
  // below do not check their values again.
  if (auto e = check_item_file(file)) return e;
  write_title(file.title[0], sink);
  write_title(file.title[1], sink);
  // The counts come from the lists themselves, not the declared ones, so a file read and then
  // changed gets a correct counts line.
  const int counts[2] = {static_cast<int>(file.lengths.size()), static_cast<int>(file.items.size())};
  write_ints(counts, sink);
  write_ints(file.lengths, sink);
  for (const ItemRecord& r : file.items) write_record(r, sink);
  return std::nullopt;
}

std::optional<ItemFileError> format_item_file(const ItemParamFile& file, std::string& text) {
  text.clear();
  StringSink sink(text);
  return write_item_file(file, sink);  // writes nothing on an error
}

ItemFileRead read_item_file(RecordSource& src, const ItemFileOptions& options) {
  ItemFileRead out;
  Reader in(src, out, options.lenient);
  if (!in.head() || !in.lengths()) return out;
  const bool to_end = options.items == kItemsToEnd;
  // When reading to the end, the loop has no real limit and stops when the lines run out.
  // Otherwise a number from 0 up is taken as given, and other negative ones use the declared
  // count.
  const int n = to_end ? INT_MAX
                : options.items >= 0 ? options.items
                                     : std::max(out.file.declared_items, 0);
  // Only a first guess at the size; the cap keeps INT_MAX from being reserved.
  out.file.items.reserve(static_cast<std::size_t>(std::min(n, 10000)));
  for (int k = 1; k <= n; ++k) {
    // Set before the fetch, so that a missing line is reported with this item's position.
    in.set_item(k);
    // Running out of lines is the normal end when reading to the end, but an error when a certain
    // number of items is wanted.
    if (to_end ? !in.next_if_any() : !in.next("ITEM " + int_text(k) + " OF " + int_text(n)))
      return out;
    // Decided once, on the first item line, and kept for the rest; a point in column 26 of a later
    // line changes nothing.
    if (k == 1 && options.accept_older &&
        static_cast<int>(in.rec().size()) >= kOlderMarkColumn && in.rec()[kOlderMarkColumn - 1] == '.')
      out.layout = ItemLayout::Older;
    ItemRecord r;
    const bool ok = out.layout == ItemLayout::Older ? in.older_item(r) : in.current_item(r);
    if (!ok || !in.sound(r, options.calibrated_slopes_positive)) return out;
    // Added only after every check, so on an error the list holds just the sound items before it.
    out.file.items.push_back(std::move(r));
  }
  return out;
}

ItemFileRead read_item_file_text(std::string_view text, const ItemFileOptions& options) {
  TextRecords src(text);
  return read_item_file(src, options);
}

bool fits_item_field(double v) { return fits_value(v); }

// Agrees with check_item_file: 5 for no subtests, since their empty line still counts, and 6 for
// 21.
int first_item_record(std::size_t ntest) { return 3 + length_lines(ntest) + 1; }

std::vector<std::int32_t> line_sums(const std::string& path) {
  std::string text;
  if (int err = 0; !ReadFileBytes(path, text, err)) return {};
  std::vector<std::int32_t> sums;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // The LF belongs to its line's sum, so a last line that gains or loses its line end counts as
    // changed.
    end = end == std::string::npos ? text.size() : end + 1;
    FileSum sum;
    // The line's index goes into the sum ahead of its text, so two equal lines that stand at
    // different places are not summed alike.
    const auto k = static_cast<std::int64_t>(sums.size());
    sum.add(reinterpret_cast<const char*>(&k), sizeof k);
    sum.add(text.data() + at, end - at);
    sums.push_back(sum.value());
    at = end;
  }
  return sums;
}

int first_changed_line(const std::vector<std::int32_t>& then, const std::vector<std::int32_t>& now) {
  const std::size_t n = std::min(then.size(), now.size());
  for (std::size_t i = 0; i < n; ++i)
    if (then[i] != now[i]) return static_cast<int>(i + 1);
  // When one list is the beginning of the other, the first line that only the longer one has is
  // the change: 5 lines against 7 gives 6. Two empty lists give 0.
  return then.size() == now.size() ? 0 : static_cast<int>(n + 1);
}

}  // namespace kvq::common
