/*
 * Edits the prior distribution used in scoring, on two pages of one property sheet: means and
 * standard deviations, or quadrature points with weights. Both pages load from the document's
 * model when they open or become active, and store into it in OnKillActive. They are tied by
 * cmdScore.iIDist, which the first page sets from its radio buttons and the second reads to decide
 * whether points are shown and how many tabs there are. The second page edits its points in the
 * copy quads_, with shown_tab_ saying whose points the grid holds and filling_ keeping its own tab
 * changes from counting as the user's.
 */
#include "sheets/scoring_prior.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "model/kvq_def.h"
#include "grid/check_grid.h"
#include "grid/grid_utils.h"
#include "sheets/doc_commands.h"
#include "sheets/page_fields.h"
#include "sheets/prompt.h"
#include "sheets/setup_general.h"
#include "sheets/sheet_grid.h"
#include "sheets/value_grid_page.h"
#include "model/text_number.h"

namespace kvq::sheets {

namespace {

// Gives the fallback for a negative index as well as for one past the end, so callers can show
// records shorter than the grid.
float at_or(const std::vector<float>& v, int i, float fallback) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : fallback;
}

}  // namespace

// ---------------------------------------------------------------------------
// Normal

CppSPNormal::CppSPNormal() : CPropertyPage(IDD, QStringLiteral("Normal")) {}

void CppSPNormal::BuildControls() {
  auto* box = new QVBoxLayout(this);
  label = NamedLabel(this, 1288, QString());
  grid = new CSheetGrid(this);
  grid->setObjectName(QStringLiteral("1286"));
  type_frame = new QGroupBox(QStringLiteral("Type of Prior Distribution of Scale Score"), this);
  type_frame->setObjectName(QStringLiteral("1116"));
  auto* tl = new QVBoxLayout(type_frame);
  type = new QButtonGroup(this);
  // The order of the two buttons matters: load and OnKillActive go by position, where the first
  // stands for iIDist 2 and the second for 1.
  tl->addWidget(AddRadio(type, type_frame, 1282,
                         QStringLiteral("&Same quadrature points and weights for all subtests, may "
                                        "differ by groups.\n(Number of points same for all subtests)")));
  tl->addWidget(AddRadio(type, type_frame, 1283,
                         QStringLiteral("&Different quadrature points and weights by subtests and "
                                        "groups.\n(Number of points may differ by subtest)")));
  box->addWidget(label);
  box->addWidget(grid, 1);
  box->addWidget(type_frame);
}

bool CppSPNormal::OnInitDialog() {
  def_ = DocModel();
  if (!def_) return true;
  const bool groups = def_->cmdInput.iNGroup > 1;
  const bool tests = def_->cmdGlobal.iNTest > 1;
  // 0 is a single pair of values, 1 one row per subtest, 2 one row per group, 3 subtests as rows
  // with a pair of columns for each group. With 2 groups and 3 subtests it is 3. It selects the
  // label text, the columns and the index into the arrays.
  kind_ = groups ? (tests ? 3 : 2) : (tests ? 1 : 0);
  static const char* const kSuffix[] = {":", " for each subtest:", " for each group:",
                                        " for each group for each subtest:"};
  label->setText(QStringLiteral("Enter the prior Means and S.D.%1").arg(QString::fromLatin1(kSuffix[kind_])));
  enable_type();
  load();
  return true;
}

bool CppSPNormal::OnSetActive() {
  load();
  enable_type();
  return true;
}

// The choice of type is open only while the scoring method is 1. It is looked at again on each
// activation, because the method may have been changed in between.
void CppSPNormal::enable_type() {
  const bool eap = def_ && def_->cmdScore.iMethod == 1;
  type_frame->setEnabled(eap);
  for (QAbstractButton* b : type->buttons()) b->setEnabled(eap);
}

// The arrays run through the groups of one subtest before the next subtest: with 3 groups, row 2
// and group 1 give 2 * 3 + 1 = 7. Kinds 1 and 2 have just one group or one subtest, so the row
// alone is the same index.
int CppSPNormal::ValueIndex(int row, int group) const {
  switch (kind_) {
    case 0: return 0;
    case 1: return row;
    case 2: return row;
    default: return row * def_->cmdInput.iNGroup + group;
  }
}

