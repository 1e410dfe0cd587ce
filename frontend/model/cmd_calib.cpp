/*
 * Holds the values of the CALIB command and converts them from and to its statement text. Parse
 * sends each keyword to a numbered slot that stores its value, then settles what needs the whole
 * statement: the size of SELECT, the reference group, the keyword pairs and the defaults. Build
 * goes the other way and mostly writes only values that differ from their defaults, unless asked
 * to show them. Some defaults depend on the numbers of groups and parameters, so flags record
 * which values still follow them, and SetNGroup and SetNParm refresh just those.
 */
#include "model/cmd_calib.h"

#include <cmath>

#include "common/kernels/quadrature.h"

#include "model/keyword_syntax.h"
#include "model/phase_keys.h"
#include "model/str_helpers.h"
#include "model/ui_services.h"

namespace kvq::model {

namespace {

void value_message(const char* caption, const char* what, const char* command,
                   const std::string& key, const std::string& text) {
  ShowMessage(caption, Format("In command \"%s\":\nThe %s for keyword \"%s\" is invalid: \"%s\"",
                              command, what, key.c_str(), text.c_str()));
}

// The pair rule of a flag with a positive and a negative keyword.
void pair_rule(bool positive, bool negative, bool fallback, bool& follows, bool& flag,
               const char* pos_name, const char* neg_name) {
  // With both keywords given, neither wins: the user is told and the default applies, while
  // `follows` keeps its earlier value.
  if (positive && negative) {
    ShowMessage("Mixing Mutual Exclusive Keywords",
                Format("In command \"CALIB\"The keywords \"%s\" and \"%s\" are mutually exclusive",
                       pos_name, neg_name));
    flag = fallback;
  } else if (positive || negative) {
    // One keyword alone decides the flag and unties it from the default, so a later change of the
    // job's counts leaves it as it is.
    flag = positive;
    follows = false;
  } else {
    // With neither given, the flag is tied to the default again and SetNGroup or SetNParm may
    // change it.
    follows = true;
    flag = fallback;
  }
}

}  // namespace

void CCmdCalib::Reset() {
  *this = CCmdCalib();
}

void CCmdCalib::NewJob(int nparm, int ntest, int ngroup, bool dif_drift) {
  // Reset comes first because it replaces the whole object; run later, it would discard what the
  // setters work out.
  Reset();
  SetNParm(nparm);
  SetNGroup(ngroup, dif_drift);
  arrSelect.assign(static_cast<std::size_t>(ntest < 0 ? 0 : ntest), 1);
}

void CCmdCalib::SetNGroup(int ngroup, bool dif_drift) {
  // Each value is recomputed only while it still follows its default. Changing from one group to
  // two moves iNQPt from 15 to 30, but a number the statement gave stays.
  SetDefaultAccel(ngroup, dif_drift);
  if (bFloatDefault) bFloat = GetDefaultFloat(ngroup);
  if (bNQPtDefault) iNQPt = GetDefaultNQPt(ngroup);
  if (bEmpiricalDefault) bEmpirical = GetDefaultEmpirical(ngroup);
}

void CCmdCalib::SetNParm(int nparm) {
  if (bTPriorDefault) bTPrior = GetDefaultTPrior(nparm);
  if (bSPriorDefault) bSPrior = GetDefaultSPrior(nparm);
  if (bGPriorDefault) bGPrior = GetDefaultGPrior(nparm);
}

// 1 is the value Build takes as the default for a test: a list of nothing but ones is left out of
// the statement unless `show` is set.
void CCmdCalib::SetNTest(int n) { ResizeFill(arrSelect, n, 1); }

void CCmdCalib::SetDefaultAccel(int ngroup, bool dif_drift) {
  if (!bAccelGiven) fAccel = GetDefaultAccel(ngroup, dif_drift);
}

// Phase 2 accelerates by 1.0 unless the job uses the DIF or the DRIFT model.
float CCmdCalib::GetDefaultAccel(int, bool dif_drift) { return dif_drift ? 0.5f : 1.0f; }

// Phase 2 takes 15 points for one group and 30 for several.
int CCmdCalib::GetDefaultNQPt(int ngroup) { return ngroup < 2 ? 15 : 30; }

// This setter and the three after it differ only in the default and the names they hand to
// pair_rule. The positive keyword comes first in both the flags and the names.
void CCmdCalib::SetPriorOnThreshold(bool positive, bool negative, int nparm) {
  pair_rule(positive, negative, GetDefaultTPrior(nparm), bTPriorDefault, bTPrior, "TPRior",
            "NOTprior");
}
void CCmdCalib::SeSPriorOnSlope(bool positive, bool negative, int nparm) {
  pair_rule(positive, negative, GetDefaultSPrior(nparm), bSPriorDefault, bSPrior, "SPRior",
            "NOSprior");
}
void CCmdCalib::SeGPriorOnGuess(bool positive, bool negative, int nparm) {
  pair_rule(positive, negative, GetDefaultGPrior(nparm), bGPriorDefault, bGPrior, "GPRior",
            "NOGprior");
}
void CCmdCalib::SetFloatUsage(bool positive, bool negative, int ngroup) {
  pair_rule(positive, negative, GetDefaultFloat(ngroup), bFloatDefault, bFloat, "FLOat",
            "NOFloat");
}

bool CCmdCalib::CheckSelectSize(int ntest) {
  // Without a SELECT keyword the list is simply rebuilt with a 1 for each test, so it cannot
  // mismatch; a negative count is taken as 0.
  if (!bSelectGiven) {
    arrSelect.assign(static_cast<std::size_t>(ntest < 0 ? 0 : ntest), 1);
    return true;
  }
  // A given list of the wrong length is reported but left as typed, not cut or filled up.
  if (static_cast<int>(arrSelect.size()) == ntest) return true;
  ShowMessage("Mismatch SELECT Size",
              "In \">CALIB\" command, the number of elements specified in the \"SELECT\" keyword "
              "must be equal to the value specified in the \"NTEST\" keyword of the \">GLOBAL\" "
              "command");
  return false;
}

bool CCmdCalib::ParseRidge(const char* command, const std::string& key,
                           const std::string& value) {
  // Takes the three numbers apart by position. In "(2, 0.1, 0.01)" the parentheses are at 0 and 13
  // and the commas at 2 and 7, which leaves "2", "0.1" and "0.01" after trimming.
  const auto open = value.find('(');
  const auto close = value.rfind(')');
  const auto c1 = value.find(',');
  const auto c2 = c1 == std::string::npos ? c1 : value.find(',', c1 + 1);
  // The second comma is searched for after the first, so these two comparisons are enough to prove
  // the order of all four marks. The substr lengths below rely on it: a mark out of place would
  // make them wrap around.
  if (open == std::string::npos || close == std::string::npos || c1 == std::string::npos ||
      c2 == std::string::npos || !(open < c1 && c2 < close)) {
    value_message("Invalid Value", "value", command, key, value);
    return false;
  }
  const std::string k = StrTrimmed(value.substr(open + 1, c1 - open - 1));
  const std::string l = StrTrimmed(value.substr(c1 + 1, c2 - c1 - 1));
  const std::string m = StrTrimmed(value.substr(c2 + 1, close - c2 - 1));
  int kv = 0;
  if (!StrIsDigits(k) || !StrMidToIntChecked(k, 0, kv)) {
    value_message("Invalid k-Value", "k-value", command, key, k);
    return false;
  }
  if (!StrIsReal(l)) {
    value_message("Invalid l-Value", "l-value", command, key, l);
    return false;
  }
  if (!StrIsReal(m)) {
    value_message("Invalid m-Value", "m-value", command, key, m);
    return false;
  }
  // The members change only once all three parts have passed, so a refused value leaves the
  // earlier ridge setting whole.
  iRidgeK = kv;
  fRidge2 = static_cast<float>(StrMidToDouble(l));
  fRidge3 = static_cast<float>(StrMidToDouble(m));
  return true;
}

bool CCmdCalib::ParseChiSquare(const char* command, const std::string& key,
                               const std::string& value) {
  // Parentheses and commas become blanks, so "(20, 9)", "20 9" and "20" are all read by counting
  // words.
  std::string text = value;
  for (char& c : text)
    if (c == '(' || c == ')' || c == ',') c = ' ';
  const int words = StrCountWords(text);
  if (words < 1 || words > 2) {
    value_message("Invalid Value", "value", command, key, value);
    return false;
  }
  const std::string first = StrGetWord(text, 0);
  // One number alone sets only iChi1; iChi2 keeps the value it had.
  const std::string second = words == 2 ? StrGetWord(text, 1) : "";
  if (!StrIsDigits(first)) {
    value_message("Invalid k-Value", "first value", command, key, first);
    return false;
  }
  if (words == 2 && !StrIsDigits(second)) {
    value_message("Invalid k-Value", "second value", command, key, second);
    return false;
  }
  bool ok = true;
  // Both reads run even if one fails, so a bad second number does not stop the first from being
  // stored.
  if (words == 2 && !ReadIntValue(command, key, second, iChi2, 0, kMaxInt)) ok = false;
  if (!ReadIntValue(command, key, first, iChi1, 0, kMaxInt)) ok = false;
  return ok;
}

namespace {

// A count read within the range phase 2 accepts for keyword `name` (from 0
// where the phase leaves the bound open).
bool ReadPhaseCount(const std::string& key, const std::string& value, int& dest,
                    std::string_view name) {
  const KeyRange r = PhaseRange(keys::kCalib, name);
  // The test for infinity must come before the cast, since converting an infinite value to int is
  // undefined in C++.
  const int lo = std::isinf(r.lo) ? 0 : static_cast<int>(r.lo);
  const int hi = std::isinf(r.hi) ? kMaxInt : static_cast<int>(r.hi);
  return ReadIntValue("CALIB", key, value, dest, lo, hi);
}

}  // namespace

bool CCmdCalib::Parse(int ntest, int ngroup, int nparm, bool dif_drift) {
  static constexpr const char* kCmd = "CALIB";
  // Indexed by slot, and the highest slot handled below is 30, hence 31 entries. It records the
  // flag keywords met, which the pair rules after the loop look up.
  bool seen[31] = {};
  bool nqpt_read = false, empirical_read = false;
  // Emptied first, or the leftovers of an earlier statement would be written out again by Build.
  kept.Clear();
  bool ok = ParseKeywordItems(
      strStatement, kTable, keys::kCalib, kept, "Unknown keyword in CALIB command: \"%s\"",
      [&](int slot, const std::string& key, const std::string& value) {
        // For flags that stand alone: the member is set at once when TakeFlag accepts the item. An
        // item it does not accept leaves the member alone and still does not fail the parse.
        auto flag = [&](bool& f) {
          if (TakeFlag(key, value, kept)) f = seen[slot] = true;
          return true;
        };
        // For one half of a keyword pair: only its presence is noted, because the other half may
        // still follow in the statement.
        auto noted = [&]() {
          if (TakeFlag(key, value, kept)) seen[slot] = true;
          return true;
        };
        switch (slot) {
          case 0:
            // A >QUAD command holds at most 150 points, and phase 2 stops on
            // more.
            if (!ReadIntValue(kCmd, key, value, iNQPt, 0, common::kMaxQuadPoints)) return false;
            // Reached only after a successful read. A refused NQPT therefore counts as not given
            // and is replaced by the group default at the end.
            nqpt_read = true;
            bNQPtDefault = false;
            return true;
          case 1: return ReadPhaseCount(key, value, iCycles, "CYC");
          case 2: return ReadPhaseCount(key, value, iNewton, "NEW");
          case 3: return ReadIntValue(kCmd, key, value, iPrint, 0, 1);
          case 4: return ReadRealValue(kCmd, key, value, fCrit, 0.0f, kMaxFloat);
          case 5: return ReadIntValue(kCmd, key, value, iIDist, 0, kMaxInt);
          case 6: return ReadRealValue(kCmd, key, value, fPlot, 0.0f, kMaxFloat);
          case 7: return ReadIntValue(kCmd, key, value, iDiagnosis, 0, kMaxInt);
          case 8:
            // Noted before the value is read. Build uses it to write a reference other than 1 even
            // for a single group.
            bReferenceGiven = true;
            return ReadIntValue(kCmd, key, value, iReference, 0, kMaxInt);
          case 9:
            bSelectGiven = true;
            // The list from the statement is to replace the ones filled in for a new job, not to
            // be added to them.
            arrSelect.clear();
            return ReadIntVector(kCmd, key, value, arrSelect);
          case 10: return ParseRidge(kCmd, key, value);
          case 11:
            if (!ReadRealValue(kCmd, key, value, fAccel, 0.0f, kMaxFloat)) return false;
            // Set only when the read succeeds; otherwise SetDefaultAccel at the end of Parse still
            // supplies the default.
            bAccelGiven = true;
            return true;
          case 12: return ReadPhaseCount(key, value, iNSD, "NSD");
          case 13: return flag(bCommon);
          case 14:
            if (TakeFlag(key, value, kept)) {
              bEmpirical = empirical_read = true;
              bEmpiricalDefault = false;
            }
            return true;
          case 15: return flag(bNormal);
          case 16: return flag(bFixed);
          case 23: return flag(bReadPri);
          case 26: return ReadIntValue(kCmd, key, value, iNFull, 0, kMaxInt);
          case 27: return ParseChiSquare(kCmd, key, value);
          case 28: return flag(bGroupPlots);
          case 29: return flag(bNoAdjust);
          case 30: return flag(bRasch);
          default: return noted();  // the prior and float pairs
        }
      });
  // The checks run even after a failed keyword, so one parse can report several problems; ok keeps
  // any failure.
  if (!CheckSelectSize(ntest)) ok = false;
  if (!CheckReferenceGroup(kCmd, iReference, ngroup)) ok = false;
  // The positive slot is passed first: 17, 18 and 19 pair with 20, 21 and 22, while for the float
  // pair the positive one is 25 and the negative 24. With only slot 20 seen, bTPrior becomes false
  // and stops following nparm.
  SetPriorOnThreshold(seen[17], seen[20], nparm);
  SeSPriorOnSlope(seen[18], seen[21], nparm);
  SeGPriorOnGuess(seen[19], seen[22], nparm);
  SetFloatUsage(seen[25], seen[24], ngroup);
  SetDefaultAccel(ngroup, dif_drift);
  // Values not given show what phase 2 will use.
  if (!nqpt_read) iNQPt = GetDefaultNQPt(ngroup);
  if (!empirical_read) bEmpirical = GetDefaultEmpirical(ngroup);
  return ok;
}

bool CCmdCalib::Build(std::string& out, int nparm, int ngroup, bool show, bool dif_drift) const {
  const int indent = 7;
  std::vector<std::string> s{">CALIB "};
  // Adds an entry for every keyword, an empty one where the keyword is to be left out.
  auto add_if = [&](bool cond, std::string text) { s.push_back(cond ? std::move(text) : ""); };
  // The default depends on the group count, so the same value may be written or not: 15 points are
  // left out for one group and written for two.
  add_if(iNQPt != GetDefaultNQPt(ngroup) || show, IntKeyword("NQPt", iNQPt));
  add_if(iCycles != 20 || show, IntKeyword("CYCles", iCycles));
  add_if(iNewton != 2 || show, IntKeyword("NEWton", iNewton));
  add_if(iPrint != 0 || show, IntKeyword("PRInt", iPrint));
  add_if(fCrit != 0.01f || show, RealKeyword("CRIt", fCrit));
  add_if(iIDist != 0 || show, IntKeyword("IDIst", iIDist));
  add_if(fPlot != 0.0f || show, RealKeyword("PLOt", fPlot));
  add_if(iDiagnosis != 0 || show, IntKeyword("DIAgnosis", iDiagnosis));
  // With one group the keyword stays out even under `show`, unless the statement gave a reference
  // other than 1. With three groups, reference 2 is always written and reference 1 only under
  // `show`.
  add_if((ngroup != 1 && (iReference != 1 || show)) || (bReferenceGiven && iReference != 1),
         IntKeyword("REFerence", iReference));
  bool select = show;
  for (int v : arrSelect)
    if (v != 1) select = true;
  std::string sel;
  if (select) BuildIntVector(sel, "SELect", arrSelect, indent);
  s.push_back(sel);
  // The three parts share one keyword, so a change in one writes them all.
  add_if(iRidgeK != 2 || fRidge2 != 0.1f || fRidge3 != 0.01f || show,
         "RIDge = (" + std::to_string(iRidgeK) + ", " + FormatRealValue(fRidge2) + ", " +
             FormatRealValue(fRidge3) + ")");
  // The default must be taken for the same model as in Parse: 0.5 is left out when dif_drift is
  // set and written when it is not.
  add_if(!FloatEqual(fAccel, GetDefaultAccel(ngroup, dif_drift)) || show,
         RealKeyword("ACCel", fAccel));
  add_if(iNSD != 8 || show, IntKeyword("NSD", iNSD));
  // Has no opposite keyword here, so `show` cannot force it out when it is off.
  add_if(bCommon, "COMmon");
  add_if(bEmpirical && (bEmpirical != GetDefaultEmpirical(ngroup) || show), "EMPirical");
  add_if(bNormal && (bNormal != GetDefaultNormal(ngroup) || show), "NORmal");
  add_if(bFixed && (bFixed != GetDefaultFixed(ngroup) || show), "FIXed");
  add_if(bTPrior || show, bTPrior ? "TPRior" : "NOTprior");
  // A pair has a keyword for either state, so a departure from the default can be written in both
  // directions.
  add_if(bSPrior != GetDefaultSPrior(nparm) || show, bSPrior ? "SPRior" : "NOSprior");
  add_if(bGPrior != GetDefaultGPrior(nparm) || show, bGPrior ? "GPRior" : "NOGprior");
  add_if(bReadPri, "REAdpri");
  add_if(bFloat != GetDefaultFloat(ngroup) || show, bFloat ? "FLOat" : "NOFloat");
  add_if(iNFull != 20 || show, IntKeyword("NFUll", iNFull));
  add_if(iChi1 != 20 || iChi2 != 9 || show, Format("CHIsquare = (%d, %d)", iChi1, iChi2));
  add_if(bGroupPlots, "GROup-plots");
  add_if(bNoAdjust, "NOAdjust");
  add_if(bRasch, "RASch");
  // What Parse put into `kept` goes back into the statement after the keywords handled here, so
  // that it survives a parse and a build.
  kept.AppendTo(s, indent);
  // Phase 2 stops when it finds no >CALIB command, so the statement is
  // written also when every value is phase 2's default.
  JoinKeywordStrings(out, s, static_cast<int>(s.size()), true);
  return true;
}

}  // namespace kvq::model
