// The grid dialogs of the Technical menu and Save: Assign Fixed Items, the
// calibration prior dialogs, the three option dialogs and Save Output To
// File, each bound to a model of our own through the document passed in.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFontMetrics>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>

#include <cmath>
#include <set>

#include "grid/check_grid.h"
#include "grid/grid_utils.h"
#include "model/kvq_def.h"
#include "platform/path_text.h"
#include "platform/prompts.h"
#include "sheets/calib_prior_dialog.h"
#include "sheets/doc_commands.h"
#include "sheets/fixed_items_dialog.h"
#include "sheets/modal.h"
#include "sheets/option_dialogs.h"
#include "sheets/save_output_dialog.h"
#include "sheets/technical_dialogs.h"

namespace kvq::sheets {
namespace {

using grid::CDataGrid;

// A model of our own passed to the dialogs as their document's, in a folder
// of its own, with the prompts scripted.
class DialogTest : public ::testing::Test {
 protected:
  // Just a name is set, no command file is written. Default output names come from it, such as
  // test.MAS, and bare file names are looked up in its folder.
  void SetUp() override {
    path = dir.path() + "/test.KVQ";
  }
  // The command document the dialogs work for.
  CommandFile File() { return CommandFile{&def, path}; }
  std::vector<platform::PromptCall> Messages() const { return prompts.messages(); }