void CppSPNormal::load() {
  if (!def_) return;
  std::vector<SheetColumn> columns;
  const QString dist = kind_ == 0 ? QStringLiteral("Prior Distribution") : QStringLiteral("Prior Distributions");
  if (kind_ == 1 || kind_ == 3)
    columns.push_back({QStringLiteral("Subtest"), QStringLiteral("Labels"), false, false, 80, -1, 10});
  if (kind_ == 2) columns.push_back({QStringLiteral("Group"), QStringLiteral("Labels"), false, false, 80, -1, 10});
  const int ngroup = def_->cmdInput.iNGroup;
  // Only kind 3 puts groups side by side; in the other kinds a row holds a single mean and S.D.
  const int pairs = kind_ == 3 ? ngroup : 1;
  for (int g = 0; g < pairs; ++g) {
    const QString group = kind_ == 3 ? Q(def_->GetGroupName(g)) : dist;
    columns.push_back(NumberColumn(group, QStringLiteral("PMN"), 65));
    columns.push_back(NumberColumn(group, QStringLiteral("PSD"), 65));
  }
  grid->SetColumns(columns);
  const int rows = kind_ == 0 ? 1 : kind_ == 2 ? ngroup : def_->cmdGlobal.iNTest;
  const model::CCmdScore& s = def_->cmdScore;
  for (int r = 0; r < rows; ++r) {
    QStringList row;
    if (kind_ == 1 || kind_ == 3) row << Q(def_->GetTestName(r));
    if (kind_ == 2) row << Q(def_->GetGroupName(r));
    // A vector shorter than the layout shows the defaults for what it lacks.
    for (int g = 0; g < pairs; ++g)
      row << FormatFour(at_or(s.arrPMN, ValueIndex(r, g), 0.0f))
          << FormatFour(at_or(s.arrPSD, ValueIndex(r, g), 1.0f));
    grid->AppendRow(row);
  }
  // Any other iIDist is passed on as -1, which matches neither button.
  SetCheckedIndex(type, s.iIDist == 2 ? 0 : s.iIDist == 1 ? 1 : -1);
}

bool CppSPNormal::OnKillActive() {
  if (!def_) return true;
  // Closes a cell still being edited, so that what was typed there is in the grid before it is
  // read.
  grid->EndEdit();
  const int t = CheckedIndex(type);
  // With neither button checked, iIDist keeps the value it had.
  if (t == 0) def_->SetScoreIDist(2);
  else if (t == 1) def_->SetScoreIDist(1);
  model::CCmdScore& s = def_->cmdScore;
  // Every kind but 0 has a label column first, which shifts the values by one: for group 1 of kind
  // 3 the mean is in column 3 and the S.D. in column 4.
  const int first = (kind_ == 0) ? 0 : 1;
  const int pairs = kind_ == 3 ? def_->cmdInput.iNGroup : 1;
  const std::size_t size = static_cast<std::size_t>(model::CountProduct(def_->cmdGlobal.iNTest, def_->cmdInput.iNGroup));
  // Growing keeps the values present and fills the rest with 0 and 1, the same defaults load
  // shows; a longer array is not cut.
  if (s.arrPMN.size() < size) s.arrPMN.resize(size, 0.0f);
  if (s.arrPSD.size() < size) s.arrPSD.resize(size, 1.0f);
  for (int r = 0; r < grid->RowCount(); ++r)
    for (int g = 0; g < pairs; ++g) {
      const int k = ValueIndex(r, g);
      if (k < 0 || k >= static_cast<int>(s.arrPMN.size())) continue;
      float& mean = s.arrPMN[static_cast<std::size_t>(k)];
      float& sd = s.arrPSD[static_cast<std::size_t>(k)];
      // The old value and the formatter go along with the text, because the cell shows what
      // FormatFour made of the number and not the stored float itself.
      mean = CellRealKept(grid->Text(r, first + 2 * g), mean, FormatFour);
      sd = CellRealKept(grid->Text(r, first + 2 * g + 1), sd, FormatFour);
    }
  s.bPMNGiven = s.bPSDGiven = true;
  s.bWriteAlways = true;
  return true;
}

// ---------------------------------------------------------------------------
// User Supplied

CppSPUserSupplied::CppSPUserSupplied() : CPropertyPage(IDD, QStringLiteral("User Supplied")) {}

