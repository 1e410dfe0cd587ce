// The grid of the Setup and Technical pages: the shared data grid with the
// few text-cell helpers these pages are written against. Every cell holds
// text; the pages format and read their numbers themselves. Selection,
// events, the on/off look and headings with group bands are the shared
// grid's own (grid/data_grid.h, grid/grid_utils.h, grid/check_grid.h).
#pragma once

#include <QString>
#include <QStringList>
#include <set>
#include <utility>
#include <vector>

#include "grid/data_grid.h"

namespace kvq::sheets {

// One column of a page's grid.
struct SheetColumn {
  QString group;    // text of the band above the heading (may be empty)
  QString heading;  // the heading
  bool editable = true;
  bool hidden = false;
  int width = 80;
  int align = -1;  // grid::kAlignLeft, kAlignCenter, kAlignRight; -1 left
  int length = 0;  // the longest text typed in place, 0 for no limit
};

// An editable column of numbers, right-aligned.
inline SheetColumn NumberColumn(const QString& group, const QString& heading, int width) {
  return {group, heading, true, false, width, grid::kAlignRight};
}

class CSheetGrid : public grid::CDataGrid {
  Q_OBJECT

 public:
  explicit CSheetGrid(QWidget* parent = nullptr);

  // Replaces every column and removes the rows; the heading band makes room
  // for the group texts when a column has one.
  void SetColumns(const std::vector<SheetColumn>& columns);
  int ColumnCount() { return ColumnSet().Count(); }
  bool IsColumnHidden(int column) { return ColumnSet().Item(column).Hidden(); }
  QString Heading(int column);
  QString Group(int column);

  int RowCount() { return RowSet().Count(); }
  void SetRowCount(int rows) { RowSet().SetCount(rows); }
  void AppendRow(const QStringList& values);
  QString Text(int row, int column) { return CellSet().Item(row, column).Text(); }
  void SetText(int row, int column, const QString& text) {
    CellSet().Item(row, column).SetValue(text);
  }
  // The whole row's texts.
  QStringList RowTexts(int row);

  // A cell painted grey that is never edited in place, in a column that is.
  void SetCellLocked(int row, int column);
  // The column is editable and the cell not locked.
  bool CanEditCell(int row, int column);

  // The current cell and in-place editing.
  void SetCurrent(int row, int column);
  int CurrentRow() { return CurCell().Row(); }
  int CurrentColumn() { return CurCell().Column(); }
  bool BeginEdit() { return CurCell().BeginEdit(); }
  // False when the end was refused (the editor stays open).
  bool EndEdit() { return CurCell().EndEdit(); }

 private:
  std::set<std::pair<int, int>> locked_;
};

}  // namespace kvq::sheets
