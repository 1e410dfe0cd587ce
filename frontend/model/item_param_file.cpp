#include "model/item_param_file.h"

#include <cmath>
#include <memory>

#include "common/formats/item_param_file.h"
#include "model/cmd_common.h"
#include "model/str_helpers.h"
#include "model/ui_services.h"

namespace kvq::model {

namespace {

// Hands the lines of a text file to the phases' reader.
class TextLines : public common::RecordSource {
 public:
  explicit TextLines(TextInput& in) : in_(in) {}
  bool next_record(std::string& rec) override { return in_.ReadString(rec); }

 private:
  TextInput& in_;
};

}  // namespace

void CItemParamFile::Clear(int grow_hint) {
  arrItemName.clear();
  arrTestName.clear();
  arrSlope.clear();
  arrThreshold.clear();
  arrAsymptote.clear();
  if (grow_hint > 0) {
    const auto n = static_cast<std::size_t>(grow_hint);
    arrItemName.reserve(n);
    arrTestName.reserve(n);
    arrSlope.reserve(n);
    arrThreshold.reserve(n);
    arrAsymptote.reserve(n);
  }
}

void CItemParamFile::AddItem(const std::string& name, const std::string& test_name, float slope,
                             float threshold, float asymptote) {
  arrItemName.push_back(name);
  arrTestName.push_back(test_name);
  arrSlope.push_back(slope);
  arrThreshold.push_back(threshold);
  arrAsymptote.push_back(asymptote);
}

bool CItemParamFile::Read(const std::string& path) {
  std::unique_ptr<TextInput> file;
  if (!OpenFileForRead(MessageOwner::None, path, file, false)) return false;
  // The file is read as the phases read it, leniently: every line after the
  // head is an item record, and what a record holds is shown even where a
  // phase would stop (common/item_param_file.h).
  TextLines lines(*file);
  common::ItemFileOptions options;
  options.items = common::kItemsToEnd;
  options.lenient = true;
  const common::ItemFileRead in = common::read_item_file(lines, options);
  const common::ItemParamFile& f = in.file;
  const int counts_line = 3;
  if (in.ok() || in.error->record > counts_line) {
    iNTest = f.declared_tests;
    iNItems = f.declared_items;
  }
  if (!in.ok()) {
    // A header cut short is reported; a read error ends the reading quietly.
    if (!file->Failed())
      ShowMessage("Error In Item Parameter File",
                  Format("The item parameter file:\n\n    \"%s\"\n\nends before its first item "
                         "record.",
                         path.c_str()));
    return false;
  }
  arrTestLength = f.lengths;
  Clear();
  int record = 0;
  for (const common::ItemRecord& r : f.items) {
    ++record;
    float values[3] = {};
    const common::ItemValue which[] = {common::kSlope, common::kThreshold, common::kAsymptote};
    for (int v = 0; v < 3; ++v) {
      // A starting value is a finite number of single precision.
      values[v] = static_cast<float>(r.values[which[v]]);
      if (std::isfinite(values[v])) continue;
      static constexpr const char* kNames[] = {"slope", "threshold", "asymptote"};
      ShowMessage("Error In Item Parameter File",
                  Format("The item parameter file:\n\n    \"%s\"\n\ngives no number as the %s of "
                         "item %d (%s). No value was taken from it.",
                         path.c_str(), kNames[v], record, StrTrimmed(r.name).c_str()));
      Clear();
      return false;
    }
    AddItem(StrTrimmed(r.name), StrTrimmed(r.test), values[0], values[1], values[2]);
  }
  if (file->Failed()) return false;
  if (GetItemCount() == iNItems) return true;
  ShowMessage("Error In Item Parameter File",
              Format("The total number of items ( = %d) does not agree with the number of records "
                     "read ( = %d)",
                     iNItems, GetItemCount()));
  return false;
}

namespace {

// The box of a user parameter file that cannot be read as phase 1 reads it.
void user_file_error(const std::string& path, int line, bool& reported,
                     const std::string& what) {
  reported = true;
  ShowMessage("Error In User Parameter File",
              Format("The user parameter file\n\n    \"%s\"\n\ncannot be read: line %d %s.\n\n"
                     "No value was taken from it.",
                     path.c_str(), line, what.c_str()));
}

// A word of a line as a whole number from `lo` to `hi`.
bool whole_number(const std::string& word, long long lo, long long hi, int& value) {
  std::string digits = word;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.erase(0, 1);
  if (digits.empty() || !StrIsDigits(digits) || digits.size() > 10) return false;
  const long long v = std::stoll(word);
  if (v < lo || v > hi) return false;
  value = static_cast<int>(v);
  return true;
}

// A word of a line as a finite single-precision number.
bool finite_value(const std::string& word, float& value) {
  if (word.empty() || !StrIsReal(word)) return false;
  const double v = StrMidToDouble(word);
  if (!std::isfinite(v) || std::fabs(v) > 3.4028234663852886e38) return false;
  value = static_cast<float>(v);
  return true;
}

// The counts line: one whole number that fits an int per part. Empty when
// it reads, else what is wrong with it.
std::string read_counts(const std::string& line, std::vector<int>& counts) {
  const int parts = StrCountWords(line);
  for (int t = 0; t < parts; ++t) {
    const std::string word = StrGetWord(line, t);
    int n = 0;
    if (!whole_number(word, 0, kMaxInt, n))
      return Format("gives \"%s\" as the number of items of part %d, which is no whole number "
                    "from 0 to %d",
                    word.c_str(), t + 1, kMaxInt);
    counts.push_back(n);
  }
  return {};
}

// An item line: the item's place in its part and its slope, threshold and
// asymptote (a value left out at the end of the line reads as 0). Empty
// when it reads, else what is wrong with it.
std::string read_item_line(const std::string& line, int& place, float (&values)[3]) {
  static constexpr const char* kValueNames[] = {"slope", "threshold", "asymptote"};
  const std::string first = StrGetWord(line, 0);
  if (!whole_number(first, 1, kMaxInt, place))
    return Format("gives \"%s\" as the place of an item, which is no whole number from 1 to %d",
                  first.c_str(), kMaxInt);
  for (int v = 0; v < 3; ++v) {
    values[v] = 0.0f;
    const std::string word = StrGetWord(line, v + 1);
    if (word.empty() || finite_value(word, values[v])) continue;
    return Format("gives \"%s\" as the %s of item %d, which is no number", word.c_str(),
                  kValueNames[v], place);
  }
  return {};
}

// What phase 1 refuses of an item's values (slope, threshold, asymptote):
// empty when it takes them, else its words.
std::string phase_refuses(const float (&values)[3], int place, int test) {
  const float slope = values[0], threshold = values[1];
  if (slope == 0.0f)
    return Format("gives item %d of subtest %d the slope 0, which phase 1 refuses: \"THE SLOPE "
                  "OF ITEM %d OF SUBTEST %d IS 0, WHICH GIVES NO DISPERSION (1/SLOPE)\"",
                  place, test, place, test);
  static constexpr const char* kNames[] = {"INTERCEPT", "SLOPE", "THRESHOLD", "DISPERSION",
                                           "LOWER ASYMPTOTE"};
  // As phase 1 forms them, in single precision.
  const float derived[] = {-(slope * threshold) + 0.0f, slope, threshold, 1.0f / slope, values[2]};
  for (int v = 0; v < 5; ++v) {
    if (common::fits_item_field(derived[v])) continue;
    return Format("gives item %d of subtest %d a value that phase 1 refuses: \"THE %s OF ITEM "
                  "%d OF SUBTEST %d DOES NOT FIT THE ITEM PARAMETER FILE (10 COLUMNS, 5 "
                  "DECIMALS)\"",
                  place, test, kNames[v], place, test);
  }
  return {};
}

}  // namespace

bool CItemParamFile::ReadUserFile(const std::string& path) {
  std::unique_ptr<TextInput> file;
  if (!OpenFileForRead(MessageOwner::None, path, file, false)) return false;
  bReported = false;
  arrTestLength.clear();
  arrItemNumber.clear();
  arrSlope.clear();
  arrThreshold.clear();
  arrAsymptote.clear();
  iNTest = 0;
  std::string line;
  // What phase 1 refuses: a file that ends early (empty, or without the
  // numbers of items: false, and the caller says that the file ends before
  // its items), a slope of 0 (no dispersion), a value the item parameter file
  // cannot hold (both in its words).
  if (!file->ReadString(line) || StrIsBlank(line)) return false;
  if (const std::string what = read_counts(line, arrTestLength); !what.empty()) {
    user_file_error(path, 1, bReported, what);
    arrTestLength.clear();
    return false;
  }
  iNTest = static_cast<int>(arrTestLength.size());
  // The values grow as the item lines are read, so a first line that
  // announces more items than the file holds costs no memory.
  int number = 1;
  int test = 0;
  for (const int count : arrTestLength) {
    ++test;
    for (int k = 0; k < count; ++k) {
      if (!file->ReadString(line)) return false;
      int place = 0;
      float values[3];
      if (const std::string what = read_item_line(line, place, values); !what.empty()) {
        user_file_error(path, number + 1, bReported, what);
        return false;
      }
      if (const std::string what = phase_refuses(values, place, test); !what.empty()) {
        user_file_error(path, number + 1, bReported, what);
        return false;
      }
      ++number;
      arrItemNumber.push_back(place);
      arrSlope.push_back(values[0]);
      arrThreshold.push_back(values[1]);
      arrAsymptote.push_back(values[2]);
    }
  }
  return !file->Failed();
}

bool CItemParamFile::GetItem(int index, std::string& name, std::string& test_name, float& slope,
                             float& threshold, float& asymptote) const {
  if (index < 0 || index >= GetItemCount()) return false;
  const auto i = static_cast<std::size_t>(index);
  name = arrItemName[i];
  test_name = arrTestName[i];
  slope = arrSlope[i];
  threshold = arrThreshold[i];
  asymptote = arrAsymptote[i];
  return true;
}

bool CItemParamFile::GetTestItemValues(int test, int position, int& item_number, float& slope,
                                       float& threshold, float& asymptote) const {
  long long index = position;
  for (int t = 0; t < test && t < static_cast<int>(arrTestLength.size()); ++t)
    index += arrTestLength[static_cast<std::size_t>(t)];
  item_number = 0;
  slope = threshold = asymptote = 0.0f;
  if (index < 0 || index >= static_cast<long long>(arrItemNumber.size())) return false;
  const auto i = static_cast<std::size_t>(index);
  item_number = arrItemNumber[i];
  slope = arrSlope[i];
  threshold = arrThreshold[i];
  asymptote = arrAsymptote[i];
  return true;
}

int CItemParamFile::GetTestLength(int test) const {
  if (test < 0 || test >= static_cast<int>(arrTestLength.size())) return 0;
  return arrTestLength[static_cast<std::size_t>(test)];
}

}  // namespace kvq::model