  QTemporaryDir dir;
  QString path;
  // File() hands out a pointer to this model, so the model has to live longer than the dialogs; as
  // a fixture member it outlives those a test makes.
  model::CKVQDef def;
  platform::ScriptedPrompts prompts;
};

// --- Assign Fixed Items

class FixedItemsTest : public DialogTest {
 protected:
  void SetUp() override {
    // The base must run first, since it sets the path that File() passes on.
    DialogTest::SetUp();
    // ALG: items 1-4 and variant items 5-6; GEO: items 7-9. Item 2 fixed.
    def.SetNTotal(9);
    def.SetNTest(2);
    // Four main items and two variant items for ALG. Places in a subtest count from 0 but hold
    // item numbers from 1, hence i + 1, i + 5 and i + 7 below.
    def.SetTestLength(0, 4, 2);
    def.SetTestLength(1, 3, 0);
    for (int i = 0; i < 4; ++i) def.SetTestItem(0, i, i + 1);
    for (int i = 0; i < 2; ++i) def.SetVariantTestItem(0, i, i + 5);
    for (int i = 0; i < 3; ++i) def.SetTestItem(1, i, i + 7);
    def.SetTestName(0, "ALG");
    def.SetVariantTestName(0, "ALGV");
    def.SetTestName(1, "GEO");
    // Place 1 is item 2. One state set beforehand lets the tests tell a loaded state from a
    // default one.
    def.arrTest[0].arrFix[1] = 1;
  }
  QString Cell(CdlgFixedItems& d, int r, int c) { return d.Grid()->CellSet().Item(r, c).Text(); }
};

TEST_F(FixedItemsTest, TabsAndRowsShowTheStates) {
  CdlgFixedItems d(File());
  ASSERT_TRUE(d.OnInitDialog());
  // GEO has no variant items and so no second tab, which puts it at tab 2 though it is subtest 1
  // in the model.
  ASSERT_EQ(d.Tabs()->count(), 3);
  EXPECT_EQ(d.Tabs()->tabText(0), "ALG");
  EXPECT_EQ(d.Tabs()->tabText(1), "ALGV(V)");
  EXPECT_EQ(d.Tabs()->tabText(2), "GEO");
  EXPECT_EQ(d.windowTitle(), "Assign Fixed Items");
  CDataGrid& g = *d.Grid();
  ASSERT_EQ(g.RowSet().Count(), 4);
  std::string name;
  // Item names are looked up from 0, so row 2, item 3, asks for index 2. The string passed in is a
  // buffer for the call.
  EXPECT_EQ(Cell(d, 2, 0).toStdString(), def.cmdItems.GetItemName(name, 2));
  EXPECT_EQ(Cell(d, 1, 1), "Fixed");
  EXPECT_TRUE(g.CellSet().Item(1, 1).Font().bold());
  // A fixed state is bold on the grid's own background and a free one plain on grey, so both marks
  // must change together when a state does.
  EXPECT_EQ(g.CellSet().Item(1, 1).BackColor(), g.BackColor());
  EXPECT_EQ(Cell(d, 0, 1), "Free");
  EXPECT_FALSE(g.CellSet().Item(0, 1).Font().bold());
  EXPECT_EQ(g.CellSet().Item(0, 1).BackColor(), QColor(0xC0, 0xC0, 0xC0));
  d.Tabs()->setCurrentIndex(1);
  EXPECT_EQ(g.RowSet().Count(), 2);
  // Row 1 of the variant tab is item 6, index 5: the rows follow the items of the part, not a
  // running count over the tabs.
  EXPECT_EQ(Cell(d, 1, 0).toStdString(), def.cmdItems.GetItemName(name, 5));
  // Nothing selected: the buttons are off.
  EXPECT_FALSE(d.findChild<QPushButton*>("1258")->isEnabled());
}

TEST_F(FixedItemsTest, DoubleClicksAndSelectThisAndBelow) {
  CdlgFixedItems d(File());
  ASSERT_TRUE(d.OnInitDialog());
  d.show();
  CDataGrid& g = *d.Grid();
  // The last argument makes this a double click. Later calls without it just select the cell.
  g.ClickAt(0, 1, false, true);  // a Free state becomes Fixed
  EXPECT_EQ(Cell(d, 0, 1), "Fixed");
  EXPECT_TRUE(g.CellSet().Item(0, 1).Font().bold());
  g.ClickAt(0, 0, false, true);  // the name: nothing
  EXPECT_EQ(Cell(d, 0, 0).toStdString().empty(), false);
  EXPECT_EQ(Cell(d, 0, 1), "Fixed");
  EXPECT_FALSE(g.CurCell().Editing());
  g.ClickAt(2, 1);
  EXPECT_TRUE(d.findChild<QPushButton*>("1258")->isEnabled());
  // The command starts at the clicked row 2 and fixes rows 2 and 3. Row 0 was fixed by the double
  // click and row 1 by the fixture, so four ones result.
  d.Commands()->OnCommand(grid::ID_CHECK_SELECT_BELOW);
  EXPECT_EQ(d.ShownPart()->arrFix, (std::vector<int>{1, 1, 1, 1}));
  d.findChild<QPushButton*>("1260")->click();  // Toggle on the one cell
  // Toggle changes row 2 alone; row 3, fixed by the command before, keeps its 1.
  EXPECT_EQ(d.ShownPart()->arrFix, (std::vector<int>{1, 1, 0, 1}));
  EXPECT_EQ(Cell(d, 2, 1), "Free");
  // The model is unchanged until OK.
  EXPECT_EQ(def.arrTest[0].arrFix, (std::vector<int>{0, 1, 0, 0}));
}

TEST_F(FixedItemsTest, OkStoresTheStatesAndTabCancelLeavesThem) {
  {
    CdlgFixedItems d(File());
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    d.Tabs()->setCurrentIndex(2);
    d.Grid()->ClickAt(0, 1, false, true);
    // The click made a state Fixed in the dialog's copy. Cancelling drops it together with the
    // tab, so the remembered tab stays 0.
    d.reject();
  }
  EXPECT_EQ(def.arrTest[1].arrFix, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(def.iFixedItemsTab, 0);
  {
    CdlgFixedItems d(File());
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    d.Tabs()->setCurrentIndex(2);
    d.Grid()->ClickAt(0, 1, false, true);
    EXPECT_TRUE(d.PressOK());
  }
  EXPECT_EQ(def.arrTest[1].arrFix, (std::vector<int>{1, 0, 0}));
  // OK must bring the subtest that was not shown through unchanged, not reset it.
  EXPECT_EQ(def.arrTest[0].arrFix, (std::vector<int>{0, 1, 0, 0}));
  EXPECT_EQ(def.iFixedItemsTab, 2);
  // A new dialog reads the model again, which shows that the states and the tab were stored and
  // not just kept by the old one.
  CdlgFixedItems again(File());
  ASSERT_TRUE(again.OnInitDialog());
  EXPECT_EQ(again.Tabs()->currentIndex(), 2);
  EXPECT_EQ(again.Grid()->CellSet().Item(0, 1).Text(), "Fixed");
}

TEST_F(FixedItemsTest, RememberedTabPastTheLastAndNoTabs) {
  // A remembered tab can outlive the subtests it counted. There are three tabs here, so 7 falls
  // back to the first.
  def.iFixedItemsTab = 7;
  {
    CdlgFixedItems d(File());
    ASSERT_TRUE(d.OnInitDialog());
    EXPECT_EQ(d.Tabs()->currentIndex(), 0);
    EXPECT_EQ(d.Grid()->RowSet().Count(), 4);
  }
  // With no main and no variant items left there is nothing to make a tab from; the dialog must
  // still open, take commands and pass OK.
  for (int t = 0; t < 2; ++t) def.SetTestLength(t, 0, 0);
  CdlgFixedItems d(File());
  ASSERT_TRUE(d.OnInitDialog());
  EXPECT_EQ(d.Tabs()->count(), 0);
  EXPECT_TRUE(d.Tabs()->isHidden());
  EXPECT_EQ(d.Grid()->RowSet().Count(), 0);
  d.Commands()->OnCommand(grid::ID_CHECK_SELECT);  // nothing to act on
  EXPECT_TRUE(d.PressOK());
  // With no tab to remember, the old 7 is replaced by 0 rather than by -1 or itself.
  EXPECT_EQ(def.iFixedItemsTab, 0);
}

TEST_F(FixedItemsTest, NoActiveDocumentOpensNothing) {
  // An empty CommandFile has no model. Opening fails, and PressOK must refuse too, since there is
  // nowhere to store.
  CdlgFixedItems d(CommandFile{});
  EXPECT_FALSE(d.OnInitDialog());
  EXPECT_EQ(d.DoModal(), QDialog::Rejected);
  EXPECT_FALSE(d.PressOK());
}

// --- Calibration Prior Latent Distribution

class CalibPriorTest : public DialogTest {
 protected:
  // ntest tests, ngroup groups, IDIST, 4 points with weights 0.25.
  void Make(int ntest, int ngroup, int idist) {
    def.SetNTest(ntest);
    def.SetNGroup(ngroup);
    def.cmdCalib.iIDist = idist;
    // Subtests, groups and IDIST decide how many records there are, so the array is rebuilt after
    // they are set. The points are counted next, and then the records are filled.
    def.RebuildQuadArray();
    def.SetCalibNQPt(4);
    for (int t = 0; t < ntest; ++t) def.SetTestName(t, "T" + std::to_string(t + 1));
    for (int g = 0; g < ngroup; ++g) def.SetGroupName(g, "G" + std::to_string(g + 1));
    for (std::size_t r = 0; r < def.arrQuad.size(); ++r)
      for (int i = 0; i < 4; ++i) {
        // Each record is shifted by 0.1, so a cell tells which one it shows: row 1 of record 1 is
        // -1.5 + 1 + 0.1 = -0.4.
        def.arrQuad[r].arrPoints[i] = -1.5f + i + 0.1f * static_cast<float>(r);
        def.arrQuad[r].arrWeights[i] = 0.25f;
      }
  }
  // Goes through the cell editor as a user would, so the check made when an edit ends runs as
  // well.
  static void Type(CDataGrid& g, int r, int c, const QString& text) {
    g.CurCell().SetRow(r);
    g.CurCell().SetColumn(c);
    ASSERT_TRUE(g.CurCell().BeginEdit());
    g.CurCell().EditBox()->setText(text);
    // Bad text keeps the editor open here, so a caller may find the cell still being edited.
    g.CurCell().EndEdit();
  }
  // Puts in a whole column at once without the editor, which leaves the sum of the weights as the
  // check to be met.
  static void SetWeights(CDataGrid& g, int col, std::vector<float> w) {
    QVariantList v;
    for (float x : w) v << x;
    g.ColumnSet().Item(col).SetValue(v);
  }
};

TEST_F(CalibPriorTest, ModesLayoutsAndInstructions) {
  struct Case {
    int ntest, ngroup, idist;
    bool tabbed;
    int mode, cols;
    const char* text;
    const char* group0;
  };
  // IDIST 1 gives each subtest its own distribution and 2 shares one between subtests, while
  // groups are kept apart in both. Each set shown takes two columns, so two groups make four.
  // Subtests and groups together need tabs: the groups in the columns, a subtest on each tab.
  const Case cases[] = {
      {1, 1, 1, false, 0, 2, "Enter the quadrature points and weights.", ""},
      {1, 2, 1, false, 2, 4, "Enter the quadrature points and weights for each group.", "G1"},
      {1, 2, 2, false, 2, 4, "Enter the quadrature points and weights for each group.", "G1"},
      {2, 2, 2, false, 2, 4, "Enter the quadrature points and weights for each group.", "G1"},
      {2, 1, 1, false, 1, 4, "Enter the quadrature points and weights for each subtest.", "T1"},
      {2, 1, 2, false, 0, 2, "Enter the quadrature points and weights.", ""},
      {3, 2, 1, true, -1, 4,
       "Enter the quadrature points and weights for each group for each subtest.", "G1"},
  };
  for (const Case& c : cases) {
    model::CKVQDef fresh;
    // Make sets just some of the fields, so the model starts afresh and nothing is carried over
    // from the case before.
    def = fresh;
    Make(c.ntest, c.ngroup, c.idist);
    const std::string label = std::to_string(c.ntest) + "/" + std::to_string(c.ngroup) + "/" +
                              std::to_string(c.idist);
    ASSERT_EQ(UseTabbedCalibPrior(def), c.tabbed) << label;
    std::unique_ptr<CCalibPriorBase> d;
    if (c.tabbed) d = std::make_unique<CdlgTechCalibPriorTab>(File());
    else d = std::make_unique<CdlgTechCalibPrior>(File());
    ASSERT_TRUE(d->OnInitDialog()) << label;
    if (!c.tabbed) {
      // The mode exists in the plain dialog alone, hence the cast and the -1 in the tabbed case.
      EXPECT_EQ(static_cast<CdlgTechCalibPrior&>(*d).Mode(), c.mode) << label;
    }
    EXPECT_EQ(d->Instruction(), c.text) << label;
    EXPECT_EQ(d->windowTitle(), "Calibration Prior Latent Distribution");
    CDataGrid& g = *d->Grid();
    EXPECT_EQ(g.ColumnSet().Count(), c.cols) << label;
    EXPECT_EQ(g.RowSet().Count(), 4) << label;
    EXPECT_EQ(g.ColumnSet().Item(0).Setup().heading, "Points");
    EXPECT_EQ(g.ColumnSet().Item(1).Setup().heading, "Weights");
    EXPECT_EQ(g.ColumnSet().Item(1).Setup().group, c.group0) << label;
    EXPECT_EQ(g.ColumnSet().Item(1).Setup().dataLen, 40);
    // The taller heading is for the row of group or subtest names above the columns. A single pair
    // has no names and leaves the height at 0.
    EXPECT_EQ(g.Headings().Height(), c.cols > 2 ? 36.0 : 0.0) << label;
    EXPECT_EQ(g.CellSet().Item(0, 0).Text(), "-1.5") << label;
    EXPECT_EQ(g.CellSet().Item(3, 1).Text(), "0.25") << label;
    if (c.cols > 2) {
      EXPECT_EQ(g.CellSet().Item(1, 2).Text(), "-0.4") << label;  // record 1
    }
  }
}

TEST_F(CalibPriorTest, WeightSumsInSinglePrecision) {
  Make(1, 1, 1);
  struct Case {
    std::vector<float> weights;
    bool pass;
  };
  // The first two cases close in on the tolerance: a sum of 1.00009 passes and one of 1.0001 does
  // not. The last, 1.5, is plainly wrong.
  const Case cases[] = {{{0.25f, 0.25f, 0.25f, 0.25009f}, true},
                        {{0.25f, 0.25f, 0.25f, 0.2501f}, false},
                        {{0.1f, 0.2f, 0.3f, 0.4f}, true},
                        {{0.5f, 0.5f, 0.5f, 0.0f}, false}};
  for (const Case& c : cases) {
    // Messages add up over the cases, and the counts below are for one case.
    prompts.clear();
    CdlgTechCalibPrior d(File());
    ASSERT_TRUE(d.OnInitDialog());
    SetWeights(*d.Grid(), 1, c.weights);
    EXPECT_EQ(d.PressOK(), c.pass) << c.weights[3];
    if (c.pass) {
      EXPECT_TRUE(Messages().empty());
      // The comparison is exact: the weights must pass through the grid without being rounded to
      // the text shown.
      EXPECT_EQ(def.arrQuad[0].arrWeights, c.weights);
      continue;
    }
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].title, "Validation Error: Weights");
    EXPECT_EQ(Messages()[0].text, "The sum of the weight must be equal to 1.0");
    EXPECT_EQ(Messages()[0].icon, platform::Icon::Warning);
    int t = 0, l = 0, b = 0, r = 0;
    ASSERT_EQ(grid::GridGetSelection(*d.Grid(), t, l, b, r), grid::kSelBlock);
    // After the message the whole weights column is selected, rows 0 to 3 of column 1, because the
    // fault lies in the sum and not in one cell.
    EXPECT_EQ(std::vector<int>({t, l, b, r}), std::vector<int>({0, 1, 3, 1}));
  }
  // Ten weights of 0.1 sum to 1 within the tolerance.
  def.SetCalibNQPt(10);
  CdlgTechCalibPrior d(File());
  ASSERT_TRUE(d.OnInitDialog());
  // 0.1 has no exact float value, so an exact comparison with 1 could refuse these weights.
  SetWeights(*d.Grid(), 1, std::vector<float>(10, 0.1f));
  EXPECT_TRUE(d.PressOK());
}

TEST_F(CalibPriorTest, TypedCellsAreChecked) {
  // One subtest and two groups give the columns points and weights of G1 (0 and 1), then of G2 (2
  // and 3).
  Make(1, 2, 2);
  CdlgTechCalibPrior d(File());
  ASSERT_TRUE(d.OnInitDialog());
  d.show();
  CDataGrid& g = *d.Grid();
  Type(g, 1, 0, "-0.1");  // a negative point is fine
  EXPECT_TRUE(Messages().empty());
  // Column 3 holds weights, where the same -0.1 that passed as a point is refused.
  Type(g, 1, 3, "-0.1");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].title, "Invalid Weights");
  EXPECT_EQ(Messages()[0].text, "Weights cannot be negative: -0.1");
  EXPECT_TRUE(g.CurCell().Editing());
  EXPECT_EQ(g.CurCell().Column(), 3);
  // The editor is still open on the refused cell, so the text is put right there before the next
  // cell is typed.
  g.CurCell().EditBox()->setText("0.25");
  g.CurCell().EndEdit();
  prompts.clear();
  Type(g, 2, 2, "abc");
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].title, "Invalid Real Number");
  EXPECT_EQ(Messages()[0].text, "\"abc\" is not a valid real number");
  // The cell keeps its value and the editor the text, to be mended there.
  EXPECT_NE(g.CellSet().Item(2, 2).Text(), "abc");
  EXPECT_TRUE(g.CurCell().Editing());
  EXPECT_EQ(g.CurCell().EditBox()->text(), "abc");
  // OK refuses the cell with the same message before converting anything.
  prompts.clear();
  const auto before = def.arrQuad;
  // Ending the edit again brings the message up once more. It is cleared straight after, so the
  // count that follows belongs to OK alone.
  g.CurCell().EndEdit();
  prompts.clear();
  EXPECT_FALSE(d.PressOK());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].text, "\"abc\" is not a valid real number");
  EXPECT_EQ(g.CurCell().Row(), 2);
  EXPECT_EQ(g.CurCell().Column(), 2);
  // OK checks first and stores afterwards, so a refused OK leaves the points as they were.
  EXPECT_EQ(def.arrQuad[1].arrPoints, before[1].arrPoints);
  // OK while the cell is edited with other text that is no number: one
  // message, from the cell check.
  prompts.clear();
  // The cell is still being edited. OK has to end the edit itself and must not add a second
  // message of its own to the one that gives.
  g.CurCell().EditBox()->setText("x1");
  EXPECT_FALSE(d.PressOK());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].text, "\"x1\" is not a valid real number");
  g.CurCell().EditBox()->setText("0.5");
  EXPECT_TRUE(d.PressOK());
  // Column 2, row 2 is point 2 of record 1; the accepted -0.1 of column 0, row 1 is point 1 of
  // record 0. Both arrive with the one OK.
  EXPECT_FLOAT_EQ(def.arrQuad[1].arrPoints[2], 0.5f);
  EXPECT_FLOAT_EQ(def.arrQuad[0].arrPoints[1], -0.1f);
}

