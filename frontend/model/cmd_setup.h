// The records of the commands that describe the job as a whole: >GLOBAL,
// >SAVE, >LENGTH, >INPUT and >ITEMS.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "model/cmd_common.h"

namespace kvq::model {

class CCmdGlobal {
 public:
  static constexpr const char* kTable = "DFN MFN CFN IFN NPA NSU NWG NTE NVT LOG OMI SAV PRN PAR ";

  CCmdGlobal() = default;
  void Reset();
  // `folder`: the command file's folder (see FileKeyword).
  bool Build(std::string& out, bool show_defaults, const std::string& folder = {}) const;
  bool Parse();
  bool CheckParameterFile();
  bool HasParamFile() const { return (iParamFileKind & 3) != 0; }
  int SetParamFileKind(int kind) { return iParamFileKind = kind; }

  std::string strDFName, strMFName, strCFName;
  int iParamFileKind = 0;  // 0 none, 1 IFNAME, 2 PRNAME (both bits after a conflicting read)
  std::string strIFName, strPRName;
  int iNParm = 2;
  bool bNSubjectGiven = false;
  int iNSubject = -1;
  int iNWght = 0;
  int iNTest = 1;
  int iNVTest = 0;
  int iLogistic = 0;
  int iOmits = 0;
  bool bSave = false;
  std::string strStatement;
  KeptKeywords kept;
};

class CCmdSave {
 public:
  static constexpr int kEntries = 12;
  enum Entry { MASTER, CALIB, PARM, SCORE, COVARIANCE, TSTAT, POST, EXPECTED, ISTAT, DIF, DRIFT, PDIST };
  // The posterior distribution file is "PDI" as the phases read it; "PPD"
  // is still read.
  static constexpr const char* kTable = "MAS CAL PAR SCO COV TST POS EXP IST DIF DRI PDI PPD ";

  CCmdSave() { Reset(); }
  void Reset();
  bool Build(std::string& out, const std::string& folder = {}) const;
  bool Parse();
  bool HasFiles() const;
  static std::string GetDefaultExtension(int entry);

  std::array<bool, kEntries> arrSaved{};
  std::array<std::string, kEntries> arrName{};
  std::string strStatement;
  KeptKeywords kept;
};

class CCmdLength {
 public:
  static constexpr const char* kTable = "NIT NVA ";

  CCmdLength() { Reset(); }
  void Reset();
  bool Build(std::string& out, bool show_defaults) const;
  bool Parse(int ntest, int nvtest);
  bool Check(int ntest, int nvtest);
  int Init(int n);
  int SetNTest(int n);
  int CountTests() const;
  int CountVariants() const;

  bool bNItemsGiven = false;
  std::vector<int> arrNItems;
  bool bNVariantGiven = false;
  std::vector<int> arrNVariant;
  std::string strStatement;
};

class CCmdInput {
 public:
  static constexpr const char* kTable =
      "NTO NFM TYP SAM NAL NID TAK NGR NFO ISE DIA KFN NFN OFN DRI DIF PER EXT COD ";
  // What phase 1 uses when SAMple is not given.
  static constexpr int kPhaseDefaultSample = 10000000;
  // ...and NIDchar when neither >INPUT nor >GLOBAL gives it.
  static constexpr int kPhaseDefaultNIDChar = 30;

  CCmdInput() = default;
  void Reset();
  bool Build(std::string& out, int nparm, bool show_defaults, const std::string& folder = {}) const;
  // nid_default: the case identification width phase 1 takes when NIDchar
  // is not given here (>GLOBAL's NIDchar, or 30).
  bool Parse(int nparm, int nid_default = kPhaseDefaultNIDChar);
  static int GetDefaultNAlt(int nparm);
  void SetDefaultNAlt(int nparm) { iNAlt = GetDefaultNAlt(nparm); }

  int iNTotal = 1;
  int iNFmt = 1;
  int iType = 1;
  bool bSampleGiven = false;
  int iSample = 1000;
  int iNAlt = 1000;
  // NALt was read from the file or set by the user: a change of the model
  // leaves it as it is.
  bool bNAltGiven = false;
  int iNIDChar = 5;
  bool bTakeGiven = false;
  int iTake = 1;
  int iNGroup = 1;
  int iNForm = 1;
  int iSeed = -1;
  int iDiagnose = 0;
  std::string strKFName, strNFName, strOFName;
  bool bDrift = false, bDif = false, bPersonal = false, bExternal = false;
  std::string strCOD;      // the codes, quotes removed
  std::string strCODText;  // the COD value as written; written back as it is
  std::string strStatement;
  KeptKeywords kept;
};

class CCmdItems {
 public:
  static constexpr const char* kTable = "INU INA ";

  CCmdItems() { Reset(); }
  void Reset();
  bool Build(std::string& out, bool show_defaults) const;
  bool Parse(int ntotal);
  int Init(int n);
  int SetNItems(int n);
  std::string& GetItemName(std::string& out, int position) const;
  int FindItemName(const std::string& name) const;

  bool bINumbersGiven = false;
  bool bINamesGiven = false;
  std::vector<int> arrINumbers;
  std::vector<std::string> arrINames;
  std::string strStatement;
};

}  // namespace kvq::model
