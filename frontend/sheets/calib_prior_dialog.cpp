/*
 * Edits quadrature points and weights in a grid, working on quads_, a copy of the model's records,
 * which replaces the model's own only in finish. OnInitDialog calls bind to make and complete the
 * copy, then sets up the columns and fills them; PressOK ends the open edit, checks the weights,
 * reads the grid back and finishes. A list of record indexes ties column pairs to records, and
 * filling and reading must use the same list. The tabbed form has one grid for all tabs, so it
 * also checks and reads back whenever the tab changes.
 */
#include "sheets/calib_prior_dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "grid/grid_utils.h"
#include "model/kvq_def.h"
#include "platform/prompts.h"
#include "sheets/doc_commands.h"
#include "sheets/grid_dialog_parts.h"
#include "sheets/modal.h"
#include "sheets/prompt.h"

namespace kvq::sheets {

namespace {

// Has no full stop because each form appends its own ending.
const char kEnter[] = "Enter the quadrature points and weights";
constexpr int kCellLength = 40;
constexpr double kCellWidth = 65.0;
constexpr double kBandHeight = 36.0;

// Grows a vector to n entries of 0; a longer one keeps its entries.
void grow(std::vector<float>& v, int n) {
  if (static_cast<int>(v.size()) < n) v.resize(static_cast<std::size_t>(n), 0.0f);
}

void setup_column(grid::CDataGrid& g, int col, const QString& group, const QString& heading) {
  grid::GridSetupColumn(g, col, group, heading, grid::kTypeText, kCellLength, {}, -1, kCellWidth,
                        false, true, false);
}

// Each column at least as wide as the widest text it shows (a weight of the
// normal tails reads "5.35333e-05"), so that no value is cut.
void fit_columns(grid::CDataGrid& g) {
  const QFontMetrics fm(g.GridFont());
  const int margin = 2 * fm.averageCharWidth();
  for (int col = 0; col < g.ColumnSet().Count(); ++col) {
    int widest = static_cast<int>(kCellWidth);
    for (int row = 0; row < g.RowSet().Count(); ++row)
      widest = std::max(widest, fm.horizontalAdvance(g.CellSet().Item(row, col).Text()) + margin);
    // Columns are only ever widened here, so on a tab change they keep the width an earlier tab
    // needed.
    if (widest > g.columnWidth(col)) g.ColumnSet().Item(col).SetWidth(widest);
  }
}

}  // namespace

// When this is false the plain form's ChooseMode decides: 3 tests and 1 group with IDIST 1 give a
// pair per test, 3 tests and 2 groups with another IDIST a pair per group.
bool UseTabbedCalibPrior(const model::CKVQDef& def) {
  return def.cmdGlobal.iNTest > 1 && def.cmdInput.iNGroup > 1 && def.cmdCalib.iIDist == 1;
}

CCalibPriorBase::CCalibPriorBase(const CommandFile& doc, const QString& instruction_default,
                                 bool tabbed, QWidget* parent)
    : QDialog(parent), file_(doc) {
  setWindowTitle(QStringLiteral("Calibration Prior Latent Distribution"));
  auto* layout = new QVBoxLayout(this);
  text_ = new QLabel(instruction_default, this);
  text_->setObjectName(QString::number(IDC_TEXT));
  layout->addWidget(text_);
  if (tabbed) tabs_ = AddTabBar(this, layout, IDC_TAB);
  grid_ = AddGrid(this, layout, IDC_GRID, QSize(360, 300));
  AddOkCancel(this, layout, [this] { PressOK(); });
  // Wide enough for the title bar to show the whole title.
  setMinimumWidth(platform::TitleBarWidth(*this));

  // The click handler below gets only row, column and area, so the state of Shift is remembered
  // from the key signals.
  connect(grid_, &grid::CDataGrid::KeyDown, this, [this](int key, int) {
    if (key == grid::kKeyShift) shift_ = true;
  });
  connect(grid_, &grid::CDataGrid::KeyUp, this, [this](int key, int) {
    if (key == grid::kKeyShift) shift_ = false;
  });
  connect(grid_, &grid::CDataGrid::LfClick, this,
          [this](int r, int c, int area) { grid::GridSetMode(*grid_, r, c, area, shift_); });
  // A value is checked before its edit ends: a refused one keeps the editor
  // on its cell, and the next value typed goes there.
  connect(grid_, &grid::CDataGrid::BeforeEndEdit, this,
          [this](int, int c, QString& text, bool& cancel) {
            if (!grid::GridPointsWeightsTextOk(*grid_, c, text)) cancel = true;
          });
}

QString CCalibPriorBase::Instruction() const { return text_->text(); }

// Without a model the dialog is never shown and counts as cancelled.
int CCalibPriorBase::DoModal() {
  if (!OnInitDialog()) return QDialog::Rejected;
  return RunModal(*this);
}

// Copies all records, not just the shown ones, because finish replaces the model's whole vector;
// records that are not shown go back as they came.
bool CCalibPriorBase::bind(int records_shown) {
  def_ = file_.model;
  if (!def_) return false;
  quads_ = def_->arrQuad;
  // A negative count becomes 0, so the loops over the points do nothing.
  nqpt_ = std::max(0, def_->GetCalibNQPt());
  // The records and vectors the grid shows may be shorter than the dialog
  // needs (a command file that gave fewer values): they are completed with
  // zeros in the copy, so nothing is read past an end.
  if (static_cast<int>(quads_.size()) < records_shown)
    quads_.resize(static_cast<std::size_t>(records_shown));
  // A record without weights shows the distribution phase 2 would start
  // from, so that OK with nothing typed gives a job that runs.
  for (int r = 0; r < records_shown; ++r) {
    model::CCmdQuad& q = quads_[static_cast<std::size_t>(r)];
    grow(q.arrPoints, nqpt_);
    grow(q.arrWeights, nqpt_);
    def_->StartQuadFromNormal(q);
  }
  return true;
}

void CCalibPriorBase::fill_list() {
  // Going through 0 drops the columns of an earlier showing before the new ones are made.
  grid_->ColumnSet().SetCount(0);
  grid_->Headings().SetHeight(0);
  grid_->ColumnSet().SetCount(2);
  setup_column(*grid_, 0, {}, QStringLiteral("Points"));
  setup_column(*grid_, 1, {}, QStringLiteral("Weights"));
  grid_->RowSet().SetCount(0);
  // Needs at least one record, which bind(1) has ensured.
  const model::CCmdQuad& q = quads_.front();
  for (int i = 0; i < nqpt_; ++i)
    grid_->RowSet().Append({q.arrPoints[static_cast<std::size_t>(i)],
                            q.arrWeights[static_cast<std::size_t>(i)]});
  fit_columns(*grid_);
}

// The plain list is laid out like a single pair, points in column 0 and weights in column 1, so
// the pair reader serves it with record 0.
void CCalibPriorBase::read_list() { read_pairs({0}); }

// Pair k takes columns 2k and 2k + 1, both under the title k: three titles give columns 0 to 5.
// The heading is made higher to hold the title above "Points" and "Weights".
void CCalibPriorBase::setup_pairs(const std::vector<QString>& titles) {
  grid_->ColumnSet().SetCount(0);
  grid_->Headings().SetHeight(kBandHeight);
  grid_->ColumnSet().SetCount(static_cast<int>(titles.size()) * 2);
  for (std::size_t k = 0; k < titles.size(); ++k) {
    setup_column(*grid_, static_cast<int>(2 * k), titles[k], QStringLiteral("Points"));
    setup_column(*grid_, static_cast<int>(2 * k + 1), titles[k], QStringLiteral("Weights"));
  }
}

// The place in the list, not the record's number, decides the columns: with records {1, 3}, record
// 3 goes to columns 2 and 3. setup_pairs must have made a pair of columns for each entry, and bind
// the records themselves.
void CCalibPriorBase::fill_pairs(const std::vector<int>& records) {
  grid_->RowSet().SetCount(0);
  grid_->RowSet().SetCount(nqpt_);
  for (std::size_t k = 0; k < records.size(); ++k) {
    const model::CCmdQuad& q = quads_[static_cast<std::size_t>(records[k])];
    QVariantList points, weights;
    for (int i = 0; i < nqpt_; ++i) {
      points << q.arrPoints[static_cast<std::size_t>(i)];
      weights << q.arrWeights[static_cast<std::size_t>(i)];
    }
    grid_->ColumnSet().Item(static_cast<int>(2 * k)).SetValue(points);
    grid_->ColumnSet().Item(static_cast<int>(2 * k + 1)).SetValue(weights);
  }
  fit_columns(*grid_);
  // Shift may have been released while the grid did not get the key, so a newly filled grid starts
  // without it.
  shift_ = false;
}

// The reverse of fill_pairs. It takes the cells unchecked, so callers run end_edit and
// check_weights first. Entries of a vector beyond NQPT stay as they are.
void CCalibPriorBase::read_pairs(const std::vector<int>& records) {
  for (std::size_t k = 0; k < records.size(); ++k) {
    model::CCmdQuad& q = quads_[static_cast<std::size_t>(records[k])];
    for (int i = 0; i < nqpt_ && i < grid_->RowSet().Count(); ++i) {
      q.arrPoints[static_cast<std::size_t>(i)] =
          grid_->CellSet().Item(i, static_cast<int>(2 * k)).Float();
      q.arrWeights[static_cast<std::size_t>(i)] =
          grid_->CellSet().Item(i, static_cast<int>(2 * k + 1)).Float();
    }
  }
}

// Must come before check_weights and read_pairs, which look at the cells and not at an open
// editor.
bool CCalibPriorBase::end_edit() {
  // A cell whose new text the cell check refused is being edited again.
  return grid::GridEndEdit(*grid_) && !grid_->CurCell().Editing();
}

bool CCalibPriorBase::check_weights() {
  const int cols = grid_->ColumnSet().Count();
  if (!grid::GridCheckRealCells(*grid_, std::min(nqpt_, grid_->RowSet().Count()), cols))
    return false;
  // Weights stand in the odd columns. The tolerance leaves room for rounding: a sum of 0.99995
  // passes, 0.9998 is refused. Without points the sum is 0, so the pair is refused and there is no
  // block to select.
  for (int col = 1; col < cols; col += 2) {
    float sum = 0.0f;
    for (int i = 0; i < nqpt_; ++i) sum += grid_->CellSet().Item(i, col).Float();
    if (std::fabs(sum - 1.0f) > 0.0001f) {
      Message(this, QStringLiteral("Validation Error: Weights"),
              QStringLiteral("The sum of the weight must be equal to 1.0"), Icon::Warning);
      // Selects the weights that failed, since the message does not name the pair.
      if (nqpt_ > 0) grid::GridSelectBlock(*grid_, 0, col, nqpt_ - 1, col);
      return false;
    }
  }
  return true;
}

// The model also receives the records and zeros that bind added, so its vector can be longer than
// before.
bool CCalibPriorBase::finish() {
  def_->arrQuad = quads_;
  accept();
  return true;
}

// ---------------------------------------------------------------------------

CdlgTechCalibPrior::CdlgTechCalibPrior(const CommandFile& doc, QWidget* parent)
    : CCalibPriorBase(doc, QString::fromLatin1(kEnter) + ".", false, parent) {}

// Groups come before tests: 3 tests and 2 groups give 2 whatever IDIST is; 3 tests and 1 group
// give 1 with IDIST 1 and otherwise 0.
int CdlgTechCalibPrior::ChooseMode(int ntest, int ngroup, int idist) {
  if (ngroup > 1) return 2;
  if (ntest > 1 && idist == 1) return 1;
  return 0;
}

// In the plain form record i belongs directly to test i or group i.
std::vector<int> CdlgTechCalibPrior::records() const {
  const int n = mode_ == 1 ? def_->cmdGlobal.iNTest : mode_ == 2 ? def_->cmdInput.iNGroup : 1;
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(i);
  return out;
}

bool CdlgTechCalibPrior::OnInitDialog() {
  model::CKVQDef* def = file_.model;
  if (!def) return false;
  mode_ = ChooseMode(def->cmdGlobal.iNTest, def->cmdInput.iNGroup, def->cmdCalib.iIDist);
  static const char* const kEnds[] = {".", " for each subtest.", " for each group."};
  text_->setText(QString::fromLatin1(kEnter) + QString::fromLatin1(kEnds[mode_]));
  // Set ahead of bind because records() reads the counts through def_, and bind needs the number
  // of records.
  def_ = def;
  const std::vector<int> shown = records();
  bind(static_cast<int>(shown.size()));
  if (mode_ == 0) {
    fill_list();
  } else {
    std::vector<QString> titles;
    for (int i : shown)
      titles.push_back(QString::fromStdString(mode_ == 1 ? def_->GetTestName(i)
                                                         : def_->GetGroupName(i)));
    setup_pairs(titles);
    fill_pairs(shown);
  }
  shift_ = false;
  return true;
}

// The tests run in this order, and the first that fails leaves the dialog open with both the copy
// and the model unchanged.
bool CdlgTechCalibPrior::PressOK() {
  if (!def_ || !end_edit() || !check_weights()) return false;
  if (mode_ == 0) read_list();
  else read_pairs(records());
  return finish();
}

// ---------------------------------------------------------------------------

CdlgTechCalibPriorTab::CdlgTechCalibPriorTab(const CommandFile& doc, QWidget* parent)
    : CCalibPriorBase(doc, 
          QString::fromLatin1(kEnter) + QStringLiteral(" for each group for each subtest."), true,
          parent) {
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { tab_changed(index); });
}

