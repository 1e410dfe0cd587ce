/*
 * Lets the user edit the calibration priors of each subtest in a grid, one row per item and six
 * value columns. OnSetActive copies the model's priors into priors_, FillGrid shows subtest
 * shown_tab_ from that copy, and StoreTab reads the grid back into it. ValidateCurSel examines the
 * copy, not the grid, so StoreTab has to run first. OnKillActive does both and writes the copy to
 * the model only when every subtest passes.
 */
#include "sheets/prior_constraints.h"

#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "model/cmd_common.h"
#include "model/kvq_def.h"
#include "sheets/doc_commands.h"
#include "sheets/page_fields.h"
#include "sheets/prompt.h"
#include "sheets/sheet_grid.h"

namespace kvq::sheets {

namespace {

// One entry per value column, at index column - 1. A null title also tells SetModeBounds to leave
// the lower limit alone.
struct PriorCheck {
  const char* title;  // null: any value (the calibration takes any mean of the threshold prior)
  const char* text;
};

// Columns 1 to 6 in order; each checked value must be greater than 0.0.
const PriorCheck kChecks[] = {
    {"Invalid Means Value For The Item Slope", "The means value for the slope must be greater than 0.0.\n"},
    {"Invalid S.D. Value For The Item Slope",
     "The standard deviation value for the slope must be greater than 0.0.\n"},
    {nullptr, nullptr},
    {"Invalid S.D. Value For The Item Threshold",
     "The standard deviation value for the threshold must be greater than 0.0.\n"},
    {"Invalid Alpha Parameter For The Asymptote",
     "The Alpha parameter for the asymptote must be greater than 0.0.\n"},
    {"Invalid Beta Parameter For The Asymptote",
     "The Beta Parameter for the asymptote must be greater than 0.0.\n"},
};

// The vector of a value column (1 to 6).
std::vector<float>& column_vector(model::CCmdPriors& p, int column) {
  // Any number outside 1 to 5 yields the beta vector, so callers keep to 1 to 6; column 0 is the
  // label and has no vector.
  switch (column) {
    case 1: return p.arrSMu;
    case 2: return p.arrSSigma;
    case 3: return p.arrTMu;
    case 4: return p.arrTSigma;
    case 5: return p.arrAlpha;
    default: return p.arrBeta;
  }
}

// Each CCmdPriors is copied because column_vector takes a non-const reference. Variant rows count
// as well, and an empty vector counts as default.
bool departs_from_defaults(const std::vector<model::CCmdPriors>& priors, int nalt) {
  for (model::CCmdPriors p : priors)
    for (int c = 1; c <= 6; ++c)
      for (float v : column_vector(p, c))
        if (!model::FloatEqual(v, CppPCStandard::DefaultColumnValue(c, nalt))) return true;
  return false;
}

}  // namespace

CppPCStandard::CppPCStandard() : CValueGridPage(IDD, QStringLiteral("Standard Model")) {}

void CppPCStandard::BuildControls() {
  new QVBoxLayout(this);
  BuildValueControls(IDC_TABS, IDC_GRID);
}

float CppPCStandard::DefaultColumnValue(int column, int nalt) {
  // The model's defaults: a default command puts values the page's checks
  // accept (the threshold mean 0.0 included).
  switch (column) {
    case 1: return 1.0f;
    case 2: return model::CCmdPriors::DefaultSSigma();
    case 3: return 0.0f;
    case 4: return 2.0f;
    case 5: return static_cast<float>(model::CCmdPriors::DefaultAlpha(nalt));
    case 6: return static_cast<float>(model::CCmdPriors::DefaultBeta(nalt));
    default: return 0.0f;
  }
}

QString CppPCStandard::DefaultText(int column) const {
  // def_ is null until OnInitDialog binds it, yet the asymptote defaults need a count.
  return FormatFour(DefaultColumnValue(column, def_ ? def_->cmdInput.iNAlt : 1000));
}

void CppPCStandard::SetModeBounds(int column, QString& prompt, double& lo, double&) const {
  static const char* const kNames[] = {"", "the mean of the slope prior", "the S.D. of the slope prior",
                                       "the mean of the threshold prior", "the S.D. of the threshold prior",
                                       "the alpha parameter of the asymptote prior",
                                       "the beta parameter of the asymptote prior"};
  const QString name = QString::fromLatin1(kNames[std::clamp(column, 1, 6)]);
  // Column 3 has no title, so lo stays as the caller set it and a threshold mean gets no lower
  // limit here.
  if (!kChecks[std::clamp(column, 1, 6) - 1].title) {
    prompt = QStringLiteral("Please enter a value for %1.").arg(name);
    return;
  }
  prompt = QStringLiteral("Please enter a value for %1.\n(must be greater than 0.0)").arg(name);
  // The dialog's limit is inclusive: the smallest positive number stands
  // for "greater than 0.0".
  lo = static_cast<double>(std::numeric_limits<float>::min());
}

void CppPCStandard::build_tabs() {
  // QTabBar emits currentChanged as tabs come and go; filling_ marks these changes as the page's
  // own.
  filling_ = true;
  while (tabs->count() > 0) tabs->removeTab(0);
  for (int t = 0; def_ && t < def_->cmdGlobal.iNTest; ++t) tabs->addTab(Q(def_->GetTestName(t)));
  // The shown subtest is kept while it exists: with shown_tab_ 3 and only 2 tabs the first is
  // taken, and the -1 from OnInitDialog becomes 0 once there is a tab.
  if (shown_tab_ >= tabs->count()) shown_tab_ = 0;
  if (shown_tab_ < 0 && tabs->count() > 0) shown_tab_ = 0;
  tabs->setCurrentIndex(shown_tab_);
  filling_ = false;
}

bool CppPCStandard::OnInitDialog() {
  def_ = DocModel();
  shown_tab_ = -1;
  build_tabs();
  EnableValueButtons();
  return true;
}

bool CppPCStandard::OnSetActive() {
  if (!def_) return true;
  // A fresh copy at every activation replaces whatever the page held before, so the grid starts
  // from the model's present values.
  priors_ = def_->arrPriors;
  build_tabs();
  FillGrid();
  return true;
}

void CppPCStandard::FillGrid() {
  const QString slope = QStringLiteral("Slope"), threshold = QStringLiteral("Threshold"),
                asym = QStringLiteral("Asymptote");
  grid->SetColumns({{QStringLiteral("Label"), QStringLiteral("Item"), false, false, 90},
                    NumberColumn(QStringLiteral("Mean"), slope, 80),
                    NumberColumn(QStringLiteral("S.D."), slope, 80),
                    NumberColumn(QStringLiteral("Mean"), threshold, 80),
                    NumberColumn(QStringLiteral("S.D."), threshold, 80),
                    NumberColumn(QStringLiteral("Alpha"), asym, 80),
                    NumberColumn(QStringLiteral("Beta"), asym, 80)});
  const int t = shown_tab_;
  if (!def_ || t < 0 || t >= static_cast<int>(priors_.size())) return;
  model::CCmdPriors& p = priors_[static_cast<std::size_t>(t)];
  const int n = def_->GetTestLength(t);
  const int v = def_->GetVariantTestLength(t);
  // The subtest's own items come first, then its variants: with n = 20 and v = 3, row 21 is
  // variant 21 - 20 = 1. StoreTab and ValidateCurSel rely on the same order.
  for (int i = 0; i < n + v; ++i) {
    const bool variant = i >= n;
    const int item = variant ? def_->GetVariantTestItem(t, i - n) : def_->GetTestItem(t, i);
    QStringList row{Q(model::CKVQDef::GetAtCopy(def_->cmdItems.arrINames, item - 1))};
    // A variant item's slope and asymptote priors are not edited here, but
    // the calibration applies them: they show what it will use.
    for (int c = 1; c <= 6; ++c)
      row << FormatFour(model::GetChecked(column_vector(p, c), i, DefaultColumnValue(c, def_->cmdInput.iNAlt)));
    grid->AppendRow(row);
    // Columns 3 and 4, the threshold mean and S.D., stay open for a variant; they are also the
    // only ones StoreTab and ValidateCurSel handle for it.
    if (variant)
      for (int c : {0, 1, 2, 5, 6}) grid->SetCellLocked(i, c);
  }
  EnableValueButtons();
}

void CppPCStandard::StoreTab() {
  const int t = shown_tab_;
  if (!def_ || t < 0 || t >= static_cast<int>(priors_.size())) return;
  model::CCmdPriors& p = priors_[static_cast<std::size_t>(t)];
  const int n = def_->GetTestLength(t);
  for (int i = 0; i < grid->RowCount(); ++i) {
    const bool variant = i >= n;
    for (int c = 1; c <= 6; ++c) {
      if (variant && c != 3 && c != 4) continue;
      std::vector<float>& vec = column_vector(p, c);
      if (i >= static_cast<int>(vec.size())) continue;
      float& value = vec[static_cast<std::size_t>(i)];
      // A stored 1.23451 shows as 1.2345; if that text is untouched, 1.23451 is kept. Typing 1.5
      // stores 1.5, and a cleared cell stores 0, which ValidateCurSel then refuses except in
      // column 3.
      value = CellRealKept(grid->Text(i, c), value, DefaultColumnValue(c, def_->cmdInput.iNAlt), FormatFour);
    }
  }
}

bool CppPCStandard::ValidateCurSel(int tab) {
  if (!def_ || tab < 0 || tab >= static_cast<int>(priors_.size())) return true;
  model::CCmdPriors& p = priors_[static_cast<std::size_t>(tab)];
  const int n = def_->GetTestLength(tab);
  const int v = def_->GetVariantTestLength(tab);
  for (int i = 0; i < n + v; ++i) {
    const bool variant = i >= n;
    for (int c = 1; c <= 6; ++c) {
      if (variant && c != 3 && c != 4) continue;
      const std::vector<float>& vec = column_vector(p, c);
      if (i >= static_cast<int>(vec.size())) continue;
      const float value = vec[static_cast<std::size_t>(i)];
      const PriorCheck& k = kChecks[c - 1];
      // A NaN also fails value > 0.0f, so it is refused along with zero and negatives.
      if (!k.title || value > 0.0f) continue;
      // FillGrid reads shown_tab_, so that is set before it. The refused value is still in priors_
      // and reappears in its cell, where editing starts once the box is closed.
      SetTabQuietly(tabs, tab, filling_);
      shown_tab_ = tab;
      FillGrid();
      grid->SetCurrent(i, c);
      Message(this, QString::fromLatin1(k.title), QString::fromLatin1(k.text), Icon::Warning);
      grid->BeginEdit();
      return false;
    }
  }
  return true;
}

bool CppPCStandard::OnKillActive() {
  if (!def_) return true;
  // An open cell edit has to end before StoreTab reads the cell texts.
  grid->EndEdit();
  StoreTab();
  for (int t = 0; t < static_cast<int>(priors_.size()); ++t)
    if (!ValidateCurSel(t)) return false;
  // Only values that passed reach the model.
  def_->arrPriors = priors_;
  // Phase 2 reads >PRIORS only with >CALIB READPRIOR, and the command is
  // written only then: priors that depart from their defaults switch it on,
  // so that what was entered here is not dropped from the command file.
  if (!def_->cmdCalib.bReadPri && departs_from_defaults(priors_, def_->cmdInput.iNAlt))
    def_->cmdCalib.bReadPri = true;
  return true;
}

CpsTechnicalPC::CpsTechnicalPC() : CPropertySheet(QStringLiteral("Item Parameter Prior Constraints")) {}
// Members are destroyed before the base class, so the page is detached here while it is still
// whole; the base destructor then finds no pages left.
CpsTechnicalPC::~CpsTechnicalPC() { RemoveAllPages(); }

void CpsTechnicalPC::AddPages() {
  // DoModal calls this at every showing, and the page stays in the sheet between showings.
  if (GetPageCount() == 0) AddPage(&standard);
}

}  // namespace kvq::sheets
