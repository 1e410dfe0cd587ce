/*
 * Shows the items of one test part at a time in a grid and lets the user switch each between fixed
 * and free. OnInitDialog copies the test records out of the model and builds the tabs. The current
 * tab index picks an entry of table_, which shown_part turns into a record in those copies.
 * Double-clicks, the button commands and fill_grid all go through set_state, which keeps the flag
 * and the cell text in step. PressOK copies the records back.
 */
#include "sheets/fixed_items_dialog.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "grid/grid_utils.h"
#include "model/kvq_def.h"
#include "sheets/doc_commands.h"
#include "sheets/grid_dialog_parts.h"
#include "sheets/modal.h"

namespace kvq::sheets {

CdlgFixedItems::CdlgFixedItems(const CommandFile& doc, QWidget* parent)
    : QDialog(parent), file_(doc) {
  setWindowTitle(QStringLiteral("Assign Fixed Items"));
  auto* layout = new QVBoxLayout(this);
  tabs_ = AddTabBar(this, layout, IDC_TAB);
  grid_ = AddGrid(this, layout, IDC_GRID, QSize(300, 260));
  auto* row = new QHBoxLayout;
  const std::pair<int, const char*> buttons[] = {
      {grid::IDC_SELECT, "&Select"}, {grid::IDC_UNSELECT, "&Unselect"}, {grid::IDC_TOGGLE, "&Toggle"}};
  for (const auto& [id, text] : buttons) {
    auto* b = new QPushButton(QString::fromLatin1(text), this);
    b->setObjectName(QString::number(id));
    // Buttons in a QDialog are auto-default, so without this the Enter key could press one of
    // these instead of the default button.
    b->setAutoDefault(false);
    row->addWidget(b);
  }
  row->addStretch(1);
  AddOkCancel(this, row, [this] { PressOK(); });
  layout->addLayout(row);

  // The grid's set-up: the item names and their states, never edited in place.
  grid_->ColumnSet().SetCount(2);
  grid::GridSetupColumn(*grid_, 0, {}, QStringLiteral("Item"), grid::kTypeText, 0, {}, -1, 120,
                        false, false, false);
  grid::GridSetupColumn(*grid_, 1, {}, QStringLiteral("Status"), grid::kTypeText, 0, {},
                        grid::kAlignCenter, 90, false, false, false);
  commands_ = new grid::CCheckGridCommands(
      grid_, this, [this](int r, int, bool on) { set_state(r, on); },
      [this](int r, int) { return state(r); });
  connect(grid_, &grid::CDataGrid::LfDblClick, this, [this](int r, int c, int area) {
    if (area == grid::kAreaCell && c > 0) set_state(r, !state(r));
  });
  connect(tabs_, &QTabBar::currentChanged, this, [this] { fill_grid(); });
}

bool CdlgFixedItems::OnInitDialog() {
  def_ = file_.model;
  if (!def_) return false;
  // Removing and adding tabs emits currentChanged, which would run fill_grid while table_ and the
  // copies are still stale or empty. The signals stay off until the return, hence the direct
  // fill_grid call below.
  const QSignalBlocker quiet(tabs_);
  while (tabs_->count() > 0) tabs_->removeTab(0);
  table_ = grid::BuildTestTabs(*tabs_, *def_);
  // A remembered tab that no longer exists gives the first tab; without
  // tabs the grid stays empty.
  tabs_->setVisible(!table_.empty());
  const int tab = grid::ValidTabIndex(def_->iFixedItemsTab, static_cast<int>(table_.size()));
  if (tab >= 0) tabs_->setCurrentIndex(tab);
  tests_ = def_->arrTest;
  variants_ = def_->arrVariantTest;
  fill_grid();
  commands_->UpdateButtons();
  return true;
}

int CdlgFixedItems::DoModal() {
  if (!OnInitDialog()) return QDialog::Rejected;
  return RunModal(*this);
}

// Points into the working copies, so the result holds until tests_ or variants_ is assigned again.
// An entry with variant set and test 0 gives the first element of variants_. No tab, or an entry
// beyond the copied records, gives null.
model::CCmdTest* CdlgFixedItems::shown_part() {
  const int tab = tabs_->currentIndex();
  if (tab < 0 || tab >= static_cast<int>(table_.size())) return nullptr;
  const grid::TestTab& t = table_[static_cast<std::size_t>(tab)];
  std::vector<model::CCmdTest>& parts = t.variant ? variants_ : tests_;
  return t.test < static_cast<int>(parts.size()) ? &parts[static_cast<std::size_t>(t.test)]
                                                  : nullptr;
}

const model::CCmdTest* CdlgFixedItems::ShownPart() const {
  return const_cast<CdlgFixedItems*>(this)->shown_part();
}

void CdlgFixedItems::fill_grid() {
  grid_->RowSet().SetCount(0);
  commands_->ClearShift();
  model::CCmdTest* part = shown_part();
  if (!part || !def_) return;
  std::string name;
  for (int i = 0; i < part->GetLength(); ++i) {
    const int item = part->arrINumber[static_cast<std::size_t>(i)];
    // Item numbers count from 1 and the name lookup from 0, so item 5 is asked for as 4.
    def_->cmdItems.GetItemName(name, item - 1);
    grid_->RowSet().Append({QString::fromStdString(name)});
    grid_->CellSet().Item(i, 1).SetFont(grid_->GridFont());
    // The row must exist first, because set_state writes its cell.
    set_state(i, part->IsFixed(i));
  }
}

bool CdlgFixedItems::state(int row) const {
  const model::CCmdTest* part = ShownPart();
  return part && part->IsFixed(row);
}

void CdlgFixedItems::set_state(int row, bool on) {
  model::CCmdTest* part = shown_part();
  if (!part || row < 0 || row >= part->GetLength()) return;
  // The flag list may be shorter than the item list; the gap is filled with 0, which means free.
  // Five items with two flags get three zeros.
  if (part->arrFix.size() < part->arrINumber.size()) part->arrFix.resize(part->arrINumber.size(), 0);
  part->arrFix[static_cast<std::size_t>(row)] = on ? 1 : 0;
  grid::GridCell cell = grid_->CellSet().Item(row, 1);
  cell.SetValue(on ? QStringLiteral("Fixed") : QStringLiteral("Free"));
  grid::GridSetCellOn(*grid_, row, 1, on);
}

bool CdlgFixedItems::PressOK() {
  if (!def_) return false;
  def_->arrTest = tests_;
  def_->arrVariantTest = variants_;
  // Without tabs currentIndex is -1, which is stored as 0.
  def_->iFixedItemsTab = std::max(0, tabs_->currentIndex());
  accept();
  return true;
}

}  // namespace kvq::sheets
