// The grid of the Setup and Technical pages: columns with a heading and a
// group text above it, text cells, per-cell look (on/off cells, locked
// cells), the selection kinds the pages branch on, and the current cell.
// The pages use only this class, so the grid under it can change without
// touching them.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <functional>
#include <vector>

namespace kvq::sheets {

struct GridColumn {
  QString group;    // text of the band above the heading (may be empty)
  QString heading;  // the heading
  bool editable = true;
  bool hidden = false;
  int width = 80;
};

// Selection kinds: none, a block of cells (it may be one cell), whole
// columns, whole rows.
enum class GridSelection { None = 0, Block = 1, Columns = 2, Rows = 3 };

struct GridBlock {
  int top = -1, left = -1, bottom = -1, right = -1;
};

class CSheetGrid : public QTableWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kOffColour = 0xC0C0C0;

  explicit CSheetGrid(QWidget* parent = nullptr);

  // Replaces every column (and removes the rows).
  void SetColumns(const std::vector<GridColumn>& columns);
  int ColumnCount() const { return columnCount(); }
  bool IsColumnHidden(int column) const { return isColumnHidden(column); }
  void SetColumnHidden(int column, bool hidden) { setColumnHidden(column, hidden); }
  QString Heading(int column) const;
  QString Group(int column) const;
  void SetHeading(int column, const QString& heading);

  int RowCount() const { return rowCount(); }
  void SetRowCount(int rows);
  void AppendRow(const QStringList& values);
  QString Text(int row, int column) const;
  void SetText(int row, int column, const QString& text);
  // The whole row's texts.
  QStringList RowTexts(int row) const;

  // On/off look: on is the grid's own background with bold text, off the
  // grey kOffColour with normal text.
  void SetCellOn(int row, int column, bool on);
  bool IsCellBold(int row, int column) const;
  QColor CellColour(int row, int column) const;
  // A cell that is painted grey and cannot be edited.
  void SetCellLocked(int row, int column);
  bool CanEditCell(int row, int column) const;

  // Selection.
  GridSelection GetSelection(GridBlock& block) const;
  std::vector<int> SelectedRows() const;
  std::vector<int> SelectedColumns() const;
  void SelectBlock(int top, int left, int bottom, int right);
  void SelectRows(const std::vector<int>& rows);
  void SelectColumns(const std::vector<int>& columns);
  void ClearSelectionAll() { clearSelection(); }

  // The current cell and in-place editing.
  void SetCurrent(int row, int column);
  int CurrentRow() const { return currentRow(); }
  int CurrentColumn() const { return currentColumn(); }
  void BeginEdit();
  void EndEdit();

  // Called after the user (not the program) changed a cell.
  std::function<void(int row, int column)> onChange;
  // Called for a context menu at a cell (row or column -1 on a heading or
  // row label), with its global position.
  std::function<void(int row, int column, const QPoint& global)> onContextMenu;
  // Called for a double click on a cell.
  std::function<void(int row, int column)> onDoubleClick;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QTableWidgetItem* item_at(int row, int column);
  int loading_ = 0;
};

}  // namespace kvq::sheets
