/*
 * Adapts the shared data grid to pages that work in plain text cells. Columns come first: setting
 * them empties the grid, and appended rows are cut to their number. Locks on single cells are kept
 * beside the grid as row and column pairs, which both the edit event and CanEditCell consult.
 */
#include "sheets/sheet_grid.h"

#include <algorithm>

#include "grid/grid_utils.h"

namespace kvq::sheets {

CSheetGrid::CSheetGrid(QWidget* parent) : grid::CDataGrid(parent) {
  connect(this, &grid::CDataGrid::BeforeBeginEdit, this, [this](int row, int column, bool& cancel) {
    if (locked_.count({row, column})) cancel = true;
  });
}

void CSheetGrid::SetColumns(const std::vector<SheetColumn>& columns) {
  Reset();
  // Locks are kept by position, so old ones would block unrelated cells of the new layout.
  locked_.clear();
  const int n = static_cast<int>(columns.size());
  ColumnSet().SetCount(n);
  bool groups = false;
  for (int j = 0; j < n; ++j) {
    const SheetColumn& c = columns[static_cast<std::size_t>(j)];
    grid::GridSetupColumn(*this, j, c.group, c.heading, grid::kTypeText, c.length, {}, c.align,
                          c.width, false, c.editable, c.hidden);
    groups = groups || !c.group.isEmpty();
  }
  // One column with a group text is enough to double the heading for the whole grid.
  Headings().SetHeight(groups ? 36.0 : 18.0);
}

QString CSheetGrid::Heading(int column) {
  return column >= 0 && column < ColumnCount() ? ColumnSet().Item(column).Setup().heading : QString();
}

QString CSheetGrid::Group(int column) {
  return column >= 0 && column < ColumnCount() ? ColumnSet().Item(column).Setup().group : QString();
}

void CSheetGrid::AppendRow(const QStringList& values) {
  QVariantList row;
  // Values past the last column are dropped; with three columns, a list of five gives its first
  // three.
  for (int j = 0; j < std::min(static_cast<int>(values.size()), ColumnCount()); ++j) row << values[j];
  RowSet().Append(row);
}

QStringList CSheetGrid::RowTexts(int row) {
  QStringList out;
  for (int j = 0; j < ColumnCount(); ++j) out << Text(row, j);
  return out;
}

void CSheetGrid::SetCellLocked(int row, int column) {
  if (row < 0 || row >= RowCount() || column < 0 || column >= ColumnCount()) return;
  // The lock stops the editing, through the handler set in the constructor; the colour is only its
  // look.
  locked_.insert({row, column});
  CellSet().Item(row, column).SetBackColor(QColor(grid::kOffCellColor));
}

bool CSheetGrid::CanEditCell(int row, int column) {
  return grid::GridCanEditCell(*this, row, column) && !locked_.count({row, column});
}

void CSheetGrid::SetCurrent(int row, int column) {
  if (row < 0 || column < 0 || row >= RowCount() || column >= ColumnCount()) return;
  setCurrentIndex(model()->index(row, column));
}

}  // namespace kvq::sheets