// One record per group, in group order, matching the titles set in OnInitDialog. The indexes must
// stay below the tests times groups that bind provided, 6 for 2 tests and 3 groups.
std::vector<int> CdlgTechCalibPriorTab::records(int tab) const {
  std::vector<int> out;
  for (int g = 0; g < def_->cmdInput.iNGroup; ++g) out.push_back(def_->GetQuadArrayIndex(tab, g));
  return out;
}

bool CdlgTechCalibPriorTab::OnInitDialog() {
  const model::CKVQDef* def = file_.model;
  if (!def) return false;
  const int ntest = def->cmdGlobal.iNTest, ngroup = def->cmdInput.iNGroup;
  bind(std::max(0, ntest) * std::max(0, ngroup));
  text_->setText(QString::fromLatin1(kEnter) +
                 QStringLiteral(" for each group for each subtest."));
  {
    // Removing and adding tabs emits currentChanged, and tab_changed would then check and read a
    // grid that does not belong to the new tabs yet.
    const QSignalBlocker quiet(tabs_);
    while (tabs_->count() > 0) tabs_->removeTab(0);
    for (int t = 0; t < ntest; ++t) tabs_->addTab(QString::fromStdString(def_->GetTestName(t)));
    if (tabs_->count() > 0) tabs_->setCurrentIndex(0);
  }
  std::vector<QString> titles;
  for (int g = 0; g < ngroup; ++g) titles.push_back(QString::fromStdString(def_->GetGroupName(g)));
  setup_pairs(titles);
  // Set by hand because the blocked signals did not reach tab_changed; -1 means that no tab is
  // shown.
  shown_tab_ = tabs_->count() > 0 ? 0 : -1;
  if (shown_tab_ >= 0) fill_pairs(records(0));
  else grid_->RowSet().SetCount(0);
  shift_ = false;
  return true;
}

// The tab bar has already switched when this runs, so shown_tab_ still names the tab being left,
// whose values are in the grid. They are stored before shown_tab_ changes. When they are refused
// the bar is switched back, and returning_ makes the signal of that switch pass without effect.
void CdlgTechCalibPriorTab::tab_changed(int index) {
  if (returning_) return;
  if (shown_tab_ >= 0) {
    if (!end_edit() || !check_weights()) {
      // The tab being left stays shown with what its grid holds.
      returning_ = true;
      tabs_->setCurrentIndex(shown_tab_);
      returning_ = false;
      return;
    }
    read_pairs(records(shown_tab_));
  }
  shown_tab_ = index;
  // Only the values are replaced; the columns and titles stay, as every tab has the same groups.
  if (index >= 0) fill_pairs(records(index));
}

// Only the shown tab needs checking: a tab that was left passed the same check then, and one never
// opened still holds what bind gave it.
bool CdlgTechCalibPriorTab::PressOK() {
  if (!def_ || !end_edit() || !check_weights()) return false;
  if (shown_tab_ >= 0) read_pairs(records(shown_tab_));
  return finish();
}

}  // namespace kvq::sheets
