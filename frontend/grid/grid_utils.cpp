/*
 * Gives dialogs one set of operations over a CDataGrid: choosing what a click may select, asking
 * what is selected, setting up columns, and checking typed numbers. The selection state lives in
 * the grid's row, column and cell sets, so the functions here read or change it there and keep
 * nothing themselves. A refused number follows one path: a warning is shown, then the cell is made
 * current and put back into editing, except where the editor is still open. The tab table, flag
 * exchange and font helpers stand apart from the grid.
 */
#include "grid/grid_utils.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QWidget>

#include <cmath>

#include "model/kvq_def.h"
#include "model/text_number.h"
#include "platform/prompts.h"

namespace kvq::grid {

void GridSetMode(CDataGrid& grid, int row, int col, int area, bool shift) {
  // The edit ends before the selection types change; its result is not looked at, so the mode is
  // set even when the grid refuses to end it.
  grid.CurCell().EndEdit();
  switch (area) {
    case kAreaNowhere:
      grid.RowSet().SetSelectType(kSelectNone);
      grid.ColumnSet().SetSelectType(kSelectNone);
      grid.CellSet().SetSelectType(kSelectNone);
      GridClearSelection(grid);
      break;
    case kAreaColumnHeading:
      grid.RowSet().SetSelectType(kSelectNone);
      grid.ColumnSet().SetSelectType(kSelectMultiple);
      grid.CellSet().SetSelectType(kSelectNone);
      break;
    case kAreaCell:
      grid.RowSet().SetSelectType(kSelectNone);
      grid.ColumnSet().SetSelectType(kSelectNone);
      grid.CellSet().SetSelectType(kSelectSingle);
      // The block grows from its own top-left corner, not from the cell clicked last: with
      // (2,2)-(4,4) selected, a Shift click on (6,5) asks for (2,2)-(6,5).
      if (shift) {
        int top = 0, left = 0, bottom = 0, right = 0;
        // Without a block there is no corner to extend from: the clicked
        // cell alone is selected.
        if (grid.CellSet().GetSelect(top, left, bottom, right))
          GridSelectBlock(grid, top, left, row, col);
        else
          GridSelectBlock(grid, row, col, row, col);
      } else {
        GridClearSelection(grid);
      }
      break;
    case kAreaRowLabel:
      grid.RowSet().SetSelectType(kSelectMultiple);
      grid.ColumnSet().SetSelectType(kSelectNone);
      grid.CellSet().SetSelectType(kSelectNone);
      break;
    default: break;
  }
}

void GridSelectBlock(CDataGrid& grid, int top, int left, int bottom, int right) {
  grid.CellSet().SelectBlock(top, left, bottom, right, true);
}

void GridClearSelection(CDataGrid& grid) {
  int top = 0, left = 0, bottom = 0, right = 0;
  // GetSelect fills in the corners that are then unselected; without a block there is nothing to
  // undo.
  if (grid.CellSet().GetSelect(top, left, bottom, right))
    grid.CellSet().SelectBlock(top, left, bottom, right, false);
}

int GridGetSelection(CDataGrid& grid, int& top, int& left, int& bottom, int& right) {
  // A block wins over selected rows, and rows over columns. The corners are meant for use only
  // when kSelBlock is returned.
  if (grid.CellSet().GetSelect(top, left, bottom, right)) return kSelBlock;
  if (grid.RowSet().GetSelectCount() > 0) return kSelRows;
  if (grid.ColumnSet().GetSelectCount() > 0) return kSelColumns;
  return kSelNone;
}

int GridGetSelection(CDataGrid& grid) {
  int t = 0, l = 0, b = 0, r = 0;
  return GridGetSelection(grid, t, l, b, r);
}

int GridIsRowSelected(CDataGrid& grid, int row) {
  // GetSelect returns the next selected row after the one passed in, so -1 starts the walk and a
  // negative result ends it.
  for (int r = grid.RowSet().GetSelect(-1); r >= 0; r = grid.RowSet().GetSelect(r))
    if (r == row) return kSelRows;
  return kSelNone;
}

int GridIsColumnSelected(CDataGrid& grid, int col) {
  for (int c = grid.ColumnSet().GetSelect(-1); c >= 0; c = grid.ColumnSet().GetSelect(c))
    if (c == col) return kSelColumns;
  return kSelNone;
}

int GridHitSelection(CDataGrid& grid, int row, int col) {
  // Rows and columns are asked before the cell, so a cell in both a selected row and the block
  // reports kSelRows. GridGetSelection, in contrast, puts the block first.
  if (GridIsRowSelected(grid, row)) return kSelRows;
  if (GridIsColumnSelected(grid, col)) return kSelColumns;
  if (grid.CellSet().Item(row, col).Selected()) return kSelBlock;
  return kSelNone;
}

// Empty texts, an alignment of -1, a width of 0 or less and a null font leave the column's present
// setting alone. The data type and the locked, editable and hidden states are written on every
// call, so a caller must pass the values it wants to keep.
void GridSetupColumn(CDataGrid& grid, int col, const QString& group, const QString& heading,
                     int data_type, int length, const QString& format, int align, double width,
                     bool locked, bool editable, bool hidden, const QFont* font) {
  GridColumnRef c = grid.ColumnSet().Item(col);
  if (!group.isEmpty()) c.SetGroup(group);
  if (!heading.isEmpty()) {
    c.SetHeading(heading);
    c.SetHeadAlign(kAlignCenter);
  }
  c.SetDataType(data_type);
  if (data_type == kTypeText) c.SetDataLen(length);
  if (!format.isEmpty()) c.SetFormat(format);
  if (align != -1) c.SetDataAlign(align);
  if (width > 0) c.SetWidth(width);
  c.SetLocked(locked);
  c.SetDataEdit(editable ? kEditEditable : kEditProtected);
  c.SetHidden(hidden);
  if (font) c.SetFont(*font);
}

void GridToggleColumnCells(CDataGrid& grid, int col, int first, int last) {
  // Both ends are included, and a range with first above last changes nothing. A cell holding 5
  // becomes 0, not 1.
  for (int r = first; r <= last; ++r) {
    GridCell cell = grid.CellSet().Item(r, col);
    cell.SetValue(cell.Int() == 0 ? 1 : 0);
  }
}

bool GridCanEditCell(CDataGrid& grid, int row, int col) {
  // The bounds are tested first, so Item is never asked for a column outside the grid.
  return row >= 0 && row < grid.RowSet().Count() && col >= 0 &&
         col < grid.ColumnSet().Count() && !grid.ColumnSet().Item(col).Setup().locked &&
         grid.ColumnSet().Item(col).Setup().dataEdit == kEditEditable;
}

bool GridEndEdit(CDataGrid& grid) { return grid.CurCell().EndEdit(); }

void GridSetCellOn(CDataGrid& grid, int row, int col, bool on) {
  GridCell cell = grid.CellSet().Item(row, col);
  // Starting from the grid's font keeps its face and size; only the weight differs between on and
  // off.
  QFont font = grid.GridFont();
  FontSetBold(font, on);
  cell.SetFont(font);
  cell.SetBackColor(on ? grid.BackColor() : QColor(kOffCellColor));
}

void EnableSelectButtons(QWidget* owner, bool enable) {
  if (!owner) return;
  // The buttons are found by object name, which must be the id in decimal, such as "1258". One
  // that the owner lacks is skipped.
  for (int id : {IDC_SELECT, IDC_UNSELECT, IDC_TOGGLE})
    if (auto* w = owner->findChild<QWidget*>(QString::number(id))) w->setEnabled(enable);
}

namespace {

void warn(CDataGrid& grid, const QString& title, const QString& text) {
  platform::MessageRequest m;
  m.owner = grid.window();
  m.title = title;
  m.text = text;
  m.icon = platform::Icon::Warning;
  platform::prompts().message(m);
}

// Puts the cell back into editing after a refused value.
void edit_again(CDataGrid& grid, int row, int col) {
  // The cell must be current before BeginEdit, which is given no position of its own.
  grid.CurCell().SetRow(row);
  grid.CurCell().SetColumn(col);
  grid.CurCell().BeginEdit();
}

}  // namespace

namespace {
// A cell's text must read whole as a finite real number; an empty text reads
// as 0.
bool check_real_cell(CDataGrid& grid, int row, int col, const QString& text) {
  constexpr model::NumberRules rules{.whole = true, .empty_is_zero = true, .in_range = true};
  if (model::ReadReal(text.toStdString(), rules).ok) return true;
  warn(grid, QStringLiteral("Invalid Real Number"),
       QStringLiteral("\"%1\" is not a valid real number").arg(text));
  edit_again(grid, row, col);
  return false;
}
}  // namespace

// The editor is still open here, so a refusal only warns and returns false; unlike
// GridCheckPointsWeightsCell, it does not start the edit again.
bool GridPointsWeightsTextOk(CDataGrid& grid, int col, const QString& text) {
  constexpr model::NumberRules rules{.whole = true, .empty_is_zero = true, .in_range = true};
  if (!model::ReadReal(text.toStdString(), rules).ok) {
    warn(grid, QStringLiteral("Invalid Real Number"),
         QStringLiteral("\"%1\" is not a valid real number").arg(text));
    return false;
  }
  // Only odd columns hold weights: "-0.5" passes in column 2 and is refused in column 3.
  if (col % 2 == 1 && model::ReadReal(text.toStdString(), model::kLeadingNumber).value < 0) {
    warn(grid, QStringLiteral("Invalid Weights"),
         QStringLiteral("Weights cannot be negative: %1").arg(text));
    return false;
  }
  return true;
}

bool GridCheckPointsWeightsCell(CDataGrid& grid, int row, int col) {
  const QString text = grid.CellSet().Item(row, col).Text();
  bool ok = check_real_cell(grid, row, col, text);
  // The sign is tested whether or not the text passed as a number, and a failure of either test
  // makes the result false.
  if (col % 2 == 1 && model::ReadReal(text.toStdString(), model::kLeadingNumber).value < 0) {
    warn(grid, QStringLiteral("Invalid Weights"),
         QStringLiteral("Weights cannot be negative: %1").arg(text));
    edit_again(grid, row, col);
    ok = false;
  }
  return ok;
}

// Cells are visited column by column and the walk stops at the first failure, so one message is
// shown. With bad cells at (0,1) and (5,0), the one at (5,0) is reported.
bool GridCheckRealCells(CDataGrid& grid, int rows, int cols) {
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r)
      if (!check_real_cell(grid, r, c, grid.CellSet().Item(r, c).Text())) return false;
  return true;
}