TEST_F(CalibPriorTest, TabbedFormKeepsABadTabAndStoresAllOnOk) {
  // Two subtests with two groups make four records, subtest by subtest: 0 and 1 on the first tab,
  // 2 and 3 on the second.
  Make(2, 2, 1);
  CdlgTechCalibPriorTab d(File());
  ASSERT_TRUE(d.OnInitDialog());
  ASSERT_EQ(d.Tabs()->count(), 2);
  EXPECT_EQ(d.Tabs()->tabText(1), "T2");
  CDataGrid& g = *d.Grid();
  // These weights add up to 2, so the tab cannot be left.
  SetWeights(g, 3, {0.5f, 0.5f, 0.5f, 0.5f});  // group 2 of test 1
  d.Tabs()->setCurrentIndex(1);
  // The tab bar has to be set back by the dialog; otherwise it would name T2 above the values of
  // T1.
  EXPECT_EQ(d.Tabs()->currentIndex(), 0);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].title, "Validation Error: Weights");
  EXPECT_EQ(g.CellSet().Item(0, 3).Text(), "0.5");  // still the tab's own values
  SetWeights(g, 3, {0.1f, 0.2f, 0.3f, 0.4f});
  d.Tabs()->setCurrentIndex(1);
  EXPECT_EQ(d.Tabs()->currentIndex(), 1);
  // Record 2, row 0 is -1.5 + 2 * 0.1 = -1.3, which shows that the grid now holds the second
  // subtest.
  EXPECT_EQ(g.CellSet().Item(0, 0).Text(), "-1.3");  // record 2
  SetWeights(g, 1, {0.7f, 0.1f, 0.1f, 0.1f});  // test 2, group 1: record 2
  EXPECT_EQ(def.arrQuad[1].arrWeights[0], 0.25f);  // nothing stored before OK
  EXPECT_TRUE(d.PressOK());
  // These weights were typed on the first tab and are no longer in the grid at OK, so leaving a
  // tab has to save its values in the dialog.
  EXPECT_EQ(def.arrQuad[1].arrWeights, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(def.arrQuad[2].arrWeights, (std::vector<float>{0.7f, 0.1f, 0.1f, 0.1f}));
  EXPECT_EQ(def.arrQuad[3].arrWeights, (std::vector<float>(4, 0.25f)));
}

