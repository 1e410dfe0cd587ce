/*
 * Turns the text of the >PRIORS and >QUAD commands into vectors of numbers and back into text. A
 * parse lets the shared keyword parser fill the vectors from strStatement, then fits them to the
 * counts of the job, so that a short list is completed with defaults. A build turns the vectors
 * into one string per keyword and joins them. The scoring variant of the quadrature record shares
 * the reading and the count check but leaves its lists at the length read. Two of the prior
 * defaults depend on the number of alternatives, so parsing and building need the same nalt.
 */
#include "model/cmd_priors.h"

#include <algorithm>
#include <cmath>

#include "model/keyword_syntax.h"
#include "model/phase_keys.h"
#include "model/ui_services.h"

namespace kvq::model {

// ---------------------------------------------------------------------------
// >PRIORS

namespace {
// The default prior S.D. of the slopes, exp(0.5) in single precision.
const float kSSigmaDefault = static_cast<float>(std::exp(0.5));
}  // namespace

float CCmdPriors::DefaultSSigma() { return kSSigmaDefault; }
// With 5 alternatives this gives 20 / 5 + 1 = 5, and DefaultBeta gives 20 * 0.8 + 1 = 17. The two
// sum to 22 for any nonzero nalt; as a beta distribution they have their mode at 4 / 20, the
// chance of guessing one of 5.
double CCmdPriors::DefaultAlpha(int nalt) { return 20.0 / nalt + 1.0; }
double CCmdPriors::DefaultBeta(int nalt) { return 20.0 * (1.0 - 1.0 / nalt) + 1.0; }

void CCmdPriors::Reset() {
  arrTMu.clear();
  arrTSigma.clear();
  arrSMu.clear();
  arrSSigma.clear();
  arrAlpha.clear();
  arrBeta.clear();
  strStatement.clear();
  kept.Clear();
}

void CCmdPriors::Init(int n, int v, int nalt) {
  Reset();
  SetSize(n, v, nalt);
}

// TMU and TSIGMA cover main and variant items, the other four the main items alone: n = 40 and v =
// 5 give lengths 45 and 40. Parse calls this after reading, so the fill values are meant for the
// places a short list left open.
void CCmdPriors::SetSize(int n, int v, int nalt) {
  ResizeFill(arrTMu, n + v, 0.0f);
  ResizeFill(arrTSigma, n + v, 2.0f);
  ResizeFill(arrSMu, n, 1.0f);
  ResizeFill(arrSSigma, n, kSSigmaDefault);
  SetAlphaSize(n, nalt);
  SetBetaSize(n, nalt);
}

void CCmdPriors::SetAlphaSize(int size, int nalt) {
  ResizeFill(arrAlpha, size, static_cast<float>(DefaultAlpha(nalt)));
}

void CCmdPriors::SetBetaSize(int size, int nalt) {
  ResizeFill(arrBeta, size, static_cast<float>(DefaultBeta(nalt)));
}

bool CCmdPriors::Parse(int n, int v, int nalt) {
  // The order has to follow kTable, because the slot passed to the callback indexes this array:
  // BET is slot 5 and must land in arrBeta.
  std::vector<float>* vectors[] = {&arrTMu, &arrTSigma, &arrSMu, &arrSSigma, &arrAlpha, &arrBeta};
  kept.Clear();
  const bool ok = ParseKeywordItems(strStatement, kTable, keys::kPriors, kept,
                                    "Unknown keyword in PRIORS command: \"%s\"",
                                    [&](int slot, const std::string& key, const std::string& value) {
                                      auto& dest = *vectors[slot];
                                      dest.clear();
                                      return ReadRealVector("PRIORS", key, value, dest);
                                    });
  SetSize(n, v, nalt);
  return ok;
}

bool CCmdPriors::Build(std::string& out, int position, int nalt, bool show) const {
  const std::string name = Format(">PRIORS%d ", position + 1);
  const int indent = static_cast<int>(name.size());
  std::vector<std::string> s{name};
  auto add = [&](const char* keyword, const std::vector<float>& v, double fallback) {
    std::string t;
    // The fallback is narrowed to float just as SetAlphaSize and SetBetaSize do it. With nalt = 3
    // the default is 7.666..., which has no exact float, so the stored value matches only after
    // the same cast.
    if (show || AnyFloatDiffers(v, static_cast<float>(fallback)))
      BuildRealVector(t, keyword, v, indent);
    s.push_back(t);
  };
  add("TMU", arrTMu, 0.0);
  add("TSIgma", arrTSigma, 2.0);
  add("SMU", arrSMu, 1.0);
  add("SSIgma", arrSSigma, kSSigmaDefault);
  add("ALPha", arrAlpha, DefaultAlpha(nalt));
  add("BETa", arrBeta, DefaultBeta(nalt));
  kept.AppendTo(s, indent);
  // Phase 2 reads one >PRIORS command per test whenever READPRI is set, so
  // the statement is written also when every value is a default.
  JoinKeywordStrings(out, s, static_cast<int>(s.size()), true);
  return true;
}

// ---------------------------------------------------------------------------
// >QUAD

void CCmdQuad::Reset() {
  bGiven = false;
  arrPoints.clear();
  arrWeights.clear();
  strStatement.clear();
}

bool CCmdQuad::ReadKeywords(const char* command, const char* unknown_text) {
  KeptKeywords none;
  return ParseKeywordItems(strStatement, kTable, keys::kQuad, none, unknown_text,
                           [&](int slot, const std::string& key, const std::string& value) {
                             bGiven = true;
                             auto& dest = slot == 0 ? arrPoints : arrWeights;
                             dest.clear();
                             return ReadRealVector(command, key, value, dest);
                           });
}

bool CCmdQuad::CheckCounts(const char* command) const {
  if (arrPoints.size() == arrWeights.size()) return true;
  ShowMessage(Format("Error In Command \">%s\"", command),
              Format("In command \">%s\",\nThe number of values in the POINTS keyword (%d) is "
                     "different from the number of values in the WEIGHT keyword (%d)",
                     command, static_cast<int>(arrPoints.size()),
                     static_cast<int>(arrWeights.size())));
  return false;
}

bool CCmdQuad::Parse(int nqpt) {
  bool ok = ReadKeywords("QUAD", "Unknown keyword in QUAD command: \"%s\"");
  // Has to run before SetNQPt, which brings both lists to one length: 10 points with 9 weights
  // would look consistent afterwards.
  if (!CheckCounts("QUAD")) ok = false;
  SetNQPt(nqpt);
  return ok;
}

void CCmdQuad::SetNQPt(int n) {
  n = std::min(n, kMaxQuadPoints);
  ResizeFill(arrPoints, n, 0.0f);
  ResizeFill(arrWeights, n, 0.0f);
}

bool CCmdQuad::Build(std::string& out) const {
  std::vector<std::string> s{">QUAD ", "", ""};
  BuildRealVector(s[1], "POInts", arrPoints, 6);
  BuildRealVector(s[2], "WEIghts", arrWeights, 6);
  JoinKeywordStrings(out, s, 3, false);
  return true;
}

// No resizing follows as in CCmdQuad::Parse, so GetNQPt reports the number of points the statement
// listed.
bool CCmdQuads::Parse() {
  bool ok = ReadKeywords("QUADS", "Unknown keyword in QUADS command: \"%s\"");
  if (!CheckCounts()) ok = false;
  return ok;
}

}  // namespace kvq::model
