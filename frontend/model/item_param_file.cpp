#include "model/item_param_file.h"

#include <memory>

#include "common/item_param_file.h"
#include "model/str_helpers.h"
#include "model/ui_services.h"

namespace kvq::model {

namespace {

// Columns [first, first + width) of a line, counted from 0; empty beyond its
// end.
std::string field(const std::string& line, std::size_t first, std::size_t width) {
  if (first >= line.size()) return {};
  return line.substr(first, width);
}

std::string field(const std::string& line, common::FieldColumns c) {
  return field(line, static_cast<std::size_t>(c.first - 1), static_cast<std::size_t>(c.last - c.first + 1));
}

// The columns of the file are the phases' own (common/item_param_file.h);
// the values are read leniently here: a record cut short or a field that
// holds more than a number still gives what can be read.
float real_field(const std::string& line, common::ItemValue v) {
  return static_cast<float>(StrMidToDouble(field(line, common::item_value_columns(v))));
}

using common::kCountWidth;
using common::kLengthsPerLine;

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

void CItemParamFile::ReadCounts(const std::string& line) {
  iNTest = StrMidToInt(field(line, 0, kCountWidth));
  iNItems = StrMidToInt(field(line, kCountWidth, kCountWidth));
}

void CItemParamFile::ReadTestLengths(const std::vector<std::string>& lines) {
  arrTestLength.clear();
  for (int t = 0; t < iNTest; ++t) {
    const auto l = static_cast<std::size_t>(t / kLengthsPerLine);
    const std::string line = l < lines.size() ? lines[l] : std::string();
    arrTestLength.push_back(
        StrMidToInt(field(line, static_cast<std::size_t>(t % kLengthsPerLine * kCountWidth), kCountWidth)));
  }
}

void CItemParamFile::ReadRecord(const std::string& line) {
  AddItem(StrTrimmed(field(line, common::kItemNameColumns)),
          StrTrimmed(field(line, common::kTestNameColumns)), real_field(line, common::kSlope),
          real_field(line, common::kThreshold), real_field(line, common::kAsymptote));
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
  std::string line;
  // A header cut short is reported; a read error ends the reading quietly.
  auto short_header = [&] {
    if (!file->Failed())
      ShowMessage("Error In Item Parameter File",
                  Format("The item parameter file:\n\n    \"%s\"\n\nends before its first item "
                         "record.",
                         path.c_str()));
    return false;
  };
  for (int title = 0; title < 2; ++title)
    if (!file->ReadString(line)) return short_header();
  if (!file->ReadString(line)) return short_header();
  ReadCounts(line);
  std::vector<std::string> lengths;
  const int length_lines = iNTest > 0 ? (iNTest + kLengthsPerLine - 1) / kLengthsPerLine : 0;
  for (int l = 0; l < length_lines; ++l) {
    if (!file->ReadString(line)) return short_header();
    lengths.push_back(line);
  }
  ReadTestLengths(lengths);
  Clear();
  while (file->ReadString(line)) ReadRecord(line);
  if (file->Failed()) return false;
  if (GetItemCount() == iNItems) return true;
  ShowMessage("Error In Item Parameter File",
              Format("The total number of items ( = %d) does not agreewith the number of records "
                     "read ( = %d)",
                     iNItems, GetItemCount()));
  return false;
}

bool CItemParamFile::ReadUserFile(const std::string& path) {
  std::unique_ptr<TextInput> file;
  if (!OpenFileForRead(MessageOwner::None, path, file, false)) return false;
  std::string line;
  if (!file->ReadString(line)) return false;
  iNTest = StrCountWords(line);
  arrTestLength.clear();
  long long total = 0;
  for (int t = 0; t < iNTest; ++t) {
    const int n = StrMidToInt(StrGetWord(line, t));
    arrTestLength.push_back(n);
    total += n;
  }
  // The values grow as the item lines are read, so a first line that
  // announces more items than the file holds costs no memory.
  arrItemNumber.clear();
  arrSlope.clear();
  arrThreshold.clear();
  arrAsymptote.clear();
  for (long long k = 0; k < total; ++k) {
    if (!file->ReadString(line)) return false;
    arrItemNumber.push_back(StrMidToInt(StrGetWord(line, 0)));
    arrSlope.push_back(static_cast<float>(StrMidToDouble(StrGetWord(line, 1))));
    arrThreshold.push_back(static_cast<float>(StrMidToDouble(StrGetWord(line, 2))));
    arrAsymptote.push_back(static_cast<float>(StrMidToDouble(StrGetWord(line, 3))));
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