void CppSPUserSupplied::BuildControls() {
  auto* box = new QVBoxLayout(this);
  counts = new CSheetGrid(this);
  counts->setObjectName(QStringLiteral("1292"));
  counts->setMaximumHeight(140);
  points_label = NamedLabel(this, 1300, QStringLiteral("&Enter quadrature points and weights"));
  tabs = new QTabBar(this);
  tabs->setObjectName(QStringLiteral("1266"));
  points = new CSheetGrid(this);
  points->setObjectName(QStringLiteral("1278"));
  points_label->setBuddy(points);
  box->addWidget(counts);
  box->addWidget(points_label);
  box->addWidget(tabs);
  box->addWidget(points, 1);
  connect(counts, &grid::CDataGrid::Change, this, [this] { OnPointsCountChange(); });
  // Column 0 holds the labels: the current cell moves on to the count.
  connect(counts, &grid::CDataGrid::ColChange, this, [this] {
    if (counts->CurrentColumn() == 0) counts->SetCurrent(counts->CurrentRow(), 1);
  });
  // Setting cancel turns down an entry that the points and weights check does not accept.
  connect(points, &grid::CDataGrid::BeforeEndEdit, this,
          [this](int, int c, QString& text, bool& cancel) {
            if (!grid::GridPointsWeightsTextOk(*points, c, text)) cancel = true;
          });
  // Shift and selection by click on the points grid.
  (new grid::GridSelectionEvents(points, this, false))->SetFirstColumn(0);
  // Adding and removing tabs also sends currentChanged, so changes made while filling_ is set, or
  // to the tab already shown, are ignored.
  connect(tabs, &QTabBar::currentChanged, this, [this](int index) {
    if (!filling_ && index != shown_tab_) SelectTab(index);
  });
}

bool CppSPUserSupplied::OnInitDialog() {
  def_ = DocModel();
  shown_tab_ = -1;
  // The order counts here and in OnSetActive: load depends on points_shown_ from show_points and
  // on the number of tabs from build_tabs.
  show_points();
  build_tabs();
  load();
  counts->SetCurrent(0, 1);
  return true;
}

bool CppSPUserSupplied::OnSetActive() {
  show_points();
  build_tabs();
  load();
  return true;
}

void CppSPUserSupplied::show_points() {
  points_shown_ = def_ && (def_->cmdScore.iIDist == 1 || def_->cmdScore.iIDist == 2);
  for (QWidget* w : std::initializer_list<QWidget*>{points_label, tabs, points}) w->setVisible(points_shown_);
  points_label->setEnabled(points_shown_);
}

// Type 2 shares one set of points among the subtests and so has a single tab; the other types get
// a tab per subtest. With an iIDist outside 0 to 4 the tabs stay as they are.
void CppSPUserSupplied::build_tabs() {
  if (!def_) return;
  const int idist = def_->cmdScore.iIDist;
  if (idist < 0 || idist > 4) return;
  filling_ = true;
  while (tabs->count() > 0) tabs->removeTab(0);
  if (idist == 2) tabs->addTab(QStringLiteral("All Subtest"));
  else
    for (int t = 0; t < def_->cmdGlobal.iNTest; ++t) tabs->addTab(Q(def_->GetTestName(t)));
  filling_ = false;
}

// The single tab of type 2 stands for subtest 0. Otherwise tab and subtest numbers agree, and -1
// means that no tab is shown.
int CppSPUserSupplied::tab_test() const { return def_ && def_->cmdScore.iIDist == 2 ? 0 : shown_tab_; }

