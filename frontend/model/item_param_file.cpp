#include "model/item_param_file.h"

#include <memory>

#include "common/item_param_file.h"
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
  for (const common::ItemRecord& r : f.items)
    AddItem(StrTrimmed(r.name), StrTrimmed(r.test), static_cast<float>(r.values[common::kSlope]),
            static_cast<float>(r.values[common::kThreshold]),
            static_cast<float>(r.values[common::kAsymptote]));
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