TEST_F(CalibPriorTest, ShortQuadRecordsAreCompletedNotOverrun) {
  Make(1, 2, 2);
  def.arrQuad.resize(1);                   // the second group's record is missing
  def.arrQuad[0].arrWeights.resize(2);     // and the first has two weights of four
  CdlgTechCalibPrior d(File());
  ASSERT_TRUE(d.OnInitDialog());
  CDataGrid& g = *d.Grid();
  EXPECT_EQ(g.ColumnSet().Count(), 4);
  // The record has some weights, so it is filled up with zeros instead of being replaced by a new
  // distribution.
  EXPECT_EQ(g.CellSet().Item(3, 1).Text(), "0");
  // The missing record starts from the normal distribution.
  EXPECT_EQ(g.CellSet().Item(3, 2).Text(), "1.5");
  // The first record holds 0.25 + 0.25 + 0 + 0 = 0.5.
  EXPECT_FALSE(d.PressOK());  // the weights do not sum to 1 yet
  SetWeights(g, 1, {0.25f, 0.25f, 0.25f, 0.25f});
  SetWeights(g, 3, {0.4f, 0.3f, 0.2f, 0.1f});
  EXPECT_TRUE(d.PressOK());
  // OK adds the missing record to the model, so storing cannot assume that the array is already
  // long enough.
  ASSERT_EQ(def.arrQuad.size(), 2u);
  EXPECT_EQ(def.arrQuad[0].arrWeights.size(), 4u);
  EXPECT_EQ(def.arrQuad[1].arrWeights, (std::vector<float>{0.4f, 0.3f, 0.2f, 0.1f}));
  EXPECT_EQ(def.arrQuad[1].arrPoints, (std::vector<float>{-1.5f, -0.5f, 0.5f, 1.5f}));
}

// A record without weights (">QUAD ;", or one the model had to add) opens
// with the points and weights phase 2 would start from, not with zeros:
// OK with nothing typed stores a distribution that runs.
TEST_F(CalibPriorTest, ARecordWithoutWeightsOpensWithTheNormalDistribution) {
  Make(1, 1, 1);
  // Points and weights are both zero. The points shown later are therefore new ones and not those
  // Make put in.
  def.arrQuad[0].arrPoints.assign(4, 0.0f);
  def.arrQuad[0].arrWeights.assign(4, 0.0f);
  CdlgTechCalibPrior d(File());
  ASSERT_TRUE(d.OnInitDialog());
  const double z[] = {-1.5, -0.5, 0.5, 1.5};
  double total = 0;
  // The weights are normal densities divided by their sum, so that they add up to 1: 0.3247 and
  // 0.8825, twice each, make 2.4143, which gives about 0.1345 and 0.3655.
  for (double x : z) total += std::exp(-x * x / 2);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(d.Grid()->CellSet().Item(i, 0).Float(), z[i], 1e-6);
    EXPECT_NEAR(d.Grid()->CellSet().Item(i, 1).Float(), std::exp(-z[i] * z[i] / 2) / total, 1e-6);
  }
  EXPECT_TRUE(d.PressOK());
  EXPECT_TRUE(Messages().empty());
  // The record now stored must also meet the model's own test for a distribution that can be run.
  EXPECT_TRUE(model::CKVQDef::QuadCanRun(def.arrQuad[0]));
}

// The dialogs open wide enough for their title, and every value shows whole:
// 21 normal points over 8 S.D.s put weights such as "5.35333e-05" in the
// tails, wider than a cell of the default width.
TEST_F(CalibPriorTest, TitleAndValuesShowWhole) {
  // Shared by both dialogs through their common base. An ASSERT in here ends the lambda, not the
  // test.
  const auto check = [](CCalibPriorBase& d) {
    CDataGrid& g = *d.Grid();
    EXPECT_GE(d.sizeHint().expandedTo(d.minimumSize()).width(), platform::TitleBarWidth(d));
    const QFontMetrics fm(g.GridFont());
    ASSERT_GT(g.RowSet().Count(), 0);
    // Makes sure the long text is really there; without it the width check would pass on short
    // values and prove little. The end weight is exp(-8) over a sum of about 6.27, some 5.35e-05.
    EXPECT_TRUE(g.CellSet().Item(0, 1).Text().contains(QStringLiteral("e-05")))
        << g.CellSet().Item(0, 1).Text().toStdString();
    for (int col = 0; col < g.ColumnSet().Count(); ++col)
      for (int row = 0; row < g.RowSet().Count(); ++row)
        EXPECT_GT(g.columnWidth(col), fm.horizontalAdvance(g.CellSet().Item(row, col).Text()))
            << row << "," << col;
  };
  for (const bool tabbed : {false, true}) {
    SCOPED_TRACE(tabbed);
    def.Reset();
    // Two subtests, two groups and IDIST 1 call for the tabbed dialog; one of each with IDIST 2
    // calls for the plain one.
    Make(tabbed ? 2 : 1, tabbed ? 2 : 1, tabbed ? 1 : 2);
    // Without weights a record opens with the normal distribution, and that is what supplies the
    // small tail weights for the 21 points set next.
    for (auto& q : def.arrQuad) q.arrWeights.assign(4, 0.0f);
    def.SetCalibNQPt(21);
    if (tabbed) {
      CdlgTechCalibPriorTab d(File());
      ASSERT_TRUE(d.OnInitDialog());
      check(d);
    } else {
      CdlgTechCalibPrior d(File());
      ASSERT_TRUE(d.OnInitDialog());
      check(d);
    }
  }
}

