// The records of the >PRIORS command (item parameter priors of one test) and
// of the >QUAD commands (points and weights of a latent distribution), for
// calibration (CCmdQuad) and for scoring (CCmdQuads).
#pragma once

#include <string>
#include <vector>

#include "model/cmd_common.h"

namespace kvq::model {

class CCmdPriors {
 public:
  static constexpr const char* kTable = "TMU TSI SMU SSI ALP BET ";
  // Phase 2 reads SOP and GOP as well; the record keeps them as written.

  CCmdPriors() { Reset(); }
  void Reset();
  bool Build(std::string& out, int position, int nalt, bool show_defaults) const;
  // n: items of the main part, v: items of the variant part.
  bool Parse(int n, int v, int nalt);
  void Init(int n, int v, int nalt);
  void SetSize(int n, int v, int nalt);
  void SetAlphaSize(int size, int nalt);
  void SetBetaSize(int size, int nalt);
  static double DefaultAlpha(int nalt);
  static double DefaultBeta(int nalt);
  static float DefaultSSigma();

  std::vector<float> arrTMu, arrTSigma, arrSMu, arrSSigma, arrAlpha, arrBeta;
  std::string strStatement;
  KeptKeywords kept;
};

class CCmdQuad {
 public:
  static constexpr const char* kTable = "POI WEI ";

  CCmdQuad() { Reset(); }
  void Reset();
  bool Build(std::string& out) const;
  bool Parse(int nqpt);
  void SetNQPt(int n);
  void SetNQPtDefault(int n) { SetNQPt(n); }
  int GetNQPt() const { return static_cast<int>(arrPoints.size()); }

  bool bGiven = false;
  std::vector<float> arrPoints, arrWeights;
  std::string strStatement;

 protected:
  bool ReadKeywords(const char* command, const char* unknown_text);
  bool CheckCounts(const char* command) const;
};

class CCmdQuads : public CCmdQuad {
 public:
  bool Parse();
  bool CheckCounts() const { return CCmdQuad::CheckCounts("QUADS"); }
};

}  // namespace kvq::model