TestTabTable BuildTestTabs(QTabBar& tabs, const model::CKVQDef& def) {
  TestTabTable table;
  // Each addTab is paired with a push_back, so a tab's index is also its index in the table as
  // long as the bar was empty before. Test 0 with both parts and test 1 with only a main part give
  // {false,0}, {true,0}, {false,1}.
  for (int j = 0; j < def.cmdGlobal.iNTest; ++j) {
    if (def.GetTestLength(j) > 0) {
      tabs.addTab(QString::fromStdString(def.GetTestName(j)));
      table.push_back({false, j});
    }
    if (def.GetVariantTestLength(j) > 0) {
      tabs.addTab(QStringLiteral("%1(V)").arg(QString::fromStdString(def.GetVariantTestName(j))));
      table.push_back({true, j});
    }
  }
  return table;
}

int ValidTabIndex(int remembered, int tab_count) {
  if (tab_count <= 0) return -1;
  // An index left over from a longer tab row falls back to the first tab: 5 with 3 tabs gives 0.
  return remembered >= 0 && remembered < tab_count ? remembered : 0;
}

namespace {
// Checked, and not in the indeterminate state of a three-state box.
bool fully_checked(const QAbstractButton* box) {
  // isChecked is also true for a partly checked QCheckBox, so the three-state value has to be
  // asked for; other buttons have only two states.
  if (const auto* check = qobject_cast<const QCheckBox*>(box))
    return check->checkState() == Qt::Checked;
  return box->isChecked();
}
}  // namespace

