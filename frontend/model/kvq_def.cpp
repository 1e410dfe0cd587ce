/*
 * Holds one job's commands, tests, groups, forms and quadrature records, and keeps their counts in
 * agreement while they are edited. Changing a count resizes the arrays that depend on it, starts
 * the new elements with defaults and leaves the surviving ones alone. The quadrature arrays take
 * their sizes from the test count, the group count and IDIST, so those values are stored before
 * the rebuild methods run. Reset empties the model and NewJob builds a runnable start on top of
 * it. The Check methods compare what was read with what the counts require; some of them also
 * repair the arrays after their message.
 */
#include "model/kvq_def.h"

#include <algorithm>
#include <cmath>

#include "common/kernels/quadrature.h"

#include "model/str_helpers.h"
#include "model/ui_services.h"

namespace kvq::model {

CKVQDef::CKVQDef() { Reset(); }

// Leaves the test, form, group and quadrature arrays empty whatever the counts in the commands
// say; NewJob is what fills them to match.
void CKVQDef::Reset() {
  listLines.clear();
  listTest.clear();
  listForm.clear();
  listGroup.clear();
  strVarFormat.clear();
  listQuad.clear();
  listPriors.clear();
  listForms.clear();
  listQuads.clear();
  listRawData.clear();
  listKeyLines.clear();
  origin_.clear();
  raw_origin_.clear();
  stray_commands_ = false;
  bRawDataRead = true;
  cmdGlobal.Reset();
  cmdSave.Reset();
  cmdLength.Reset();
  cmdInput.Reset();
  cmdItems.Reset();
  cmdDrift.Reset();
  cmdCalib.Reset();
  cmdScore.Reset();
  arrTest.clear();
  arrVariantTest.clear();
  arrForm.clear();
  arrGroup.clear();
  arrQuad.clear();
  arrForms.clear();
  arrQuads.clear();
  // The size comes from cmdGlobal, so this has to follow cmdGlobal.Reset(). The max keeps a
  // negative count from turning into a huge unsigned size.
  arrPriors.assign(static_cast<std::size_t>(std::max(cmdGlobal.iNTest, 0)), CCmdPriors());
  arrTitle.assign(2, std::string());
  strComment.clear();
  iSpecialModel = 0;
  strResponseCodes = "01234";
  chNotPresented = chOmit = 0;
  strCodesRead = BuildCodeText();
  bDefaultLabels = true;
  strLabels.clear();
  bVarFormat = true;
  varFormat.Clear();
  iStartValueTab = iFixedItemsTab = 0;
}

// Sizes the arrays from the counts that Reset has just put into cmdGlobal and cmdInput, so those
// defaults decide how many tests, forms and groups a new job has.
void CKVQDef::NewJob() {
  Reset();
  const int ntest = cmdGlobal.iNTest;
  cmdItems.Init(1);
  cmdLength.Init(ntest);
  cmdCalib.NewJob(cmdGlobal.iNParm, ntest, cmdInput.iNGroup, IsDifOrDrift());
  cmdScore.Init(ntest);
  arrTest.resize(static_cast<std::size_t>(ntest));
  arrVariantTest.resize(static_cast<std::size_t>(ntest));
  varFormat.SetNForms(ntest);
  for (int t = 0; t < ntest; ++t) {
    arrTest[static_cast<std::size_t>(t)].Init(t + 1, 1, cmdInput.iNAlt, false);
    arrVariantTest[static_cast<std::size_t>(t)].Init(t + 1, 0, cmdInput.iNAlt, true);
    varFormat.SetStart(t, 0);
    varFormat.SetEnd(t, 0);
  }
  arrForm.resize(static_cast<std::size_t>(std::max(cmdInput.iNForm, 0)));
  for (std::size_t f = 0; f < arrForm.size(); ++f)
    arrForm[f].Init(static_cast<int>(f) + 1, cmdInput.iNTotal);
  // SetNGroup initialises only the groups beyond the present array size, so it has to start from
  // an empty array for each group to get its number and items.
  arrGroup.clear();
  SetNGroup(cmdInput.iNGroup);
  // The first two arguments are the main and the variant length, as in CheckPriorsCount: one main
  // item and no variant item.
  for (auto& p : arrPriors) p.Init(1, 0, cmdInput.iNAlt);
}

// ---------------------------------------------------------------------------
// Test parts

CCmdTest* CKVQDef::main_part(int test) {
  // A test index out of range gives a null pointer. The accessors below depend on this: their
  // getters then return an empty or zero value and their setters do nothing.
  return test >= 0 && test < static_cast<int>(arrTest.size()) ? &arrTest[static_cast<std::size_t>(test)]
                                                              : nullptr;
}
CCmdTest* CKVQDef::variant_part(int test) {
  return test >= 0 && test < static_cast<int>(arrVariantTest.size())
             ? &arrVariantTest[static_cast<std::size_t>(test)]
             : nullptr;
}
// The cast only lets the const overload share the range check. The pointer goes back as pointer to
// const, so a const caller cannot change the part through it.
const CCmdTest* CKVQDef::main_part(int test) const {
  return const_cast<CKVQDef*>(this)->main_part(test);
}
const CCmdTest* CKVQDef::variant_part(int test) const {
  return const_cast<CKVQDef*>(this)->variant_part(test);
}

// An empty name can mean either an unnamed test or a test index out of range; the caller cannot
// tell them apart from the result.
std::string CKVQDef::GetTestName(int test) const {
  const CCmdTest* p = main_part(test);
  return p ? p->strTName : std::string();
}
int CKVQDef::GetTestLength(int test) const {
  const CCmdTest* p = main_part(test);
  return p ? p->GetLength() : 0;
}
int CKVQDef::GetTestItem(int test, int position) const {
  const CCmdTest* p = main_part(test);
  return p ? GetChecked(p->arrINumber, position) : 0;
}
float CKVQDef::GetTestValue(int test, int position) const {
  const CCmdTest* p = main_part(test);
  return p ? GetChecked(p->arrGuess, position) : 0.0f;
}
bool CKVQDef::TestHasItem(int test, int item) const {
  const CCmdTest* p = main_part(test);
  return p && p->FindItem(item) != -1;
}
std::string CKVQDef::GetVariantTestName(int test) const {
  const CCmdTest* p = variant_part(test);
  return p ? p->strTName : std::string();
}
int CKVQDef::GetVariantTestLength(int test) const {
  const CCmdTest* p = variant_part(test);
  return p ? p->GetLength() : 0;
}
int CKVQDef::GetVariantTestItem(int test, int position) const {
  const CCmdTest* p = variant_part(test);
  return p ? GetChecked(p->arrINumber, position) : 0;
}
float CKVQDef::GetVariantTestValue(int test, int position) const {
  const CCmdTest* p = variant_part(test);
  return p ? GetChecked(p->arrGuess, position) : 0.0f;
}
bool CKVQDef::VariantTestHasItem(int test, int item) const {
  const CCmdTest* p = variant_part(test);
  return p && p->FindItem(item) != -1;
}
// arrVariantTest has an entry for a test even when that test has no variant items, so its size is
// no count of variant tests; only entries with a length above 0 are counted.
int CKVQDef::CountVariantTests() const {
  return static_cast<int>(std::count_if(arrVariantTest.begin(), arrVariantTest.end(),
                                        [](const CCmdTest& t) { return t.GetLength() > 0; }));
}

void CKVQDef::SetTestName(int test, const std::string& name) {
  if (CCmdTest* p = main_part(test)) p->strTName = name;
}
void CKVQDef::SetTestItem(int test, int position, int item) {
  if (CCmdTest* p = main_part(test)) p->SetItem(position, item);
}
void CKVQDef::SetTestValue(int test, int position, float value) {
  if (CCmdTest* p = main_part(test)) SetChecked(p->arrGuess, position, value);
}
void CKVQDef::SetVariantTestName(int test, const std::string& name) {
  if (CCmdTest* p = variant_part(test)) p->strTName = name;
}
void CKVQDef::SetVariantTestItem(int test, int position, int item) {
  if (CCmdTest* p = variant_part(test)) p->SetItem(position, item);
}
void CKVQDef::SetVariantTestValue(int test, int position, float value) {
  if (CCmdTest* p = variant_part(test)) SetChecked(p->arrGuess, position, value);
}

// Keeps the two parts, the lengths in cmdLength and the priors in step, so lengths should be
// changed here and not on one part alone.
void CKVQDef::SetTestLength(int test, int main_length, int variant_length) {
  CCmdTest* m = main_part(test);
  CCmdTest* v = variant_part(test);
  // Both parts must exist before anything is written; with a bad index no array is left half
  // changed.
  if (!m || !v) return;
  main_length = std::clamp(main_length, 0, kMaxItems);
  variant_length = std::clamp(variant_length, 0, kMaxItems);
  m->SetLength(main_length, cmdInput.iNAlt);
  v->SetLength(variant_length, cmdInput.iNAlt);
  // The item count includes the variant items: a main length of 20 and a variant length of 5 store
  // 25 here and 5 in arrNVariant.
  SetChecked(cmdLength.arrNItems, test, main_length + variant_length);
  SetChecked(cmdLength.arrNVariant, test, variant_length);
  if (test < static_cast<int>(arrPriors.size()))
    arrPriors[static_cast<std::size_t>(test)].SetSize(main_length, variant_length, cmdInput.iNAlt);
}

void CKVQDef::SetPriorAlpha(int test, int position, float value) {
  if (test >= 0 && test < static_cast<int>(arrPriors.size()))
    SetChecked(arrPriors[static_cast<std::size_t>(test)].arrAlpha, position, value);
}
void CKVQDef::SetPriorBeta(int test, int position, float value) {
  if (test >= 0 && test < static_cast<int>(arrPriors.size()))
    SetChecked(arrPriors[static_cast<std::size_t>(test)].arrBeta, position, value);
}

// ---------------------------------------------------------------------------
// Groups and forms

std::string CKVQDef::GetGroupName(int group) const {
  return group >= 0 && group < static_cast<int>(arrGroup.size())
             ? arrGroup[static_cast<std::size_t>(group)].strGName
             : std::string();
}
bool CKVQDef::GroupHasItem(int group, int item) const {
  return group >= 0 && group < static_cast<int>(arrGroup.size()) &&
         arrGroup[static_cast<std::size_t>(group)].HasItem(item);
}
bool CKVQDef::FormHasItem(int form, int item) const {
  return form >= 0 && form < static_cast<int>(arrForm.size()) &&
         arrForm[static_cast<std::size_t>(form)].HasItem(item);
}
void CKVQDef::SetGroupName(int group, const std::string& name) {
  if (group >= 0 && group < static_cast<int>(arrGroup.size()))
    arrGroup[static_cast<std::size_t>(group)].strGName = name;
}
void CKVQDef::SetGroupItem(int group, int position, int item) {
  if (group < 0 || group >= static_cast<int>(arrGroup.size())) return;
  CCmdGroup& g = arrGroup[static_cast<std::size_t>(group)];
  // The numbers count as given by the user only when SetChecked accepts the position; a refused
  // write leaves the flag as it was.
  if (SetChecked(g.arrINumbers, position, item)) g.bINumbersGiven = true;
}
void CKVQDef::SetGroupLength(int group, int n) {
  if (group >= 0 && group < static_cast<int>(arrGroup.size()))
    arrGroup[static_cast<std::size_t>(group)].SetLength(n);
}
void CKVQDef::SetFormItem(int form, int position, int item) {
  if (form < 0 || form >= static_cast<int>(arrForm.size())) return;
  CCmdForm& f = arrForm[static_cast<std::size_t>(form)];
  // As for groups, a refused position does not mark the form's item numbers as given.
  if (SetChecked(f.arrINumbers, position, item)) f.bINumbersGiven = true;
}
void CKVQDef::SetFormLength(int form, int n) {
  if (form >= 0 && form < static_cast<int>(arrForm.size()))
    arrForm[static_cast<std::size_t>(form)].SetLength(n);
}

// ---------------------------------------------------------------------------
// Fields of the format model

int CKVQDef::GetFieldStart(int test) const { return varFormat.GetStart(field_entry(test)); }
int CKVQDef::GetFieldEnd(int test) const { return varFormat.GetEnd(field_entry(test)); }
void CKVQDef::SetFieldStart(int test, int column) { varFormat.SetStart(field_entry(test), column); }
void CKVQDef::SetFieldEnd(int test, int column) { varFormat.SetEnd(field_entry(test), column); }

// Each line gets its own CR LF, the last one too; with no raw data the text is empty.
void CKVQDef::GetRawDataText(std::string& out) const {
  out.clear();
  for (const auto& line : listRawData) out += line + "\r\n";
}

// ---------------------------------------------------------------------------
// Counts and what hangs on them

void CKVQDef::SetNTest(int n) {
  // The count is clamped before anything uses it, so the commands and the arrays below all work
  // with the same number, between 0 and kMaxParts.
  n = std::clamp(n, 0, kMaxParts);
  const int old = cmdGlobal.iNTest;
  cmdGlobal.iNTest = n;
  cmdLength.SetNTest(n);
  cmdCalib.SetNTest(n);
  cmdScore.SetNTest(n, cmdInput.iNGroup);
  const auto size = static_cast<std::size_t>(n);
  arrTest.resize(size);
  arrVariantTest.resize(size);
  arrPriors.resize(size);
  // Only tests past the old count are initialised. Going from 2 to 4 starts indexes 2 and 3 as
  // tests 3 and 4 and keeps the first two; going down, the loop does not run and the resize has
  // dropped the tail.
  for (int t = std::max(old, 0); t < n; ++t) {
    arrTest[static_cast<std::size_t>(t)].Init(t + 1, 1, cmdInput.iNAlt, false);
    arrVariantTest[static_cast<std::size_t>(t)].Init(t + 1, 0, cmdInput.iNAlt, true);
    arrPriors[static_cast<std::size_t>(t)].Init(1, 0, cmdInput.iNAlt);
  }
  // Both rebuilds read cmdGlobal.iNTest, so they come after the new count has been stored.
  RebuildQuadArray();
  RebuildQuadsArray();
  varFormat.SetNTest(n);
}

void CKVQDef::SetNGroup(int n) {
  n = std::clamp(n, 0, kMaxParts);
  // The old number is the array's size and not cmdInput.iNGroup. NewJob calls this with the count
  // already in iNGroup but no groups in the array, and would otherwise get uninitialised groups.
  const int old = static_cast<int>(arrGroup.size());
  cmdInput.iNGroup = n;
  cmdCalib.SetNGroup(n, IsDifOrDrift());
  arrGroup.resize(static_cast<std::size_t>(n));
  cmdScore.SetNTest(cmdGlobal.iNTest, n);
  // A new group holds every item, as the one group of a file without
  // >GROUP does.
  for (int g = old; g < n; ++g) arrGroup[static_cast<std::size_t>(g)].Init(g + 1, cmdInput.iNTotal);
  // The number of quadrature records depends on cmdInput.iNGroup, which must already hold the new
  // count here.
  RebuildQuadArray();
  RebuildQuadsArray();
}

// Grows and shrinks as SetNGroup does: forms that remain keep their items, and added ones are
// initialised with the present total number of items.
void CKVQDef::SetNForm(int n) {
  n = std::clamp(n, 0, kMaxParts);
  const int old = static_cast<int>(arrForm.size());
  cmdInput.iNForm = n;
  arrForm.resize(static_cast<std::size_t>(n));
  for (int f = old; f < n; ++f) arrForm[static_cast<std::size_t>(f)].Init(f + 1, cmdInput.iNTotal);
}

void CKVQDef::SetNTotal(int n) {
  // Groups and forms that hold every item, in order, go on holding every
  // item; those the user chose items for stay as they are.
  const int old = cmdInput.iNTotal;
  // With an old total of 3, the list 1, 2, 3 passes, while 1, 2 fails on its size and 1, 3, 2 on
  // its order. The old total is captured by value, so the later change of iNTotal does not affect
  // the test.
  const auto every_item = [old](const std::vector<int>& numbers) {
    if (static_cast<int>(numbers.size()) != old) return false;
    for (int i = 0; i < old; ++i)
      if (numbers[static_cast<std::size_t>(i)] != i + 1) return false;
    return true;
  };
  for (auto& group : arrGroup)
    if (every_item(group.arrINumbers)) group.SetLength(n);
  for (auto& form : arrForm)
    if (every_item(form.arrINumbers)) form.SetLength(n);
  cmdInput.iNTotal = n;
  cmdItems.SetNItems(n);
  // Labels that are not the default ones are left alone; only the default label expression follows
  // the number of items.
  if (!bDefaultLabels) return;
  // Counts the decimal digits of n, so that the first and last label are padded to the same width.
  // For n = 250 digits is 3, conv is "%3.3i" and the result is ITEM001(1)ITEM250.
  int digits = 1;
  for (int x = n; x >= 10; x /= 10) ++digits;
  const std::string conv = Format("%%%i.%ii", digits, digits);
  const char* stem = digits <= 4 ? "ITEM" : digits == 5 ? "ITM" : "I";
  const std::string pattern = std::string(stem) + conv + "(1)" + stem + conv;
  char buf[128];
  std::snprintf(buf, sizeof buf, pattern.c_str(), 1, n);
  strLabels = buf;
}

// Besides storing the number, moves the guessing values and priors that still hold the old
// number's defaults to the new ones. An unchanged number returns early and so does not mark NALt
// as given.
void CKVQDef::SetNAlt(int nalt) {
  const int old = cmdInput.iNAlt;
  if (nalt == old) return;
  cmdInput.iNAlt = nalt;
  cmdInput.bNAltGiven = true;
  // The default guess is one over the number of alternatives, so going from 4 to 5 turns 0.25 into
  // 0.2. The comparison is exact, made on values rounded to float like the stored ones; a value
  // that differs at all is kept.
  const float old_guess = static_cast<float>(1.0 / old);
  const float new_guess = static_cast<float>(1.0 / nalt);
  for (auto* parts : {&arrTest, &arrVariantTest})
    for (auto& part : *parts)
      for (float& g : part.arrGuess)
        if (g == old_guess) g = new_guess;
  const float old_alpha = static_cast<float>(CCmdPriors::DefaultAlpha(old));
  for (auto& p : arrPriors)
    for (std::size_t i = 0; i < p.arrAlpha.size(); ++i)
      if (p.arrAlpha[i] == old_alpha) {
        p.arrAlpha[i] = static_cast<float>(CCmdPriors::DefaultAlpha(nalt));
        // Alpha decides for the pair: where it held the old default, beta is set to the new
        // default along with it.
        SetChecked(p.arrBeta, static_cast<int>(i), static_cast<float>(CCmdPriors::DefaultBeta(nalt)));
      }
}

void CKVQDef::SetNParm(int n) {
  // The old model has to be remembered before it is overwritten, because its default number of
  // alternatives decides below whether NALt moves.
  const int old = cmdGlobal.iNParm;
  cmdGlobal.iNParm = n;
  cmdCalib.SetNParm(n);
  // NALt at the old model's default moves to the new one's, and the starting
  // values and priors with it; a number the user gave stays.
  const int nalt = CCmdInput::GetDefaultNAlt(n);
  if (nalt > 0 && !cmdInput.bNAltGiven && cmdInput.iNAlt == CCmdInput::GetDefaultNAlt(old)) {
    // SetNAlt marks the number as given by the user, so the flag is cleared after the call and not
    // before it. Left set, it would stop NALt from following the next change of model.
    SetNAlt(nalt);
    cmdInput.bNAltGiven = false;  // still the model's default
  }
}

// Types 1 and 2 form one pair and 3 and 4 the other, the even one being weighted. Other types stay
// as they are, and repeating a call changes nothing.
void CKVQDef::SetWeighted(bool weighted) {
  int& type = cmdInput.iType;
  if (weighted) {
    if (type == 1) type = 2;
    else if (type == 3) type = 4;
  } else {
    if (type == 2) type = 1;
    else if (type == 4) type = 3;
  }
}

// Derives the model from the present settings and stores it in iSpecialModel as well, which is why
// the method is not const.
int CKVQDef::GetSpecialModel() {
  const bool variants = cmdGlobal.iNVTest > 0 || cmdLength.CountVariants() > 0;
  // Packs the three conditions into one number: 4 for variants, 2 for DRIFT, 1 for DIF. DRIFT
  // alone gives 2 and variants alone 4, while DIF with DRIFT gives 3, which has no case and ends
  // as -1, as other combinations do.
  const int key = 4 * (variants ? 1 : 0) + 2 * (cmdInput.bDrift ? 1 : 0) + (cmdInput.bDif ? 1 : 0);
  switch (key) {
    case 0: iSpecialModel = 0; break;
    case 1: iSpecialModel = 1; break;
    case 2: iSpecialModel = 2; break;
    case 4: iSpecialModel = 3; break;
    default: iSpecialModel = -1; break;
  }
  return iSpecialModel;
}

// Models 0 and 3 set the same flags, since variants are recognised by their counts and not by a
// flag; those counts are not changed here. A number outside 0 to 3 leaves DIF and DRIFT as they
// are.
void CKVQDef::SetSpecialModel(int n) {
  iSpecialModel = n;
  switch (n) {
    case 0:
    case 3: cmdInput.bDif = cmdInput.bDrift = false; break;
    case 1: cmdInput.bDif = true; cmdInput.bDrift = false; break;
    case 2: cmdInput.bDif = false; cmdInput.bDrift = true; break;
    default: break;
  }
  // Phase 2's acceleration depends on the DIF and DRIFT models.
  cmdCalib.SetDefaultAccel(cmdInput.iNGroup, IsDifOrDrift());
}

// ---------------------------------------------------------------------------
// Quadratures

namespace {

// A record without weights (every one 0) takes the rule's points and weights.
void FillQuadWithoutWeights(CCmdQuad& quad, const common::QuadratureRule& rule) {
  // The middle point of an odd count is 0, not the rounding rest of the
  // spacing (-5.55e-16), which the text would show as it is.
  quad.arrPoints.clear();
  for (double x : rule.points) quad.arrPoints.push_back(std::fabs(x) < 1e-9 ? 0.0f : static_cast<float>(x));
  // The rule is computed in double precision and stored as float, so later comparisons have to be
  // made with values that went through the same conversion.
  quad.arrWeights.assign(rule.weights.begin(), rule.weights.end());
}

// Whether the record holds just what `start` gives a record of its size
// without weights: a new number of points then starts it anew instead of
// adding points at 0 with weight 0.
template <class Start>
bool HoldsItsStart(const CCmdQuad& quad, Start start) {
  CCmdQuad fresh;
  // The size must be set before start runs, because the start functions ask the record for its
  // number of points.
  fresh.SetNQPt(quad.GetNQPt());
  start(fresh);
  // Exact comparison is enough: an untouched record was filled by the same calculation, so its
  // floats come out identical. One edited point or weight makes the result false.
  return fresh.arrPoints == quad.arrPoints && fresh.arrWeights == quad.arrWeights;
}

// Whether the record holds points of its own: not all 0 and not those of its
// start.
template <class Start>
bool HoldsGivenPoints(const CCmdQuad& quad, Start start) {
  // Points that are all 0 count as not given, and the weights play no part in this test.
  if (!AnyFloatDiffers(quad.arrPoints, 0.0f)) return false;
  CCmdQuad fresh;
  fresh.SetNQPt(quad.GetNQPt());
  start(fresh);
  return fresh.arrPoints != quad.arrPoints;
}

}  // namespace

// Changes the number of points in every calibration record. A record still at its start is
// computed anew for the new number, while one with points or weights of its own is only resized.
void CKVQDef::SetCalibNQPt(int n) {
  cmdCalib.iNQPt = n;
  cmdCalib.bNQPtDefault = false;
  for (auto& q : arrQuad) {
    const auto normal = [this](CCmdQuad& f) { StartQuadFromNormal(f); };
    // Both questions are asked before SetNQPt, since they compare the record with the start for
    // its old size; after the resize an untouched record would no longer match.
    const bool start = HoldsItsStart(q, normal);
    const bool points_given = HoldsGivenPoints(q, normal);
    // StartQuadFromNormal leaves a record with any nonzero weight alone, so the old default
    // weights must go first. An untouched 10-point record set to 15 is thus emptied of weights,
    // resized and filled with the 15-point rule.
    if (start) q.arrWeights.clear();
    q.SetNQPt(n);
    // Points the user gave stay, also without weights.
    if (!points_given) StartQuadFromNormal(q);
  }
}

// Fills the record only when it has no nonzero weight, so calling it on a record with weights
// changes nothing. The rule also depends on cmdCalib.iNSD, which is why callers wrap this method
// in a lambda where a plain function would do for scoring.
void CKVQDef::StartQuadFromNormal(CCmdQuad& quad) const {
  if (AnyFloatDiffers(quad.arrWeights, 0.0f)) return;
  FillQuadWithoutWeights(quad, common::normal_quadrature(quad.GetNQPt(), cmdCalib.iNSD));
}

// The scoring counterpart takes all it needs from the record, with fixed parameters 0 and 1, and
// leaves a record without points empty.
void CKVQDef::StartScoreQuadFromNormal(CCmdQuad& quad) {
  if (AnyFloatDiffers(quad.arrWeights, 0.0f) || quad.GetNQPt() < 1) return;
  FillQuadWithoutWeights(quad, common::normal_prior_quadrature(quad.GetNQPt(), 0.0, 1.0));
}

bool CKVQDef::QuadCanRun(const CCmdQuad& quad) {
  // The check takes double weights, so the stored floats are copied into a wider vector first.
  const std::vector<double> weights(quad.arrWeights.begin(), quad.arrWeights.end());
  return common::quad_weights_usable(weights);
}

// With IDIST 1, 2 tests and 3 groups need 6 records.
int CKVQDef::RequiredQuadsCount() const {
  // Phase 3 reads one >QUAD per test and group for IDIST 1, and a single one,
  // shared by every test and group, for IDIST 2.
  if (cmdScore.iIDist == 1) return CountProduct(cmdGlobal.iNTest, cmdInput.iNGroup);
  if (cmdScore.iIDist == 2) return 1;
  // -1 says that this IDIST prescribes no number, which is different from needing 0;
  // RebuildQuadsArray then leaves the records as they are.
  return -1;
}

// IDIST 2 means one record per group here, unlike in scoring, where it means a single shared
// record. For other values the array is not touched.
void CKVQDef::RebuildQuadArray() {
  if (cmdCalib.iIDist == 1)
    ResizeQuadArray(CountProduct(cmdGlobal.iNTest, cmdInput.iNGroup));
  else if (cmdCalib.iIDist == 2)
    ResizeQuadArray(cmdInput.iNGroup);
}

void CKVQDef::RebuildQuadsArray() {
  const int n = RequiredQuadsCount();
  if (n >= 0) ResizeQuadsArray(n);
}

// Existing records keep their contents and position; only added ones are reset and started.
void CKVQDef::ResizeQuadArray(int n) {
  const std::size_t old = arrQuad.size();
  arrQuad.resize(static_cast<std::size_t>(std::clamp(n, 0, kMaxParts)));
  for (std::size_t i = old; i < arrQuad.size(); ++i) {
    arrQuad[i].Reset();
    // The number of points has to be in place before the start, which computes a rule of that
    // size.
    arrQuad[i].SetNQPtDefault(cmdCalib.iNQPt);
    StartQuadFromNormal(arrQuad[i]);
  }
}

// Added records are not given a number of points from cmdScore here; SetScoreIDist and
// CheckQuadsCount do that afterwards through SetQuadsNQPt.
void CKVQDef::ResizeQuadsArray(int n) {
  const std::size_t old = arrQuads.size();
  arrQuads.resize(static_cast<std::size_t>(std::clamp(n, 0, kMaxParts)));
  for (std::size_t i = old; i < arrQuads.size(); ++i) {
    arrQuads[i].Reset();
    StartScoreQuadFromNormal(arrQuads[i]);
  }
}

void CKVQDef::SetScoreIDist(int n) {
  // Stored first, because RebuildQuadsArray and SetQuadsNQPt both read it to decide which records
  // exist.
  cmdScore.iIDist = n;
  cmdScore.bWriteAlways = true;
  RebuildQuadsArray();
  if (n == 1)
    for (int t = 0; t < cmdGlobal.iNTest; ++t) SetQuadsNQPt(t, GetScoreNQPt(t));
  else if (n == 2)
    SetQuadsNQPt(0, GetScoreNQPt(0));
}

void CKVQDef::SetScoreNQPt(int test, int nqpt) {
  // A test index that SetChecked refuses ends the call before any record is resized.
  if (!SetChecked(cmdScore.arrNQPt, test, nqpt)) return;
  if (cmdScore.iIDist == 1) {
    SetQuadsNQPt(test, nqpt);
  } else if (cmdScore.iIDist == 2 && test == 0) {
    // The one shared record can have only one number of points, so the first test's number is
    // copied to all tests. For another test under IDIST 2 the number is stored but the record does
    // not change.
    std::fill(cmdScore.arrNQPt.begin(), cmdScore.arrNQPt.end(), nqpt);
    SetQuadsNQPt(0, nqpt);
  }
}

void CKVQDef::SetQuadsNQPt(int test, int nqpt) {
  if (cmdScore.iIDist == 2 && test != 0) return;
  const int ngroup = cmdInput.iNGroup;
  // Records are stored test by test, so with 3 groups test 1 owns indexes 3, 4 and 5. Under IDIST
  // 2 the loop still runs over all groups, and the bounds check leaves just record 0.
  for (int i = test * ngroup; i < test * ngroup + ngroup; ++i)
    if (i >= 0 && i < static_cast<int>(arrQuads.size())) {
      CCmdQuads& q = arrQuads[static_cast<std::size_t>(i)];
      // Same order as in SetCalibNQPt: compare at the old size, drop default weights, resize, then
      // start anew unless the points were given.
      const bool start = HoldsItsStart(q, StartScoreQuadFromNormal);
      const bool points_given = HoldsGivenPoints(q, StartScoreQuadFromNormal);
      if (start) q.arrWeights.clear();
      q.SetNQPt(nqpt);
      if (!points_given) StartScoreQuadFromNormal(q);
    }
}

// ---------------------------------------------------------------------------
// Checks

bool CKVQDef::CheckConsistency() {
  bool ok = CheckTestCount();
  // The call stands before "&& ok" so that it runs even after an earlier failure. The other way
  // round, the first error would hide later messages and skip the repairs some checks make.
  ok = CheckQuadCount() && ok;
  ok = CheckQuadsCount() && ok;
  ok = CheckPriorsCount() && ok;
  ok = CheckRawDataConflict() && ok;
  return ok;
}

// Counts the statements read, main and variant together: NTEST 3 with NVTEST 1 requires 4. The
// arrays are not changed on a mismatch.
bool CKVQDef::CheckTestCount() {
  const int found = static_cast<int>(listTest.size());
  const int required = cmdGlobal.iNTest + cmdGlobal.iNVTest;
  if (found == required) return true;
  ShowMessage("Consistency Error: Test Items",
              Format("The number of \">TEST\" commands (%i) does not equal to the sum of the "
                     "number specified in \">GLOBAL NTEST and NVTEST\" (%i)",
                     found, required));
  return false;
}

bool CKVQDef::CheckQuadCount() {
  const int n = static_cast<int>(arrQuad.size());
  const int idist = cmdCalib.iIDist;
  // Superfluous records are reported but kept, and the result is still false although the message
  // is only informational.
  if (idist == 0) {
    if (n == 0) return true;
    ShowMessage("Redundant \">QUAD\" Command",
                "The \">QUAD\" commands that follow \">CALIB\" will be ignore, because the "
                "optional keyword \"IDIst\" in the \">CALIB\" command is either zero or not "
                "specified.",
                MessageIcon::Information);
    return false;
  }
  // For any other IDIST no number is prescribed, so there is nothing to compare.
  if (idist != 1 && idist != 2) return true;
  const int ngroup = cmdInput.iNGroup;
  const int required = idist == 1 ? CountProduct(cmdGlobal.iNTest, ngroup) : ngroup;
  if (n == required) return true;
  const std::string caption =
      n < required ? "Missing \">QUAD\" Command" : "Redundant \">QUAD\" Command";
  const std::string text =
      idist == 1
          ? Format("The following commands are read:\n   In \">GLOBAL\": NTEst = %d\n   In "
                   "\">INPUT\":  NGRoup = %d\n   In \">CALIB\":  IDIst = 1\n\n   Number of "
                   "\">QUAD\" command found: %d\n\n   Number of \">QUAD\" command required: %d.\n",
                   cmdGlobal.iNTest, ngroup, n, required)
          : Format("The following commands are read:\n   In \">INPUT\":  NGRoup = %d\n   In "
                   "\">CALIB\":  IDIst = 2\n\n   Number of \">QUAD\" command found: %d\n\n   "
                   "Number of \">QUAD\" command required: %d.\n",
                   ngroup, n, ngroup);
  ShowMessage(caption, text);
  // Brings the array to the required size, dropping surplus records or adding started ones. The
  // result stays false, since the commands as read did not agree.
  RebuildQuadArray();
  return false;
}

bool CKVQDef::CheckQuadsCount() {
  const int n = static_cast<int>(arrQuads.size());
  const int idist = cmdScore.iIDist;
  if (idist == 0 || idist == 3 || idist == 4) {
    if (n == 0) return true;
    ShowMessage("Redundant \">QUADS\" Command",
                "The \">QUADS\" commands that follow \">SCORE\" will be ignore, because the "
                "optional keyword \"IDIst\" in the \">SCORE\" command is either zero or not "
                "specified.",
                MessageIcon::Information);
    return false;
  }
  if (idist != 1 && idist != 2) return true;
  const int ngroup = cmdInput.iNGroup;
  // Only IDIST 1 and 2 get this far, so the result is a real count and never -1.
  const int required = RequiredQuadsCount();
  if (n == required) return true;
  const std::string caption =
      n < required ? "Missing \">QUADS\" Command" : "Redundant \">QUADS\" Command";
  const std::string text =
      idist == 1
          ? Format("The following commands and keywords are read:\n   In \">GLOBAL\": NTEst = "
                   "%d\n   In \">INPUT\":  NGRoup = %d\n   In \">SCORE\":  IDIst = 1\n   Number "
                   "of \">QUADS\" command found: %d\n\n   Number of \">QUADS\" command required: "
                   "%d.\n",
                   cmdGlobal.iNTest, ngroup, n, required)
          : Format("The following commands are read:\n   In \">INPUT\":  NGRoup = %d\n   In "
                   "\">SCORE\":  IDIst = 2\n   Number of \">QUADS\" command found: %d\n\n   "
                   "Number of \">QUADS\" command required: %d.\n",
                   ngroup, n, required);
  ShowMessage(caption, text);
  RebuildQuadsArray();
  // Records just added have no number of points from cmdScore yet. Under IDIST 2 SetQuadsNQPt
  // ignores every test but the first, so looping over all tests is harmless.
  for (int t = 0; t < cmdGlobal.iNTest; ++t) SetQuadsNQPt(t, GetScoreNQPt(t));
  return false;
}

bool CKVQDef::CheckPriorsCount() {
  const int ntest = cmdGlobal.iNTest;
  const int found = static_cast<int>(listPriors.size());
  bool ok = true;
  // Missing statements matter only when the calibration is told to read priors, but the array is
  // brought to the number of tests below in either case.
  if (cmdCalib.bReadPri && found != ntest) {
    ShowMessage("Missing \">PRIORS\" Command",
                Format("The following commands read:\n   In \">GLOBAL\": NTEst = %d\n   In "
                       "\">CALIB\": READPR\n   Number of \">PRIORS\" command found: %d\n\n   "
                       "Number of \">PRIORS\" command required: %d.\n",
                       ntest, found, ntest));
    ok = false;
  }
  // Added priors take the actual lengths of their test, so the tests must already have theirs;
  // SetNTest can use 1 and 0 because its new tests start that way.
  const int old = static_cast<int>(arrPriors.size());
  arrPriors.resize(static_cast<std::size_t>(std::max(ntest, 0)));
  for (int t = old; t < ntest; ++t)
    arrPriors[static_cast<std::size_t>(t)].Init(GetTestLength(t), GetVariantTestLength(t),
                                                cmdInput.iNAlt);
  return ok;
}

// Raw data in the command file or a data file name may each stand alone; only both together are
// refused. Neither is altered here.
bool CKVQDef::CheckRawDataConflict() {
  if (listRawData.empty() || cmdGlobal.strDFName.empty()) return true;
  ShowMessage("Conflict in Raw Data Specification",
              Format("In \">GLOBAL\" command, the following keyword is found\n     DFNAME = "
                     "'%s'\n\nHowever, raw data also appeared to be in the command file.\n\nThese "
                     "lines are not copied to the data file, which is left as it is, and the "
                     "syntax is not rebuilt \nwhile they stand: remove them, or remove the "
                     "DFNAME keyword to keep the raw data \nin the command file.",
                     cmdGlobal.strDFName.c_str()));
  return false;
}

bool CKVQDef::CheckCaseIdWidth() {
  if (!bVarFormat) return true;
  // A separate object does the analysis, so the check does not disturb the fields held in
  // varFormat.
  CVarFormat probe;
  probe.Analyse(strVarFormat, cmdInput.iNForm, cmdInput.iNGroup, cmdInput.bPersonal,
                cmdGlobal.iNTest, IsWeighted(), cmdInput.bExternal, cmdGlobal.iNVTest);
  // Start and end columns are both part of the field, hence the + 1: columns 1 to 5 are 5
  // characters wide.
  const int width = probe.iCaseIDEnd - probe.iCaseIDStart + 1;
  if (cmdInput.iNIDChar == width) return true;
  ShowMessage("Error: Number of Case ID",
              Format("Number of case ID characters (%d) must be equal to the \nwidth of the Case "
                     "ID field (%d)",
                     cmdInput.iNIDChar, width));
  return false;
}

// The number of tests comes from the caller and not from cmdGlobal. Unlike the two probing checks,
// this one analyses into varFormat itself, so the stored fields are replaced.
bool CKVQDef::CheckFormatStatement(int ntest) {
  // A format counts as present when there is text or when NFMT is not 0, so an announced but empty
  // statement still goes to the analysis.
  if (!strVarFormat.empty() || cmdInput.iNFmt != 0) {
    bVarFormat = true;
    if (!varFormat.Analyse(strVarFormat, cmdInput.iNForm, cmdInput.iNGroup, cmdInput.bPersonal,
                           ntest, IsWeighted(), cmdInput.bExternal, cmdGlobal.iNVTest))
      return false;
    // Fewer response fields than responses: phase 1 would take the rest from
    // the next line, and stop at the end of the keys or the data.
    const int needed = RequiredResponseFields();
    // Passes when no raw data are needed or no response count was found. More fields than needed
    // pass here as well; WarnFormatNotFollowingItems is the one that mentions those.
    if (needed <= 0 || varFormat.iNResponses <= 0 || varFormat.iNResponses >= needed) return true;
    ShowMessage("Too Few Response Fields", ResponseFieldsText(varFormat.iNResponses, needed) +
                                               "\n\nPhase 1 would read the missing responses "
                                               "from the next line of the keys or the data, "
                                               "and stop.\n\nGive the format one response "
                                               "field per item.");
    return false;
  }
  bVarFormat = false;
  return true;
}

int CKVQDef::RequiredResponseFields() const {
  const int type = cmdInput.iType;
  if (type < 1 || type > 4) return 0;  // no raw data are read
  int n = cmdInput.iNTotal;
  // With several forms a case answers one form, so the longest sets the need and not the total:
  // forms of 20 and 25 items need 25 fields, or 50 for types 3 and 4.
  if (cmdInput.iNForm > 1) {
    n = 0;
    for (const auto& form : arrForm) n = std::max(n, static_cast<int>(form.arrINumbers.size()));
  }
  // Tried-and-right data give two numbers per item.
  return type >= 3 ? CountProduct(n, 2) : n;
}

std::string CKVQDef::ResponseFieldsText(int fields, int needed) const {
  return Format("The data format statement\n     \"%s\"\nreads %d response field(s) per case, "
                "but the job needs %d (the number of items, NTOtal in \">INPUT\"%s).",
                strVarFormat.c_str(), fields, needed,
                cmdInput.iNForm > 1 ? ", or the longest form" : "");
}

// Gives a warning only: it returns nothing and changes no member. It speaks up on too many fields
// as well as too few.
void CKVQDef::WarnFormatNotFollowingItems() {
  if (!bVarFormat || StrIsBlank(strVarFormat)) return;
  CVarFormat probe;
  {
    ScopedMessageRecorder quiet;  // the reader has said what is wrong with it
    if (!probe.Analyse(strVarFormat, cmdInput.iNForm, cmdInput.iNGroup, cmdInput.bPersonal,
                       cmdGlobal.iNTest, IsWeighted(), cmdInput.bExternal, cmdGlobal.iNVTest))
      return;
  }
  const int needed = RequiredResponseFields();
  // Stays silent when either count is missing, because there is then nothing to compare, and when
  // both agree.
  if (needed <= 0 || probe.iNResponses <= 0 || probe.iNResponses == needed) return;
  const std::string text = ResponseFieldsText(probe.iNResponses, needed);
  ShowMessage("Data Format and Number of Items",
              text +
                  (probe.iNResponses < needed
                       ? "\n\nPhase 1 would read the missing responses from the next line of "
                         "the keys or the data, and stop."
                       : "\n\nPhase 1 would read the first of them only.") +
                  "\n\nThe command file is written as it stands. Change the data format "
                  "(Data, Examinee Data File) so that it reads one response per item.");
}

}  // namespace kvq::model
