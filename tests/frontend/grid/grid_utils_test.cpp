// The grid utility layer: the check-grid commands and their context menu,
// the points-and-weights cell check, the test tab table and the small helpers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScreen>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>

#include "grid/check_grid.h"
#include "grid/grid_utils.h"
#include "model/kvq_def.h"
#include "platform/prompts.h"

namespace kvq::grid {
namespace {

// An owner with a check grid: column 0 names, columns 1 and 2 on/off states
// shown as "on"/"off"; the buttons 1258 to 1260 beside it.
class CheckGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner.resize(400, 400);
    auto* layout = new QVBoxLayout(&owner);
    grid = new CDataGrid(&owner);
    layout->addWidget(grid);
    // A button's object name is its id in decimal. Button() finds it by that name, and the
    // EnableSelectButtons test further down names its buttons the same way, so a new button needs
    // the name to be found.
    for (int id : {IDC_SELECT, IDC_UNSELECT, IDC_TOGGLE}) {
      auto* b = new QPushButton(QString::number(id), &owner);
      b->setObjectName(QString::number(id));
      layout->addWidget(b);
    }
    grid->ColumnSet().SetCount(3);
    // The cell texts and the flags start in step, both off, and the setter given to the commands
    // keeps them so.
    for (int r = 0; r < kRows; ++r) {
      grid->RowSet().Append({QString("Item%1").arg(r), "off", "off"});
      state[r][1] = state[r][2] = false;
    }
    // The commands reach the flags through these two functions. The setter writes the flag and the
    // cell text together, so a test may check either. The getter reads the flag and not the text,
    // and that is what a toggle goes by.
    commands = new CCheckGridCommands(
        grid, &owner,
        [this](int r, int c, bool on) {
          state[r][c] = on;
          grid->CellSet().Item(r, c).SetValue(on ? "on" : "off");
        },
        [this](int r, int c) { return state[r][c]; });
    // A real popup would block until a user picks an entry. This runner notes which entries are
    // enabled and returns choose as the picked command; with choose at 0 no command runs.
    previous = SetPopupRunner([this](QMenu& menu, const QPoint&) {
      Shown s;
      s.below = MenuAction(menu, ID_CHECK_SELECT_BELOW)->isEnabled();
      s.select = MenuAction(menu, ID_CHECK_SELECT)->isEnabled();
      menus.push_back(s);
      return choose;
    });
    // The window is shown and its pending events handled first, so the grid has its laid out size
    // before a test clicks or sends keys.
    owner.show();
    QApplication::processEvents();
  }
  // The runner captures this but is installed outside the fixture. If the old one were not put
  // back, a popup in a later test would call into a destroyed object.
  void TearDown() override { SetPopupRunner(previous); }

  // Gives one character per row, row 0 first: off, on, on, on, on reads "01111".
  QString States(int col) {
    QString s;
    for (int r = 0; r < kRows; ++r) s += state[r][col] ? '1' : '0';
    return s;
  }
  QPushButton* Button(int id) { return owner.findChild<QPushButton*>(QString::number(id)); }

  static constexpr int kRows = 5;
  struct Shown {
    bool select = false, below = false;
  };
  QWidget owner;
  CDataGrid* grid = nullptr;
  CCheckGridCommands* commands = nullptr;
  // Indexed by row, then column. Column 0 stays false unless a test calls SetFirstColumn(0),
  // because by default the commands leave that column alone.
  bool state[kRows][3] = {};
  // Gets one entry per popup, so a test shows that no menu came up by finding the size unchanged.
  std::vector<Shown> menus;
  int choose = 0;
  PopupRunner previous;
};

