// The records of the >SCORE command (settings of the scoring phase) and of the
// >FORMS commands (the forms of its information analysis).
#pragma once

#include <string>
#include <vector>

#include "model/cmd_common.h"

namespace kvq::model {

class CCmdScore {
 public:
  static constexpr const char* kTable =
      "MET NQP IDI PMN PSD RSC LOC SCA INF BIW FIT NOP YCO POP REF REA NFO MOM DOM FIL ";

  CCmdScore() = default;
  void Reset();
  bool Build(std::string& out, bool show_defaults, const std::string& folder = {}) const;
  bool Parse(int ntest, int ngroup);
  void Init(int n);
  void SetNTest(int n, int ngroup);
  bool Validate(int ntest, int ngroup);
  bool CheckNQPtSize(int ntest, int ngroup);
  // Every NQPt value at most 150 (the phases refuse more).
  bool CheckNQPtValues();
  bool CheckPMNSize(int ntest, int ngroup);
  bool CheckPSDSize(int ntest, int ngroup);
  bool CheckLocationSize(int ntest, int ngroup);
  // With a rescaling (RSCtype 1, 3, 4), every SCAle above 0 (phase 3 stops
  // on one that is not, with kScaleOutOfBounds, %3d the test).
  bool CheckScaleValues() const;
  static constexpr const char* kScaleOutOfBounds =
      " ****  SCALE VALUE OF TEST %3d NOT ABOVE 0: PHASE 3 ABORTED.";
  bool CheckScaleSize(int ntest, int ngroup);
  bool CheckDomainFile(int ntest, int ngroup);

  int iMethod = 1;  // 0 ML, 1 EAP, 2 MAP (written 1, 2, 3)
  bool bNQPtGiven = false;
  std::vector<int> arrNQPt;
  int iIDist = 0;
  bool bPMNGiven = false;
  std::vector<float> arrPMN;
  bool bPSDGiven = false;
  std::vector<float> arrPSD;
  int iRscType = 0;
  bool bLocationGiven = false;
  std::vector<float> arrLocation;
  bool bScaleGiven = false;
  std::vector<float> arrScale;
  int iInfo = 0;
  bool bBiweight = false, bFit = false, bNoPrint = false, bYCommon = false, bPop = false;
  // Not given, phase 3 takes the calibration's reference group; given, the
  // value is written back whatever it is (0 is all groups).
  bool bReferenceGiven = false;
  int iReference = 0;
  bool bReadF = false;
  // Not given, phase 3 takes the number of forms of >INPUT.
  bool bNFormsGiven = false;
  int iNForms = 0;
  bool bMoments = false;
  bool bDomainGiven = false;
  int iDomain = 2;
  std::string strFile;
  // Cleared only when the command file has no >SCORE command: the statement is
  // then left out.
  bool bWriteAlways = true;
  std::string strStatement;
  KeptKeywords kept;
};

class CCmdForms {
 public:
  static constexpr const char* kTable = "LEN INU INA PMN PSD ";

  CCmdForms() { Reset(); }
  void Reset();
  bool Build(std::string& out, int position) const;
  bool Parse();

  int iLength = -1;
  std::vector<int> arrINumbers;
  std::vector<std::string> arrINames;
  bool bINumbersGiven = false, bINamesGiven = false;
  float fPMN = 0.0f;
  float fPSD = 1.0f;
  std::string strStatement;
};

}  // namespace kvq::model
