// The data grid: columns, rows and cells, headings, number formats, editing
// with its vetoes, virtual rows, the current cell and the selection kinds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "grid/data_grid.h"
#include "grid/grid_format.h"
#include "grid/grid_utils.h"
#include "platform/prompts.h"

namespace kvq::grid {
namespace {

// A shown grid of `cols` text columns and `rows` rows "r,c".
class GridTest : public ::testing::Test {
 protected:
  // Columns come before rows because each row is filled with one value per column. The grid is
  // shown and its events are handled at the end, so later reads of sizes and visible rows meet a
  // finished layout.
  void Build(int rows, int cols) {
    grid.resize(500, 300);
    grid.ColumnSet().SetCount(cols);
    for (int c = 0; c < cols; ++c) grid.ColumnSet().Item(c).SetHeading(QString("H%1").arg(c));
    for (int r = 0; r < rows; ++r) {
      QVariantList values;
      for (int c = 0; c < cols; ++c) values << QString("%1,%2").arg(r).arg(c);
      grid.RowSet().Append(values);
    }
    grid.show();
    QApplication::processEvents();
  }
  // Returns the text as displayed, not the stored value: a cell holding 0.5 in a "##.0000" column
  // gives ".5000".
  QString Cell(int r, int c) { return grid.CellSet().Item(r, c).Text(); }

