/*
 * Reads, checks and writes the setup commands >GLOBAL, >SAVE, >LENGTH, >INPUT and >ITEMS. Each
 * Parse hands strStatement to the shared keyword parser, whose callback picks the field by slot
 * number. Checks that compare keywords with each other or with counts from another command run
 * after that, so the caller needs the numbers of tests and variants before parsing >LENGTH, and
 * the total number of items before >ITEMS. Each Build gathers one string per keyword, empty where
 * the keyword is left out, and joins them last; where a file name cannot be written, it returns
 * false with the output untouched.
 */
#include "model/cmd_setup.h"

#include <algorithm>
#include <utility>

#include "model/keyword_syntax.h"
#include "model/phase_keys.h"
#include "model/str_helpers.h"
#include "model/ui_services.h"

namespace kvq::model {

namespace {

// Zeros in a list hold a place without counting: 20 0 15 gives 2. The checks of >LENGTH compare
// this count, not the list size, with NTEST and NVTEST.
int count_positive(const std::vector<int>& v) {
  int n = 0;
  for (int x : v)
    if (x > 0) ++n;
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------
// >GLOBAL

void CCmdGlobal::Reset() { *this = CCmdGlobal(); }

bool CCmdGlobal::Parse() {
  static constexpr const char* kCmd = "GLOBAL";
  kept.Clear();
  bool ok = ParseKeywordItems(
      strStatement, kTable, keys::kGlobal, kept, "Unknown keyword in GLOBAL command: \"%s\"",
      [&](int slot, const std::string& key, const std::string& value) {
        switch (slot) {
          case 0: return TakeFileName(kCmd, key, value, strDFName);
          case 1: return TakeFileName(kCmd, key, value, strMFName);
          case 2: return TakeFileName(kCmd, key, value, strCFName);
          case 3: {
            const bool ok = TakeFileName(kCmd, key, value, strIFName);
            // A name that was stored counts as given even if TakeFileName reports failure. IFNAME
            // sets bit 1 and PRNAME or PAR sets bit 2, in whatever order they come, so a value of
            // 3 afterwards means that both were present.
            if (ok || !strIFName.empty()) iParamFileKind |= 1;
            return ok;
          }
          case 4: return ReadIntValue(kCmd, key, value, iNParm, 1, 3);
          case 5:
            if (!ReadIntValue(kCmd, key, value, iNSubject, 0, kMaxInt)) return false;
            // Set only once a number has been read, because Build writes this keyword by the flag
            // alone and has no default to compare with.
            bNSubjectGiven = true;
            return true;
          case 6: return ReadIntValue(kCmd, key, value, iNWght, 0, 3);
          case 7: return ReadIntValue(kCmd, key, value, iNTest, 0, kMaxParts);
          case 8: return ReadIntValue(kCmd, key, value, iNVTest, 0, kMaxParts);
          case 9:
            if (TakeFlag(key, value, kept)) iLogistic = 1;
            return true;
          case 10:
            // Phase 1 reads OMI alone or OMI = 1 as the reciprocal rule; any
            // other value is kept as written.
            if (value.empty() || StrTrimmed(value) == "1")
              iOmits = 1;
            else
              kept.Add(key, value);
            return true;
          case 11:
            if (TakeFlag(key, value, kept)) bSave = true;
            return true;
          default:  // PRN, and PAR as older files spell it
          {
            const bool ok = TakeFileName(kCmd, key, value, strPRName);
            if (ok || !strPRName.empty()) iParamFileKind |= 2;
            return ok;
          }
        }
      });
  // Has to wait until all keywords are read, since either file keyword may come first.
  if (!CheckParameterFile()) ok = false;
  return ok;
}

bool CCmdGlobal::CheckParameterFile() {
  if ((iParamFileKind & 3) != 3) return true;
  ShowMessage(
      "Conflict in Item Parameter File Specification",
      "Both \"IFName=\" and \"PARname=\" keywords are found in the \n\">GLOBAL\" command.  "
      "There can be at most one specification.\n\nThe interface will now discard the "
      "\"IFName=\" keyword and use \nonly the \"PARname=\" keyword.  To use the \"IFName=\" "
      "keyword, \nyou can do one of the following:\n\n1.  From the main menu, select 'Setup' "
      "-> 'Test Scoring...', \n     and click on the 'General' tab;  or\n\n2.  From the main "
      "menu, select 'Technical' -> 'Assign Item Parameter Starting Values...' \n      and "
      "click on the 'Import' tab; or\n\n3.  Edit the command file directly.");
  // Settles the conflict in favor of PRNAME. The text in strIFName stays in the record, but Build
  // writes IFName only for kind 1, so it drops out of the command. A second call finds a single
  // kind and returns true.
  iParamFileKind = 2;
  return false;
}

// Writes the model size in every case, counts when they differ from the default or defaults are
// shown, and flags only when set. Of the two parameter file names at most one is written, chosen
// by iParamFileKind.
bool CCmdGlobal::Build(std::string& out, bool show_defaults, const std::string& folder) const {
  const int indent = 8;
  std::vector<std::string> s{">GLOBAL "};
  auto add_if = [&](bool cond, std::string text) { s.push_back(cond ? std::move(text) : ""); };
  bool fits = true;
  auto add_file = [&](bool cond, const char* keyword, const std::string& name) {
    s.emplace_back();
    // Once a name has failed, fits stays false and the remaining names are not tried. The empty
    // string pushed before it gives FileKeyword its own place to write to.
    if (cond && fits) fits = FileKeyword("GLOBAL", keyword, name, indent, s.back(), folder);
  };
  add_file(!strDFName.empty(), "DFName", strDFName);
  add_file(!strMFName.empty(), "MFName", strMFName);
  add_file(!strCFName.empty(), "CFName", strCFName);
  add_file(iParamFileKind == 1 && !StrIsBlank(strIFName), "IFName", StrTrimmed(strIFName));
  add_if(true, IntKeyword("NPArm", iNParm));
  add_if(bNSubjectGiven, IntKeyword("NSUbjext", iNSubject));
  add_if(iNWght != 0 || show_defaults, IntKeyword("NWGht", iNWght));
  add_if(iNTest != 1 || show_defaults, IntKeyword("NTEst", iNTest));
  add_if(iNVTest != 0 || show_defaults, IntKeyword("NVTEst", iNVTest));
  add_if(iLogistic == 1, "LOGistic");
  add_if(iOmits == 1, "OMIts");
  add_if(bSave, "SAVe");
  add_file(iParamFileKind == 2 && !StrIsBlank(strPRName), "PRName", StrTrimmed(strPRName));
  // Leaves before the strings are joined, so out keeps its earlier content on failure.
  if (!fits) return false;
  kept.AppendTo(s, indent);
  JoinKeywordStrings(out, s, static_cast<int>(s.size()), false);
  return true;
}

// ---------------------------------------------------------------------------
// >SAVE

namespace {
// This table and the extensions below share one index, the entry number, and have to be changed
// together: entry 3 pairs SCOre with SCO, entry 11 pairs PDIstribution with PPD.
constexpr const char* kSaveKeywords[CCmdSave::kEntries] = {
    "MASter", "CALib", "PARm",  "SCOre", "COVariance", "TSTat",
    "POSt",   "EXPected", "ISTat", "DIF",   "DRIft",      "PDIstribution"};
constexpr const char* kSaveExtensions[CCmdSave::kEntries] = {
    "MAS", "CAL", "PAR", "SCO", "COV", "TST", "POS", "EXP", "IST", "DIF", "DRI", "PPD"};
}  // namespace

void CCmdSave::Reset() {
  arrSaved.fill(false);
  for (auto& n : arrName) n.clear();
  strStatement.clear();
  kept.Clear();
}

bool CCmdSave::Parse() {
  kept.Clear();
  return ParseKeywordItems(strStatement, kTable, keys::kSave, kept,
                           "Unknown keyword in SAVE command: \"%s\"",
                           [&](int slot, const std::string& key, const std::string& value) {
                             // Slots beyond the entries are further keywords for the same file, so
                             // they all store into PDIST instead of running past the arrays.
                             const int e = slot < kEntries ? slot : PDIST;
                             // Read into a local, so an entry changes only if a name was taken;
                             // with none taken, an earlier name and its flag survive. A name that
                             // was taken but reported as faulty is stored, and the failure is
                             // still returned.
                             std::string name;
                             const bool ok = TakeFileName("SAVE", key, value, name);
                             if (name.empty()) return false;  // no name taken
                             arrSaved[static_cast<std::size_t>(e)] = true;
                             arrName[static_cast<std::size_t>(e)] = name;
                             return ok;
                           });
}

// Applies the same test as Build, so an entry marked as saved but without a name does not count as
// a file.
bool CCmdSave::HasFiles() const {
  for (int i = 0; i < kEntries; ++i)
    if (arrSaved[static_cast<std::size_t>(i)] && !arrName[static_cast<std::size_t>(i)].empty())
      return true;
  return false;
}

std::string CCmdSave::GetDefaultExtension(int entry) {
  // The range test comes first, so an entry outside the table gives an empty string instead of
  // reading past the array.
  return entry >= 0 && entry < kEntries ? kSaveExtensions[entry] : "";
}

bool CCmdSave::Build(std::string& out, const std::string& folder) const {
  std::vector<std::string> s{">SAVE "};
  for (int i = 0; i < kEntries; ++i) {
    const auto e = static_cast<std::size_t>(i);
    s.emplace_back();
    // FileKeyword runs only for a marked entry with a name, thanks to the order of the && terms.
    // The other entries leave their empty string in place.
    if (arrSaved[e] && !arrName[e].empty() &&
        !FileKeyword("SAVE", kSaveKeywords[i], arrName[e], 6, s.back(), folder))
      return false;
  }
  kept.AppendTo(s, 6);
  JoinKeywordStrings(out, s, static_cast<int>(s.size()), false);
  return true;
}

// ---------------------------------------------------------------------------
// >LENGTH

void CCmdLength::Reset() {
  bNItemsGiven = bNVariantGiven = false;
  arrNItems.clear();
  arrNVariant.clear();
  strStatement.clear();
}

// Reads both lists, compares them with the counts from >GLOBAL, then fits them to ntest. The
// fitting happens even after an error, so the record ends with one entry per test in each list,
// but the result still reports the failure.
bool CCmdLength::Parse(int ntest, int nvtest) {
  KeptKeywords none;
  bool ok = ParseKeywordItems(strStatement, kTable, keys::kLength, none,
                              "Unknown keyword in LENGTH command: \"%s\"",
                              [&](int slot, const std::string&, const std::string& value) {
                                if (slot == 0) {
                                  bNItemsGiven = true;
                                  arrNItems.clear();
                                  return ReadIntVector("LENGTH", "NITEMS", value, arrNItems);
                                }
                                bNVariantGiven = true;
                                arrNVariant.clear();
                                return ReadIntVector("LENGTH", "NVARIANT", value, arrNVariant);
                              });
  // Has to see the lists as they were read. SetNTest would pad a short list with 1 and cut a long
  // one, which could hide a wrong number of tests.
  if (!Check(ntest, nvtest)) ok = false;
  SetNTest(ntest);
  return ok;
}

// Stops at the first inconsistency, so one call shows at most one message. Nothing in the lists is
// changed here.
bool CCmdLength::Check(int ntest, int nvtest) {
  if (!bNItemsGiven) {
    ShowMessage("Missing Keyword", "\"NITEMS\" is a required keyword in the \">LENGTH\" command");
    return false;
  }
  const int tests = count_positive(arrNItems);
  if (tests != ntest) {
    ShowMessage("Consistency Error: Test Items",
                Format("The number of test items specified in \">LENGTH NITEMS\" (%i items) does "
                       "not match the value specified in \">GLOBAL NTEST\" (%i)",
                       tests, ntest));
    return false;
  }
  const int variants = count_positive(arrNVariant);
  // With NVTEST above 0, NVARIANT must be present and hold that many positive values. With NVTEST
  // at 0 the keyword may still be there, as long as no value in it is positive.
  if (nvtest > 0) {
    if (!bNVariantGiven) {
      ShowMessage("Missing Keyword",
                  Format("In command \">GLOBAL\", NVTEST has a value of %i, therefore, keyword "
                         "\"NVARIANT\" is needed in the \">LENGTH\" command",
                         nvtest));
      return false;
    }
    if (nvtest != variants) {
      ShowMessage("Missing Keyword",
                  Format("In command \">GLOBAL\", NVTEST has a value of %i.  There are only %i "
                         "non-zero items found in the \"NVARIANT\" keyword in command \">LENGTH\"",
                         nvtest, variants));
      return false;
    }
  } else if (bNVariantGiven && variants > 0) {
    ShowMessage("Number of Variant Items Mismatch",
                Format("In command \">LENGTH\", keyword NVARIANT has %i non-zero items.   You have "
                       "to set the same value for keyword NVTEST in command \">GLOBAL\"",
                       variants));
    return false;
  }
  // The counts can agree while the lists do not line up: NITEMS 10 20 30 and NVARIANT 5 with NTEST
  // 3 and NVTEST 1 pass all tests above. It fails here because the lists are 3 and 1 long;
  // NVARIANT 5 0 0 would pass.
  if (bNVariantGiven && arrNVariant.size() != arrNItems.size()) {
    ShowMessage("Consistency Error: Test Items",
                "In command \">LENGTH\",\nThe list given for NITEMS and NVARIANT must be of equal "
                "size");
    return false;
  }
  return true;
}

int CCmdLength::Init(int n) {
  Reset();
  return SetNTest(n);
}

// A test added here starts with 1 item and 0 variant items, so CountTests includes it at once and
// CountVariants does not.
int CCmdLength::SetNTest(int n) {
  ResizeFill(arrNItems, n, 1);
  ResizeFill(arrNVariant, n, 0);
  return n;
}

int CCmdLength::CountTests() const { return count_positive(arrNItems); }
int CCmdLength::CountVariants() const { return count_positive(arrNVariant); }

// NITems is written in every case, NVAriant only if some value is not 0 or defaults are shown.
bool CCmdLength::Build(std::string& out, bool show_defaults) const {
  std::vector<std::string> s{">LENGTH ", "", ""};
  BuildIntVector(s[1], "NITems", arrNItems, 8);
  bool any = false;
  for (int v : arrNVariant)
    if (v != 0) any = true;
  if (any || show_defaults) BuildIntVector(s[2], "NVAriant", arrNVariant, 8);
  JoinKeywordStrings(out, s, 3, false);
  return true;
}

// ---------------------------------------------------------------------------
// >INPUT

void CCmdInput::Reset() { *this = CCmdInput(); }

// Build leaves NALt out when it equals this value, so it needs the nparm that will be written to
// >GLOBAL: 5 alternatives are left out for nparm = 3 but written for nparm = 2. The -1 for other
// models equals no count Parse accepts, so NALt is then written.
int CCmdInput::GetDefaultNAlt(int nparm) {
  if (nparm == 1 || nparm == 2) return 1000;
  if (nparm == 3) return 5;
  return -1;
}

bool CCmdInput::Parse(int nparm, int nid_default) {
  static constexpr const char* kCmd = "INPUT";
  // Comes before the keywords are read, so that an NALT in the statement replaces the default and
  // not the other way round.
  SetDefaultNAlt(nparm);
  // Written back always: not given, it is the width phase 1 takes.
  iNIDChar = nid_default;
  kept.Clear();
  return ParseKeywordItems(
      strStatement, kTable, keys::kInput, kept, "Unknown keyword in INPUT command: \"%s\"",
      [&](int slot, const std::string& key, const std::string& value) {
        auto flag = [&](bool& f) {
          if (TakeFlag(key, value, kept)) f = true;
          return true;
        };
        switch (slot) {
          case 0: return ReadIntValue(kCmd, key, value, iNTotal, 0, kMaxItems);
          case 1: return ReadIntValue(kCmd, key, value, iNFmt, 1, kMaxInt);
          case 2: return ReadIntValue(kCmd, key, value, iType, 0, 4);
          case 3:
            // Raised before the read, so a refused SAMPLE still counts as given and Build then
            // compares the record's own iSample with the default. NALT below raises its flag only
            // after a good value.
            bSampleGiven = true;
            return ReadIntValue(kCmd, key, value, iSample, 0, kMaxInt);
          case 4:
            if (!ReadIntValue(kCmd, key, value, iNAlt, 1, kMaxInt)) return false;
            bNAltGiven = true;
            return true;
          case 5: return ReadIntValue(kCmd, key, value, iNIDChar, 1, 30);
          case 6:
            bTakeGiven = true;
            return ReadIntValue(kCmd, key, value, iTake, 0, kMaxInt);
          case 7: return ReadIntValue(kCmd, key, value, iNGroup, 0, kMaxParts);
          case 8: {
            // Read into a local, so iNForm keeps its earlier value both when the number is refused
            // and when it is 1. A value of 0 passes and is stored.
            int forms = iNForm;
            if (!ReadIntValue(kCmd, key, value, forms, 0, kMaxParts)) return false;
            if (forms == 1) {
              // Phase 1 stops on NFOrm = 1; written back as one form, the
              // keyword would be gone.
              ShowMessage("Invalid Value",
                          "In command \">INPUT\":\nNFOrm = 1 stops phase 1 (\"NFORMS MUST BE 2 OR "
                          "GREATER\"): a job of one form leaves the keyword out. It is left out.");
              return false;
            }
            iNForm = forms;
            return true;
          }
          case 9: return ReadIntValue(kCmd, key, value, iSeed, 0, kMaxInt);
          case 10: return ReadIntValue(kCmd, key, value, iDiagnose, 0, kMaxInt);
          case 11: return TakeFileName(kCmd, key, value, strKFName);
          case 12: return TakeFileName(kCmd, key, value, strNFName);
          case 13: return TakeFileName(kCmd, key, value, strOFName);
          case 14: return flag(bDrift);
          case 15: return flag(bDif);
          case 16: return flag(bPersonal);
          case 17: return flag(bExternal);
          default:
            if (!TakeString(kCmd, key, value, strCOD)) return false;
            // Keeps the value exactly as it stood in the statement, because Build writes this text
            // back and not the string taken from it. It is set only after TakeString has accepted
            // the value.
            strCODText = value;
            return true;
        }
      });
}

// Writes NTOtal and NIDchar in every case, most other numbers only when they differ from the
// default or defaults are shown. The nparm argument serves just to find the default number of
// alternatives.
bool CCmdInput::Build(std::string& out, int nparm, bool show_defaults,
                      const std::string& folder) const {
  std::vector<std::string> s{">INPUT "};
  auto add_if = [&](bool cond, std::string text) { s.push_back(cond ? std::move(text) : ""); };
  add_if(true, IntKeyword("NTOtal", iNTotal));
  add_if(iNFmt != 1 || show_defaults, IntKeyword("NFMt", iNFmt));
  add_if(iType != 1 || show_defaults, IntKeyword("TYPe", iType));
  // Phase 1 samples up to 10000000 cases when SAMple is not given; shown
  // defaults show that value, not the record's own.
  if (bSampleGiven)
    add_if(iSample != kPhaseDefaultSample || show_defaults, IntKeyword("SAMple", iSample));
  else
    add_if(show_defaults, IntKeyword("SAMple", kPhaseDefaultSample));
  add_if(iNAlt != GetDefaultNAlt(nparm) || show_defaults, IntKeyword("NALt", iNAlt));
  add_if(true, IntKeyword("NIDchar", iNIDChar));
  // Goes by the flag alone: a TAKE of 0 that was given is written, and one not given stays out
  // even when defaults are shown.
  add_if(bTakeGiven, IntKeyword("TAKe", iTake));
  add_if(iNGroup != 1 || show_defaults, IntKeyword("NGRoup", iNGroup));
  // Phase 1 refuses NFOrm = 1, so it is never written.
  add_if(iNForm != 1, IntKeyword("NFOrm", iNForm));
  // A negative seed means none was chosen and is not written, even with defaults shown; 0 is a
  // real seed and is.
  add_if(iSeed >= 0, IntKeyword("ISEed", iSeed));
  add_if(iDiagnose != 0 || show_defaults, IntKeyword("DIAgnose", iDiagnose));
  bool fits = true;
  auto add_file = [&](const char* keyword, const std::string& name) {
    s.emplace_back();
    if (!name.empty() && fits) fits = FileKeyword("INPUT", keyword, name, 7, s.back(), folder);
  };
  add_file("KFName", strKFName);
  add_file("NFName", strNFName);
  add_file("OFName", strOFName);
  // A file name that failed ends the build here, before out is changed; the names after it were
  // not tried.
  if (!fits) return false;
  add_if(bDrift, "DRIft");
  add_if(bDif, "DIF");
  add_if(bPersonal, "PERsonal");
  add_if(bExternal, "EXTernal");
  add_if(!strCODText.empty(), "COD = " + strCODText);
  kept.AppendTo(s, 7);
  JoinKeywordStrings(out, s, static_cast<int>(s.size()), false);
  return true;
}

// ---------------------------------------------------------------------------
// >ITEMS

void CCmdItems::Reset() {
  bINumbersGiven = bINamesGiven = false;
  arrINumbers.clear();
  arrINames.clear();
  strStatement.clear();
}

// Leaves the number and name lists equally long, whichever of them the statement gave, so that an
// index into one fits the other. It returns false if the keyword parser fails or a list was too
// long, but the record is filled in both cases.
bool CCmdItems::Parse(int ntotal) {
  KeptKeywords none;
  const bool ok = ParseKeywordItems(
      strStatement, kTable, keys::kItems, none, "Unknown keyword in ITEMS command: \"%s\"",
      [&](int slot, const std::string& key, const std::string& value) {
        // A failed vector read shows its message but does not fail the parse.
        if (slot == 0) {
          bINumbersGiven = true;
          arrINumbers.clear();
          ReadIntVector("ITEMS", key, value, arrINumbers);
        } else {
          bINamesGiven = true;
          arrINames.clear();
          ReadNameVector("ITEMS", key, value, arrINames);
        }
        return true;
      });
  // A list longer than the items of the job is refused, and cut to them.
  bool fits = true;
  for (const auto& [name, size] : {std::pair<const char*, std::size_t>{"INUmbers", arrINumbers.size()},
                                   std::pair<const char*, std::size_t>{"INAmes", arrINames.size()}}) {
    // A negative total switches the limit off. It has to be tested before the cast, which would
    // turn it into a huge unsigned number.
    if (ntotal < 0 || size <= static_cast<std::size_t>(ntotal)) continue;
    ShowMessage("Too Many Items",
                Format("In command \">ITEMS\":\nThe keyword \"%s\" lists %zu items, but the total "
                       "number of items (>INPUT NTOtal) is %d.",
                       name, size, ntotal));
    fits = false;
  }
  if (!fits) {
    // One list may be too long while the other is short, so the smaller of size and total is
    // taken: with a total of 5, lists of 8 and 3 end at 5 and 3. A plain resize to the total would
    // pad the short one with empty entries.
    arrINumbers.resize(std::min(arrINumbers.size(), static_cast<std::size_t>(std::max(ntotal, 0))));
    arrINames.resize(std::min(arrINames.size(), static_cast<std::size_t>(std::max(ntotal, 0))));
  }
  // Without numbers the items are 1 to ntotal. This has to come before the names are completed: 3
  // names in a job of 5 items then get 2 default names to match the 5 numbers.
  if (arrINumbers.empty())
    for (int i = 0; i < ntotal; ++i) arrINumbers.push_back(i + 1);
  for (std::size_t i = arrINames.size(); i < arrINumbers.size(); ++i)
    arrINames.push_back(FormatDefaultItemName(static_cast<int>(i)));
  // Reached when more names than numbers were given. The added numbers follow the position, not
  // the last number listed: INUMBERS 10 20 with three names gives 10 20 3.
  for (std::size_t i = arrINumbers.size(); i < arrINames.size(); ++i)
    arrINumbers.push_back(static_cast<int>(i) + 1);
  return ok && fits;
}

int CCmdItems::Init(int n) {
  Reset();
  return SetNItems(n);
}

int CCmdItems::SetNItems(int n) {
  const std::size_t old = arrINumbers.size();
  ResizeFill(arrINumbers, n, 0);
  // Takes the size the number list actually got rather than n, so the two lists agree whatever n
  // was.
  arrINames.resize(arrINumbers.size());
  // Only entries beyond the old size get defaults, replacing the 0 put in by the resize. Growing
  // from 3 to 5 items gives numbers 4 and 5 to the new ones and leaves the first three alone; when
  // shrinking, the loop does not run.
  for (std::size_t i = old; i < arrINumbers.size(); ++i) {
    arrINumbers[i] = static_cast<int>(i) + 1;
    arrINames[i] = FormatDefaultItemName(static_cast<int>(i));
  }
  return n;
}

std::string& CCmdItems::GetItemName(std::string& out, int position) const {
  out = GetChecked(arrINames, position);
  return out;
}

// Returns the item's number from the parallel list, not its position: with names A B and numbers
// 10 20, looking for b gives 20. Case is ignored, the first match wins, and 0 means not found.
int CCmdItems::FindItemName(const std::string& name) const {
  for (std::size_t i = 0; i < arrINames.size(); ++i)
    if (StrEqualNoCase(arrINames[i], name)) return GetChecked(arrINumbers, static_cast<int>(i));
  return 0;
}

bool CCmdItems::Build(std::string& out, bool show_defaults) const {
  std::vector<std::string> s{">ITEMS ", "", ""};
  bool numbers = show_defaults, names = show_defaults;
  // A list that just counts 1, 2, 3 carries no information and is left out; 1 3 2 is written
  // whole, as one differing entry is enough. The names are compared with their default names in
  // the same way, ignoring case.
  for (std::size_t i = 0; i < arrINumbers.size(); ++i)
    if (arrINumbers[i] != static_cast<int>(i) + 1) numbers = true;
  for (std::size_t i = 0; i < arrINames.size(); ++i)
    if (!StrEqualNoCase(arrINames[i], FormatDefaultItemName(static_cast<int>(i)))) names = true;
  if (numbers) BuildIntVector(s[1], "INUmbers", arrINumbers, 7);
  if (names) BuildNameVector(s[2], "INAmes", arrINames, 7);
  JoinKeywordStrings(out, s, 3, true);
  return true;
}

}  // namespace kvq::model