TEST_F(CalibPriorTest, CancelLeavesTheModel) {
  Make(1, 1, 1);
  const auto before = def.arrQuad;
  CdlgTechCalibPrior d(File());
  ASSERT_TRUE(d.OnInitDialog());
  // These weights add up to 1 and would pass OK, so it is the cancel that keeps them out of the
  // model.
  SetWeights(*d.Grid(), 1, {0.1f, 0.2f, 0.3f, 0.4f});
  d.reject();
  EXPECT_EQ(def.arrQuad[0].arrWeights, before[0].arrWeights);
}

// --- the menu commands

TEST_F(CalibPriorTest, MenuCommandsOpenTheirDialogs) {
  // The commands are looked up by id in DocCommands, so they must be registered before the first
  // look.
  RegisterTechnicalDialogs();
  for (int id : {ID_TECHNICAL_FIXEDITEMS, ID_TECHNICAL_CALIBPRIORDIST, ID_TECHNICAL_DATAOPTIONS,
                 ID_TECHNICAL_CALIBRATIONOPTIONS, ID_TECHNICAL_SCORINGOPTIONS, ID_TECHNICAL_SAVE})
    ASSERT_EQ(DocCommands().count(id), 1u) << id;
  std::vector<QString> shown;
  // Records the class of each dialog and closes it as cancelled, so no dialog waits for a user and
  // none stores anything.
  const ModalHandler previous = SetModalHandler([&](QDialog& dialog) {
    shown.push_back(dialog.metaObject()->className());
    return static_cast<int>(QDialog::Rejected);
  });
  auto prior = DocCommands().at(ID_TECHNICAL_CALIBPRIORDIST)();
  Make(2, 2, 0);
  // With IDIST 0 the command is off. It reads the model at each call, so the change to 2 below
  // turns the same object on.
  EXPECT_FALSE(prior->IsEnabled(File()));
  def.cmdCalib.iIDist = 2;
  EXPECT_TRUE(prior->IsEnabled(File()));
  prior->Run(nullptr, File());
  def.cmdCalib.iIDist = 1;
  // IDIST 1 needs records for each subtest as well, so the array is rebuilt before the dialog
  // opens on it.
  def.RebuildQuadArray();
  prior->Run(nullptr, File());
  for (int id : {ID_TECHNICAL_FIXEDITEMS, ID_TECHNICAL_DATAOPTIONS,
                 ID_TECHNICAL_CALIBRATIONOPTIONS, ID_TECHNICAL_SCORINGOPTIONS, ID_TECHNICAL_SAVE})
    DocCommands().at(id)()->Run(nullptr, File());
  // The handler refers to locals of this test and must not stay in place after it.
  SetModalHandler(previous);
  // The order is that of the runs: IDIST 2 opened the plain dialog, and IDIST 1, with two subtests
  // and two groups, the tabbed one.
  EXPECT_EQ(shown, (std::vector<QString>{"kvq::sheets::CdlgTechCalibPrior",
                                         "kvq::sheets::CdlgTechCalibPriorTab",
                                         "kvq::sheets::CdlgFixedItems",
                                         "kvq::sheets::CdlgDataOptions",
                                         "kvq::sheets::CdlgCalibOptions",
                                         "kvq::sheets::CdlgScoreOptions",
                                         "kvq::sheets::CdlgSaveOutput"}));
}

// --- the option dialogs

TEST_F(DialogTest, CalibrationOptionsLoadAndStoreTheFlags) {
  def.cmdCalib.bNoAdjust = true;
  // Not touched through the dialog below, so it must still be set after OK has written the options
  // back.
  def.cmdCalib.bRasch = true;
  CdlgCalibOptions d(File());
  ASSERT_TRUE(d.OnInitDialog());
  EXPECT_TRUE(d.Check(CdlgCalibOptions::IDC_NOADJUST)->isChecked());
  EXPECT_FALSE(d.Check(CdlgCalibOptions::IDC_FIXED)->isChecked());
  EXPECT_EQ(d.Check(CdlgCalibOptions::IDC_GROUPPLOTS)->text(), "Separate &Plot for Each Group");
  d.Check(CdlgCalibOptions::IDC_NOADJUST)->setChecked(false);
  d.Check(CdlgCalibOptions::IDC_FIXED)->setChecked(true);
  d.Check(CdlgCalibOptions::IDC_GROUPPLOTS)->setChecked(true);
  EXPECT_TRUE(d.PressOK());
  EXPECT_FALSE(def.cmdCalib.bNoAdjust);
  EXPECT_TRUE(def.cmdCalib.bFixed);
  EXPECT_TRUE(def.cmdCalib.bGroupPlots);
  EXPECT_TRUE(def.cmdCalib.bRasch);
}

TEST_F(DialogTest, DataOptionsStartWithTheDefaultMasterName) {
  CdlgDataOptions d(File());
  ASSERT_TRUE(d.OnInitDialog());
  QLineEdit* name = d.Edit(CdlgDataOptions::IDC_MASTER_NAME);
  // The default name is that of the command file, test.KVQ, with another extension. It shows
  // although the file is not to be saved, and its field stays off until the box is ticked.
  EXPECT_EQ(name->text(), "test.MAS");
  EXPECT_FALSE(name->isEnabled());
  EXPECT_FALSE(d.Check(CdlgDataOptions::IDC_SEED_GIVEN)->isChecked());
  EXPECT_EQ(d.Edit(CdlgDataOptions::IDC_SEED)->text(), "");
  EXPECT_FALSE(d.Edit(CdlgDataOptions::IDC_SEED)->isEnabled());
  EXPECT_FALSE(d.Control(CdlgDataOptions::IDC_ANY_SEED)->isEnabled());
  EXPECT_EQ(d.Edit(CdlgDataOptions::IDC_NFULL)->text(), "20");
  EXPECT_TRUE(d.PressOK());
  // OK stores the name even with the box unticked; whether the file is wanted is kept apart in
  // arrSaved.
  EXPECT_EQ(def.cmdSave.arrName[model::CCmdSave::MASTER], "test.MAS");
  EXPECT_FALSE(def.cmdSave.arrSaved[model::CCmdSave::MASTER]);
  // -1 stands for no seed given, since 0 is a seed that can be stored.
  EXPECT_EQ(def.cmdInput.iSeed, -1);
}