// Refills the page from the model and replaces quads_, so points not yet stored in the model are
// lost. The counts are filled even when the points part is hidden.
void CppSPUserSupplied::load() {
  if (!def_) return;
  const int idist = def_->cmdScore.iIDist;
  if (idist >= 0 && idist <= 4) {
    counts->SetColumns({{QStringLiteral("Subtest"), QStringLiteral("Labels"), false, false, 110},
                        NumberColumn(QStringLiteral("Number of"), QStringLiteral("Quad Pts"), 80)});
    if (idist == 2) {
      counts->AppendRow({QStringLiteral("(All Subtest)"), QString::number(def_->GetScoreNQPt(0))});
    } else {
      for (int t = 0; t < def_->cmdGlobal.iNTest; ++t)
        counts->AppendRow({Q(def_->GetTestName(t)), QString::number(def_->GetScoreNQPt(t))});
    }
  }
  if (!points_shown_) return;
  // The remembered tab may lie past the last tab: the first is shown then.
  int tab = def_->iStartValueTab;
  if (tab < 0 || tab >= tabs->count()) tab = 0;
  SetTabQuietly(tabs, tab, filling_);
  shown_tab_ = tabs->count() > 0 ? tab : -1;
  quads_ = def_->arrQuads;
  // A record without weights shows the normal prior phase 3 would use
  // without >QUAD, so that OK with nothing typed gives a job that runs.
  const int ngroup = std::max(def_->cmdInput.iNGroup, 1);
  for (std::size_t k = 0; k < quads_.size(); ++k) {
    model::CCmdQuads& q = quads_[k];
    // The groups of a subtest lie next to each other: with 2 groups, record 5 belongs to subtest 5
    // / 2 = 2. Under type 2 every record follows the count of subtest 0.
    const int test = def_->cmdScore.iIDist == 2 ? 0 : static_cast<int>(k) / ngroup;
    // Only raises the count: a record of 10 points under a count of 15 becomes 15, while one of 20
    // stays at 20.
    if (q.GetNQPt() < def_->GetScoreNQPt(test)) q.SetNQPt(def_->GetScoreNQPt(test));
    model::CKVQDef::StartScoreQuadFromNormal(q);
  }
  fill_points();
}

// Shows the quads_ records of the current tab, two columns per group: points in 2 * g and weights
// in 2 * g + 1. Rows beyond a record's vectors show 0. filling_ has to be reset on both ways out,
// or later tab clicks would be ignored.
void CppSPUserSupplied::fill_points() {
  const int ngroup = def_->cmdInput.iNGroup;
  std::vector<SheetColumn> columns;
  for (int g = 0; g < ngroup; ++g) {
    const QString name = Q(def_->GetGroupName(g));
    columns.push_back({name, QStringLiteral("Points"), true, false, 65, -1, 40});
    columns.push_back({name, QStringLiteral("Weights"), true, false, 65, -1, 40});
  }
  filling_ = true;
  points->SetColumns(columns);
  const int t = tab_test();
  if (t < 0) {
    filling_ = false;
    return;
  }
  const int n = std::max(def_->GetScoreNQPt(t), 0);
  points->SetRowCount(n);
  for (int g = 0; g < ngroup; ++g) {
    const int k = def_->GetQuadsArrayIndex(t, g);
    if (k < 0 || k >= static_cast<int>(quads_.size())) continue;
    const model::CCmdQuads& q = quads_[static_cast<std::size_t>(k)];
    for (int r = 0; r < n; ++r) {
      points->SetText(r, 2 * g, FormatFour(at_or(q.arrPoints, r, 0.0f)));
      points->SetText(r, 2 * g + 1, FormatFour(at_or(q.arrWeights, r, 0.0f)));
    }
  }
  filling_ = false;
}

// Takes the grid into quads_, not into the model. The vectors are made as long as the grid:
// surplus points are cut and new ones start at 0. It must run while shown_tab_ still names the tab
// whose points are in the grid.
void CppSPUserSupplied::store_points() {
  const int t = tab_test();
  if (t < 0) return;
  const int n = points->RowCount();
  for (int g = 0; g < def_->cmdInput.iNGroup; ++g) {
    const int k = def_->GetQuadsArrayIndex(t, g);
    if (k < 0 || k >= static_cast<int>(quads_.size())) continue;
    model::CCmdQuads& q = quads_[static_cast<std::size_t>(k)];
    q.arrPoints.resize(static_cast<std::size_t>(n), 0.0f);
    q.arrWeights.resize(static_cast<std::size_t>(n), 0.0f);
    for (int r = 0; r < n; ++r) {
      float& point = q.arrPoints[static_cast<std::size_t>(r)];
      float& weight = q.arrWeights[static_cast<std::size_t>(r)];
      point = CellRealKept(points->Text(r, 2 * g), point, FormatFour);
      weight = CellRealKept(points->Text(r, 2 * g + 1), weight, FormatFour);
    }
    q.bGiven = true;
  }
}

