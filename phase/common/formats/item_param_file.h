// The item parameter file: the formatted text file that carries every item's
// name, parameters, standard errors, number, calibration mark and flag from
// phase to phase.  Phase 1 writes it (and can read an earlier one, also in
// the older two-record layout), phase 2 reads its starting values and
// rewrites it after each calibrated subtest, phase 3 reads it for scoring and
// rewrites it when it rescales.  This file holds the record model and its
// writer and reader only; what a phase does with the values is its own.
//
// Layout, one text line per record, LF line ends:
//   line 1, 2   title lines, 80 columns each                 (20A4,50X)
//   line 3      number of subtests, number of items           (20I4,50X)
//   then        the subtest lengths, 20 to a line             (20I4,50X)
//   then        one line of 152 columns per item              (A8,A8,12F10.5,10X,I4,A1,I1,2X)
//                 1-8 item name, 9-16 subtest name, 17-136 twelve values of
//                 ten columns with five decimals, 137-146 blank, 147-150 item
//                 number, 151 calibration mark (blank: not calibrated), 152
//                 a one-digit flag.
// The older layout, which the reader accepts on request, takes two lines per
// item: (A4,A8,I4,A1,I1,2X,5F12.6,/,20X,5F12.6).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/layout.h"

namespace kvq::common {

// A calibrated item whose slope ends at this or less is marked not
// calibrated in the item parameter file by phase 2, whose plot files take it
// as an item without estimates.
inline constexpr double kFlatSlope = 0.01;

// Places of the twelve values of an item record: five parameters with their
// standard errors, then a sixth pair that every phase carries unchanged.
enum ItemValue : int {
  kIntercept = 0,
  kSeIntercept,
  kSlope,
  kSeSlope,
  kThreshold,
  kSeThreshold,
  kLoading,  // phase 1 writes the dispersion (1/slope) here; phase 2 the loading
  kSeLoading,
  kAsymptote,  // lower asymptote (guessing parameter)
  kSeAsymptote,
  kSixth,
  kSeSixth,
  kItemValueCount
};
inline constexpr ItemValue kDispersion = kLoading;
inline constexpr ItemValue kSeDispersion = kSeLoading;

// A standard error that is not available (no number, or beyond its field),
// as the file holds it; the scores' files use the same value.
inline constexpr double kSeNotAvailable = 999.0;

// Whether a value's field (F10.5) holds it, a number.
bool fits_item_field(double v);

// The sums of a text file's lines (each with its line end and its place in
// the file), as a phase leaves the item parameter file for the next one:
// the next compares them with the file it reads, which names the first
// record changed since.  Empty when the file cannot be read.
std::vector<std::int32_t> line_sums(const std::string& path);
// The first record (from 1) where `now` differs from `then`, 0 when none.
int first_changed_line(const std::vector<std::int32_t>& then, const std::vector<std::int32_t>& now);

// Where the fields lie, for every reader of the file.
inline constexpr std::string_view kItemRecordLayout = "(A8,A8,12F10.5,10X,I4,A1,I1,2X)";
inline constexpr int kNameWidth = 8;       // item and subtest names
inline constexpr int kCountWidth = 4;      // the counts and the subtest lengths
inline constexpr int kLengthsPerLine = 20;
inline constexpr FieldColumns kItemNameColumns{1, 8};
inline constexpr FieldColumns kTestNameColumns{9, 16};
// The columns of one of the twelve values of an item record.
constexpr FieldColumns item_value_columns(ItemValue v) {
  return layout_field_columns(kItemRecordLayout, 2 + static_cast<int>(v));
}
static_assert(layout_field_columns(kItemRecordLayout, 0) == kItemNameColumns);
static_assert(layout_field_columns(kItemRecordLayout, 1) == kTestNameColumns);
static_assert(item_value_columns(kSlope) == FieldColumns{37, 46});
static_assert(item_value_columns(kSeSixth) == FieldColumns{127, 136});

struct ItemRecord {
  std::string name;  // item name, at most 8 characters (read: exactly 8)
  std::string test;  // name of the item's subtest, likewise
  std::array<double, kItemValueCount> values{};
  int number = 0;    // item number, -999..9999
  char mark = '1';   // calibration mark: '1' calibrate, ' ' not calibrated
  int flag = 0;      // one digit, 0..9
};

struct ItemParamFile {
  // Two title lines of at most 80 characters (read: exactly 80).
  std::array<std::string, 2> title;
  // The subtest lengths; the writer puts their count on the counts line.
  std::vector<int> lengths;
  // The item records in file order; the writer puts their count on the
  // counts line.
  std::vector<ItemRecord> items;
  // As read from the counts line (the writer ignores them).
  int declared_tests = 0;
  int declared_items = 0;
};

// A record that does not fit, or a value that the file cannot hold.
struct ItemFileError {
  int record = 0;     // line of the file, from 1
  int item = 0;       // position of the item in the file, from 1; 0 in the head
  std::string what;   // what is wrong, in the listings' upper case

