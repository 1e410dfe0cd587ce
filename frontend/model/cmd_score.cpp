/*
 * Reads the >SCORE and >FORMS commands from their statement text, checks the scoring settings
 * against the numbers of tests and groups, and writes both commands back. For >SCORE, Parse fills
 * the fields slot by slot and notes in the Given flags which keywords were present. Validate then
 * uses those flags to tell a list of the wrong length from an absent one, and replaces or resizes
 * some lists. Build consults flags as well, to write certain values even when they equal the
 * default. The >FORMS record has no such cross-checks and goes straight from parsing to building.
 */
#include "model/cmd_score.h"

#include <algorithm>

#include "common/kernels/quadrature.h"

#include "model/cmd_test.h"
#include "model/keyword_syntax.h"
#include "model/phase_keys.h"
#include "model/str_helpers.h"
#include "model/ui_services.h"

namespace kvq::model {

// ---------------------------------------------------------------------------
// >SCORE

void CCmdScore::Reset() { *this = CCmdScore(); }

// Sizes the record for one group: PMN and PSD get n entries here, while SetNTest gives them n *
// ngroup. Two tests and three groups therefore need SetNTest, which makes them 6 long instead of
// 2.
void CCmdScore::Init(int n) {
  Reset();
  ResizeFill(arrNQPt, n, 0);
  ResizeFill(arrPMN, n, 0.0f);
  ResizeFill(arrPSD, n, 1.0f);
  ResizeFill(arrLocation, n, 0.0f);
  ResizeFill(arrScale, n, 1.0f);
}

void CCmdScore::SetNTest(int n, int ngroup) {
  ResizeFill(arrNQPt, n, 0);
  ResizeFill(arrLocation, n, 0.0f);
  ResizeFill(arrScale, n, 1.0f);
  ResizeFill(arrPMN, CountProduct(n, ngroup), 0.0f);
  ResizeFill(arrPSD, CountProduct(n, ngroup), 1.0f);
  // Sizing the record counts as using the command, so Build writes the statement from here on even
  // if the command file had none.
  bWriteAlways = true;
}

bool CCmdScore::Parse(int ntest, int ngroup) {
  static constexpr const char* kCmd = "SCORE";
  bWriteAlways = true;
  kept.Clear();
  bool ok = ParseKeywordItems(
      strStatement, kTable, keys::kScore, kept, "Unknown keyword in SCORE command: \"%s\"",
      [&](int slot, const std::string& key, const std::string& value) {
        auto flag = [&](bool& f) {
          // The lambda returns true whether or not the flag is taken, so a flag cannot fail the
          // parse. It can only raise f: a field that was already true before the parse stays true.
          if (TakeFlag(key, value, kept)) f = true;
          return true;
        };
        // A list refused is left out, as if not given.
        auto reals = [&](bool& given, std::vector<float>& dest, float lo = -kMaxFloat,
                         float hi = kMaxFloat) {
          dest.clear();
          // The flag follows the result of the read. After a refusal the size checks in Validate
          // see the list as absent, fill in defaults and do not add a second message about its
          // length.
          given = ReadRealVector(kCmd, key, value, dest, lo, hi);
          if (!given) dest.clear();
          return given;
        };
        switch (slot) {
          case 0: {
            // The statement numbers the methods from 1, the record from 0, so METHOD = 2 is stored
            // as 1. Reading into a local leaves iMethod as it was when the value is refused.
            int method = iMethod + 1;
            if (!ReadIntValue(kCmd, key, value, method, 1, 3)) return false;
            iMethod = method - 1;
            return true;
          }
          case 1:
            // Raised before the read, unlike the flags of the real lists, so a list that fails to
            // read still goes through the count check in CheckNQPtSize.
            bNQPtGiven = true;
            arrNQPt.clear();
            return ReadIntVector(kCmd, key, value, arrNQPt);
          case 2: return ReadIntValue(kCmd, key, value, iIDist, 0, 4);
          // The means and the S.D.s within the ranges phase 3 accepts, and
          // within the 4-byte reals the record keeps.
          case 3:
          case 4: {
            const KeyRange r = PhaseRange(keys::kScore, slot == 3 ? "PMN" : "PSD");
            // The bounds are clamped as doubles before the cast, because converting a double
            // beyond the float range to float is undefined.
            const auto lo = static_cast<float>(std::max<double>(r.lo, -kMaxFloat));
            const auto hi = static_cast<float>(std::min<double>(r.hi, kMaxFloat));
            return slot == 3 ? reals(bPMNGiven, arrPMN, lo, hi) : reals(bPSDGiven, arrPSD, lo, hi);
          }
          case 5: return ReadIntValue(kCmd, key, value, iRscType, 0, 4);
          case 6: return reals(bLocationGiven, arrLocation);
          case 7: return reals(bScaleGiven, arrScale);
          case 8: return ReadIntValue(kCmd, key, value, iInfo, 0, 2);
          case 9: return flag(bBiweight);
          case 10: return flag(bFit);
          case 11: return flag(bNoPrint);
          case 12: return flag(bYCommon);
          case 13: return flag(bPop);
          case 14:
            bReferenceGiven = true;
            return ReadIntValue(kCmd, key, value, iReference, 0, kMaxInt);
          case 15: return flag(bReadF);
          case 16:
            bNFormsGiven = true;
            return ReadIntValue(kCmd, key, value, iNForms, 0, kMaxInt);
          case 17: return flag(bMoments);
          case 18:
            if (!ReadIntValue(kCmd, key, value, iDomain, 2, kMaxInt)) return false;
            // Raised only after a good value. A refused DOMAIN counts as absent, and a FILE given
            // beside it is then reported by CheckDomainFile as lacking its DOMAIN.
            bDomainGiven = true;
            return true;
          default: return TakeFileName(kCmd, key, value, strFile);
        }
      });
  // Runs after a failed parse too, since the checks also bring lists to the length the job needs.
  if (!Validate(ntest, ngroup)) ok = false;
  return ok;
}

bool CCmdScore::Validate(int ntest, int ngroup) {
  // Every check runs, whatever the earlier ones gave.
  bool ok = CheckNQPtSize(ntest, ngroup);
  // The call stands to the left of && on purpose. Written as ok && CheckNQPtValues(), it would be
  // skipped after a first failure, and the same order further down would leave later lists without
  // their resizing.
  ok = CheckNQPtValues() && ok;
  ok = CheckReferenceGroup("SCORE", iReference, ngroup) && ok;
  ok = CheckPMNSize(ntest, ngroup) && ok;
  ok = CheckPSDSize(ntest, ngroup) && ok;
  ok = CheckLocationSize(ntest, ngroup) && ok;
  ok = CheckScaleSize(ntest, ngroup) && ok;
  ok = CheckScaleValues() && ok;
  ok = CheckDomainFile(ntest, ngroup) && ok;
  return ok;
}

bool CCmdScore::CheckScaleValues() const {
  // Phase 3 rescales (RSCtype 1, 3 or 4) only with scales above 0: by a
  // negative one the S.E.s came out below 0, by 0 no numbers at all.
  if (iRscType <= 0 || !bScaleGiven) return true;
  for (std::size_t t = 0; t < arrScale.size(); ++t) {
    // Stops at the first scale that fails, and the message counts tests from 1: scales 1, 0, -2
    // report test 2 alone. A value that is not a number also fails this comparison and is
    // reported.
    if (arrScale[t] > 0.0f) continue;
    const int test = static_cast<int>(t + 1);
    ShowMessage("Value Out of Range",
                Format("In command \">SCORE\":\nRSCtype = %d rescales each test's scores by its "
                       "SCAle, which must be above 0; the SCAle of test %d, %s, is not. Phase 3 "
                       "stops on it:\n\n",
                       iRscType, test, FormatRealValue(arrScale[t]).c_str()) +
                    Format(kScaleOutOfBounds, test));
    return false;
  }
  return true;
}

namespace {

// Reports a list of the wrong length but does not change it. A list not given passes, because the
// callers have either filled it with one default per test or returned before coming here.
bool per_test_size(bool given, int size, int ntest, const char* caption, const char* keyword) {
  if (!given || size == ntest) return true;
  ShowMessage(caption, Format("In \">SCORE\" command, the number of elements specified in the "
                              "\"%s\" keyword must be equal to the value specified in the "
                              "\"NTEST\" keyword of the \">GLOBAL\" command",
                              keyword));
  return false;
}

// Unlike per_test_size, this also repairs the list, with or without a message. For 2 tests and 3
// groups 6 values are required: of 8 values read the last 2 are dropped, and 4 read are completed
// with two fill values. A list not given is resized silently, so values it already holds within
// the required length are not replaced by defaults.
bool per_group_size(bool given, std::vector<float>& v, int ntest, int ngroup, float fill,
                    const char* keyword) {
  const int required = CountProduct(ntest, ngroup);
  const int read = static_cast<int>(v.size());
  bool ok = true;
  if (given && read != required) {
    std::string text = Format(
        "In the \">SCORE\" command, the number of values specified in the \"%s\" keyword must "
        "be equal to the product of NTest (in \">GLOBAL\" command) and NGroup (in \">INPUT\" "
        "command).\n\nThe value for NTest is %d\nThe value for NGroup is %d\nNumber of values "
        "read from %s keyword = %d\n\nNumber of values required for %s keyword = %d\n\n",
        keyword, ntest, ngroup, keyword, read, keyword, required);
    if (read > required) text += "Extra items will be discarded.";
    ShowMessage(Format("Mismatch %s size", keyword), text);
    ok = false;
  }
  ResizeFill(v, required, fill);
  return ok;
}

}  // namespace

bool CCmdScore::CheckNQPtValues() {
  for (int& n : arrNQPt) {
    if (n <= common::kMaxQuadPoints) continue;
    ShowMessage("Value Out of Range",
                Format("In command SCORE:\nThe maximum value for the keyword \"NQPt\" is %d: a "
                       ">QUAD command holds at most %d points, and phase 3 stops on more.",
                       common::kMaxQuadPoints, common::kMaxQuadPoints));
    n = common::kMaxQuadPoints;
    return false;
  }
  return true;
}

bool CCmdScore::CheckNQPtSize(int ntest, int) {
  if (!bNQPtGiven) {
    // A negative count is taken as 0, since its cast to size_t would ask for a huge vector. The
    // zeros stand for not given: Build leaves NQPt out when it finds nothing else in the list.
    arrNQPt.assign(static_cast<std::size_t>(ntest < 0 ? 0 : ntest), 0);
    return true;
  }
  bool ok = per_test_size(true, static_cast<int>(arrNQPt.size()), ntest, "Mismatch NQPT size",
                          "NQPT");
  // Comparing with the first entry is enough to prove all equal: 20 20 20 passes, 20 30 20 does
  // not. The test also runs after a wrong list length, so both messages can appear.
  if (iIDist == 2 && !arrNQPt.empty() &&
      std::any_of(arrNQPt.begin(), arrNQPt.end(), [&](int n) { return n != arrNQPt[0]; })) {
    ShowMessage("\">SCORE\" Command Error",
                "In \">SCORE\" command, if IDIst = 2, all values listed in NQPt keyword must have "
                "the same value.\n\n");
    ok = false;
  }
  return ok;
}

bool CCmdScore::CheckPMNSize(int ntest, int ngroup) {
  return per_group_size(bPMNGiven, arrPMN, ntest, ngroup, 0.0f, "PMN");
}

bool CCmdScore::CheckPSDSize(int ntest, int ngroup) {
  return per_group_size(bPSDGiven, arrPSD, ntest, ngroup, 1.0f, "PSD");
}

bool CCmdScore::CheckLocationSize(int ntest, int) {
  // Without the flag the whole list is replaced by zeros, not just resized. Code that sets
  // locations itself has to raise bLocationGiven, or the next Validate discards them; the scales
  // below follow the same rule with 1.
  if (!bLocationGiven) arrLocation.assign(static_cast<std::size_t>(ntest < 0 ? 0 : ntest), 0.0f);
  return per_test_size(bLocationGiven, static_cast<int>(arrLocation.size()), ntest,
                       "Mismatch Location size", "LOCATION");
}

bool CCmdScore::CheckScaleSize(int ntest, int) {
  if (!bScaleGiven) arrScale.assign(static_cast<std::size_t>(ntest < 0 ? 0 : ntest), 1.0f);
  return per_test_size(bScaleGiven, static_cast<int>(arrScale.size()), ntest,
                       "Mismatch Scale size", "SCALE");
}

// DOMAIN and FILE are valid only together or both absent; either one alone is refused.
bool CCmdScore::CheckDomainFile(int, int) {
  // Trimmed in the record itself before the tests, so a name of blanks counts as missing and Build
  // later writes the trimmed name.
  StrTrim(strFile);
  if (bDomainGiven) {
    // Parse accepts no DOMAIN below 2, so this catches a value put into the record in another way.
    if (iDomain < 2) {
      ShowMessage("Invalid Value",
                  Format("In \">SCORE\" command, the number of items in the \"DOMAIN\" keyword "
                         "must be at least %d",
                         2));
      return false;
    }
    if (strFile.empty()) {
      ShowMessage("Missing Keyword",
                  "The keyword \"FILE\" cannot be found when the \"DOMAIN\" keyword is specified "
                  "in the \">SCORE\" command.");
      return false;
    }
  } else if (!strFile.empty()) {
    ShowMessage("Missing Keyword",
                "In the \">SCORE\" command, The keyword \"FILE\" cannot be used without first "
                "specifying the \"DOMAIN\" keyword.");
    return false;
  }
  return true;
}

// Collects one string per keyword in a fixed order, with an empty string for a keyword left out,
// and joins them at the end. The output is not touched until then, so a false return leaves it as
// it was.
bool CCmdScore::Build(std::string& out, bool show, const std::string& folder) const {
  const int indent = 7;
  std::vector<std::string> s{">SCORE "};
  auto add_if = [&](bool cond, std::string text) { s.push_back(cond ? std::move(text) : ""); };
  // A value given is written also when it equals the default where its
  // being given matters: with several groups, means and S.D.s not given are
  // the calibration's, and a reference group not given is the calibration's.
  auto reals = [&](const char* keyword, const std::vector<float>& v, float fallback,
                   bool given = false) {
    std::string t;
    if (show || given || AnyFloatDiffers(v, fallback)) BuildRealVector(t, keyword, v, indent);
    s.push_back(t);
  };
  // The default 1 is written as 2 when defaults are shown, the reverse of the shift made in Parse.
  add_if(iMethod != 1 || show, IntKeyword("METhod", iMethod + 1));
  std::string nqpt;
  if (show || std::any_of(arrNQPt.begin(), arrNQPt.end(), [](int n) { return n != 0; }))
    BuildIntVector(nqpt, "NQPt", arrNQPt, indent);
  s.push_back(nqpt);
  add_if(iIDist != 0 || show, IntKeyword("IDIst", iIDist));
  reals("PMN", arrPMN, 0.0f, bPMNGiven);
  reals("PSD", arrPSD, 1.0f, bPSDGiven);
  add_if(iRscType != 0 || show, IntKeyword("RSCtype", iRscType));
  // No given flag is passed for this list and the next, so a LOCATION of all 0 or a SCALE of all 1
  // is left out even when the statement had it.
  reals("LOCation", arrLocation, 0.0f);
  reals("SCAle", arrScale, 1.0f);
  add_if(iInfo != 0 || show, IntKeyword("INFo", iInfo));
  add_if(bBiweight, "BIWeight");
  add_if(bFit, "FIT");
  add_if(bNoPrint, "NOPrint");
  add_if(bYCommon, "YCOmmon");
  add_if(bPop, "POP");
  // Either condition is enough: the flag keeps an explicit 0, and a nonzero value set without the
  // flag is still written.
  add_if(bReferenceGiven || iReference != 0, IntKeyword("REFerence", iReference));
  add_if(bReadF, "REAdf");
  add_if(bNFormsGiven || iNForms != 0, IntKeyword("NFOrms", iNForms));
  add_if(bMoments, "MOMents");
  add_if(bDomainGiven, IntKeyword("DOMain", iDomain));
  // The empty string goes in first because FileKeyword writes its text into s.back(). Without it
  // the file name would overwrite the DOMAIN string.
  s.emplace_back();
  if (bDomainGiven && !FileKeyword("SCORE", "FILe", strFile, indent, s.back(), folder))
    return false;
  kept.AppendTo(s, indent);
  JoinKeywordStrings(out, s, static_cast<int>(s.size()), bWriteAlways);
  return true;
}

// ---------------------------------------------------------------------------
// >FORMS

void CCmdForms::Reset() {
  iLength = -1;
  arrINumbers.clear();
  arrINames.clear();
  bINumbersGiven = bINamesGiven = false;
  fPMN = 0.0f;
  fPSD = 1.0f;
  strStatement.clear();
}

// Does not reset the record: a field whose keyword is missing keeps what it held before, and only
// the lists named in the statement are cleared and read again.
bool CCmdForms::Parse() {
  static constexpr const char* kCmd = "FORMS";
  KeptKeywords none;
  return ParseKeywordItems(
      strStatement, kTable, keys::kScoreForm, none, "Unknown keyword in FORMS command: \"%s\"",
      [&](int slot, const std::string& key, const std::string& value) {
        switch (slot) {
          case 0: return ReadIntValue(kCmd, key, value, iLength, 0, kMaxItems);
          case 1:
            bINumbersGiven = true;
            arrINumbers.clear();
            return ReadIntVector(kCmd, key, value, arrINumbers);
          case 2:
            bINamesGiven = true;
            arrINames.clear();
            return ReadNameVector(kCmd, key, value, arrINames);
          case 3:  // a prior mean may be 0 or negative
            return ReadRealValue(kCmd, key, value, fPMN, -kMaxFloat, kMaxFloat);
          // A standard deviation has to be above 0, hence the smallest positive float as lower
          // bound, where the mean may take any finite float.
          default: return ReadRealValue(kCmd, key, value, fPSD, kMinPositiveFloat, kMaxFloat);
        }
      });
}

bool CCmdForms::Build(std::string& out, int position) const {
  const std::string name = Format(">FORMS%d ", position + 1);
  const int indent = static_cast<int>(name.size());
  std::vector<std::string> s{name};
  // A length of -1 means not given: phase 3 then takes all items.
  s.push_back(iLength >= 0 ? IntKeyword("LENgth", iLength) : "");
  // The flag is true only when names were given without numbers. With both lists given, or
  // neither, it is false.
  AppendItemList(s, arrINumbers, arrINames, bINamesGiven && !bINumbersGiven, indent);
  // The mean and the standard deviation are written without comparing them to their defaults, so a
  // fresh record still states 0 and 1.
  s.push_back(RealKeyword("PMN", fPMN));
  s.push_back(RealKeyword("PSD", fPSD));
  JoinKeywordStrings(out, s, static_cast<int>(s.size()), true);
  return true;
}

}  // namespace kvq::model