// The master file's name is the command text's bytes: a name that is not
// UTF-8 is shown one character a byte and kept as it was, and the default
// name of a job whose name is not UTF-8 is that job's bytes (also those of
// Save Output).
TEST_F(DialogTest, OptionsKeepTheSavedNamesAsTheirBytes) {
  // The literal is split because a hex escape takes in each hex digit that follows: without the
  // break the "e" of "es" would become part of \xe9.
  def.cmdSave.arrName[model::CCmdSave::MASTER] = "donn\xe9" "es.mf";
  {
    CdlgDataOptions d(File());
    ASSERT_TRUE(d.OnInitDialog());
    // The byte 0xE9 shows as the character U+00E9. The way back must give one byte again, not the
    // two of its UTF-8 form.
    EXPECT_EQ(d.Edit(CdlgDataOptions::IDC_MASTER_NAME)->text(), QStringLiteral("donn\u00e9es.mf"));
    EXPECT_TRUE(d.PressOK());
    EXPECT_EQ(def.cmdSave.arrName[model::CCmdSave::MASTER], "donn\xe9" "es.mf");
  }
  def.cmdSave.arrName[model::CCmdSave::MASTER].clear();
  // The path is made from bytes through PathText and PathString, so that the name keeps its 0xE9
  // until the default is derived from it.
  CdlgDataOptions d(CommandFile{&def, platform::PathText(platform::PathString(dir.path()) +
                                                         "/r\xe9sultats.KVQ")});
  ASSERT_TRUE(d.OnInitDialog());
  EXPECT_EQ(d.Edit(CdlgDataOptions::IDC_MASTER_NAME)->text(), QStringLiteral("r\u00e9sultats.MAS"));
  EXPECT_TRUE(d.PressOK());
  EXPECT_EQ(def.cmdSave.arrName[model::CCmdSave::MASTER], "r\xe9sultats.MAS");
  // Save Output names every file of such a job by the job's bytes too.
  def.cmdSave = {};
  // Entry 2 is the .PAR file. Clearing cmdSave first removes the names stored so far, so the
  // dialog has to make its defaults.
  CdlgSaveOutput save(CommandFile{&def, platform::PathText(platform::PathString(dir.path()) +
                                                           "/r\xe9sultats.KVQ")});
  ASSERT_TRUE(save.OnInitDialog());
  EXPECT_EQ(save.Edit(2)->text(), QStringLiteral("r\u00e9sultats.PAR"));
  EXPECT_TRUE(save.PressOK());
  EXPECT_EQ(def.cmdSave.arrName[2], "r\xe9sultats.PAR");
}

TEST_F(DialogTest, DataOptionsChecksInOrder) {
  struct Case {
    bool master;
    const char* name;
    bool seeded;
    const char* seed;
    const char* accel;
    const char* nfull;
    const char* title;  // empty: passes
    const char* text;
    int focus;
  };
  // Checks run in the order master name, seed, acceleration, full matrix, and stop at the first
  // fault: the first case has four bad fields and shows one message. A name of blanks counts as
  // missing. The fifth case has "12a" as seed with its box off, so the seed is passed over and the
  // empty acceleration is reported.
  const Case cases[] = {
      {true, "  ", true, "x", "x", "x", "Master File Name Missing",
       "Please enter the master file name", CdlgDataOptions::IDC_MASTER_NAME},
      {true, "m.MAS", true, "", "1", "20", "Missing Seed Value",
       "Please enter a positive integer for the seed of random number generator",
       CdlgDataOptions::IDC_SEED},
      {false, "", true, "12a", "1", "20", "Invalid Seed Value",
       "The seed value for the random number generator is not valid:\n   \"12a\"",
       CdlgDataOptions::IDC_SEED},
      {false, "", true, "-3", "1", "20", "Invalid Seed Value",
       "The seed value for the random number generator is not valid:\n   \"-3\"",
       CdlgDataOptions::IDC_SEED},
      {false, "", false, "12a", "", "20", "Missing Acceleration Value",
       "Please enter a value for the EM cycle acceleration", CdlgDataOptions::IDC_ACCEL},
      {false, "", false, "", "fast", "20", "Invalid Accelerator Value",
       "The value for the EM cycle acceleration is not valid:\n   \"fast\"",
       CdlgDataOptions::IDC_ACCEL},
      {false, "", false, "", "0.5", "", "Missing Full Matrix Condition Value",
       "Please enter a positive integer for the full matrix usage condition",
       CdlgDataOptions::IDC_NFULL},
      {false, "", false, "", "0.5", "2.5", "Invalid Full Matrix Condition Value",
       "The value for the full matrix usage condition is not valid:\n   \"2.5\"",
       CdlgDataOptions::IDC_NFULL},
  };
  for (const Case& c : cases) {
    prompts.clear();
    CdlgDataOptions d(File());
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    if (c.master) d.Check(CdlgDataOptions::IDC_MASTER)->click();
    d.Edit(CdlgDataOptions::IDC_MASTER_NAME)->setText(c.name);
    if (c.seeded) d.Check(CdlgDataOptions::IDC_SEED_GIVEN)->click();
    d.Edit(CdlgDataOptions::IDC_SEED)->setText(c.seed);
    d.Edit(CdlgDataOptions::IDC_ACCEL)->setText(c.accel);
    d.Edit(CdlgDataOptions::IDC_NFULL)->setText(c.nfull);
    EXPECT_FALSE(d.PressOK()) << c.title;
    ASSERT_EQ(Messages().size(), 1u) << c.title;
    EXPECT_EQ(Messages()[0].title, c.title);
    EXPECT_EQ(Messages()[0].text, c.text);
    EXPECT_EQ(Messages()[0].icon, platform::Icon::Warning);
    // The faulty field gets the focus, so the user can mend it at once.
    EXPECT_EQ(d.focusWidget(), d.Control(c.focus)) << c.title;
  }
  // Several cases had good values in other fields, but a refused OK stores none of them.
  EXPECT_EQ(def.cmdInput.iSeed, -1);  // nothing stored
}

