// The records of the commands that describe the structure of the test:
// >TEST (main and variant parts), >FORM, >GROUP and >DRIFT.
#pragma once

#include <string>
#include <vector>

#include "model/cmd_common.h"

namespace kvq::model {

class CCmdTest {
 public:
  static constexpr const char* kTable = "TNA INU INA INT SLO THR GUE DIS FIX ";
  static constexpr float kNotGiven = 999.9f;
  // Phase 1 marks starting values that no command gave by 1.0e-5 (intercept,
  // threshold) and 1.00001 (slope, dispersion) and computes those itself.
  static constexpr float kPhaseSmallMarker = 1.0e-5f;
  static constexpr float kPhaseUnitMarker = 1.00001f;
  // A vector of starting values as written: values not given become phase
  // 1's markers, and those at the end are left out.
  static std::vector<float> PhaseStartValues(const std::vector<float>& values, float marker);
  // The markers read back as values not given.
  static void FromPhaseMarkers(std::vector<float>& values, float marker);

  CCmdTest() { Reset(); }
  void Reset();
  bool Build(std::string& out, int nalt, int position, bool variant, bool show_defaults) const;
  bool Parse();
  void Init(int number, int length, int nalt, bool variant);
  void SetLength(int length, int nalt);
  void SetItem(int position, int item);
  int GetLength() const { return static_cast<int>(arrINumber.size()); }
  int FindItem(int item) const;
  bool IsDefaultStartValue(int position, int model, int nalt) const;
  bool IsUserStartValue(int position, int model, int nalt) const;
  bool CheckTNameLength();
  bool IsFixed(int position) const { return GetChecked(arrFix, position) == 1; }

  std::string strTName;
  // The statement gave TNAme; when it did not, the name is phase 1's own
  // (MAINTEST, VARIANT for a variant part, or the item file's), and it is
  // written back only when it was changed.
  bool bTNameGiven = false;
  std::string strTNameUnwritten;
  // Set by Init: the record is a test's variant part.
  bool bVariant = false;
  std::vector<int> arrINumber;
  std::vector<std::string> arrINames;
  bool bIntercptGiven = false;
  bool bINumberGiven = false;
  bool bINamesGiven = false;
  // Set when the statement named items that >ITEMS does not hold: the part is
  // then written back by its names.
  bool bWriteNames = false;
  std::vector<float> arrIntercpt, arrSlope, arrThreshld, arrGuess, arrDispersn;
  // FIX values as read: phase 1 fixes an item exactly when its value is 1.
  std::vector<int> arrFix;
  std::string strStatement;
  KeptKeywords kept;
};

class CCmdForm {
 public:
  static constexpr const char* kTable = "LEN INU INA ";

  CCmdForm() { Reset(); }
  void Reset();
  bool Build(std::string& out, int position) const;
  bool Parse();
  void Init(int number, int length);
  void SetLength(int n);
  bool HasItem(int item) const;

  int iLength = 0;
  std::vector<int> arrINumbers;
  std::vector<std::string> arrINames;
  bool bINumbersGiven = false, bINamesGiven = false;
  std::string strStatement;
};

class CCmdGroup {
 public:
  static constexpr const char* kTable = "GNA LEN INU INA ";

  CCmdGroup() { Reset(); }
  void Reset();
  bool Build(std::string& out, int position, bool show_defaults) const;
  bool Parse();
  void Init(int number, int length);
  void SetLength(int n);
  bool HasItem(int item) const;
  bool CheckGNameLength();

  std::string strGName;
  // As a test's name: a name the statement did not give is phase 1's (blank)
  // and is written back only when it was changed.
  bool bGNameGiven = false;
  std::string strGNameUnwritten;
  bool bLengthGiven = false;
  int iLength = 0;
  bool bINumbersGiven = false;
  bool bINamesGiven = false;
  std::vector<int> arrINumbers;
  std::vector<std::string> arrINames;
  std::string strStatement;
};

class CCmdDrift {
 public:
  static constexpr const char* kTable = "MAX MID ";

  CCmdDrift() { Reset(); }
  void Reset();
  bool Build(std::string& out) const;
  bool Parse();

  // Phase 1 takes NGROUP - 1 when MAXpower is not given, so it is written only
  // when given.
  bool bMaxPowerGiven = false;
  int iMaxPower = 0;
  std::vector<float> arrMidpoint;  // the group midpoints are reals
  std::string strStatement;
};

// Shared by >FORM, >GROUP and >FORMS: the items by number, or by name when the
// statement gave only names.
// A name keyword's value that phase 1 does not take as a name: a bare
// number (the name then stays what it was). Says so; true when it was one.
bool NameIsANumber(const char* command, const char* keyword, const std::string& value,
                   const std::string& kept);

void AppendItemList(std::vector<std::string>& strings, const std::vector<int>& numbers,
                    const std::vector<std::string>& names, bool names_only, int indent);

}  // namespace kvq::model
