/*
 * Turns the text of the >TEST, >FORM, >GROUP and >DRIFT statements into editable records and the
 * records back into text. Parse walks strStatement through ParseKeywordItems, whose handler picks
 * a field by the keyword's slot in kTable; Build collects one string per keyword and joins them.
 * Init, where a record has it, starts with Reset and ends with SetLength, so it has to come before
 * Parse, not after. What Parse notes in the "given" flags and the unwritten names decides later
 * what Build writes, so that text phase 1 would supply itself is not added to the command file.
 */
#include "model/cmd_test.h"

#include <algorithm>

#include "model/keyword_syntax.h"
#include "model/phase_keys.h"
#include "model/str_helpers.h"
#include "model/ui_services.h"

namespace kvq::model {

namespace {

constexpr int kMaxNameLength = 8;

// The default guessing value for nalt alternatives: 5 gives 0.2. Zero alternatives give 0 instead
// of a division by zero.
float reciprocal(int nalt) { return nalt != 0 ? static_cast<float>(1.0 / nalt) : 0.0f; }

// The compared value is also the fallback for GetChecked, so a position the vector does not hold
// counts as equal. Vectors read from a statement can be shorter than the test.
bool same_or_unset(const std::vector<float>& v, int i, double value) {
  return FloatEqual(GetChecked(v, i, static_cast<float>(value)), value);
}

// Resizes an item list; the positions from the old size on get number i + 1
// and the default item name.
void resize_item_list(std::vector<int>& numbers, std::vector<std::string>& names, int n) {
  // The old size has to be taken before the resize, since it marks where the defaults begin.
  // Growing from 2 to 4 gives the numbers 3 and 4, with names formatted from the zero-based
  // positions 2 and 3. When the list shrinks, the loop does nothing.
  const int old = static_cast<int>(numbers.size());
  ResizeFill(numbers, n, 0);
  names.resize(numbers.size());
  for (int i = old; i < static_cast<int>(numbers.size()); ++i) {
    numbers[static_cast<std::size_t>(i)] = i + 1;
    names[static_cast<std::size_t>(i)] = FormatDefaultItemName(i);
  }
}

bool contains(const std::vector<int>& v, int item) {
  return std::find(v.begin(), v.end(), item) != v.end();
}

// Returns false when the name had to be cut, which the Parse methods pass on as a failure although
// the record stays usable. Eight characters pass; a ninth brings the message, which is built
// before the cut and so shows the full name.
bool truncate_name(std::string& name, const char* command, const char* keyword) {
  if (static_cast<int>(name.size()) <= kMaxNameLength) return true;
  ShowMessage("Value Exceed Limits",
              Format("In the \">%s\" command:\nthe value for keyword %s exceed %d "
                     "characters:\n\"%s\"\n\nThe value will be truncated.",
                     command, keyword, kMaxNameLength, name.c_str()));
  name.resize(kMaxNameLength);
  return false;
}

}  // namespace

// True means that the value was refused: the caller's handler then returns before it stores the
// name or sets its "given" flag. An empty value is not a number and returns false, so the normal
// reading deals with it. `kept` is the name that stands instead; when it is empty the message says
// "no name".
bool NameIsANumber(const char* command, const char* keyword, const std::string& value,
                   const std::string& kept) {
  const std::string v = StrTrimmed(value);
  if (v.empty() || !StrIsReal(v)) return false;
  std::string upper = keyword;
  for (char& ch : upper) ch = ToUpperChar(ch);
  ShowMessage("Name Not Read",
              Format("In command \">%s\":\nThe value for the keyword \"%s\" is the number "
                     "%s. Phase 1 reads a name only as a word or as a string in apostrophes "
                     "('%s'); it passes over the number, keeps %s and warns:\n\n ***** WARNING: "
                     "%s IS GIVEN A NUMBER, NOT A NAME; THE NAME STAYS %s *****\n\nThis one "
                     "keeps the name too.",
                     command, keyword, v.c_str(), v.c_str(),
                     kept.empty() ? "no name" : ("the name \"" + kept + "\"").c_str(),
                     upper.substr(0, 5).c_str(), kept.c_str()));
  return true;
}

// Exactly one entry is added, built from either the names or the numbers, never from both.
void AppendItemList(std::vector<std::string>& strings, const std::vector<int>& numbers,
                    const std::vector<std::string>& names, bool names_only, int indent) {
  std::string s;
  if (names_only)
    BuildNameVector(s, "INAmes", names, indent);
  else
    BuildIntVector(s, "INUmbers", numbers, indent);
  strings.push_back(s);
}

// ---------------------------------------------------------------------------
// >TEST

void CCmdTest::Reset() {
  // bVariant is left alone here: it tells which part the record is, not what its statement said,
  // and Parse needs it to choose the default name.
  strTName.clear();
  bTNameGiven = false;
  strTNameUnwritten.clear();
  arrINumber.clear();
  arrINames.clear();
  bIntercptGiven = bINumberGiven = bINamesGiven = bWriteNames = false;
  arrIntercpt.clear();
  arrSlope.clear();
  arrThreshld.clear();
  arrGuess.clear();
  arrDispersn.clear();
  arrFix.clear();
  strStatement.clear();
  kept.Clear();
}

// Reads the statement over what the record already holds. The vectors are not cleared first, so
// they reach the readers with the contents SetLength gave them. A name that is too long makes the
// result false, but the remaining steps still run.
bool CCmdTest::Parse() {
  static constexpr const char* kCmd = "TEST";
  kept.Clear();
  // Phase 1's name for a part whose statement gives none.
  const std::string phase_name = bVariant ? "VARIANT" : "MAINTEST";
  bTNameGiven = false;
  bool ok = ParseKeywordItems(
      strStatement, kTable, keys::kTest, kept, "Unknown keyword in TEST command: \"%s\"",
      [&](int slot, const std::string& key, const std::string& value) {
        // The case numbers are positions in kTable, from 0 for TNA to 8 for FIX, which is the
        // default branch. Reordering the table means renumbering these cases.
        switch (slot) {
          case 0:
            // Returning here leaves bTNameGiven false, so the name falls back to phase_name after
            // the loop, just as if TNAme were absent.
            if (NameIsANumber(kCmd, key.c_str(), value, phase_name)) return false;
            bTNameGiven = true;
            return TakeString(kCmd, key, value, strTName);
          case 1:
            bINumberGiven = true;
            return ReadIntVector(kCmd, key, value, arrINumber);
          case 2:
            bINamesGiven = true;
            return ReadNameVector(kCmd, key, value, arrINames);
          case 3:
            bIntercptGiven = true;
            return ReadRealVector(kCmd, key, value, arrIntercpt);
          case 4: return ReadRealVector(kCmd, key, value, arrSlope);
          case 5: return ReadRealVector(kCmd, key, value, arrThreshld);
          case 6: return ReadRealVector(kCmd, key, value, arrGuess);
          case 7: return ReadRealVector(kCmd, key, value, arrDispersn);
          default: return ReadIntVector(kCmd, key, value, arrFix);
        }
      });
  // Replaces the default name from Init as well. Both strings get the same text, so Build leaves
  // TNAme out until strTName is changed: "MAINTEST" is not written, but a later "MATH" is.
  if (!bTNameGiven) strTName = strTNameUnwritten = phase_name;
  if (!CheckTNameLength()) ok = false;
  // Markers written by an earlier Build become kNotGiven again, or they would pass for the user's
  // own starting values. arrGuess is left out because its default is 1/nalt, not a marker.
  FromPhaseMarkers(arrIntercpt, kPhaseSmallMarker);
  FromPhaseMarkers(arrSlope, kPhaseUnitMarker);
  FromPhaseMarkers(arrThreshld, kPhaseSmallMarker);
  FromPhaseMarkers(arrDispersn, kPhaseUnitMarker);
  return ok;
}

// Trailing gaps must go before the rest are replaced, since the loop recognises them by kNotGiven.
// With marker 1.00001, {999.9, 0.5, 999.9, 999.9} becomes {1.00001, 0.5}; a vector with nothing
// given becomes empty.
std::vector<float> CCmdTest::PhaseStartValues(const std::vector<float>& values, float marker) {
  std::vector<float> out = values;
  while (!out.empty() && FloatEqual(out.back(), kNotGiven)) out.pop_back();
  for (float& v : out)
    if (FloatEqual(v, kNotGiven)) v = marker;
  return out;
}

void CCmdTest::FromPhaseMarkers(std::vector<float>& values, float marker) {
  for (float& v : values)
    if (FloatEqual(v, marker)) v = kNotGiven;
}

bool CCmdTest::CheckTNameLength() { return truncate_name(strTName, "TEST", "TNAme"); }

void CCmdTest::Init(int number, int length, int nalt, bool variant) {
  Reset();
  bVariant = variant;
  // Reset left strTNameUnwritten empty, so Build sees this name as different and writes it,
  // although no statement gave it.
  strTName = FormatDefaultTestName(number, variant);
  SetLength(length, nalt);
}

// Keeps the number list and the value vectors at one length. New positions get item number i + 1,
// so growing from 3 to 5 adds items 4 and 5, with starting values not given, the guess at 1/nalt
// and FIX at 0.
void CCmdTest::SetLength(int length, int nalt) {
  const int old = GetLength();
  ResizeFill(arrINumber, length, 0);
  for (int i = old; i < GetLength(); ++i) arrINumber[static_cast<std::size_t>(i)] = i + 1;
  ResizeFill(arrIntercpt, length, kNotGiven);
  ResizeFill(arrSlope, length, kNotGiven);
  ResizeFill(arrThreshld, length, kNotGiven);
  ResizeFill(arrGuess, length, reciprocal(nalt));
  ResizeFill(arrDispersn, length, kNotGiven);
  ResizeFill(arrFix, length, 0);
}

// After a change the numbers are the current list. Were bWriteNames left set, Build would write
// arrINames, which this method does not update, and the change would be lost.
void CCmdTest::SetItem(int position, int item) {
  if (SetChecked(arrINumber, position, item)) bWriteNames = false;
}

// Gives the zero-based position of the first match, or -1 when the part does not hold the item.
int CCmdTest::FindItem(int item) const {
  for (std::size_t i = 0; i < arrINumber.size(); ++i)
    if (arrINumber[i] == item) return static_cast<int>(i);
  return -1;
}

// Model 0 looks at the slope only, model 1 adds the threshold and model 2 the guess, which is
// compared with 1/nalt instead of kNotGiven. Another model number gives false.
bool CCmdTest::IsDefaultStartValue(int position, int model, int nalt) const {
  const bool slope = same_or_unset(arrSlope, position, kNotGiven);
  const bool threshold = same_or_unset(arrThreshld, position, kNotGiven);
  switch (model) {
    case 0: return slope;
    case 1: return slope && threshold;
    case 2: return slope && threshold && same_or_unset(arrGuess, position, 1.0 / nalt);
    default: return false;
  }
}

// Not the opposite of IsDefaultStartValue: here every value the model uses must be set. With model
// 1, a slope of 1.2 and no threshold, both methods return false.
bool CCmdTest::IsUserStartValue(int position, int model, int nalt) const {
  const bool slope = !same_or_unset(arrSlope, position, kNotGiven);
  const bool threshold = !same_or_unset(arrThreshld, position, kNotGiven);
  switch (model) {
    case 0: return slope;
    case 1: return slope && threshold;
    case 2: return slope && threshold && !same_or_unset(arrGuess, position, 1.0 / nalt);
    default: return false;
  }
}

bool CCmdTest::Build(std::string& out, int nalt, int position, bool variant,
                     bool show_defaults) const {
  // `position` counts from 0, so position 0 gives ">TEST1 " or, for a variant part, ">TEST1V ".
  // The length, 7 or 8, is the indent handed to the vector builders.
  const std::string name = Format(variant ? ">TEST%dV " : ">TEST%d ", position + 1);
  const int indent = static_cast<int>(name.size());
  std::vector<std::string> s{name};
  // The name is always written, also when it equals a default: the phase
  // programs name the test by it.
  // A name the statement read did not give (phase 1's own) is not written
  // while it stands: phase 1 gives it again, or the item file's.
  const bool unwritten = !bTNameGiven && strTName == strTNameUnwritten;
  // substr(1) drops the ">" and the trim drops the blank, so NameKeyword gets the command as
  // "TEST1".
  s.push_back(strTName.empty() || unwritten
                  ? ""
                  : NameKeyword(StrTrimmed(name.substr(1)).c_str(), "TNAme", strTName));
  std::string v;
  if (bWriteNames)
    BuildNameVector(v, "INAmes", arrINames, indent);
  else
    BuildIntVector(v, "INUmber", arrINumber, indent);
  s.push_back(v);
  auto real_vector = [&](bool cond, const char* keyword, const std::vector<float>& values) {
    std::string t;
    if (cond) BuildRealVector(t, keyword, values, indent);
    s.push_back(t);
  };
  // The condition is worked out on the stored values, before the markers are put in. Tested
  // afterwards, a vector without any given value would differ from kNotGiven and be written.
  auto start_values = [&](bool cond, const char* keyword, const std::vector<float>& values,
                          float marker) {
    real_vector(cond, keyword, PhaseStartValues(values, marker));
  };
  // The intercepts depend on the flag from Parse, while the other starting values are written as
  // soon as one of them is given.
  start_values(bIntercptGiven, "INTercpt", arrIntercpt, kPhaseSmallMarker);
  start_values(AnyFloatDiffers(arrSlope, kNotGiven), "SLOpe", arrSlope, kPhaseUnitMarker);
  start_values(AnyFloatDiffers(arrThreshld, kNotGiven), "THReshld", arrThreshld,
               kPhaseSmallMarker);
  // One guess that differs from 1/nalt brings out the whole vector, without markers or shortening.
  // With 4 alternatives {0.25, 0.2} is written in full and {0.25, 0.25} is left out.
  bool guess = false;
  for (float g : arrGuess)
    if (!FloatEqual(g, 1.0 / nalt)) guess = true;
  real_vector(guess, "GUEss", arrGuess);
  start_values(AnyFloatDiffers(arrDispersn, kNotGiven), "DISpersn", arrDispersn,
               kPhaseUnitMarker);
  std::string fix;
  // Any non-zero value counts, not just the 1 that IsFixed looks for, so a 2 from the statement is
  // written back too.
  if (show_defaults || std::any_of(arrFix.begin(), arrFix.end(), [](int f) { return f != 0; }))
    BuildIntVector(fix, "FIX", arrFix, indent);
  s.push_back(fix);
  kept.AppendTo(s, indent);
  JoinKeywordStrings(out, s, static_cast<int>(s.size()), true);
  return true;
}

// ---------------------------------------------------------------------------
// >FORM

void CCmdForm::Reset() {
  iLength = 0;
  arrINumbers.clear();
  arrINames.clear();
  bINumbersGiven = bINamesGiven = false;
  strStatement.clear();
}

bool CCmdForm::Parse() {
  static constexpr const char* kCmd = "FORM";
  // This record has no `kept` member as >TEST has, so a local object fills the parameter and ends
  // with the call.
  KeptKeywords none;
  return ParseKeywordItems(strStatement, kTable, keys::kForm, none,
                           "Unknown keyword in FORM command: \"%s\"",
                           [&](int slot, const std::string& key, const std::string& value) {
                             if (slot == 0) return ReadIntValue(kCmd, key, value, iLength, 0, kMaxItems);
                             if (slot == 1) {
                               bINumbersGiven = true;
                               // Drops the default numbers from SetLength, so that the list comes
                               // from the statement alone. iLength is not adjusted to it: LENgth
                               // and the list are stored separately.
                               arrINumbers.clear();
                               return ReadIntVector(kCmd, key, value, arrINumbers);
                             }
                             bINamesGiven = true;
                             arrINames.clear();
                             return ReadNameVector(kCmd, key, value, arrINames);
                           });
}

// The form number is not used, since a form has no name to derive from it.
void CCmdForm::Init(int, int length) {
  Reset();
  SetLength(length);
}

void CCmdForm::SetLength(int n) {
  iLength = n;
  resize_item_list(arrINumbers, arrINames, n);
}

bool CCmdForm::HasItem(int item) const { return contains(arrINumbers, item); }

bool CCmdForm::Build(std::string& out, int position) const {
  const std::string name = Format(">FORM%d ", position + 1);
  const int indent = static_cast<int>(name.size());
  std::vector<std::string> s{name, IntKeyword("LENgth", iLength)};
  // Names are written only when the statement gave INAmes without INUmbers. With both, or with
  // neither as after Init, the numbers are written.
  AppendItemList(s, arrINumbers, arrINames, bINamesGiven && !bINumbersGiven, indent);
  JoinKeywordStrings(out, s, static_cast<int>(s.size()), false);
  return true;
}

// ---------------------------------------------------------------------------
// >GROUP

void CCmdGroup::Reset() {
  strGName.clear();
  bGNameGiven = false;
  strGNameUnwritten.clear();
  bLengthGiven = bINumbersGiven = bINamesGiven = false;
  iLength = 0;
  arrINumbers.clear();
  arrINames.clear();
  strStatement.clear();
}

bool CCmdGroup::Parse() {
  static constexpr const char* kCmd = "GROUP";
  KeptKeywords none;
  bool ok = ParseKeywordItems(
      strStatement, kTable, keys::kGroup, none, "Unknown keyword in GROUP command: \"%s\"",
      [&](int slot, const std::string& key, const std::string& value) {
        switch (slot) {
          case 0: {
            // A refused number leaves strGName as it was and bGNameGiven unset; the empty last
            // argument makes the message speak of "no name".
            if (NameIsANumber(kCmd, key.c_str(), value, "")) return false;
            bGNameGiven = true;
            // The name is stored even when it is too long (it is cut after
            // the loop).
            const bool read = ReadStringValue(kCmd, key, value, 0, kMaxNameLength);
            // Stored whatever ReadStringValue returned, so a name of 10 characters makes Parse
            // return false yet survives as its first 8. An empty value leaves the earlier name in
            // place.
            if (!value.empty()) {
              strGName = value;
              StripQuotes(strGName);
            }
            return read;
          }
          case 1:
            bLengthGiven = true;
            return ReadIntValue(kCmd, key, value, iLength, 0, kMaxItems);
          case 2:
            bINumbersGiven = true;
            arrINumbers.clear();
            return ReadIntVector(kCmd, key, value, arrINumbers);
          default:
            bINamesGiven = true;
            arrINames.clear();
            return ReadNameVector(kCmd, key, value, arrINames);
        }
      });
  // Unlike >TEST, no fixed name is put in: the name the record already had stays visible, and is
  // remembered so that Build omits GNAme until it is changed.
  if (!bGNameGiven) strGNameUnwritten = strGName;
  if (!CheckGNameLength()) ok = false;
  return ok;
}

bool CCmdGroup::CheckGNameLength() { return truncate_name(strGName, "GROUP", "GNAme"); }

void CCmdGroup::Init(int number, int length) {
  Reset();
  // As in >TEST's Init, strGNameUnwritten is empty at this point, so the default name will be
  // written.
  strGName = FormatDefaultGroupName(number);
  SetLength(length);
}

void CCmdGroup::SetLength(int n) {
  iLength = n;
  resize_item_list(arrINumbers, arrINames, n);
}

bool CCmdGroup::HasItem(int item) const { return contains(arrINumbers, item); }

bool CCmdGroup::Build(std::string& out, int position, bool) const {
  const std::string name = Format(">GROUP%d ", position + 1);
  const int indent = static_cast<int>(name.size());
  // The order is name, length, then items; LENgth is written whether or not the statement gave it.
  std::vector<std::string> s{name};
  // Written also when it equals a default name: phase 1 names the group by it.
  // Not a name the statement read did not give, while it stands (phase 1's
  // is blank).
  const bool unwritten = !bGNameGiven && strGName == strGNameUnwritten;
  s.push_back(strGName.empty() || unwritten
                  ? ""
                  : NameKeyword(StrTrimmed(name.substr(1)).c_str(), "GNAme", strGName));
  s.push_back(IntKeyword("LENgth", iLength));
  AppendItemList(s, arrINumbers, arrINames, bINamesGiven && !bINumbersGiven, indent);
  JoinKeywordStrings(out, s, static_cast<int>(s.size()), false);
  return true;
}

// ---------------------------------------------------------------------------
// >DRIFT

void CCmdDrift::Reset() {
  bMaxPowerGiven = false;
  iMaxPower = 0;
  arrMidpoint.clear();
  strStatement.clear();
}

bool CCmdDrift::Parse() {
  static constexpr const char* kCmd = "DRIFT";
  KeptKeywords none;
  return ParseKeywordItems(strStatement, kTable, keys::kDrift, none,
                           "Unknown keyword in DRIFT command: \"%s\"",
                           [&](int slot, const std::string& key, const std::string& value) {
                             if (slot == 0) {
                               // The flag is set only after a successful read, so a value that
                               // fails does not by itself make Build write MAXpower.
                               if (!ReadIntValue(kCmd, key, value, iMaxPower, 0, kMaxInt))
                                 return false;
                               bMaxPowerGiven = true;
                               return true;
                             }
                             arrMidpoint.clear();
                             return ReadRealVector(kCmd, key, value, arrMidpoint);
                           });
}

bool CCmdDrift::Build(std::string& out) const {
  // The three entries have fixed places: s[2] is the slot for the midpoints, and the 3 passed to
  // JoinKeywordStrings must match the list. The indent 7 is the length of ">DRIFT ".
  std::vector<std::string> s{">DRIFT ", bMaxPowerGiven ? IntKeyword("MAXpower", iMaxPower) : "",
                             ""};
  BuildRealVector(s[2], "MIDpoint", arrMidpoint, 7);
  JoinKeywordStrings(out, s, 3, true);
  return true;
}

}  // namespace kvq::model
