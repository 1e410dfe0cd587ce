// The utility layer over the data grid that the dialogs and pages share:
// selection by click, the selection query, column set-up, cell editability,
// the check of a points-and-weights cell, the test tab table, and three small
// helpers beside the grid (check box to flag, bold fonts, point fonts).
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "grid/data_grid.h"

class QAbstractButton;
class QTabBar;
class QWidget;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::grid {

// Selection kinds as GridGetSelection and GridHitSelection report them.
enum GridSelection {
  kSelNone = 0,
  kSelBlock = 1,
  kSelColumns = 2,
  kSelRows = 3,
};

// The buttons of the check-grid commands on the dialogs and pages.
constexpr int IDC_SELECT = 1258;
constexpr int IDC_UNSELECT = 1259;
constexpr int IDC_TOGGLE = 1260;

// Selection by a left click at (row, column) in `area`: ends an edit, then
// sets the three selection types for the area; a click nowhere also clears
// the block, a click on a cell clears it or, with Shift, extends it from its
// top-left corner to the cell. The grid then handles the click itself.
void GridSetMode(CDataGrid& grid, int row, int col, int area, bool shift);
void GridSelectBlock(CDataGrid& grid, int top, int left, int bottom, int right);
// Unselects the selected block, when there is one.
void GridClearSelection(CDataGrid& grid);
// The selection kind; for a block its corners.
int GridGetSelection(CDataGrid& grid, int& top, int& left, int& bottom, int& right);
int GridGetSelection(CDataGrid& grid);
// kSelRows when the row is a selected row, else kSelColumns when the column
// is a selected column, else kSelBlock when the cell lies in the block, else 0.
int GridHitSelection(CDataGrid& grid, int row, int col);
int GridIsRowSelected(CDataGrid& grid, int row);
int GridIsColumnSelected(CDataGrid& grid, int col);

// Sets up an existing column: the group text and heading when not empty
// (the heading centred), the type, the text length of a text column, the
// format when not empty, the alignment unless -1, the width when above 0,
// locked, editable, hidden, and the font when given.
void GridSetupColumn(CDataGrid& grid, int col, const QString& group, const QString& heading,
                     int data_type, int length, const QString& format, int align, double width,
                     bool locked, bool editable, bool hidden, const QFont* font = nullptr);
// The 0/1 cells of one column from `first` to `last`: 0 becomes 1, anything
// else 0.
void GridToggleColumnCells(CDataGrid& grid, int col, int first, int last);
// Whether the cell may be edited; the current cell stays where it is.
bool GridCanEditCell(CDataGrid& grid, int row, int col);
// Ends an edit in progress; false when the grid refused to end it.
bool GridEndEdit(CDataGrid& grid);

// The look of a cell of a check grid: on shows the grid's own background
// with bold text, off the grey kOffCellColor with normal text (the cell takes
// the grid's font first, so only that cell changes). The same grey marks
// cells that are locked.
constexpr QRgb kOffCellColor = 0xC0C0C0;
void GridSetCellOn(CDataGrid& grid, int row, int col, bool on);

// Enables the owner's Select, Unselect and Toggle buttons together.
void EnableSelectButtons(QWidget* owner, bool enable);

// The check of a cell of a points-and-weights grid (even columns Points, odd
// columns Weights) after it changed: text that is no real number, or a
// negative weight, is reported and the cell is put back into editing with
// the text kept. True when the cell passed.
bool GridCheckPointsWeightsCell(CDataGrid& grid, int row, int col);
// The same check of a cell's text before its edit ends (BeforeEndEdit): the
// message is shown and false refuses the end, so the editor stays on that
// cell and a key that would move on (Down, Tab) leaves it where it is.
bool GridPointsWeightsTextOk(CDataGrid& grid, int col, const QString& text);
// The first half of that check on every cell of rows [0, rows) and columns
// [0, cols), before their values are read as numbers: the first cell whose
// text is no number is reported and put back into editing. True when all
// read as numbers.
bool GridCheckRealCells(CDataGrid& grid, int rows, int cols);

// The test tab table: one entry per tab, the tab index selecting it.
struct TestTab {
  bool variant = false;
  int test = 0;
};
using TestTabTable = std::vector<TestTab>;
// Adds one tab per test part with items, test by test: the test's name for
// its main part, "%s(V)" with the variant part's name for its variant part.
TestTabTable BuildTestTabs(QTabBar& tabs, const model::CKVQDef& def);
// The remembered tab index when it names a tab, else the first tab (0), or
// -1 when there are no tabs.
int ValidTabIndex(int remembered, int tab_count);

// Exchanges a check box with a flag: loading checks the box when the flag is
// non-zero; saving stores 1 when the box is checked, else 0.
void DDX_CheckFlag(bool save, QAbstractButton* box, bool& flag);
void DDX_CheckFlag(bool save, QAbstractButton* box, std::uint8_t& flag);
void DDX_CheckFlag(bool save, QAbstractButton* box, int& flag);

// Bold or normal text.
void FontSetBold(QFont& font, bool bold);
// A fixed-pitch font of the face and size (points on the screen), bold and
// italic as asked; none when no font can be made (no face, size not above 0).
std::optional<QFont> CreatePointFont(const QString& face, int points, bool bold, bool italic);

}  // namespace kvq::grid