void CppSPUserSupplied::store_counts() {
  const int idist = def_->cmdScore.iIDist;
  if (idist < 0 || idist > 4) return;
  const auto set = [&](int test, int row) {
    const int n = model::ReadInt(counts->Text(row, 1).toStdString(), model::kLeadingNumber).value;
    // Compared before the new count is set, so the flag is raised only when the count really
    // differs from the one in force.
    if (n != def_->GetScoreNQPt(test)) def_->cmdScore.bNQPtGiven = true;
    def_->SetScoreNQPt(test, n);
  };
  // Type 2 has one row, which is stored for subtest 0; otherwise row t belongs to subtest t, up to
  // the rows the grid has.
  if (idist == 2) set(0, 0);
  else
    for (int t = 0; t < def_->cmdGlobal.iNTest && t < counts->RowCount(); ++t) set(t, t);
}

// Adds up the weights in quads_, not those in the grid, so store_points must come first for the
// tab shown. The sum is made of floats and may be off by 0.0001: 0.99995 passes, 0.999 does not. A
// record with no weights sums to 0 and is refused.
bool CppSPUserSupplied::ValidateCurSel(int tab) {
  if (!points_shown_ || !def_) return true;
  const int t = def_->cmdScore.iIDist == 2 ? 0 : tab;
  for (int g = 0; g < def_->cmdInput.iNGroup; ++g) {
    const int k = def_->GetQuadsArrayIndex(t, g);
    if (k < 0 || k >= static_cast<int>(quads_.size())) continue;
    float sum = 0.0f;
    for (float w : quads_[static_cast<std::size_t>(k)].arrWeights) sum += w;
    if (std::fabs(sum - 1.0f) <= 0.0001f) continue;
    // The failing tab is brought up first, so that the message and the selected weights column
    // belong to the points on view.
    if (tab != shown_tab_) {
      SetTabQuietly(tabs, tab, filling_);
      shown_tab_ = tab;
      fill_points();
    }
    Message(this, QStringLiteral("Validation Error: Weights"),
            QStringLiteral("The sum of the weight must be equal to 1.0"), Icon::Warning);
    if (points->RowCount() > 0) grid::GridSelectBlock(*points, 0, 2 * g + 1, points->RowCount() - 1, 2 * g + 1);
    return false;
  }
  return true;
}

// The first function stores and checks the tab being left, and the second fills the grid for the
// new one. Both work by shown_tab_, which therefore has to change between them.
bool CppSPUserSupplied::SelectTab(int index) {
  return SwitchTab(
      tabs, shown_tab_, index, filling_,
      [this] {
        points->EndEdit();
        store_points();
        return ValidateCurSel(shown_tab_);
      },
      [this] { fill_points(); });
}

void CppSPUserSupplied::OnPointsCountChange() {
  if (!def_) return;
  // The counts go into the model before the reload, since load writes the counts grid anew from
  // there and would bring back the old number.
  store_counts();
  // The page reloads from the model: points typed since the last store give
  // way to the model's.
  show_points();
  build_tabs();
  load();
}

bool CppSPUserSupplied::OnKillActive() {
  if (!def_) return true;
  counts->EndEdit();
  store_counts();
  if (points_shown_) {
    points->EndEdit();
    store_points();
    // quads_ reaches the model here and nowhere else on this page, after the open cell and the
    // shown tab have been stored into it.
    def_->arrQuads = quads_;
    def_->iStartValueTab = shown_tab_;
    // Tabs that were never opened are checked too, because their weights may come from the model
    // without having been seen.
    for (int t = 0; t < tabs->count(); ++t)
      if (!ValidateCurSel(t)) return false;
  }
  return true;
}

CpsTechnicalSP::CpsTechnicalSP() : CPropertySheet(QStringLiteral("Scoring Prior Latent Distribution")) {}
// The pages are not allocated for the sheet to delete, so they are taken out before the base class
// is destroyed.
CpsTechnicalSP::~CpsTechnicalSP() { RemoveAllPages(); }

void CpsTechnicalSP::AddPages() {
  // Makes a second call harmless: the same two page objects are not added again.
  if (GetPageCount() > 0) return;
  AddPage(&normal);
  AddPage(&user);
}

}  // namespace kvq::sheets
