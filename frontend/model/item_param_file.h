// A table of item parameters imported for starting values, either from an
// item parameter file that a calibration saved or from a user parameter file
// (.PRM) that the starting-value page wrote.
#pragma once

#include <string>
#include <vector>

namespace kvq::model {

class CItemParamFile {
 public:
  CItemParamFile() { Clear(); }

  // Empties the names and the values (the growth hint is kept for the
  // interface; vectors grow as needed).
  void Clear(int grow_hint = -1);

  // Reads an item parameter file: two title lines, the counts line (number of
  // subtests in columns 1-4, number of items in 5-8), the subtest lengths in
  // 4-column fields twenty to a line, then one record per item. True when the
  // file was read whole and held as many item records as its counts line
  // says; otherwise false (the table keeps what was read). A count mismatch or
  // a file that ends inside its header is shown as "Error In Item Parameter
  // File"; a file that cannot be opened is shown by OpenFileForRead.
  bool Read(const std::string& path);

  // Reads a user parameter file: a first line with the number of user-valued
  // items of each subtest, then one line per item (item number, slope,
  // threshold, asymptote). False when the file cannot be opened, ends before
  // its last item or cannot be read.
  // A count, a place or a value that is no number (a word, INF, a count or
  // place beyond an int, a place below 1) is refused with a message
  // ("Error In User Parameter File"), and bReported set.
  bool ReadUserFile(const std::string& path);
  bool bReported = false;

  void AddItem(const std::string& name, const std::string& test_name, float slope,
               float threshold, float asymptote);

  int GetItemCount() const { return static_cast<int>(arrItemName.size()); }
  bool GetItem(int index, std::string& name, std::string& test_name, float& slope,
               float& threshold, float& asymptote) const;
  // The item at a position of a subtest of a user parameter file; false (and
  // zeros) when the table holds no such item.
  bool GetTestItemValues(int test, int position, int& item_number, float& slope,
                         float& threshold, float& asymptote) const;
  int GetTestLength(int test) const;

  int iNTest = 0;
  int iNItems = 0;
  std::vector<int> arrTestLength;
  std::vector<std::string> arrItemName;
  std::vector<std::string> arrTestName;
  std::vector<float> arrSlope;
  std::vector<float> arrThreshold;
  std::vector<float> arrAsymptote;
  std::vector<int> arrItemNumber;
};

}  // namespace kvq::model