// With one cell selected, "and Below" runs from its row to the last one, here rows 1 to 4. With a
// larger block it stays inside the block.
TEST_F(CheckGridTest, SelectThisAndBelowFromOneCellOrOnTheBlockOnly) {
  grid->ClickAt(1, 1);
  commands->OnCommand(ID_CHECK_SELECT_BELOW);
  EXPECT_EQ(States(1), "01111");
  EXPECT_EQ(grid->CellSet().Item(4, 1).Text(), "on");
  commands->OnCommand(ID_CHECK_UNSELECT_BELOW);
  EXPECT_EQ(States(1), "00000");
  // The block covers rows 1 and 2 in columns 1 and 2. Rows 3 and 4 stay off, which tells this case
  // from the single cell above.
  GridSelectBlock(*grid, 1, 1, 2, 2);
  commands->OnCommand(ID_CHECK_SELECT_BELOW);
  EXPECT_EQ(States(1), "01100");
  EXPECT_EQ(States(2), "01100");
  // A block reaching column 0 starts at column 1: the names never change.
  GridSelectBlock(*grid, 3, 0, 3, 1);
  commands->OnCommand(ID_CHECK_SELECT);
  EXPECT_EQ(States(1), "01110");
  EXPECT_EQ(grid->CellSet().Item(3, 0).Text(), "Item3");
  // "and Below" does nothing on rows.
  grid->ClickAt(0, -1);
  commands->OnCommand(ID_CHECK_SELECT_BELOW);
  EXPECT_EQ(States(1), "01110");
}

TEST_F(CheckGridTest, ToggleOnRowsAndColumns) {
  // Only the flag is set and the cell text still says "off". Toggle turns this cell off all the
  // same, so it must have asked the getter.
  state[2][1] = true;
  // Column -1 is the row header, so the click selects the whole row; row -1 is the column header
  // in the same way.
  grid->ClickAt(1, -1);
  // The two booleans are right button and double click. The Ctrl mask adds row 2 to the selection;
  // a plain click would leave row 1 out of the toggle. Each cell flips by itself: in column 1, row
  // 1 goes on while row 2 goes off.
  grid->ClickAt(2, -1, false, false, kCtrlMask);
  commands->OnCommand(ID_CHECK_TOGGLE);
  EXPECT_EQ(States(1), "01000");
  EXPECT_EQ(States(2), "01100");
  EXPECT_EQ(grid->CellSet().Item(1, 0).Text(), "Item1");
  grid->ClickAt(-1, 2);
  commands->OnCommand(ID_CHECK_UNSELECT);
  EXPECT_EQ(States(2), "00000");
  commands->OnCommand(ID_CHECK_WHATS_THIS);  // nothing
  EXPECT_EQ(States(1), "01000");
}

TEST_F(CheckGridTest, AGridWithoutANameColumnReachesColumnZero) {
  commands->SetFirstColumn(0);
  // Column 0 may be selected as a column and takes the commands.
  grid->ClickAt(-1, 0);
  commands->OnCommand(ID_CHECK_SELECT);
  EXPECT_EQ(States(0), "11111");
  grid->ClickAt(3, -1);
  // Row 3 is toggled from column 0 on: its column 0 goes from on to off, giving "11101", and its
  // column 1 from off to on, giving "00010".
  commands->OnCommand(ID_CHECK_TOGGLE);
  EXPECT_EQ(States(0), "11101");
  EXPECT_EQ(States(1), "00010");
  // One cell of column 0 right-clicked: the full popup.
  grid->ClickAt(1, 0);
  grid->ClickAt(1, 0, true);
  // With the first column left at its default, a right click on a single selected cell of column 0
  // shows no menu, as ContextMenuRules checks.
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_TRUE(menus[0].below);
}

TEST(GridHelpersTest, OnAndOffCellsOfACheckGrid) {
  CDataGrid grid;
  grid.ColumnSet().SetCount(2);
  grid.RowSet().Append({"a", "b"});
  // On is bold text on the grid's own background, off is plain text on grey. The second call
  // therefore has to change both the font and the colour.
  GridSetCellOn(grid, 0, 1, true);
  EXPECT_TRUE(grid.CellSet().Item(0, 1).Font().bold());
  EXPECT_EQ(grid.CellSet().Item(0, 1).BackColor(), grid.BackColor());
  GridSetCellOn(grid, 0, 1, false);
  EXPECT_FALSE(grid.CellSet().Item(0, 1).Font().bold());
  EXPECT_EQ(grid.CellSet().Item(0, 1).BackColor(), QColor(0xC0, 0xC0, 0xC0));
  // Only that cell changes.
  EXPECT_EQ(grid.CellSet().Item(0, 0).BackColor(), grid.BackColor());
}

