/*
 * Moves the item analysis settings between the document model and the pages of a property sheet. A
 * page copies the model into its widgets when it becomes active and writes them back in
 * OnKillActive, where false refuses the change of page. The subtest page and the item page both
 * store subtest lengths, so the reload on activation is what shows one page the other's changes.
 * The item pages keep their marks in a matrix beside the grid and rebuild whole item lists from
 * it. The sheet chooses its pages by the number of forms and groups in the model.
 */
#include "sheets/setup_item_analysis.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "model/kvq_def.h"
#include "sheets/doc_commands.h"
#include "sheets/page_fields.h"
#include "sheets/prompt.h"
#include "sheets/sheet_grid.h"
#include "sheets/spin_edit.h"
#include "model/text_number.h"

namespace kvq::sheets {

namespace {

// The most quadrature points phase 2 takes.
constexpr int kMaxNQPt = 150;

// The text length of the item columns.
constexpr int kNameLength = 8;

// Item numbers count from 1 and the name array from 0, so item 1 reads element 0.
std::string item_name(const model::CKVQDef& def, int item) {
  return model::CKVQDef::GetAtCopy(def.cmdItems.arrINames, item - 1);
}

// The operation of a command or button: 1 on, 0 off, 2 invert; -1 for none.
int command_op(int command_id) {
  // Buttons and popup entries have separate ids but share one result here. The "Below" ids give
  // the same operation as their plain forms, because the range of rows is the caller's business.
  switch (command_id) {
    case ID_SELECT_THIS:
    case ID_SELECT_BELOW:
    case IDC_SELECT: return 1;
    case ID_UNSELECT_THIS:
    case ID_UNSELECT_BELOW:
    case IDC_UNSELECT: return 0;
    case ID_TOGGLE_THIS:
    case IDC_TOGGLE: return 2;
    default: return -1;
  }
}

// The number a cell's text begins with.
int cell_int(const QString& text) {
  return model::ReadInt(text.toStdString(), model::kLeadingNumber).value;
}

// The command a button runs.
int button_command(int id) {
  // An id that is not one of the three buttons passes through unchanged, so a caller may hand in a
  // popup command as well.
  switch (id) {
    case IDC_SELECT: return ID_SELECT_THIS;
    case IDC_UNSELECT: return ID_UNSELECT_THIS;
    case IDC_TOGGLE: return ID_TOGGLE_THIS;
    default: return id;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Subtests

CppIASubTests::CppIASubTests() : CPropertyPage(IDD, QStringLiteral("Subtests")) {}

void CppIASubTests::BuildControls() {
  auto* box = new QVBoxLayout(this);
  grid = new CSheetGrid(this);
  grid->setObjectName(QString::number(IDC_GRID));
  box->addWidget(grid);
  events = new grid::GridSelectionEvents(grid, this, false);
  // Kept as the fallback column for OnCommand, which needs one when no block is selected.
  connect(grid, &grid::CDataGrid::RtClick, this, [this](int, int column, int) { last_click_column = column; });
  connect(grid, &grid::CDataGrid::ContextMenu, this, [this](QPoint global) { OnGridContextMenu(global); });
}

void CppIASubTests::OnGridContextMenu(const QPoint& global) {
  int top = 0, left = 0, bottom = 0, right = 0;
  // A selected block must lie within the one column that was right-clicked. A block over columns 2
  // to 3 gives no menu, nor does a block in column 3 when the click was in column 1.
  if (grid->CellSet().GetSelect(top, left, bottom, right) &&
      (left != right || left != events->RtCol()))
    return;
  const int area = events->RtArea();
  if ((area != grid::kAreaColumnHeading && area != grid::kAreaCell) || events->RtCol() != 3) return;
  std::unique_ptr<QMenu> menu(grid::LoadGridMenu(grid::kPopupCheck, this));
  grid::MenuAction(*menu, ID_SELECT_BELOW)->setEnabled(false);
  grid::MenuAction(*menu, ID_UNSELECT_BELOW)->setEnabled(false);
  const int id = grid::RunPopup(*menu, global);
  // The popup is destroyed before the command runs, so it is gone by the time the grid changes.
  menu.reset();
  if (id) OnCommand(id);
}

bool CppIASubTests::OnInitDialog() {
  def_ = DocModel();
  load();
  return true;
}

// The lengths may have changed on the Subtest Items page since the last visit, so the rows are
// built again from the model.
bool CppIASubTests::OnSetActive() {
  load();
  return true;
}

// The Length column shows main and variant items together, while the model holds them apart. With
// 30 main and 5 variant items the row reads 35 and 5, and OnKillActive subtracts to get 30 and 5
// back.
void CppIASubTests::load() {
  if (!def_) return;
  grid->SetColumns({{QStringLiteral("Subtest"), QStringLiteral("Label"), true, false, 110},
                    NumberColumn(QStringLiteral("Subtest"), QStringLiteral("Length"), 80),
                    NumberColumn(QStringLiteral("Number of"), QStringLiteral("Variant Items"), 100),
                    NumberColumn(QStringLiteral("Analyze"), QStringLiteral("this run"), 80)});
  for (int i = 0; i < def_->cmdGlobal.iNTest; ++i) {
    const int variant = def_->GetVariantTestLength(i);
    grid->AppendRow({Q(def_->GetTestName(i)), QString::number(def_->GetTestLength(i) + variant),
                     QString::number(variant), QString::number(def_->GetCalibSelect(i))});
  }
}

// Works in two passes, first checking the rows and then storing them, so a bad row near the end
// leaves the model as it was. The checks and the storing must read the same cells in the same way.
bool CppIASubTests::OnKillActive() {
  if (!def_) return true;
  // Closes a cell still being edited before the texts are read below.
  grid->EndEdit();
  // Takes the smaller of the two counts, so neither a missing grid row nor a subtest unknown to
  // the model is touched.
  const int n = std::min(def_->cmdGlobal.iNTest, grid->RowCount());
  // A row whose variant items outnumber its items, or with a negative count,
  // would give the model a negative length: it is refused before anything
  // is stored.
  for (int i = 0; i < n; ++i) {
    const int total = cell_int(grid->Text(i, 1));
    const int variant = cell_int(grid->Text(i, 2));
    if (total >= 0 && variant >= 0 && variant <= total) continue;
    Message(this, QStringLiteral("Invalid Subtest Length"),
            QStringLiteral("Subtest %1 has %2 items and %3 variant items.\n\nThe number of variant "
                           "items must be between 0 and the subtest length.")
                .arg(i + 1)
                .arg(total)
                .arg(variant),
            Icon::Warning);
    // Puts the cursor on the cell at fault: column 1 for a negative length, otherwise column 2. A
    // length of 10 with 12 variant items would store a main length of -2, and the cursor goes to
    // the 12.
    grid->SetCurrent(i, total < 0 ? 1 : 2);
    grid->setFocus();
    return false;
  }
  for (int i = 0; i < n; ++i) {
    const int total = cell_int(grid->Text(i, 1));
    const int variant = cell_int(grid->Text(i, 2));
    def_->SetTestName(i, S(grid->Text(i, 0)));
    // The model takes the main length without the variant items, so the variant count comes off
    // the total shown.
    def_->SetTestLength(i, total - variant, variant);
    def_->SetCalibSelect(i, cell_int(grid->Text(i, 3)));
  }
  // Depends on the variant lengths just stored, so it must follow the loop.
  def_->cmdGlobal.iNVTest = def_->CountVariantTests();
  return true;
}

// Works on the selected block, or on the whole of the last right-clicked column when there is
// none. The result stays in the grid until OnKillActive stores it.
void CppIASubTests::OnCommand(int command_id) {
  const int op = command_op(command_id);
  if (op < 0) return;
  // These starting values cover every row and stand when there is no block; GetSelect replaces
  // them with the block's top, left, bottom and right.
  int first = 0, last = grid->RowCount() - 1, column = last_click_column, right = 0;
  grid->CellSet().GetSelect(first, column, last, right);
  if (column != 3) return;
  for (int r = first; r <= last; ++r) {
    // Toggling treats a nonzero cell as on, so a 2 becomes 0 and a 0 becomes 1.
    const int value = op == 2 ? (cell_int(grid->Text(r, 3)) == 0 ? 1 : 0) : op;
    grid->SetText(r, 3, QString::number(value));
  }
}

// ---------------------------------------------------------------------------
// Subtest, Form and Group Items

CppIAItems::CppIAItems(int kind, const QString& title) : CPropertyPage(IDD, title), kind_(kind) {}

void CppIAItems::BuildControls() {
  auto* box = new QVBoxLayout(this);
  grid = new CSheetGrid(this);
  grid->setObjectName(QString::number(IDC_GRID));
  box->addWidget(grid);
  auto* row = new QHBoxLayout;
  const char* texts[] = {"&Select", "&Unselect", "&Toggle"};
  for (int k = 0; k < 3; ++k) {
    // Needs the ids of Select, Unselect and Toggle to be consecutive and in the order of the
    // texts, since button_command tells the buttons apart by id.
    buttons[k] = NamedButton(this, IDC_SELECT + k, QString::fromLatin1(texts[k]));
    row->addWidget(buttons[k]);
  }
  row->addStretch();
  box->addLayout(row);
  // The buttons, Alt+S/U/T, the "Check" popup and no editing in place: the
  // shared check-grid commands over this page's cell rules. Subtest Items
  // has no name column: its commands reach column 0 too.
  commands = new grid::CCheckGridCommands(
      grid, this, [this](int r, int c, bool on) { apply(r, c, on); },
      [this](int r, int c) { return IsOn(r, c); });
  if (kind_ == 0) commands->SetFirstColumn(0);
  // A double click on a heading also arrives here, with another area, and must not switch a cell.
  connect(grid, &grid::CDataGrid::LfDblClick, this, [this](int r, int c, int area) {
    if (area == grid::kAreaCell) OnDoubleClick(r, c);
  });
}

bool CppIAItems::OnInitDialog() {
  def_ = DocModel();
  commands->UpdateButtons();
  if (kind_ == 0) load();
  return true;
}

// The buttons are updated after the load, when the grid has its new columns and rows.
bool CppIAItems::OnSetActive() {
  load();
  commands->UpdateButtons();
  return true;
}

// Looks up a row-by-row matrix of state_columns_ entries per row. On the form and group pages
// column 0 holds the item name, so the matrix starts at grid column 1: with 3 forms, row 2, column
// 3 is entry 2 * 3 + 2 = 8. A cell outside the matrix, the name column included, reads as off.
bool CppIAItems::IsOn(int row, int column) const {
  const int j = kind_ == 0 ? column : column - 1;
  if (row < 0 || j < 0 || j >= state_columns_) return false;
  const std::size_t k = static_cast<std::size_t>(row) * static_cast<std::size_t>(state_columns_) + static_cast<std::size_t>(j);
  return k < state_.size() && state_[k] != 0;
}

// Changes the matrix entry and the mark in the grid together, so that what is shown and what
// store() reads cannot drift apart. It checks the row against the grid and not against state_, so
// load() has to size both before calling it.
void CppIAItems::set(int row, int column, bool on) {
  const int j = kind_ == 0 ? column : column - 1;
  if (row < 0 || row >= grid->RowCount() || j < 0 || j >= state_columns_) return;
  state_[static_cast<std::size_t>(row) * static_cast<std::size_t>(state_columns_) + static_cast<std::size_t>(j)] = on ? 1 : 0;
  grid::GridSetCellOn(*grid, row, column, on);
}

void CppIAItems::load() {
  if (!def_) return;
  // A negative total would turn into a huge number in the size_t cast that sizes the matrix.
  const int ntotal = std::max(def_->cmdInput.iNTotal, 0);
  std::vector<SheetColumn> columns;
  if (kind_ == 0) {
    const int ntest = def_->cmdGlobal.iNTest;
    // Subtest t owns two neighbouring columns, 2t for its items and 2t + 1 for its variant items.
    // IsOn, apply and store rely on this pairing.
    for (int t = 0; t < ntest; ++t) {
      const QString name = Q(def_->GetTestName(t));
      columns.push_back({name, QStringLiteral("Subtest"), false, def_->GetTestLength(t) == 0, 80,
                         grid::kAlignCenter, kNameLength});
      columns.push_back({name, QStringLiteral("Variant"), false, def_->GetVariantTestLength(t) == 0, 80,
                         grid::kAlignCenter, kNameLength});
    }
    state_columns_ = 2 * ntest;
  } else {
    const int n = kind_ == 1 ? def_->cmdInput.iNForm : def_->cmdInput.iNGroup;
    columns.push_back({QString(), QString(), false, true, 80});
    for (int j = 1; j <= n; ++j)
      columns.push_back({kind_ == 1 ? QStringLiteral("Forms") : QStringLiteral("Groups"),
                         QString::number(j), false, false, 80, grid::kAlignCenter, kNameLength});
    state_columns_ = n;
  }
  grid->SetColumns(columns);
  grid->SetRowCount(ntotal);
  // Clears the old marks and fits the matrix to the new row and column counts. It must come before
  // the set() calls below, which write into it.
  state_.assign(static_cast<std::size_t>(ntotal) * static_cast<std::size_t>(state_columns_), 0);
  for (int r = 0; r < ntotal; ++r) {
    const QString name = Q(item_name(*def_, r + 1));
    if (kind_ == 0) {
      for (int t = 0; t < state_columns_ / 2; ++t) {
        // The model lists a variant item apart from the main ones, but the page marks it in both
        // columns. store() undoes this by looking at the variant column first.
        const bool main = def_->TestHasItem(t, r + 1);
        const bool variant = def_->VariantTestHasItem(t, r + 1);
        grid->SetText(r, 2 * t, name);
        set(r, 2 * t, main || variant);
        grid->SetText(r, 2 * t + 1, name);
        set(r, 2 * t + 1, variant);
      }
    } else {
      grid->SetText(r, 0, name);
      for (int j = 1; j <= state_columns_; ++j) {
        // The cell text is the item name whether the item is on or off; the mark is kept
        // separately by set().
        grid->SetText(r, j, name);
        set(r, j, kind_ == 1 ? def_->FormHasItem(j - 1, r + 1) : def_->GroupHasItem(j - 1, r + 1));
      }
    }
  }
}

// Rebuilds the item lists from the marks instead of patching them, so items end up in row order.
// Row r stands for item r + 1. Before the first load state_columns_ is 0 and nothing is stored.
void CppIAItems::store() {
  if (!def_) return;
  const int rows = grid->RowCount();
  if (kind_ == 0) {
    const int ntest = state_columns_ / 2;
    for (int t = 0; t < ntest; ++t) {
      std::vector<int> main, variant;
      for (int r = 0; r < rows; ++r) {
        // An item goes into one list, with the variant mark winning. If items 1 to 5 are on and 4
        // and 5 are variant, main gets 1, 2, 3 and variant gets 4, 5, with lengths 3 and 2.
        if (IsOn(r, 2 * t + 1)) variant.push_back(r + 1);
        else if (IsOn(r, 2 * t)) main.push_back(r + 1);
      }
      def_->SetTestLength(t, static_cast<int>(main.size()), static_cast<int>(variant.size()));
      for (std::size_t k = 0; k < main.size(); ++k) def_->SetTestItem(t, static_cast<int>(k), main[k]);
      for (std::size_t k = 0; k < variant.size(); ++k)
        def_->SetVariantTestItem(t, static_cast<int>(k), variant[k]);
    }
    // The lengths above may have given a subtest its first variant item or taken its last, so the
    // count is made afresh.
    def_->cmdGlobal.iNVTest = def_->CountVariantTests();
    return;
  }
  // Grid column j belongs to form or group j - 1 in the model, because column 0 is the name
  // column.
  for (int j = 1; j <= state_columns_; ++j) {
    std::vector<int> items;
    for (int r = 0; r < rows; ++r)
      if (IsOn(r, j)) items.push_back(r + 1);
    const int n = static_cast<int>(items.size());
    if (kind_ == 1) def_->SetFormLength(j - 1, n);
    else def_->SetGroupLength(j - 1, n);
    for (int k = 0; k < n; ++k) {
      if (kind_ == 1) def_->SetFormItem(j - 1, k, items[static_cast<std::size_t>(k)]);
      else def_->SetGroupItem(j - 1, k, items[static_cast<std::size_t>(k)]);
    }
  }
}

bool CppIAItems::OnKillActive() {
  grid->EndEdit();
  store();
  return true;
}

// Commands and double clicks both come through here, whereas load() calls set() directly and
// bypasses these rules. Even columns are main columns and odd ones variant columns on the Subtest
// Items page.
void CppIAItems::apply(int row, int column, bool on) {
  if (kind_ != 0) {
    if (column >= 1) set(row, column, on);
    return;
  }
  // A command over a block may reach a hidden column, whose marks the user could not see change.
  if (grid->IsColumnHidden(column)) return;
  if (column % 2 == 0) {
    set(row, column, on);
    // Clearing an item from a subtest clears it from the variant part too.
    if (!on) set(row, column + 1, false);
    return;
  }
  // A variant item is always an item of the subtest's main column as well.
  if (IsOn(row, column - 1)) set(row, column, on);
}

void CppIAItems::OnCommand(int command_id) {
  commands->OnCommand(button_command(command_id));
}

// Going through apply() keeps the page's rules: a double click on a variant cell does nothing
// while the item is off in the main column.
void CppIAItems::OnDoubleClick(int row, int column) {
  if (row < 0 || column < 0) return;
  apply(row, column, !IsOn(row, column));
}

// ---------------------------------------------------------------------------
// Advanced

CppIAAdvance::CppIAAdvance() : CPropertyPage(IDD, QStringLiteral("Advanced")) {}

void CppIAAdvance::BuildControls() {
  auto* grid_layout = new QGridLayout(this);
  int row = 0;
  // Captures row by reference, so each call moves on to the next line of whichever layout it is
  // given.
  const auto place = [&](QWidget* e, const QString& text, QWidget* parent, QGridLayout* lay) {
    e->setMaximumWidth(90);
    auto* l = new QLabel(text, parent);
    l->setBuddy(e);
    lay->addWidget(l, row, 0);
    lay->addWidget(e, row, 1);
    ++row;
  };
  // The counts have spin arrows over 0 to 32767.
  const auto add = [&](int id, int spin_id, const QString& text, QWidget* parent, QGridLayout* lay) {
    auto* e = new CSpinEdit(id, spin_id, parent);
    e->SetRange(0, 32767);
    place(e, text, parent, lay);
    return e;
  };
  crit = NamedEdit(this, 1068);
  place(crit, QStringLiteral("&Convergence Criterion:"), this, grid_layout);
  cycles = add(1069, 1071, QStringLiteral("Maximum Number of &EM Cycles:"), this, grid_layout);
  newton = add(1070, 1072, QStringLiteral("Maximum Number of &Newton Cycles:"), this, grid_layout);
  auto* chi = new QGroupBox(QStringLiteral("Chi-square Item Fit Statistics"), this);
  auto* chi_layout = new QGridLayout(chi);
  // The group box has a layout of its own that starts at row 0, so the outer position is set aside
  // and restored. The box then lands on outer row 3, below the three fields placed before it.
  const int saved = row;
  row = 0;
  chi_items = add(1073, 1074, QStringLiteral("Minimum Number of &Items Required for Chi-square:"), chi, chi_layout);
  chi_intervals = add(1075, 1076, QStringLiteral("Number of Ability Inter&vals for Computing Chi-square:"), chi, chi_layout);
  row = saved;
  grid_layout->addWidget(chi, row++, 0, 1, 2);
  nqpt = add(1077, 1078, QStringLiteral("Number of &Quadrature Points:"), this, grid_layout);
  // A >QUAD command holds at most 150 points, and phase 2 stops on more.
  nqpt->SetRange(0, kMaxNQPt);
  empirical = NamedCheck(this, 1273, QStringLiteral("Empirical Latent Distribution"));
  floating = NamedCheck(this, 1084, QStringLiteral("Estimate Parameters Constraint Means"));
  grid_layout->addWidget(empirical, row++, 0, 1, 2);
  grid_layout->addWidget(floating, row++, 0, 1, 2);
  auto* priors = new QGroupBox(QStringLiteral("Prior Item Constraints"), this);
  priors->setObjectName(QStringLiteral("1093"));
  auto* pl = new QVBoxLayout(priors);
  tprior = NamedCheck(priors, 1081, QStringLiteral("Prior on Threshold"));
  sprior = NamedCheck(priors, 1082, QStringLiteral("Prior on Slope"));
  gprior = NamedCheck(priors, 1083, QStringLiteral("Prior on Guessing"));
  pl->addWidget(tprior);
  pl->addWidget(sprior);
  pl->addWidget(gprior);
  grid_layout->addWidget(priors, row++, 0, 1, 2);
  // The empty row after the last control takes up spare height, which keeps the controls together
  // at the top.
  grid_layout->setRowStretch(row, 1);
}

// One item parameter enables the threshold prior, two add the slope and three add guessing. A
// disabled box still shows and gives back its stored value. This is decided when the page is
// created, not on later activations.
bool CppIAAdvance::OnInitDialog() {
  def_ = DocModel();
  if (!def_) return true;
  const int nparm = def_->cmdGlobal.iNParm;
  tprior->setEnabled(nparm >= 1);
  sprior->setEnabled(nparm >= 2);
  gprior->setEnabled(nparm >= 3);
  load();
  return true;
}

bool CppIAAdvance::OnSetActive() {
  load();
  return true;
}

void CppIAAdvance::load() {
  if (!def_) return;
  const model::CCmdCalib& c = def_->cmdCalib;
  crit->setText(FormatShort(c.fCrit));
  cycles->setText(QString::number(c.iCycles));
  newton->setText(QString::number(c.iNewton));
  chi_items->setText(QString::number(c.iChi1));
  chi_intervals->setText(QString::number(c.iChi2));
  nqpt->setText(QString::number(def_->GetCalibNQPt()));
  empirical->setChecked(c.bEmpirical);
  floating->setChecked(c.bFloat);
  tprior->setChecked(c.bTPrior);
  sprior->setChecked(c.bSPrior);
  gprior->setChecked(c.bGPrior);
}

// Reads and checks the six numeric fields into local variables first, so a refused field leaves
// the calibration settings untouched.
bool CppIAAdvance::OnKillActive() {
  if (!def_) return true;
  float criterion = 0;
  int values[5] = {};
  if (!ReadRealField(this, crit, criterion)) return false;
  // The order must match the values[] indexes used below; index 4 has to stay the quadrature
  // points, since the upper limit is chosen by it.
  CSpinEdit* edits[5] = {cycles, newton, chi_items, chi_intervals, nqpt};
  for (int k = 0; k < 5; ++k)
    if (!ReadIntField(this, edits[k]->Edit(), values[k]) ||
        !CheckIntField(this, edits[k]->Edit(), values[k], 0, k == 4 ? kMaxNQPt : 32767))
      return false;
  model::CCmdCalib& c = def_->cmdCalib;
  c.fCrit = criterion;
  c.iCycles = values[0];
  c.iNewton = values[1];
  c.iChi1 = values[2];
  c.iChi2 = values[3];
  // An unchanged number makes no call to the setter.
  if (values[4] != def_->GetCalibNQPt()) def_->SetCalibNQPt(values[4]);
  // A flag the user changed no longer follows the default.
  const auto flag = [](bool now, bool& value, bool& follows_default) {
    // The comparison has to come before the assignment. Ticking a box that was stored as off
    // clears its default mark, while ticking and unticking it during one visit leaves the mark
    // alone.
    if (now != value) follows_default = false;
    value = now;
  };
  flag(tprior->isChecked(), c.bTPrior, c.bTPriorDefault);
  flag(sprior->isChecked(), c.bSPrior, c.bSPriorDefault);
  flag(gprior->isChecked(), c.bGPrior, c.bGPriorDefault);
  flag(empirical->isChecked(), c.bEmpirical, c.bEmpiricalDefault);
  flag(floating->isChecked(), c.bFloat, c.bFloatDefault);
  return true;
}

// ---------------------------------------------------------------------------
// The sheet

CpsSetupIA::CpsSetupIA() : CPropertySheet(QStringLiteral("Item Analysis")) {}

// The pages are members of the sheet, so they are taken out of it before their own destructors
// run.
CpsSetupIA::~CpsSetupIA() { RemoveAllPages(); }

// Starts from an empty sheet, so a call after the model has changed gives the right pages. Form
// and group pages need more than one form or group; without a model they are left out.
void CpsSetupIA::AddPages() {
  RemoveAllPages();
  const model::CKVQDef* def = DocFile().model;
  AddPage(&subtests);
  AddPage(&subtest_items);
  if (def && def->cmdInput.iNForm > 1) AddPage(&form_items);
  if (def && def->cmdInput.iNGroup > 1) AddPage(&group_items);
  AddPage(&advanced);
}

}  // namespace kvq::sheets