TEST_F(DialogTest, DataOptionsStoreWhatPassed) {
  def.cmdSave.arrName[model::CCmdSave::MASTER] = "old.MAS";
  // A seed other than -1 opens the dialog with its box ticked and its field on.
  def.cmdInput.iSeed = 7;
  CdlgDataOptions d(File());
  ASSERT_TRUE(d.OnInitDialog());
  EXPECT_EQ(d.Edit(CdlgDataOptions::IDC_MASTER_NAME)->text(), "old.MAS");
  EXPECT_EQ(d.Edit(CdlgDataOptions::IDC_SEED)->text(), "7");
  EXPECT_TRUE(d.Edit(CdlgDataOptions::IDC_SEED)->isEnabled());
  // 0 is accepted and stored as a given seed; it must not be mixed up with -1.
  d.Edit(CdlgDataOptions::IDC_SEED)->setText("0");
  // Exponents are allowed for the acceleration, which is read as a real number; the full matrix
  // value has to be an integer.
  d.Edit(CdlgDataOptions::IDC_ACCEL)->setText("1e-1");
  d.Edit(CdlgDataOptions::IDC_NFULL)->setText("35");
  d.Check(CdlgDataOptions::IDC_MASTER)->click();
  EXPECT_TRUE(d.Edit(CdlgDataOptions::IDC_MASTER_NAME)->isEnabled());
  EXPECT_TRUE(d.PressOK());
  EXPECT_EQ(def.cmdInput.iSeed, 0);
  EXPECT_FLOAT_EQ(def.cmdCalib.fAccel, 0.1f);
  EXPECT_EQ(def.cmdCalib.iNFull, 35);
  EXPECT_TRUE(def.cmdSave.arrSaved[model::CCmdSave::MASTER]);
  // Unchecking the seed stores -1 whatever the edit holds; the buttons
  // change only their own edits.
  CdlgDataOptions again(File());
  ASSERT_TRUE(again.OnInitDialog());
  // The stored seed 0 opened the box ticked, so this click takes the tick away.
  again.Check(CdlgDataOptions::IDC_SEED_GIVEN)->click();
  EXPECT_FALSE(again.Edit(CdlgDataOptions::IDC_SEED)->isEnabled());
  // Text that would be refused with the box ticked; the last OK below passes because the field is
  // off by then.
  again.Edit(CdlgDataOptions::IDC_SEED)->setText("junk");
  again.Edit(CdlgDataOptions::IDC_NFULL)->setText("5");
  again.findChild<QPushButton*>("1013")->click();
  EXPECT_EQ(again.Edit(CdlgDataOptions::IDC_ACCEL)->text(), "1");
  // The button reset the acceleration to 1 and left the 5 alone; the next button puts back 20
  // there and nothing else.
  EXPECT_EQ(again.Edit(CdlgDataOptions::IDC_NFULL)->text(), "5");
  again.findChild<QPushButton*>("1014")->click();
  EXPECT_EQ(again.Edit(CdlgDataOptions::IDC_NFULL)->text(), "20");
  // The box is ticked before the button for a random seed is used, since that button is off while
  // no seed is given.
  again.Check(CdlgDataOptions::IDC_SEED_GIVEN)->click();
  again.findChild<QPushButton*>("1015")->click();
  const int any = again.Edit(CdlgDataOptions::IDC_SEED)->text().toInt();
  EXPECT_GE(any, 0);
  EXPECT_LE(any, 32767);
  // Unticked once more, so the number just drawn must not reach the model.
  again.Check(CdlgDataOptions::IDC_SEED_GIVEN)->click();
  EXPECT_TRUE(again.PressOK());
  EXPECT_EQ(def.cmdInput.iSeed, -1);
}

// Seeds fit in 15 bits, 0 to 32767, the same range the dialog's random seed button is held to.
TEST(SeedNumbersTest, FifteenBitsAndReseeded) {
  for (int i = 0; i < 1000; ++i) {
    const int n = NextSeedNumber();
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 32767);
  }
  ReseedSeedNumbers();
  std::set<int> seen;
  for (int i = 0; i < 20; ++i) seen.insert(NextSeedNumber());
  // Twenty random draws may repeat, so the test asks for more than ten different numbers; a
  // generator that is stuck gives one.
  EXPECT_GT(seen.size(), 10u);
}

TEST_F(DialogTest, ScoreOptionsDomainChecks) {
  // A real file beside the command file, for the last part of the test, where a bare name has to
  // be found there.
  QFile weights(dir.path() + "/domain.PAR");
  ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
  weights.write("1\n");
  weights.close();
  CdlgScoreOptions d(File());
  ASSERT_TRUE(d.OnInitDialog());
  d.show();
  EXPECT_FALSE(d.Edit(CdlgScoreOptions::IDC_FILE)->isEnabled());
  // Without Domain any file name is taken.
  d.Edit(CdlgScoreOptions::IDC_FILE)->setText("nowhere.PAR");
  d.Check(CdlgScoreOptions::IDC_MOMENTS)->setChecked(true);
  // Cleared after the dialog has opened, so the true found below can only come from OK.
  def.cmdScore.bWriteAlways = false;
  EXPECT_TRUE(d.PressOK());
  EXPECT_EQ(def.cmdScore.strFile, "nowhere.PAR");
  EXPECT_TRUE(def.cmdScore.bMoments);
  EXPECT_TRUE(def.cmdScore.bWriteAlways);

  CdlgScoreOptions e(File());
  ASSERT_TRUE(e.OnInitDialog());
  e.show();
  e.Check(CdlgScoreOptions::IDC_DOMAIN)->click();
  EXPECT_TRUE(e.Edit(CdlgScoreOptions::IDC_FILE)->isEnabled());
  EXPECT_TRUE(e.Control(CdlgScoreOptions::IDC_SPIN)->isEnabled());
  // Blanks count as no name, so this gives the message for a missing name and not the one for a
  // file that is not found.
  e.Edit(CdlgScoreOptions::IDC_FILE)->setText("  ");
  EXPECT_FALSE(e.PressOK());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].title, "Parameter File Required");
  EXPECT_EQ(Messages()[0].text,
            "A weight and parameter file is required when the 'Domain' option is selected.");
  e.Edit(CdlgScoreOptions::IDC_FILE)->setText("nowhere.PAR");
  // The very name taken without Domain is refused with it: the file must exist once the option
  // uses it.
  EXPECT_FALSE(e.PressOK());
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1].title, "File Not Found");
  EXPECT_EQ(Messages()[1].text,
            "The weight and parameter file:\n     \"nowhere.PAR\" \ndoes not exist.\n\nPlease "
            "use the <Browse> button to locate the file.");
  EXPECT_EQ(e.focusWidget(), e.Edit(CdlgScoreOptions::IDC_FILE));
  // The bare name is looked up in the command file's folder and then stored as typed, without the
  // folder.
  e.Edit(CdlgScoreOptions::IDC_FILE)->setText("domain.PAR");  // beside the command file
  e.Edit(CdlgScoreOptions::IDC_COUNT)->setText("12");
  EXPECT_TRUE(e.PressOK());
  EXPECT_TRUE(def.cmdScore.bDomainGiven);
  EXPECT_EQ(def.cmdScore.iDomain, 12);
  EXPECT_EQ(def.cmdScore.strFile, "domain.PAR");
}

