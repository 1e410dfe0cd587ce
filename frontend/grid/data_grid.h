// The data grid of the front end's dialogs and pages: a QTableView over a
// table model of its own, driven through a facade whose objects and names
// follow the grid operations the pages are written against.
//
// How a page uses it
// - Build the columns in code: ColumnSet().SetCount(0) clears them,
//   ColumnSet().Add(kAfterLast) appends one, and GridSetupColumn
//   (grid_utils.h) or ColumnSet().Item(c) sets it up: heading, group text,
//   data type (kTypeText with a text length, kTypeReal, kTypeLong), display
//   format ("##.0000", "0.####"), alignment, width, locked, editable, hidden,
//   font. Headings().SetHeight(36) makes room for a band of group texts above
//   the headings (neighbouring columns with the same group text share one
//   band); a heading holding "\n" is drawn in two lines.
// - Rows hold values: RowSet().Append(values), Add(index, values), Remove,
//   SetCount, Reset. A value is a QVariant holding a QString, a float or an
//   int; CellSet().Item(row, column) reads and writes one cell, its
//   background and its font (a cell's font changes that cell only).
// - Virtual rows (large data): SetVirtualRows(count, source). The grid asks
//   the source for a row only when it shows it and keeps a small window of
//   rows; the page keeps the data. VMReady(count) tells a new row count. An
//   edit of a virtual row is reported by Change; the page stores it and the
//   grid asks for the row again.
// - Editing: CurCell() moves the current cell and begins or ends an edit.
//   BeforeBeginEdit and BeforeEndEdit may cancel (a refused end keeps the
//   editor open), EditKeyPress may refuse a key (set it to 0), Change follows
//   an edit that changed a cell. Text typed into a number column that does
//   not read as a number is refused with the grid's message before the grid
//   converts anything.
// - Selection: whole rows, whole columns and one block of cells. Each kind
//   has a selection type (0 none, 1 single, 2 multiple) that decides what a
//   click selects; GridSetMode (grid_utils.h) sets the three types from the
//   area of a left click. Mouse events report the area clicked (GridArea).
//   BeforeColSel may refuse a column, BeforeBlockSel a block.
// - Rows and columns count from 0; the row labels and the headings are no
//   row or column.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QTableView>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class QLineEdit;

namespace kvq::grid {

class GridModel;
class GridHeader;
class GridDelegate;
class CDataGrid;

// Where a mouse event happened.
enum GridArea {
  kAreaNowhere = 0,
  kAreaColumnHeading = 1,
  kAreaColumnLine = 2,
  kAreaCell = 3,
  kAreaRowLabel = 4,
  kAreaRowLine = 5,
};

// Column data types.
constexpr int kTypeLong = 131;   // 4-byte integer
constexpr int kTypeReal = 132;   // 4-byte real
constexpr int kTypeText = 135;   // text with a maximum length
// Column edit modes.
constexpr int kEditEditable = 1;
constexpr int kEditProtected = 2;
// Heading and data alignments.
constexpr int kAlignLeft = 0;
constexpr int kAlignCenter = 1;
constexpr int kAlignRight = 2;
// The index that appends when an "add" operation is given it.
constexpr int kAfterLast = -2;
// Selection types.
constexpr int kSelectNone = 0;
constexpr int kSelectSingle = 1;
constexpr int kSelectMultiple = 2;
// Shift states of the key and mouse events.
constexpr int kShiftMask = 1;
constexpr int kCtrlMask = 2;
constexpr int kAltMask = 4;
// Key codes of the key events: letters and digits are their upper-case
// character codes; these are the others the pages look at.
constexpr int kKeyBack = 8;
constexpr int kKeyTab = 9;
constexpr int kKeyReturn = 13;
constexpr int kKeyShift = 16;
constexpr int kKeyControl = 17;
constexpr int kKeyAlt = 18;
constexpr int kKeyEscape = 27;

// Fills one virtual row: one value per column (fewer leaves the rest empty).
using RowSource = std::function<void(int row, QVariantList& values)>;

// One column's set-up.
struct GridColumn {
  QString group;       // band text above the heading
  QString heading;
  int headAlign = kAlignLeft;
  int dataType = kTypeText;
  int dataLen = 0;     // text columns: the longest text, 0 for no limit
  QString format;      // display format of numbers
  int dataAlign = -1;  // -1: by type (numbers right, text left)
  double width = 0;    // 0: the grid's default
  bool locked = false;
  int dataEdit = kEditEditable;
  bool hidden = false;
  std::optional<QFont> font;
};

// The block of selected cells.
struct GridBlock {
  int top = 0, left = 0, bottom = 0, right = 0;
  bool Contains(int row, int col) const {
    return row >= top && row <= bottom && col >= left && col <= right;
  }
  bool OneCell() const { return top == bottom && left == right; }
};

// ---------------------------------------------------------------------------
// The facade objects: small handles over one grid, valid while it lives.

class GridCell {
 public:
  GridCell(CDataGrid* grid, int row, int col) : g_(grid), row_(row), col_(col) {}
  QVariant Value() const;
  void SetValue(const QVariant& value);
  // The value as text (numbers as shown by their column), as a 4-byte real
  // and as a 4-byte integer; ok (when given) tells whether it read as one.
  QString Text() const;
  float Float(bool* ok = nullptr) const;
  int Int(bool* ok = nullptr) const;
  QColor BackColor() const;
  void SetBackColor(const QColor& color);
  QFont Font() const;
  void SetFont(const QFont& font);
  bool Selected() const;
  void MakeVisible();

