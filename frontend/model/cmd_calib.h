// The record of the >CALIB command. Its defaults are the ones phase 2 uses:
// they depend on the number of groups, on the DIF and DRIFT models and on the
// model size, and the record remembers which values still follow them.
#pragma once

#include <string>
#include <vector>

#include "model/cmd_common.h"

namespace kvq::model {

class CCmdCalib {
 public:
  static constexpr const char* kTable =
      "NQP CYC NEW PRI CRI IDI PLO DIA REF SEL RID ACC NSD COM EMP NOR FIX TPR SPR GPR NOT NOS "
      "NOG REA NOF FLO NFU CHI GRO NOA RAS ";

  CCmdCalib() = default;
  void Reset();
  // dif_drift: the job uses the DIF or the DRIFT model (phase 2 then takes
  // the acceleration 0.5).
  bool Build(std::string& out, int nparm, int ngroup, bool show_defaults,
             bool dif_drift = false) const;
  bool Parse(int ntest, int ngroup, int nparm, bool dif_drift = false);
  void NewJob(int nparm, int ntest, int ngroup, bool dif_drift = false);
  void SetNGroup(int ngroup, bool dif_drift = false);
  void SetNParm(int nparm);
  void SetNTest(int n);
  void SetDefaultAccel(int ngroup, bool dif_drift = false);
  static float GetDefaultAccel(int ngroup, bool dif_drift = false);
  static int GetDefaultNQPt(int ngroup);
  static bool GetDefaultEmpirical(int ngroup) { return ngroup > 1; }
  static bool GetDefaultNormal(int) { return false; }
  static bool GetDefaultFixed(int) { return false; }
  static bool GetDefaultFloat(int ngroup) { return ngroup > 1; }
  static bool GetDefaultTPrior(int) { return false; }
  static bool GetDefaultSPrior(int nparm) { return nparm >= 2; }
  static bool GetDefaultGPrior(int nparm) { return nparm >= 3; }
  void SetPriorOnThreshold(bool positive, bool negative, int nparm);
  void SeSPriorOnSlope(bool positive, bool negative, int nparm);
  void SeGPriorOnGuess(bool positive, bool negative, int nparm);
  void SetFloatUsage(bool positive, bool negative, int ngroup);
  bool CheckSelectSize(int ntest);
  bool ParseRidge(const char* command, const std::string& key, const std::string& value);
  bool ParseChiSquare(const char* command, const std::string& key, const std::string& value);

  bool bNQPtDefault = true;
  int iNQPt = 15;
  int iCycles = 20;
  int iNewton = 2;
  int iPrint = 0;
  float fCrit = 0.01f;
  int iIDist = 0;
  float fPlot = 0.0f;
  int iDiagnosis = 0;
  int iReference = 1;
  // Given, REFerence is written back also with one group: phase 3 takes it
  // as the reference group of its rescaling.
  bool bReferenceGiven = false;
  int iRidgeK = 2;
  float fRidge2 = 0.1f, fRidge3 = 0.01f;
  bool bAccelGiven = false;
  float fAccel = -1.0f;
  int iNSD = 8;
  bool bCommon = false, bEmpirical = false, bNormal = false, bFixed = false;
  // EMPIRICAL follows phase 2's default (on for several groups) until the
  // statement names it.
  bool bEmpiricalDefault = true;
  bool bTPriorDefault = true, bTPrior = false;
  bool bSPriorDefault = true, bSPrior = false;
  bool bGPriorDefault = true, bGPrior = false;
  bool bReadPri = false;
  bool bFloatDefault = true, bFloat = false;
  int iNFull = 20;
  int iChi1 = 20, iChi2 = 9;
  bool bGroupPlots = false, bNoAdjust = false, bRasch = false;
  bool bSelectGiven = false;
  std::vector<int> arrSelect;
  std::string strStatement;
  KeptKeywords kept;
};

}  // namespace kvq::model