// A file name field holding a name the programs keep for themselves (a
// listing of any job, a plot file of the folder), or a link beside the
// command file that leads to one, is refused on OK with the
// box the command-file model shows for it, naming its role; nothing is
// stored.
TEST_F(DialogTest, FileFieldsRefuseNamesTheProgramsKeep) {
  {
    CdlgDataOptions d(File());
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    d.Check(CdlgDataOptions::IDC_MASTER)->click();
    // A listing of another job is refused as well: the job here is named test, the file other.
    d.Edit(CdlgDataOptions::IDC_MASTER_NAME)->setText("other.PH1");
    EXPECT_FALSE(d.PressOK());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].title, "Invalid File Name");
    EXPECT_NE(Messages()[0].text.indexOf("The master file name,\n     other.PH1\nis the listing "
                                         "of a phase, a name the Kavro-QX programs keep"),
              -1)
        << Messages()[0].text.toStdString();
    EXPECT_EQ(d.focusWidget(), d.Edit(CdlgDataOptions::IDC_MASTER_NAME));
    // The name check runs before anything is stored, so the ticked box does not reach the model.
    EXPECT_FALSE(def.cmdSave.arrSaved[model::CCmdSave::MASTER]);
  }
  {
    // The file has to exist, or OK would stop at "File Not Found" before the name itself is
    // judged.
    QFile plot(dir.path() + "/kqxscore_file");
    ASSERT_TRUE(plot.open(QIODevice::WriteOnly));
    plot.close();
    CdlgScoreOptions d(File());
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    d.Check(CdlgScoreOptions::IDC_DOMAIN)->click();
    d.Edit(CdlgScoreOptions::IDC_FILE)->setText("kqxscore_file");
    EXPECT_FALSE(d.PressOK());
    // The messages are not cleared between the three blocks, so the counts go 1, 2, 3 and each
    // block reads the latest one.
    ASSERT_EQ(Messages().size(), 2u);
    EXPECT_EQ(Messages()[1].title, "Invalid File Name");
    EXPECT_NE(Messages()[1].text.indexOf("is a plot file of the folder"), -1)
        << Messages()[1].text.toStdString();
    EXPECT_FALSE(def.cmdScore.bDomainGiven);
  }
  {
    // A link beside the command file to the lock file a run makes there.
    ASSERT_TRUE(QFile::link(QStringLiteral("next.LCK"), dir.path() + "/notes.dat"));
    // The link's target, next.LCK, is not created here. The name the link leads to is enough for a
    // refusal, whether or not there is a file behind it.
    CdlgDataOptions d(File());
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    d.Check(CdlgDataOptions::IDC_MASTER)->click();
    d.Edit(CdlgDataOptions::IDC_MASTER_NAME)->setText("notes.dat");
    EXPECT_FALSE(d.PressOK());
    ASSERT_EQ(Messages().size(), 3u);
    EXPECT_EQ(Messages()[2].title, "Invalid File Name");
    // The typed name, notes.dat, is harmless in itself, so the message has to give the name it
    // leads to.
    EXPECT_NE(Messages()[2].text.indexOf("next.LCK, which is the lock file of a job"), -1)
        << Messages()[2].text.toStdString();
    EXPECT_FALSE(def.cmdSave.arrSaved[model::CCmdSave::MASTER]);
  }
}

TEST_F(DialogTest, ScoreOptionsItemCountAtLeastTwo) {
  def.cmdScore.bDomainGiven = true;
  CdlgScoreOptions d(File());
  ASSERT_TRUE(d.OnInitDialog());
  d.show();
  d.Edit(CdlgScoreOptions::IDC_COUNT)->setText("1");
  // The check made on leaving the field is called directly. It sets 1 to the minimum 2 and selects
  // it, ready to be typed over.
  d.OnLeaveCount();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].title, "Invalid Value");
  EXPECT_EQ(Messages()[0].text,
            "The number of items for the 'Domain' option \nmust be larger or equal to 2\n\n"
            "Pressing the <OK> button will reset the number of \nitems to the minimum value");
  EXPECT_EQ(d.Edit(CdlgScoreOptions::IDC_COUNT)->text(), "2");
  EXPECT_EQ(d.Edit(CdlgScoreOptions::IDC_COUNT)->selectedText(), "2");
  // Leaving the field reads the leading digits, so "7x" counts as 7 and gives no message. OK is
  // stricter and wants a whole integer.
  d.Edit(CdlgScoreOptions::IDC_COUNT)->setText("7x");
  d.OnLeaveCount();  // 7 is enough
  EXPECT_EQ(Messages().size(), 1u);
  d.Check(CdlgScoreOptions::IDC_DOMAIN)->setChecked(false);
  // The count is checked even with Domain unticked, unlike the file name, which is free in that
  // case.
  EXPECT_FALSE(d.PressOK());  // not an integer
  EXPECT_EQ(Messages().size(), 2u);
}

// --- Save Output To File

TEST_F(DialogTest, SaveOutputDefaultsAndStoresAllTwelve) {
  CdlgSaveOutput d(File());
  ASSERT_TRUE(d.OnInitDialog());
  // The extensions stand in the order of the entries, and the same index is used for the edit, the
  // check box and the arrays of cmdSave. A new entry needs its extension here too, since the loops
  // run to kEntries.
  const char* exts[] = {"MAS", "CAL", "PAR", "SCO", "COV", "TST",
                        "POS", "EXP", "IST", "DIF", "DRI", "PPD"};
  for (int i = 0; i < CdlgSaveOutput::kEntries; ++i) {
    EXPECT_EQ(d.Edit(i)->text(), QString("test.%1").arg(exts[i]));
    EXPECT_FALSE(d.Edit(i)->isEnabled());
  }
  EXPECT_EQ(d.Check(4)->text(), "C&ovariances of Item Parameter Estimates:");
  EXPECT_TRUE(d.PressOK());
  for (int i = 0; i < CdlgSaveOutput::kEntries; ++i) {
    // Names are stored for unticked entries as well, so after one OK the defaults are in the model
    // while no file is marked to be saved.
    EXPECT_EQ(def.cmdSave.arrName[i], QString("test.%1").arg(exts[i]).toStdString());
    EXPECT_FALSE(def.cmdSave.arrSaved[i]);
  }
}

TEST_F(DialogTest, SaveOutputCheckingFillsAnEmptyName) {
  def.cmdSave.arrName[3] = "scores.txt";
  def.cmdSave.arrSaved[3] = true;
  CdlgSaveOutput d(File());
  ASSERT_TRUE(d.OnInitDialog());
  d.show();
  EXPECT_EQ(d.Edit(3)->text(), "scores.txt");
  EXPECT_TRUE(d.Edit(3)->isEnabled());
  // Emptied before the box is ticked, because ticking fills in the default name when the field is
  // empty.
  d.Edit(2)->clear();
  d.Check(2)->click();
  EXPECT_TRUE(d.Edit(2)->isEnabled());
  EXPECT_EQ(d.Edit(2)->text(), "test.PAR");
  // The name filled in is selected and has the focus, so typing replaces it.
  EXPECT_EQ(d.Edit(2)->selectedText(), "test.PAR");
  EXPECT_EQ(d.focusWidget(), d.Edit(2));
  // This takes the tick from an entry that was saved before; its own name must not be changed to
  // the default.
  d.Check(3)->click();  // unchecked: the name stays and is stored
  EXPECT_FALSE(d.Edit(3)->isEnabled());
  d.reject();
  EXPECT_FALSE(def.cmdSave.arrSaved[2]);  // Cancel stores nothing
  CdlgSaveOutput e(File());
  ASSERT_TRUE(e.OnInitDialog());
  // The cancelled dialog stored nothing, so here entry 2 opens unticked and entry 3 ticked, and
  // the clicks reverse both.
  e.Check(2)->click();
  e.Check(3)->click();
  EXPECT_TRUE(e.PressOK());
  EXPECT_TRUE(def.cmdSave.arrSaved[2]);
  EXPECT_EQ(def.cmdSave.arrName[2], "test.PAR");
  EXPECT_FALSE(def.cmdSave.arrSaved[3]);
  // Unticking clears the flag but keeps the user's own name, so it is there again when the entry
  // is ticked later.
  EXPECT_EQ(def.cmdSave.arrName[3], "scores.txt");
}

}  // namespace
}  // namespace kvq::sheets