  // Collects the messages the grid raises, so that a test can read title, text and icon. Declared
  // before the grid, it is built first and destroyed last.
  platform::ScriptedPrompts prompts;
  CDataGrid grid;
};

TEST(GridFormatTest, DisplayFormats) {
  struct Case {
    double value;
    const char* format;
    const char* shown;
  };
  // With "##.0000" four decimals always appear and a lone zero before the point is left out. With
  // "0.####" that zero stays and trailing zeros go, so 2.0 is "2". Both round: 12.345678 becomes
  // "12.3457". A value that rounds to zero also loses its sign, as -0.00001 shows, and an empty
  // format gives plain digits.
  const Case cases[] = {
      {1.5, "##.0000", "1.5000"},    {0.5, "##.0000", ".5000"},
      {-0.25, "##.0000", "-.2500"},  {12.345678, "##.0000", "12.3457"},
      {123.0, "##.0000", "123.0000"}, {1.5, "0.####", "1.5"},
      {2.0, "0.####", "2"},          {0.12345, "0.####", "0.1235"},
      {0.0, "0.####", "0"},          {-0.00001, "0.####", "0"},
      {-3.25, "0.####", "-3.25"},    {0.1, "", "0.1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatNumber(c.value, c.format), c.shown) << c.value << " " << c.format;
  // 0.1f is not exactly 0.1, and widened to double it would print a tail of stray digits. The
  // short form gives only the digits that a 4-byte real needs.
  EXPECT_EQ(ShortReal(0.1f), "0.1");
  EXPECT_EQ(ShortReal(25.0f), "25");
  EXPECT_EQ(ShortReal(-4.5e-5f), "-4.5e-05");
}

TEST_F(GridTest, CellTextReadAsTypedNumbers) {
  // A cell holding text reads as a number when its whole text (blanks
  // around it allowed) is one of the type's range.
  Build(1, 1);
  GridCell cell = grid.CellSet().Item(0, 0);
  bool ok = false;
  cell.SetValue(QString(" 1e-1 "));
  EXPECT_FLOAT_EQ(cell.Float(&ok), 0.1f);
  EXPECT_TRUE(ok);
  // A number followed by other characters, a decimal comma, and the words for not-a-number and
  // infinity are all refused. A refusal yields 0 with ok false, so ok is what tells it from a real
  // zero.
  for (const char* bad : {"", "abc", "1.5x", "nan", "inf", "1,5"}) {
    cell.SetValue(QString(bad));
    EXPECT_EQ(cell.Float(&ok), 0.0f) << bad;
    EXPECT_FALSE(ok) << bad;
  }
  cell.SetValue(QString("-12"));
  EXPECT_EQ(cell.Int(&ok), -12);
  EXPECT_TRUE(ok);
  // "1.5" is a number but no integer, and 99999999999 does not fit a 32-bit int. Neither is cut
  // down to something that would fit.
  for (const char* bad : {"", "1.5", "12a", "99999999999"}) {
    cell.SetValue(QString(bad));
    EXPECT_EQ(cell.Int(&ok), 0) << bad;
    EXPECT_FALSE(ok) << bad;
  }
}

TEST_F(GridTest, RowsColumnsAndCells) {
  Build(3, 2);
  EXPECT_EQ(grid.RowSet().Count(), 3);
  EXPECT_EQ(grid.ColumnSet().Count(), 2);
  EXPECT_EQ(Cell(2, 1), "2,1");
  // The new row goes in before row 1, so the old row 1 is found at 2. Once row 0 is removed, the
  // new one is at 0 and the original row 2 is at 2 again.
  grid.RowSet().Add(1, {"new", 7});
  EXPECT_EQ(Cell(1, 0), "new");
  EXPECT_EQ(grid.CellSet().Item(1, 1).Int(), 7);
  EXPECT_EQ(Cell(2, 0), "1,0");
  grid.RowSet().Remove(0);
  EXPECT_EQ(Cell(0, 0), "new");
  EXPECT_EQ(grid.RowSet().Item(2).Value(), (QVariantList{"2,0", "2,1"}));
  // A column inserted before column 1 moves the old column 1 right.
  grid.ColumnSet().Add(1);
  EXPECT_EQ(grid.ColumnSet().Count(), 3);
  EXPECT_EQ(Cell(2, 2), "2,1");
  EXPECT_EQ(Cell(2, 1), "");
  // Four values meet three rows: the fourth is dropped, and no row is added to hold it.
  grid.ColumnSet().Item(1).SetValue({1.5f, 2.5f, 3.5f, 99.0f});  // longer than the rows
  EXPECT_EQ(grid.ColumnSet().Item(1).Value(), (QVariantList{1.5f, 2.5f, 3.5f}));
  grid.RowSet().SetCount(1);
  EXPECT_EQ(grid.RowSet().Count(), 1);
  grid.RowSet().SetCount(0);
  grid.ColumnSet().SetCount(0);
  EXPECT_EQ(grid.ColumnSet().Count(), 0);
  // Out-of-range cells read as empty and ignore writes.
  grid.CellSet().Item(5, 5).SetValue("x");
  EXPECT_FALSE(grid.CellSet().Item(5, 5).Value().isValid());
}

TEST_F(GridTest, CellFontAndBackgroundChangeOneCellOnly) {
  Build(3, 2);
  QFont bold = grid.CellSet().Item(1, 1).Font();
  // The font read from the cell is a separate copy. Making it bold changes nothing in the grid
  // until SetFont stores it.
  FontSetBold(bold, true);
  grid.CellSet().Item(1, 1).SetFont(bold);
  grid.CellSet().Item(2, 1).SetBackColor(QColor(0xC0, 0xC0, 0xC0));
  EXPECT_TRUE(grid.CellSet().Item(1, 1).Font().bold());
  EXPECT_FALSE(grid.CellSet().Item(0, 1).Font().bold());
  EXPECT_FALSE(grid.CellSet().Item(1, 0).Font().bold());
  EXPECT_EQ(grid.CellSet().Item(2, 1).BackColor(), QColor(0xC0, 0xC0, 0xC0));
  // A cell without a background of its own reports the grid's.
  EXPECT_EQ(grid.CellSet().Item(1, 1).BackColor(), grid.BackColor());
  // Attributes follow their row when a row is inserted above.
  grid.RowSet().Add(0, {"top"});
  EXPECT_TRUE(grid.CellSet().Item(2, 1).Font().bold());
  EXPECT_FALSE(grid.CellSet().Item(1, 1).Font().bold());
}

TEST_F(GridTest, NumberColumnsShowTheirFormat) {
  Build(1, 3);
  // After the grid and the column come the group, the heading, the type, the text limit and the
  // number format; the 65 is the width. Column 0 is not set up here and remains the text column
  // that Build made.
  GridSetupColumn(grid, 1, "", "Mean", kTypeReal, 0, "##.0000", -1, 65, false, true, false);
  GridSetupColumn(grid, 2, "", "Scale", kTypeReal, 0, "0.####", -1, 65, false, true, false);
  grid.CellSet().Item(0, 1).SetValue(0.5f);
  grid.CellSet().Item(0, 2).SetValue(2.0f);
  EXPECT_EQ(Cell(0, 1), ".5000");
  EXPECT_EQ(Cell(0, 2), "2");
  // The view paints from the model, so the model has to give the same formatted text as the cell.
  // The alignment is masked in the next check because the role may carry vertical flags as well.
  EXPECT_EQ(grid.model()->index(0, 1).data().toString(), ".5000");
  EXPECT_EQ(grid.model()->index(0, 1).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
            Qt::AlignRight);
  // A 4-byte real in a text column shows in its short form.
  grid.CellSet().Item(0, 0).SetValue(0.1f);
  EXPECT_EQ(Cell(0, 0), "0.1");
}

TEST_F(GridTest, HeadingsWithGroupBandsAndTwoLines) {
  Build(2, 4);
  // Measured while no column has a group, as the base for judging the banded height.
  const int one_line = grid.horizontalHeader()->sizeHint().height();
  GridSetupColumn(grid, 0, "Group 1", "Points", kTypeText, 40, "", -1, 65, false, true, false);
  GridSetupColumn(grid, 1, "Group 1", "Weights", kTypeText, 40, "", -1, 65, false, true, false);
  // The height set by the program is returned unchanged, while the header's size hint must still
  // leave room for two lines of its font, one for the band and one for the headings.
  grid.Headings().SetHeight(36.0);
  EXPECT_EQ(grid.Headings().Height(), 36.0);
  const int banded = grid.horizontalHeader()->sizeHint().height();
  EXPECT_GE(banded, 2 * grid.horizontalHeader()->fontMetrics().height());
  EXPECT_GT(banded, one_line);
  EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), "Points");
  EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt() &
                Qt::AlignHCenter,
            Qt::AlignHCenter);
  EXPECT_EQ(grid.ColumnSet().Item(1).Setup().group, "Group 1");
  EXPECT_EQ(grid.columnWidth(1), 65);
  // A two-line heading without a band needs two lines as well.
  CDataGrid other;
  // This grid is never shown. The size hint has to come from the heading text alone, where the
  // line break asks for the second line.
  other.ColumnSet().SetCount(1);
  other.ColumnSet().Item(0).SetHeading("First\nLast");
  EXPECT_GE(other.horizontalHeader()->sizeHint().height(),
            2 * other.horizontalHeader()->fontMetrics().height());
  // Painting the band does not fail.
  EXPECT_FALSE(grid.grab().isNull());
}

TEST_F(GridTest, EditVetoesAndChange) {
  Build(3, 2);
  QSignalSpy changes(&grid, &CDataGrid::Change);
  bool refuse_begin = true, refuse_end = true;
  // Both handlers capture the flags by reference, so flipping a flag later in the test changes the
  // answer without connecting again.
  QObject::connect(&grid, &CDataGrid::BeforeBeginEdit, [&](int, int, bool& cancel) { cancel = refuse_begin; });
  QObject::connect(&grid, &CDataGrid::BeforeEndEdit, [&](int, int, QString&, bool& cancel) { cancel = refuse_end; });
  grid.CurCell().SetRow(1);
  grid.CurCell().SetColumn(1);
  EXPECT_FALSE(grid.CurCell().BeginEdit());
  refuse_begin = false;
  ASSERT_TRUE(grid.CurCell().BeginEdit());
  grid.CurCell().EditBox()->setText("typed");
  // A refused end leaves three things as they were: the editor is open, it still holds "typed",
  // and the cell keeps its old text.
  EXPECT_FALSE(grid.CurCell().EndEdit());
  EXPECT_TRUE(grid.CurCell().Editing());
  EXPECT_EQ(Cell(1, 1), "1,1");
  // Moving away while the end is refused stays on the cell.
  grid.CurCell().SetRow(2);
  EXPECT_EQ(grid.CurCell().Row(), 1);
  refuse_end = false;
  EXPECT_TRUE(grid.CurCell().EndEdit());
  EXPECT_FALSE(grid.CurCell().Editing());
  EXPECT_EQ(Cell(1, 1), "typed");
  // One signal in total: the refused attempts to end the edit reported nothing. Its arguments are
  // the row and column of the cell.
  ASSERT_EQ(changes.count(), 1);
  EXPECT_EQ(changes[0][0].toInt(), 1);
  EXPECT_EQ(changes[0][1].toInt(), 1);
  // An edit that leaves the text as it was is no change.
  ASSERT_TRUE(grid.CurCell().BeginEdit());
  EXPECT_TRUE(grid.CurCell().EndEdit());
  EXPECT_EQ(changes.count(), 1);
  // A protected column opens no editor.
  grid.ColumnSet().Item(0).SetDataEdit(kEditProtected);
  grid.CurCell().SetColumn(0);
  EXPECT_FALSE(grid.CurCell().AllowCellEdit());
  EXPECT_FALSE(grid.CurCell().BeginEdit());
}

TEST_F(GridTest, TextLengthLimitAndEditKeyVeto) {
  Build(1, 2);
  GridSetupColumn(grid, 0, "", "Code", kTypeText, 3, "", -1, 0, false, true, false);
  // The key arrives by reference, and setting it to 0 drops it before it reaches the edit box.
  QObject::connect(&grid, &CDataGrid::EditKeyPress, [](int& key) {
    if (key == 'x') key = 0;
  });
  grid.CurCell().SetRow(0);
  grid.CurCell().SetColumn(0);
  ASSERT_TRUE(grid.CurCell().BeginEdit());
  QLineEdit* box = grid.CurCell().EditBox();
  box->clear();
  // The "x" is swallowed by the handler and takes up none of the limit of 3. "a", "b" and "c" fill
  // it, and the rest of the keys find no room.
  QTest::keyClicks(box, "axbcdef");
  EXPECT_EQ(box->text(), "abc");
  EXPECT_EQ(grid.CurCell().SelStart(), 3);
  EXPECT_TRUE(grid.CurCell().EndEdit());
  // A page may set a tighter limit for the next edit.
  grid.CurCell().SetEditLimit(1);
  ASSERT_TRUE(grid.CurCell().BeginEdit());
  EXPECT_EQ(grid.CurCell().EditBox()->maxLength(), 1);
  EXPECT_TRUE(grid.CurCell().EndEdit());
}

TEST_F(GridTest, NumberColumnsRefuseTextBeforeConverting) {
  Build(1, 2);
  GridSetupColumn(grid, 0, "", "Real", kTypeReal, 0, "0.####", -1, 0, false, true, false);
  GridSetupColumn(grid, 1, "", "Long", kTypeLong, 0, "", -1, 0, false, true, false);
  grid.CellSet().Item(0, 0).SetValue(1.25f);
  grid.CellSet().Item(0, 1).SetValue(4);
  // One attempt at an edit. Title and text are compared only when the input is refused, so
  // accepted cases leave them empty.
  struct Case {
    int col;
    const char* typed;
    bool taken;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {0, "abc", false, "Invalid Real Number", "\"abc\" is not a valid real number"},
      {0, "1e-1", true, "", ""},
      {1, "1.5", false, "Invalid Integer", "\"1.5\" is not a valid integer"},
      {1, "-7", true, "", ""},
  };
  for (const Case& c : cases) {
    // Messages pile up over the loop, so they are cleared to let each case count its own.
    prompts.clear();
    grid.CurCell().SetRow(0);
    grid.CurCell().SetColumn(c.col);
    ASSERT_TRUE(grid.CurCell().BeginEdit());
    // Taken before anything is typed, so the check further down can show that a refusal leaves the
    // stored value alone.
    const QVariant before = grid.CellSet().Item(0, c.col).Value();
    grid.CurCell().EditBox()->setText(c.typed);
    EXPECT_EQ(grid.CurCell().EndEdit(), c.taken) << c.typed;
    if (c.taken) {
      EXPECT_TRUE(prompts.messages().empty());
      continue;
    }
    ASSERT_EQ(prompts.messages().size(), 1u) << c.typed;
    EXPECT_EQ(prompts.messages()[0].title, c.title);
    EXPECT_EQ(prompts.messages()[0].text, c.text);
    EXPECT_EQ(prompts.messages()[0].icon, platform::Icon::Warning);
    EXPECT_EQ(grid.CellSet().Item(0, c.col).Value(), before);
    // The refused text stays in the open editor, where it can be corrected.
    EXPECT_EQ(grid.CurCell().EditBox()->text(), c.typed);
    grid.CurCell().EditBox()->setText("");  // empty is taken: the cell is emptied
    EXPECT_TRUE(grid.CurCell().EndEdit());
    EXPECT_FALSE(grid.CellSet().Item(0, c.col).Value().isValid());
  }
  // In each column the refused case runs first and ends with an emptied cell, so these values come
  // from the accepted input alone. "1e-1" is stored as a 4-byte real and "-7" as an integer, not
  // as text.
  EXPECT_EQ(grid.CellSet().Item(0, 0).Value(), QVariant(0.1f));
  EXPECT_EQ(grid.CellSet().Item(0, 1).Value(), QVariant(-7));
}

TEST_F(GridTest, ColChangeHandlerSkipsTheSpacerColumn) {
  Build(2, 8);
  QObject::connect(&grid, &CDataGrid::ColChange, [this](int previous) {
    // Column 3 is never left as the current one. Coming from the left (previous below 3) the cell
    // moves on to 4, coming from the right to 2. If the inner SetColumn raises the signal again,
    // the column is then no longer 3 and the handler does nothing, so it cannot loop.
    if (grid.CurCell().Column() == 3) grid.CurCell().SetColumn(previous < 3 ? 4 : 2);
  });
  QSignalSpy moves(&grid, &CDataGrid::PosChange);
  grid.setFocus();
  grid.CurCell().SetRow(0);
  grid.CurCell().SetColumn(2);
  // The moves made while setting up the start cell are discarded, so the count below covers the
  // key press only.
  moves.clear();
  QTest::keyClick(&grid, Qt::Key_Right);
  EXPECT_EQ(grid.CurCell().Column(), 4);
  // Although the handler moved the cell a second time, PosChange is sent once and names the final
  // column, 4, not the spacer at 3.
  ASSERT_EQ(moves.count(), 1);
  EXPECT_EQ(moves[0][1].toInt(), 4);
  QTest::keyClick(&grid, Qt::Key_Left);
  EXPECT_EQ(grid.CurCell().Column(), 2);
  // A click straight on the spacer takes the same path as the keys: the previous column is 2, so
  // the cell ends up at 4.
  grid.ClickAt(1, 3);
  EXPECT_EQ(grid.CurCell().Column(), 4);
}

TEST_F(GridTest, FirstVisibleRow) {
  Build(200, 2);
  EXPECT_EQ(grid.RowSet().FirstVisible(), 0);
  grid.RowSet().SetFirstVisible(120);
  EXPECT_EQ(grid.RowSet().FirstVisible(), 120);
  // Row 5 is above the visible part, so the grid scrolls back just far enough and the row becomes
  // the first one shown.
  grid.CellSet().Item(5, 0).MakeVisible();
  EXPECT_EQ(grid.RowSet().FirstVisible(), 5);
  grid.RowSet().SetFirstVisible(5000);  // out of range: stays
  EXPECT_EQ(grid.RowSet().FirstVisible(), 5);
}

// No Build here: the grid has neither rows nor columns, and -1 is the answer for "no such row"
// throughout.
TEST_F(GridTest, EmptyGridIsSafe) {
  grid.show();
  EXPECT_EQ(grid.RowSet().FirstVisible(), -1);
  EXPECT_FALSE(grid.CurCell().BeginEdit());
  // With no editor open there is nothing to refuse, so ending an edit succeeds and a caller need
  // not check first.
  EXPECT_TRUE(grid.CurCell().EndEdit());
  grid.ClickAt(-1, -1);
  grid.ClickAt(-1, -1, true);
  EXPECT_EQ(GridGetSelection(grid), kSelNone);
  grid.CurCell().SetRow(3);
  EXPECT_EQ(grid.CurCell().Row(), -1);
  grid.RowSet().Remove(0);
  // GetSelect returns the next selected row after the given one, so -1 asks for the first; the
  // result -1 means there is none.
  EXPECT_EQ(grid.RowSet().GetSelect(-1), -1);
}

TEST_F(GridTest, VirtualRowsAskOnlyForWhatIsShown) {
  grid.resize(400, 300);
  grid.ColumnSet().SetCount(3);
  // This vector plays the part of the page's own storage. The row source and the Change handler
  // both refer to it, and an empty string means that the row was not edited.
  std::vector<QString> edited(1000000);
  // The source fills in one row's values on request. The grid is given the count in advance, so it
  // knows the size without asking for a single row.
  grid.SetVirtualRows(1000000, [&](int row, QVariantList& values) {
    values = {row, QString("line %1").arg(row),
              edited[row].isEmpty() ? QVariant() : QVariant(edited[row])};
  });
  grid.show();
  QApplication::processEvents();
  EXPECT_EQ(grid.RowSet().Count(), 1000000);
  // The bound is tiny beside a million rows, so it fails as soon as anything walks through all of
  // them. The later bound of 400 is on the running total and includes these first requests.
  EXPECT_LT(grid.RowRequests(), 200);
  grid.CurCell().SetRow(999999);
  grid.CellSet().Item(999999, 0).MakeVisible();
  QApplication::processEvents();
  EXPECT_GT(grid.RowSet().FirstVisible(), 999900);
  EXPECT_EQ(grid.CellSet().Item(999999, 1).Text(), "line 999999");
  EXPECT_LT(grid.RowRequests(), 400);
  // An edit is reported; the page stores it and the row is asked again.
  QObject::connect(&grid, &CDataGrid::Change, [&](int row, int col) {
    // During Change the cell already reads as the new text. Storing it in capitals makes the
    // source differ from what was typed, so the "ABC" read afterwards can only have come from
    // asking the source again.
    edited[row] = grid.CellSet().Item(row, col).Text().toUpper();
    // Has the row asked for again; otherwise the grid could go on showing the values it fetched
    // before the edit.
    grid.RefreshRows();
  });
  grid.CurCell().SetColumn(2);
  ASSERT_TRUE(grid.CurCell().BeginEdit());
  grid.CurCell().EditBox()->setText("abc");
  EXPECT_TRUE(grid.CurCell().EndEdit());
  EXPECT_EQ(grid.CellSet().Item(999999, 2).Text(), "ABC");
  // A new count keeps the first rows and the source.
  grid.VMReady(10);
  EXPECT_EQ(grid.RowSet().Count(), 10);
  EXPECT_EQ(grid.CellSet().Item(9, 1).Text(), "line 9");
  // A virtual grid can still grow: adding behind the last row raises the count from 10 to 11.
  grid.RowSet().Add(kAfterLast);
  EXPECT_EQ(grid.RowSet().Count(), 11);
}

// --- selection

class SelectionTest : public GridTest {
 protected:
  // A click reaches the selection in two ways. The grid handles it with the modifier mask given to
  // ClickAt, and the LfClick handler passes the clicked place to GridSetMode, which switches the
  // selection types. The BeforeColSel handler refuses column 0 and anything before it.
  void SetUp() override {
    Build(6, 4);
    QObject::connect(&grid, &CDataGrid::LfClick,
            [this](int r, int c, int area) { GridSetMode(grid, r, c, area, shift); });
    QObject::connect(&grid, &CDataGrid::BeforeColSel, [](int col, bool& cancel) { cancel = col <= 0; });
  }
  // Read by the LfClick handler at the moment of the click. A shift click in a cell therefore
  // needs both this flag, for GridSetMode, and kShiftMask, for the grid, and the flag has to be
  // reset afterwards.
  bool shift = false;
};

TEST_F(SelectionTest, ClicksSelectTheKindsAndHitAreas) {
  int t = 0, l = 0, b = 0, r = 0;
  grid.ClickAt(1, 1);
  EXPECT_EQ(GridGetSelection(grid, t, l, b, r), kSelBlock);
  EXPECT_EQ(std::vector<int>({t, l, b, r}), std::vector<int>({1, 1, 1, 1}));
  shift = true;
  // The block grows from the first clicked cell, (1, 1), to (3, 2). Row 2 in column 2 then lies
  // inside it and row 4 outside.
  grid.ClickAt(3, 2, false, false, kShiftMask);
  shift = false;
  EXPECT_EQ(GridGetSelection(grid, t, l, b, r), kSelBlock);
  EXPECT_EQ(std::vector<int>({t, l, b, r}), std::vector<int>({1, 1, 3, 2}));
  EXPECT_EQ(GridHitSelection(grid, 2, 2), kSelBlock);
  EXPECT_EQ(GridHitSelection(grid, 4, 2), kSelNone);
  // In ClickAt a column of -1 stands for the row labels and a row of -1 for the column headings;
  // both at once hit neither.
  grid.ClickAt(4, -1);  // a row label
  EXPECT_EQ(GridGetSelection(grid), kSelRows);
  EXPECT_EQ(GridHitSelection(grid, 4, 0), kSelRows);
  EXPECT_EQ(GridIsRowSelected(grid, 4), kSelRows);
  EXPECT_EQ(GridIsRowSelected(grid, 3), kSelNone);
  // Ctrl adds row 5 to the selected row 4. Asking for the next selected row after 4 then gives 5.
  grid.ClickAt(5, -1, false, false, kCtrlMask);
  EXPECT_EQ(grid.RowSet().GetSelectCount(), 2);
  EXPECT_EQ(grid.RowSet().GetSelect(4), 5);
  // The refused heading click changes nothing, so the two selected rows are still there.
  grid.ClickAt(-1, 0);  // column 0 holds names: refused
  EXPECT_EQ(GridGetSelection(grid), kSelRows);
  grid.ClickAt(-1, 2);
  EXPECT_EQ(GridGetSelection(grid), kSelColumns);
  EXPECT_EQ(GridIsColumnSelected(grid, 2), kSelColumns);
  EXPECT_EQ(GridHitSelection(grid, 0, 2), kSelColumns);
  grid.ClickAt(-1, 0, false, false, kShiftMask);  // a range reaching column 0 keeps 1 and 2
  // The range runs from column 2 back to 0. Each column is put to the handler, so only column 0
  // drops out: the first selected is 1 and the next after it is 2.
  EXPECT_EQ(grid.ColumnSet().GetSelect(-1), 1);
  EXPECT_EQ(grid.ColumnSet().GetSelect(1), 2);
  grid.ClickAt(-1, -1);  // nowhere
  EXPECT_EQ(GridGetSelection(grid), kSelNone);
  EXPECT_EQ(grid.RowSelectType(), kSelectNone);
}

TEST_F(SelectionTest, ModeSwitchPerArea) {
  // An area and the selection types expected for rows, columns and blocks once it is clicked. At
  // most one of the three is non-zero, so switching one kind on also switches the others off.
  struct Case {
    int area;
    int rows, cols, block;
  };
  const Case cases[] = {{kAreaNowhere, 0, 0, 0},
                        {kAreaColumnHeading, 0, 2, 0},
                        {kAreaCell, 0, 0, 1},
                        {kAreaRowLabel, 2, 0, 0}};
  for (const Case& c : cases) {
    GridSetMode(grid, 1, 1, c.area, false);
    EXPECT_EQ(grid.RowSelectType(), c.rows) << c.area;
    EXPECT_EQ(grid.ColumnSelectType(), c.cols) << c.area;
    EXPECT_EQ(grid.BlockSelectType(), c.block) << c.area;
  }
  // A row label click sets row selection without clearing the block; a
  // click nowhere clears it.
  GridSelectBlock(grid, 0, 1, 2, 2);
  // Only the types change here. The old block stays selected until something else is selected or
  // the selection is cleared.
  GridSetMode(grid, 3, -1, kAreaRowLabel, false);
  EXPECT_EQ(GridGetSelection(grid), kSelBlock);
  GridSetMode(grid, -1, -1, kAreaNowhere, false);
  EXPECT_EQ(GridGetSelection(grid), kSelNone);
  // Shift on a cell without a block selects that cell.
  GridSetMode(grid, 2, 3, kAreaCell, true);
  int t = 0, l = 0, b = 0, r = 0;
  EXPECT_EQ(GridGetSelection(grid, t, l, b, r), kSelBlock);
  EXPECT_EQ(std::vector<int>({t, l, b, r}), std::vector<int>({2, 3, 2, 3}));
  // Any area beyond these leaves the types alone.
  GridSetMode(grid, 0, 0, kAreaColumnLine, false);
  // The block type is still the one set by the shift call on a cell just before, because a click
  // on a column line is not among the areas the switch handles.
  EXPECT_EQ(grid.BlockSelectType(), kSelectSingle);
}

TEST_F(SelectionTest, BlockVetoAndDrag) {
  QObject::connect(&grid, &CDataGrid::BeforeBlockSel, [](int t, int l, int b, int r, bool& cancel) {
    // Refuses each block larger than one cell, so a plain click still selects while an extension
    // by the user does not.
    cancel = t != b || l != r;
  });
  grid.ClickAt(2, 2);
  shift = true;
  grid.ClickAt(4, 3, false, false, kShiftMask);
  shift = false;
  // GridSetMode's own block is set by the program (no veto); the grid's
  // extension by the user is refused.
  int t = 0, l = 0, b = 0, r = 0;
  EXPECT_EQ(GridGetSelection(grid, t, l, b, r), kSelBlock);
  grid.CellSet().SelectBlock(0, 0, 0, 0, true);
  // The plain click replaces the block set by the program at (0, 0). A block of one cell passes
  // the handler, and the neighbour in column 2 stays unselected.
  grid.ClickAt(5, 1);
  EXPECT_EQ(GridGetSelection(grid, t, l, b, r), kSelBlock);
  EXPECT_EQ(std::vector<int>({t, l, b, r}), std::vector<int>({5, 1, 5, 1}));
  EXPECT_TRUE(grid.CellSet().Item(5, 1).Selected());
  EXPECT_FALSE(grid.CellSet().Item(5, 2).Selected());
  GridClearSelection(grid);
  // GetSelect tells by its result whether a block exists, so the four numbers mean something only
  // when it returns true.
  EXPECT_FALSE(grid.CellSet().GetSelect(t, l, b, r));
}

}  // namespace
}  // namespace kvq::grid
