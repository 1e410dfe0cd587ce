// The grid of the data pages: a table view over a source that answers for
// each cell when the view asks (virtual rows: nothing is copied into the
// grid), with the vetoes the pages need: which cells may be edited, how long
// a cell text may grow, which characters an edit takes. Only one cell is
// ever selected.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QTableView>

class QLineEdit;

namespace kvq::sheets {

class GridSource {
 public:
  virtual ~GridSource() = default;
  virtual int RowCount() const = 0;
  virtual int ColumnCount() const = 0;
  // Two-line headings separate their lines with "\n".
  virtual QString Heading(int column) const = 0;
  virtual QString Text(int row, int column) const = 0;
  // The end of an edit: the cell's new text.
  virtual void SetText(int row, int column, const QString& text) = 0;
  // Whether the cell may be edited (asked before an edit begins).
  virtual bool CanEdit(int row, int column) const = 0;
  // The longest text the cell takes; 0 for no limit.
  virtual int MaxLength(int /*row*/, int /*column*/) const { return 0; }
  // Whether an edit of the cell takes the typed character.
  virtual bool AcceptChar(int /*row*/, int /*column*/, QChar /*c*/) const { return true; }
  // A background of its own; invalid for the grid's.
  virtual QColor Background(int /*row*/, int /*column*/) const { return {}; }
  // Whether the column holds numbers (shown right-aligned).
  virtual bool IsNumeric(int /*column*/) const { return false; }
  // Whether the column shows its texts in the data font.
  virtual bool UsesDataFont(int /*column*/) const { return false; }
};

class DataGrid : public QTableView {
  Q_OBJECT

 public:
  explicit DataGrid(QWidget* parent = nullptr);
  ~DataGrid() override;

  void SetSource(GridSource* source);
  // The source is going away: the grid shows nothing and never asks it
  // again (a page calls this before the source it owns is destroyed, as the
  // grid, its child, outlives the page's members).
  void DropSource();
  GridSource* Source() const { return source_; }
  // "Courier New", 10 points: the font of the data columns.
  static QFont DataFont();

  // The source changed its rows or columns: ask again.
  void Reload();
  void RowsInserted(int first, int count);
  void RowsRemoved(int first, int count);
  // Repaints without changing the shape.
  void Refresh();

  int CurrentRow() const;
  int CurrentColumn() const;
  void SetCurrentCell(int row, int column);
  // Starts an edit of the current cell; false when it may not be edited.
  bool BeginEdit();
  // Ends an edit in progress, keeping its text.
  void EndEdit();
  // The cell editor of the edit in progress, or null.
  QLineEdit* Editor() const { return editor_; }
  // The first row shown at the top.
  int FirstVisibleRow() const;
  void SetFirstVisibleRow(int row);
  void MakeVisible(int row, int column);

 signals:
  // The current cell moved (row, column; -1 for none).
  void CurrentCellChanged(int row, int column);
  // The caret of the cell editor is at this column, counted from 1.
  void CaretColumn(int column);
  // A character was refused by the edit (the page beeps).
  void CharRefused();

 private:
  class Model;
  class Delegate;
  friend class Delegate;
  GridSource* source_ = nullptr;
  Model* model_;
  QLineEdit* editor_ = nullptr;
};

}  // namespace kvq::sheets