// With save true the box is copied to the flag, otherwise the flag to the box. The box must not be
// null.
void DDX_CheckFlag(bool save, QAbstractButton* box, bool& flag) {
  if (save) flag = fully_checked(box);
  else box->setChecked(flag);
}

void DDX_CheckFlag(bool save, QAbstractButton* box, std::uint8_t& flag) {
  if (save) flag = fully_checked(box) ? 1 : 0;
  else box->setChecked(flag != 0);
}

void DDX_CheckFlag(bool save, QAbstractButton* box, int& flag) {
  if (save) flag = fully_checked(box) ? 1 : 0;
  else box->setChecked(flag != 0);
}

void FontSetBold(QFont& font, bool bold) { font.setBold(bold); }

std::optional<QFont> CreatePointFont(const QString& face, int points, bool bold, bool italic) {
  if (face.trimmed().isEmpty() || points <= 0) return std::nullopt;
  double dpi = 96.0;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) dpi = screen->logicalDotsPerInchY();
  QFont font(face);
  // A point is 1/72 inch, so 10 points at 96 dpi make 13.33, rounded to 13 pixels. The lower limit
  // of 1 matters because Qt does not accept a pixel size of 0.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(points * dpi / 72.0))));
  font.setFixedPitch(true);
  font.setStyleHint(QFont::TypeWriter);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setItalic(italic);
  return font;
}

}  // namespace kvq::grid