 private:
  CDataGrid* g_;
  int row_, col_;
};

class GridRow {
 public:
  GridRow(CDataGrid* grid, int row) : g_(grid), row_(row) {}
  QVariantList Value() const;

 private:
  CDataGrid* g_;
  int row_;
};

// The selection of whole rows or of whole columns.
class GridLineSelection {
 public:
  void SetSelectType(int type) { *type_ = type; }
  int SelectType() const { return *type_; }
  int GetSelectCount() const { return static_cast<int>(selected_->size()); }
  // The next selected row or column after `previous` (-1 to start); -1 when
  // there is none.
  int GetSelect(int previous) const;

 protected:
  GridLineSelection(int* type, const std::set<int>* selected) : type_(type), selected_(selected) {}

 private:
  int* type_;
  const std::set<int>* selected_;
};

class GridRowSet : public GridLineSelection {
 public:
  explicit GridRowSet(CDataGrid* grid);
  int Count() const;
  // Creates empty rows at the end or drops rows from the end; 0 clears.
  void SetCount(int count);
  void Append(const QVariantList& values = {});
  // Inserts a row before `index` (kAfterLast appends).
  void Add(int index, const QVariantList& values = {});
  void Remove(int index);
  void Reset() { SetCount(0); }
  int FirstVisible() const;
  void SetFirstVisible(int row);
  GridRow Item(int row) const { return GridRow(g_, row); }

 private:
  CDataGrid* g_;
};

class GridColumnRef {
 public:
  GridColumnRef(CDataGrid* grid, int col) : g_(grid), col_(col) {}
  const GridColumn& Setup() const;
  void SetGroup(const QString& text);
  void SetHeading(const QString& text);
  void SetHeadAlign(int align);
  void SetDataType(int type);
  void SetDataLen(int length);
  void SetFormat(const QString& format);
  void SetDataAlign(int align);
  void SetWidth(double width);
  void SetLocked(bool locked);
  void SetDataEdit(int mode);
  void SetHidden(bool hidden);
  bool Hidden() const;
  void SetFont(const QFont& font);
  // All values of the column, one per row.
  QVariantList Value() const;
  void SetValue(const QVariantList& values);

 private:
  CDataGrid* g_;
  int col_;
};

class GridColumnSet : public GridLineSelection {
 public:
  explicit GridColumnSet(CDataGrid* grid);
  int Count() const;
  // Creates default columns at the end or drops columns; 0 clears.
  void SetCount(int count);
  // Inserts a column before `index` (kAfterLast appends).
  void Add(int index);
  void Append() { Add(kAfterLast); }
  GridColumnRef Item(int col) const { return GridColumnRef(g_, col); }