TEST_F(CheckGridTest, ButtonsFollowTheSelectionAndAltKeysWork) {
  // Row -1 with column -1 is the corner. It leaves nothing for the commands to work on, so the
  // buttons go grey.
  grid->ClickAt(-1, -1);
  EXPECT_FALSE(Button(IDC_SELECT)->isEnabled());
  grid->ClickAt(3, 2);
  EXPECT_TRUE(Button(IDC_SELECT)->isEnabled());
  EXPECT_TRUE(Button(IDC_TOGGLE)->isEnabled());
  Button(IDC_SELECT)->click();
  EXPECT_EQ(States(2), "00010");
  // The keys are sent to the grid and not to a button. Cell (3, 2) was on after the click, so T
  // turns it off, S on again and U off.
  QTest::keyClick(grid, Qt::Key_T, Qt::AltModifier);
  EXPECT_EQ(States(2), "00000");
  QTest::keyClick(grid, Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(States(2), "00010");
  QTest::keyClick(grid, Qt::Key_U, Qt::AltModifier);
  EXPECT_EQ(States(2), "00000");
  // Cells are never edited in place.
  grid->ClickAt(3, 2, false, true);
  EXPECT_FALSE(grid->CurCell().Editing());
}

TEST_F(CheckGridTest, ShiftKeyExtendsTheBlock) {
  grid->ClickAt(1, 1);
  // Press and release are sent apart, so that Shift() can be read while the key is down. The click
  // does not depend on the key event: it brings its own kShiftMask and extends the block from (1,
  // 1) to (3, 2).
  QTest::keyPress(grid, Qt::Key_Shift);
  EXPECT_TRUE(commands->Shift());
  grid->ClickAt(3, 2, false, false, kShiftMask);
  QTest::keyRelease(grid, Qt::Key_Shift);
  EXPECT_FALSE(commands->Shift());
  commands->OnCommand(ID_CHECK_SELECT);
  EXPECT_EQ(States(1), "01110");
  EXPECT_EQ(States(2), "01110");
}

TEST_F(CheckGridTest, ContextMenuRules) {
  grid->ClickAt(1, 1);
  grid->ClickAt(1, 1, true);  // on the single selected cell: every entry
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_TRUE(menus[0].below);
  grid->ClickAt(3, 1, true);  // outside the selection: none
  EXPECT_EQ(menus.size(), 1u);
  GridSelectBlock(*grid, 1, 1, 3, 2);
  grid->ClickAt(2, 2, true);  // inside a larger block: "and Below" greyed
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_FALSE(menus[1].below);
  EXPECT_TRUE(menus[1].select);
  // A right double click shows no menu after it; the next click shows one.
  grid->ClickAt(2, 2, true, true);
  // The count is taken afresh after the double click, so the next check concerns the single click
  // that follows it.
  const std::size_t after_double = menus.size();
  grid->ClickAt(2, 2, true);
  EXPECT_EQ(menus.size(), after_double + 1);
  // The single cell in column 0 gets no menu; rows and columns need the
  // clicked one to be selected.
  GridSelectBlock(*grid, 0, 0, 0, 0);
  const std::size_t before = menus.size();
  grid->ClickAt(0, 0, true);
  EXPECT_EQ(menus.size(), before);
  // A refused right click leaves the selection as it was. Row 2 is still selected after the click
  // on row 3, which is why the right click on row 2 then gets its menu.
  grid->ClickAt(2, -1);
  grid->ClickAt(3, -1, true);
  EXPECT_EQ(menus.size(), before);
  grid->ClickAt(2, -1, true);
  EXPECT_EQ(menus.size(), before + 1);
  // A choice runs its command.
  choose = ID_CHECK_SELECT;
  grid->ClickAt(2, -1, true);
  EXPECT_EQ(States(1), "00100");
  EXPECT_EQ(States(2), "00100");
}

TEST(GridMenuTest, MenuResource135) {
  QWidget owner;
  // Declared after owner and so destroyed before it. A menu that is a child of owner then leaves
  // the child list in time and is not deleted twice.
  std::unique_ptr<QMenu> check(LoadGridMenu(kPopupCheck, &owner));
  QStringList texts;
  // Separators become "-", so one comparison fixes the order, the wording, the letter case and the
  // mnemonics of the whole menu.
  for (QAction* a : check->actions()) texts << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(texts.join("|"),
            "&Select This|&Unselect This|-|&Select This and Below|&Unselect this and Below|-|"
            "&Toggle This|-|What's This&?");
  EXPECT_EQ(check->title(), "Check");
  std::unique_ptr<QMenu> values(LoadGridMenu(kPopupSetValue, &owner));
  EXPECT_EQ(MenuAction(*values, ID_VALUE_SET)->text(), "Set &Value to...");
  EXPECT_EQ(MenuAction(*values, ID_VALUE_DEFAULT_BELOW)->text(),
            "Use &Default Value for This and Below");
  // Context help does not exist here: its entries are greyed.
  EXPECT_FALSE(MenuAction(*check, ID_CHECK_WHATS_THIS)->isEnabled());
}

// --- the points-and-weights cell check

TEST(PointsWeightsCheckTest, BadTextAndNegativeWeights) {
  platform::ScriptedPrompts prompts;
  // Column 0 holds points and column 1 weights. The text "-0.1" stands in both: cell (1, 0)
  // passes, while cell (0, 1) fails because a weight may not be below zero.
  CDataGrid grid;
  grid.ColumnSet().SetCount(2);
  grid.RowSet().Append({"abc", "-0.1"});
  grid.RowSet().Append({"-0.1", "0.5"});
  grid.RowSet().Append({"", "x"});
  grid.show();
  EXPECT_TRUE(GridCheckPointsWeightsCell(grid, 1, 0));  // a negative point is fine
  EXPECT_TRUE(GridCheckPointsWeightsCell(grid, 2, 0));  // an empty cell passes
  EXPECT_TRUE(prompts.messages().empty());
  EXPECT_FALSE(GridCheckPointsWeightsCell(grid, 0, 0));
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(prompts.messages()[0].title, "Invalid Real Number");
  EXPECT_EQ(prompts.messages()[0].text, "\"abc\" is not a valid real number");
  EXPECT_EQ(prompts.messages()[0].icon, platform::Icon::Warning);
  // A failed check makes the cell current and opens its editor on the bad text. The test ends that
  // edit before it goes on to a new check of the whole grid.
  EXPECT_TRUE(grid.CurCell().Editing());
  EXPECT_EQ(grid.CurCell().EditBox()->text(), "abc");
  prompts.clear();
  EXPECT_FALSE(GridCheckPointsWeightsCell(grid, 0, 1));
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(prompts.messages()[0].title, "Invalid Weights");
  EXPECT_EQ(prompts.messages()[0].text, "Weights cannot be negative: -0.1");
  EXPECT_EQ(grid.CurCell().Row(), 0);
  EXPECT_EQ(grid.CurCell().Column(), 1);
  // Over all cells, numbers only: the first that fails stops the check;
  // a negative weight is no concern of this pass.
  grid.CurCell().EndEdit();
  prompts.clear();
  // The arguments are the numbers of rows and columns to check. Both "abc" and "x" are bad, yet
  // one message comes up, for the first of them.
  EXPECT_FALSE(GridCheckRealCells(grid, 3, 2));
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(prompts.messages()[0].text, "\"abc\" is not a valid real number");
  grid.CurCell().EndEdit();
  // With (0, 0) repaired, the scan passes the "-0.1" cells and the empty one, and stops at (2, 1).
  // That "nan" is refused shows that parsing alone is not enough.
  grid.CellSet().Item(0, 0).SetValue("1.5");
  grid.CellSet().Item(2, 1).SetValue("nan");
  prompts.clear();
  EXPECT_FALSE(GridCheckRealCells(grid, 3, 2));
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(prompts.messages()[0].text, "\"nan\" is not a valid real number");
  EXPECT_EQ(grid.CurCell().Row(), 2);
  grid.CurCell().EndEdit();
  grid.CellSet().Item(2, 1).SetValue(" 0.5");
  EXPECT_TRUE(GridCheckRealCells(grid, 3, 2));
  // The whole text must be a finite number; an empty text reads as 0.
  for (const char* text : {"", "1", "-2.5e3", " 4"}) {
    // A leading blank is accepted, as in " 4", but a trailing one is not: "1 " is among the
    // refused texts below.
    grid.CellSet().Item(0, 0).SetValue(QString(text));
    EXPECT_TRUE(GridCheckRealCells(grid, 1, 1)) << text;
  }
  for (const char* text : {"abc", "1 ", "inf", "1.5.2"}) {
    // The previous text failed and left its editor open, so the edit is ended before the cell gets
    // a new value.
    grid.CurCell().EndEdit();
    grid.CellSet().Item(0, 0).SetValue(QString(text));
    EXPECT_FALSE(GridCheckRealCells(grid, 1, 1)) << text;
  }
}

// --- helpers

TEST(GridHelpersTest, SetupToggleAndEditability) {
  CDataGrid grid;
  grid.ColumnSet().SetCount(3);
  QFont font("Courier New");
  GridSetupColumn(grid, 0, "", "Name", kTypeText, 8, "", -1, 80, false, false, false);
  GridSetupColumn(grid, 1, "Band", "Flag", kTypeLong, 8, "", kAlignCenter, 0, true, true, false,
                  &font);
  GridSetupColumn(grid, 2, "", "", kTypeReal, 0, "##.0000", -1, 0, false, true, true);
  const GridColumn& c0 = grid.ColumnSet().Item(0).Setup();
  EXPECT_EQ(c0.heading, "Name");
  EXPECT_EQ(c0.headAlign, kAlignCenter);
  EXPECT_EQ(c0.dataLen, 8);
  EXPECT_EQ(c0.dataEdit, kEditProtected);
  const GridColumn& c1 = grid.ColumnSet().Item(1).Setup();
  EXPECT_EQ(c1.group, "Band");
  EXPECT_EQ(c1.dataLen, 0);  // only text columns take a length
  EXPECT_TRUE(c1.locked);
  EXPECT_EQ(c1.font->family(), "Courier New");
  EXPECT_TRUE(grid.ColumnSet().Item(2).Hidden());
  EXPECT_EQ(grid.ColumnSet().Item(2).Setup().format, "##.0000");
  for (int r = 0; r < 4; ++r) grid.RowSet().Append({"n", r % 2, 0.0f});
  // Rows 1 and 2 of column 1 flip and the others stay: 0, 1, 0, 1 becomes 0, 0, 1, 1.
  GridToggleColumnCells(grid, 1, 1, 2);
  EXPECT_EQ(grid.ColumnSet().Item(1).Value(), (QVariantList{0, 0, 1, 1}));
  // The current cell is parked at (3, 2) to show that asking about other cells does not move it.
  // Column 0 is protected and column 1 locked, so neither can be edited; row 9 does not exist and
  // gives false.
  grid.CurCell().SetRow(3);
  grid.CurCell().SetColumn(2);
  EXPECT_FALSE(GridCanEditCell(grid, 0, 0));
  EXPECT_FALSE(GridCanEditCell(grid, 0, 1));
  EXPECT_TRUE(GridCanEditCell(grid, 0, 2));
  EXPECT_FALSE(GridCanEditCell(grid, 9, 2));
  EXPECT_EQ(grid.CurCell().Row(), 3);
  EXPECT_EQ(grid.CurCell().Column(), 2);
}

TEST(GridHelpersTest, CheckFlagFontsAndButtons) {
  QCheckBox box;
  std::uint8_t byte = 7;
  // The first argument is the direction: false loads the variable into the box, true stores the
  // box into the variable. A nonzero value such as 7 checks the box.
  DDX_CheckFlag(false, &box, byte);
  EXPECT_TRUE(box.isChecked());
  box.setTristate(true);
  // Half checked does not count as checked: the store writes 0 over the 7.
  box.setCheckState(Qt::PartiallyChecked);
  DDX_CheckFlag(true, &box, byte);
  EXPECT_EQ(byte, 0);
  box.setChecked(true);
  bool flag = false;
  DDX_CheckFlag(true, &box, flag);
  EXPECT_TRUE(flag);
  int number = 0;
  DDX_CheckFlag(false, &box, number);
  EXPECT_FALSE(box.isChecked());

  QFont f("Arial");
  FontSetBold(f, true);
  EXPECT_TRUE(f.bold());
  FontSetBold(f, false);
  EXPECT_FALSE(f.bold());
  const auto pf = CreatePointFont("Courier New", 10, true, true);
  ASSERT_TRUE(pf.has_value());
  EXPECT_EQ(pf->family(), "Courier New");
  EXPECT_TRUE(pf->bold());
  EXPECT_TRUE(pf->italic());
  EXPECT_TRUE(pf->fixedPitch());
  // A point is 1/72 inch, so the pixel height depends on the screen. At 96 dots per inch, 10
  // points are 13.33 pixels, rounded to 13.
  const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
  EXPECT_EQ(pf->pixelSize(), std::lround(10 * dpi / 72.0));
  EXPECT_FALSE(CreatePointFont("", 10, false, false).has_value());
  EXPECT_FALSE(CreatePointFont("Arial", 0, false, false).has_value());

  QWidget owner;
  auto* select = new QPushButton(&owner);
  select->setObjectName(QString::number(IDC_SELECT));
  auto* toggle = new QPushButton(&owner);
  toggle->setObjectName(QString::number(IDC_TOGGLE));
  EnableSelectButtons(&owner, false);  // a missing button is passed over
  EXPECT_FALSE(select->isEnabled());
  EXPECT_FALSE(toggle->isEnabled());
  EnableSelectButtons(&owner, true);
  EXPECT_TRUE(toggle->isEnabled());
}

TEST(TestTabTableTest, TabsForPartsWithItems) {
  model::CKVQDef def;
  def.SetNTest(3);
  // The arguments are the test, its main items and its variant items. A test gets a tab for each
  // of the two counts above zero, so these three tests give 1 + 1 + 2 = 4 tabs.
  def.SetTestLength(0, 3, 0);
  def.SetTestLength(1, 0, 2);  // variant items only
  def.SetTestLength(2, 2, 1);
  def.SetTestName(0, "ALG");
  def.SetVariantTestName(1, "GEOV");
  def.SetTestName(2, "TRIG");
  def.SetVariantTestName(2, "TRIGV");
  QTabBar tabs;
  // Entry i of the table describes tab i. The table is needed because a tab index is not a test
  // number: test 2 owns tabs 2 and 3.
  const TestTabTable table = BuildTestTabs(tabs, def);
  ASSERT_EQ(tabs.count(), 4);
  EXPECT_EQ(tabs.tabText(0), "ALG");
  EXPECT_EQ(tabs.tabText(1), "GEOV(V)");
  EXPECT_EQ(tabs.tabText(2), "TRIG");
  EXPECT_EQ(tabs.tabText(3), "TRIGV(V)");
  ASSERT_EQ(table.size(), 4u);
  EXPECT_TRUE(table[1].variant);
  EXPECT_EQ(table[1].test, 1);
  EXPECT_FALSE(table[2].variant);
  EXPECT_EQ(table[3].test, 2);
  // No test with items: no tabs.
  model::CKVQDef empty;
  empty.SetNTest(1);
  empty.SetTestLength(0, 0, 0);
  QTabBar none;
  EXPECT_TRUE(BuildTestTabs(none, empty).empty());
  EXPECT_EQ(none.count(), 0);
}

TEST(TestTabTableTest, RememberedIndexFallsBack) {
  struct Case {
    int remembered, tabs, shown;
  };
  // An index from 0 to tabs - 1 is kept. Anything else falls back to the first tab, so 4 of 4, one
  // past the end, gives 0. Without tabs the result is -1, which is also how QTabBar reports no
  // current tab.
  for (const Case& c : {Case{2, 4, 2}, Case{4, 4, 0}, Case{-1, 3, 0}, Case{0, 0, -1}, Case{5, 0, -1}})
    EXPECT_EQ(ValidTabIndex(c.remembered, c.tabs), c.shown) << c.remembered << " of " << c.tabs;
}

}  // namespace
}  // namespace kvq::grid
