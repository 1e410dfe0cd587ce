// The data pass of phase 1: the tables it scores by, the raw response record
// in its 32 layouts, and RDOBS, which reads every record, scores its items
// and writes the master data file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/formats/data_file.h"
#include "common/text/layout.h"
#include "one/commands/run_context.h"

namespace kvq::p1 {

// What the data pass, the key reader and the item statistics take of the
// item tables that the item readers fill (>LENGTH, >ITEMS, >FORM, >GROUP).
struct ItemDesign {
  // Response positions of a record: >INPUT NTO with one form, the largest
  // >FORM LEN with several; and NTO itself.
  std::int32_t positions = 0, nto = 0;
  std::vector<std::string> test_names;         // NTEST names of 8 characters
  std::vector<std::int32_t> test_len;          // NTEST
  std::vector<std::int32_t> variant_follows;   // NTEST: 1 for a main test whose variant follows
  std::vector<std::string> item_names;         // NTOTAL names of 8 characters
  std::vector<std::string> group_names;        // NGROUP names of 8 characters
  std::vector<std::int32_t> form_pos;          // NFORM rows of NTOTAL: position, 0 not carried
  std::vector<std::uint8_t> takes;             // NGROUP rows of NTOTAL: group takes the item

  std::int32_t ntotal() const { return static_cast<std::int32_t>(item_names.size()); }
  // Form f's position of item j (both from 1); 0 when the form lacks it.
  std::int32_t position(std::int32_t f, std::int32_t j) const {
    return form_pos[static_cast<std::size_t>(f - 1) * item_names.size() + (j - 1)];
  }
  // Whether group g takes item j (both from 1).
  bool taken(std::int32_t g, std::int32_t j) const {
    return takes[static_cast<std::size_t>(g - 1) * item_names.size() + (j - 1)] != 0;
  }
  std::string_view group_name(std::int32_t g) const {
    return g >= 1 && g <= static_cast<std::int32_t>(group_names.size())
               ? std::string_view(group_names[static_cast<std::size_t>(g - 1)])
               : std::string_view("        ");
  }
};

// A response or key character as read into a 4-character cell: an A1 field
// gives the character and three blanks.  Compared as a whole cell.
using Cell4 = std::array<char, 4>;

enum class KeyKind { Answer = 0, NotPresented = 1, Omit = 2 };

// The answer, not-presented and omit keys: one cell per item of the item
// list, and whether a form has given the item's key yet.
struct ItemKeys {
  std::array<std::vector<Cell4>, 3> cell;
  std::array<std::vector<std::uint8_t>, 3> given;
  std::array<bool, 3> present{true, false, false};

  // Every answer key "1", the other two kinds blank and present only when
  // the run gives them; no key given yet.
  void reset(std::int32_t ntotal, bool not_presented, bool omit);
  Cell4& at(KeyKind k, std::int32_t j) { return cell[static_cast<int>(k)][j - 1]; }
  const Cell4& at(KeyKind k, std::int32_t j) const { return cell[static_cast<int>(k)][j - 1]; }
};

// Which fields a response (or key) record carries, in this order: the
// identification, the form number, the group fields, the external posterior
// means and S.D.s, the case weight, and the responses (characters) or the
// numbers tried and right (pairs of reals).
struct RecordFields {
  std::int32_t nid = 1;
  bool form = false;          // several forms
  std::int32_t groups = 0;    // group fields; 0 with one group (model type 0)
  std::int32_t ext_tests = 0; // subtests with an external mean and S.D.; 0 without
  bool weight = false;        // data types 2 and 4
  std::int32_t fields = 0;    // response positions
  bool counts = false;        // data types 3 and 4: a (tried, right) pair per position

  // The values a record's read list holds.
  long values() const {
    return nid + (form ? 1 : 0) + groups + 2L * ext_tests + (weight ? 1 : 0) + (counts ? 2L : 1L) * fields;
  }

  // The fields of this run's records.
  static RecordFields of_run(const RUNPAR& rp, std::int32_t datatype, std::int32_t positions);
};

// One record's buffers and the read list over them, built once.
class ResponseRecord {
 public:
  explicit ResponseRecord(const RecordFields& f);

  // Reads the next record through the run's compiled data format: the case
  // weight is 1 and the posterior values 0 before the read, the form number
  // stays as the last record that carried one left it.
  common::ReadResult read(const common::Layout& format, common::RecordSource& src);

  const RecordFields& fields() const { return f_; }
  std::string_view id_cell(std::int32_t k) const {  // k from 0
    return std::string_view(id.data() + 4 * k, 4);
  }
  bool id_blank() const;
  // The first character of each identification field.
  std::string id_initials() const;
  Cell4 response(std::int32_t p) const {  // p from 1
    Cell4 c;
    std::copy_n(resp.data() + 4 * (p - 1), 4, c.begin());
    return c;
  }

  std::vector<char> id;
  std::int32_t form = 1;
  std::vector<std::int32_t> groups;
  std::vector<float> ext;  // mean, S.D. for each subtest in turn
  float weight = 1.0f;
  std::vector<char> resp;    // `fields` cells of 4 characters
  std::vector<float> counts; // tried, right for each position in turn

 private:
  RecordFields f_;
  std::vector<common::Target> targets_;
};

// Compiles the run's data format statement (the NFMT words held at
// WSPNTR.FMTTEXT) once; a statement that is not a layout stops the run with
// its message and the column of the fault.
common::Layout compile_data_format(RunContext& cx);

// The warning for a data format that holds fewer values than a record's
// read list `rf` (identification, form, groups, ..., responses): the read
// starts the format over on the next line, and each examinee then takes
// more lines than the format has.  The counts, in the listing and on the
// console; nothing when the format holds them all.
void warn_format_reach(RunContext& cx, const common::Layout& format, const RecordFields& rf);

// The stop for a record that the data format cannot read: the record's
// number, the file, the column and the field.
[[noreturn]] void stop_bad_record(RunContext& cx, std::string_view what, std::int64_t record,
                                  std::string_view file, const common::ReadResult& r);

// The stop for a master or calibration data file that does not hold what
// this run expects (its records of another length, cut short, damaged).
[[noreturn]] void stop_data_file(RunContext& cx, const common::DataFileError& error);

// The values of the item table that the data pass forms its provisional
// scores from: thresholds and dispersions of the item list.
struct ScoreScale {
  std::vector<float> location, scale;  // per subtest
};

// Per subtest: the mean of the items' thresholds and the geometric mean of
// their dispersions.  A subtest without items or with a dispersion at or
// below 0.01 gets location 0 and scale 1.
ScoreScale score_scale(const std::vector<std::int32_t>& test_len,
                       const std::vector<float>& threshold, const std::vector<float>& dispersion);

// The provisional score of T tried and R right at location b and scale a:
// b + a ln(R' / (T' - R')) with half a right added to none right and one
// try added to all right.
float provisional_score(float T, float R, float b, float a);

// The data pass.  Reads the raw data unit from where it stands (after the
// data format statement and any keys read from it), writes the header and
// one examinee per accepted record to the master data unit, leaves the
// subject count in RUNPAR.NSUBJECT, prints its report, and stops the run on
// the failures the listing explains.
void RDOBS(RunContext& cx, const common::Layout& format, const ItemDesign& design,
           const ItemKeys& keys, const std::vector<float>& threshold,
           const std::vector<float>& dispersion);

// The master (and calibration) file header of this run.
common::DataFileHeader run_data_header(const RunContext& cx, const ItemDesign& design);

}  // namespace kvq::p1