 private:
  CDataGrid* g_;
};

class GridCellSet {
 public:
  explicit GridCellSet(CDataGrid* grid) : g_(grid) {}
  void SetSelectType(int type);
  int SelectType() const;
  // Selects the block (select true) or unselects it.
  void SelectBlock(int top, int left, int bottom, int right, bool select);
  // True when a block is selected; its corners come back.
  bool GetSelect(int& top, int& left, int& bottom, int& right) const;
  GridCell Item(int row, int col) const { return GridCell(g_, row, col); }

 private:
  CDataGrid* g_;
};

class GridCurCell {
 public:
  explicit GridCurCell(CDataGrid* grid) : g_(grid) {}
  int Row() const;
  int Column() const;
  void SetRow(int row);
  void SetColumn(int col);
  // Starts editing the current cell (BeforeBeginEdit may refuse); true when
  // an editor is open.
  bool BeginEdit();
  // Ends an edit in progress, storing its text; false when the end was
  // refused (the editor stays open). True when nothing was being edited.
  bool EndEdit();
  bool AllowCellEdit() const;
  bool Editing() const;
  // The open cell editor, or null; its caret and selection.
  QLineEdit* EditBox() const;
  int SelStart() const;
  int SelLength() const;
  // The text limit of the editor that opens next (and of an open one); 0
  // takes the column's text length. Reset when the edit ends.
  void SetEditLimit(int length);

 private:
  CDataGrid* g_;
};

class GridHeadings {
 public:
  explicit GridHeadings(CDataGrid* grid) : g_(grid) {}
  // The height of the heading band: 18 holds one line, 36 two lines or a
  // group text above the heading. 0 returns to the height the text needs.
  void SetHeight(double height);
  double Height() const;

 private:
  CDataGrid* g_;
};

// ---------------------------------------------------------------------------

class CDataGrid : public QTableView {
  Q_OBJECT

 public:
  explicit CDataGrid(QWidget* parent = nullptr);
  ~CDataGrid() override;

  // Every column whole (up to a wide dialog's width; beyond it the grid
  // scrolls) and room for a few rows, whatever the rows hold: a dialog takes
  // a grid's size from the start and keeps it when the grid is filled.
  QSize sizeHint() const override;

  GridRowSet RowSet() { return GridRowSet(this); }
  GridColumnSet ColumnSet() { return GridColumnSet(this); }
  GridCellSet CellSet() { return GridCellSet(this); }
  GridCurCell CurCell() { return GridCurCell(this); }
  GridHeadings Headings() { return GridHeadings(this); }

  // The grid's font (the template of cell fonts) and background.
  QFont GridFont() const { return font(); }
  void SetGridFont(const QFont& f);
  QColor BackColor() const { return back_color_; }
  void SetBackColor(const QColor& color);

  // Removes all columns, rows, selections and cell attributes.
  void Reset();

  // Virtual rows: the grid shows `count` rows filled by `source` on demand.
  void SetVirtualRows(int count, RowSource source);
  bool IsVirtual() const;
  // A new number of virtual rows; cached rows are asked for again.
  void VMReady(int count);
  // Forgets the cached virtual rows (their data changed).
  void RefreshRows();
  // How many virtual rows the source was asked for so far.
  long long RowRequests() const;

  // The row labels: row numbers from 1 (shown by default) and the corner text.
  void SetRowLabelsVisible(bool visible);
  void SetCornerText(const QString& text);
  QString CornerText() const { return corner_text_; }

  // Selection state.
  int RowSelectType() const { return row_sel_type_; }
  int ColumnSelectType() const { return col_sel_type_; }
  int BlockSelectType() const { return block_sel_type_; }
  const std::set<int>& SelectedRows() const { return sel_rows_; }
  const std::set<int>& SelectedColumns() const { return sel_cols_; }
  const std::optional<GridBlock>& SelectedBlock() const { return block_; }
  bool CellSelected(int row, int col) const;