  // "ITEM PARAMETER FILE, RECORD 7 (ITEM 3): " followed by `what`.
  std::string text() const;
};

enum class ItemLayout { Current, Older };

// The record (line, from 1) of the first item of a file of `ntest` subtests.
int first_item_record(std::size_t ntest);

// Item records to read: every line to the end of the file.
inline constexpr int kItemsToEnd = -2;

struct ItemFileOptions {
  // Item records to read: -1 reads as many as the counts line announces,
  // kItemsToEnd every line that follows the head.  Phase 1 reads as many as
  // its own run has, whatever the file declares.
  int items = -1;
  // Whether to recognise the older two-line item layout: when column 26 of
  // the first item line holds a '.', every item is read in that layout.
  bool accept_older = false;
  // Whether an item marked calibrated must have a slope above 0: where the
  // file gives values to be taken as they stand (the item file a job names,
  // the one phase 3 scores with).  Phase 2 starts from phase 1's estimates,
  // which may be at or below 0 until it calibrates them.
  bool calibrated_slopes_positive = false;
  // The front end's reading, which shows what a file holds where a phase
  // would stop: a line shorter than its layout reads as if filled with
  // blanks, a number field reads as the number it begins with (0 when it
  // holds none; common/leading_number.h), and negative counts read as no
  // subtests or no items.  The only fault left is a file that ends where a
  // line must be.
  bool lenient = false;
};

struct ItemFileRead {
  ItemParamFile file;  // what was read up to the fault
  ItemLayout layout = ItemLayout::Current;
  std::optional<ItemFileError> error;
  bool ok() const { return !error.has_value(); }
};

// ---- writing -----------------------------------------------------------

// The first thing the file cannot hold: a value outside its ten columns (or
// not finite), an item number outside four columns, a flag that is not one
// digit, a length or count outside four columns, a name longer than 8 or a
// title line longer than 80 characters, a line end inside a text.
std::optional<ItemFileError> check_item_file(const ItemParamFile& file);

// Writes the whole file to `sink`, one put_line per record.  Everything is
// checked first: on an error nothing at all is written.  Names made of zero
// bytes only are written as blanks, and so is a zero-byte mark.
std::optional<ItemFileError> write_item_file(const ItemParamFile& file, LineSink& sink);

// The same into `text`, each line ended by LF; `text` is left empty on an error.
std::optional<ItemFileError> format_item_file(const ItemParamFile& file, std::string& text);

// ---- reading -----------------------------------------------------------

// Reads the head, the lengths and the item records from `src`.  A line that
// does not fit its layout, a short item line, a missing line or a negative
// count gives the error with its line number; lines after the last item
// record wanted are not read.  Unless lenient, each item record read must
// hold what the writer would write (check_item_file's rules: every value
// finite and within its field, the number and flag within theirs) and, when
// asked (calibrated_slopes_positive), a slope above 0 and a lower asymptote
// from 0 to below 1 for an item marked calibrated.
ItemFileRead read_item_file(RecordSource& src, const ItemFileOptions& options = {});

// The same from text: lines end in LF or CR LF, a last line without a line end
// counts, a Ctrl-Z ends the text, a TAB reads as one blank.
ItemFileRead read_item_file_text(std::string_view text, const ItemFileOptions& options = {});

}  // namespace kvq::common