  // Mouse clicks as the user makes them (tests and tours): left or right,
  // single or double, at a cell (row, col >= 0), a row label (col -1), a
  // column heading (row -1) or nowhere (both -1), with a shift state.
  void ClickAt(int row, int col, bool right = false, bool dbl = false, int shift = 0);
  // The centre of a cell, a row label or a heading in the coordinates of the
  // widget that receives the click, and that widget.
  QWidget* HitWidget(int row, int col, QPoint& pos);

  // Internal: the model, the header and the editor in use.
  GridModel* Model() const { return model_; }
  GridHeader* HeaderView() const { return header_; }

 signals:
  void KeyDown(int key, int shift);
  void KeyUp(int key, int shift);
  void LfClick(int row, int col, int area);
  void LfDblClick(int row, int col, int area);
  void RtClick(int row, int col, int area);
  void RtDblClick(int row, int col, int area);
  void MouseUp(int button, int shift, int x, int y);
  // Vetoes: set cancel to refuse.
  void BeforeColSel(int col, bool& cancel);
  void BeforeBlockSel(int top, int left, int bottom, int right, bool& cancel);
  void BeforeBeginEdit(int row, int col, bool& cancel);
  void BeforeEndEdit(int row, int col, QString& text, bool& cancel);
  void BeginEdit(int row, int col);
  // A key typed into the cell editor: set key to 0 to refuse it.
  void EditKeyPress(int& key);
  void EditKeyUp(int key);
  // An edit changed the cell.
  void Change(int row, int col);
  // The current column changed; the handler may move it again.
  void ColChange(int previous);
  void PosChange(int row, int col);
  void DTLostFocus();
  // A context menu was asked for at this screen position.
  void ContextMenu(QPoint global);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void updateGeometries() override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 protected slots:
  void commitData(QWidget* editor) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  friend class GridCell;
  friend class GridRow;
  friend class GridRowSet;
  friend class GridColumnRef;
  friend class GridColumnSet;
  friend class GridCellSet;
  friend class GridCurCell;
  friend class GridHeadings;
  friend class GridDelegate;

  void apply_column_view(int col);
  void apply_all_columns();
  void header_press(bool horizontal, QMouseEvent* event, bool dbl);
  void cell_press(int row, int col, int area, Qt::MouseButton button, int shift, bool dbl);
  void select_rows_click(int row, int shift);
  void select_columns_click(int col, int shift);
  void extend_block(int row, int col);
  bool set_block(const GridBlock& block, bool veto);
  bool end_edit();
  bool check_number_text(int row, int col, const QString& text);
  void selection_changed();
  void place_corner();
  int area_at_viewport(const QPoint& pos, int& row, int& col) const;

  GridModel* model_;
  GridHeader* header_;
  GridDelegate* delegate_;
  QColor back_color_;
  QString corner_text_;

  int row_sel_type_ = kSelectNone;
  int col_sel_type_ = kSelectNone;
  int block_sel_type_ = kSelectNone;
  std::set<int> sel_rows_, sel_cols_;
  std::optional<GridBlock> block_;
  int row_anchor_ = -1, col_anchor_ = -1;
  int block_anchor_row_ = -1, block_anchor_col_ = -1;
  bool dragging_block_ = false;

  QPointer<QLineEdit> editor_;
  int edit_row_ = -1, edit_col_ = -1;
  int edit_limit_ = 0;
  bool refused_ = false;
  bool close_refused_ = false;
  // The text refused last, while the event that met it is being handled:
  // the focus leaving the editor and the move that follows both commit it
  // (a key or a click on another cell), and the user is told once. An end
  // asked for on purpose (EndEdit) checks again.
  struct Refusal {
    bool pending = false;
    int row = -1, col = -1;
    QString text;
  } last_refusal_;
  bool pending_change_ = false;
  bool in_commit_ = false;
  bool in_col_change_ = false;
  bool reverting_current_ = false;
};

}  // namespace kvq::grid
