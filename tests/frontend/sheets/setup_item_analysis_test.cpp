// The Item Analysis sheet: its pages, the Subtests and Advanced pages, and
// the subtest, form and group item pages.
#include <QCheckBox>
#include <QLineEdit>

#include "setup_fixture.h"
#include "sheets/setup_item_analysis.h"
#include "sheets/sheet_grid.h"
#include "sheets/spin_edit.h"

namespace kvq::sheets {
namespace {

using ItemAnalysisTest = SetupSheetTest;

std::vector<std::string> captions(const CPropertySheet& sheet) {
  std::vector<std::string> out;
  for (int k = 0; k < sheet.GetPageCount(); ++k) out.push_back(sheet.GetPage(k)->Caption().toStdString());
  return out;
}

TEST_F(ItemAnalysisTest, PagesFollowFormsAndGroups) {
  Parse(SmallJob(6, 2, "", ", NGRoup = 3"));
  CpsSetupIA sheet;
  Show(sheet, [] {});
  EXPECT_EQ(captions(sheet),
            (std::vector<std::string>{"Subtests", "Subtest Items", "Group Items", "Advanced"}));
  def.SetNForm(2);
  Show(sheet, [] {});
  EXPECT_EQ(captions(sheet), (std::vector<std::string>{"Subtests", "Subtest Items", "Form Items",
                                                       "Group Items", "Advanced"}));
}

TEST_F(ItemAnalysisTest, SubtestRowsSetLengthsAndVariants) {
  Parse(SmallJob(10));
  CpsSetupIA sheet;
  Show(sheet, [&] {
    CSheetGrid& g = *sheet.subtests.grid;
    ASSERT_EQ(g.RowCount(), 1);
    EXPECT_EQ(g.RowTexts(0).join("|").toStdString(), "ALL|10|0|1");
    g.SetText(0, 2, "3");
    g.SetText(0, 3, "0");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.GetTestLength(0), 7);
  EXPECT_EQ(def.GetVariantTestLength(0), 3);
  EXPECT_EQ(def.cmdGlobal.iNVTest, 1);
  EXPECT_EQ(def.GetCalibSelect(0), 0);
}

TEST_F(ItemAnalysisTest, ImpossibleLengthsAreRefused) {
  Parse(SmallJob(10));
  CpsSetupIA sheet;
  for (const char* cell : {"11", "-1"}) {
    prompts.clear();
    Show(sheet, [&] {
      CSheetGrid& g = *sheet.subtests.grid;
      if (cell[0] == '-') g.SetText(0, 1, cell);
      else g.SetText(0, 2, cell);
      EXPECT_FALSE(sheet.PressOK());
      sheet.PressCancel();
    });
    EXPECT_EQ(LastTitle(), "Invalid Subtest Length");
    EXPECT_EQ(def.GetTestLength(0), 10);
    EXPECT_EQ(def.GetVariantTestLength(0), 0);
  }
}

TEST_F(ItemAnalysisTest, SelectThisOnTheAnalyzeColumn) {
  Parse("TWO\nSUBTESTS\n>GLOBAL NTEst = 3;\n>LENGTH NITems = (2, 2, 2);\n>INPUT NTOtal = 6, NIDchar = 2;\n"
        ">ITEMS ;\n>TEST1 INUmber = (1, 2);\n>TEST2 INUmber = (3, 4);\n>TEST3 INUmber = (5, 6);\n"
        "(2A1,6A1)\n>CALIB SELect = (0, 0, 1);\n>SCORE ;\n");
  CpsSetupIA sheet;
  Show(sheet, [&] {
    CppIASubTests& p = sheet.subtests;
    grid::GridClearSelection(*p.grid);
    p.last_click_column = 3;
    p.OnCommand(ID_SELECT_THIS);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(p.grid->Text(r, 3).toStdString(), "1");
    grid::GridSelectBlock(*p.grid, 1, 3, 2, 3);
    p.OnCommand(ID_TOGGLE_THIS);
    EXPECT_EQ(p.grid->Text(0, 3).toStdString(), "1");
    EXPECT_EQ(p.grid->Text(2, 3).toStdString(), "0");
    // Another column is never changed.
    grid::GridClearSelection(*p.grid);
    p.last_click_column = 0;
    p.OnCommand(ID_UNSELECT_THIS);
    EXPECT_EQ(p.grid->Text(0, 3).toStdString(), "1");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.GetCalibSelect(0), 1);
  EXPECT_EQ(def.GetCalibSelect(1), 0);
}

TEST_F(ItemAnalysisTest, AnalyzePopupOnARightClick) {
  Parse("TWO\nSUBTESTS\n>GLOBAL NTEst = 3;\n>LENGTH NITems = (2, 2, 2);\n>INPUT NTOtal = 6, NIDchar = 2;\n"
        ">ITEMS ;\n>TEST1 INUmber = (1, 2);\n>TEST2 INUmber = (3, 4);\n>TEST3 INUmber = (5, 6);\n"
        "(2A1,6A1)\n>CALIB SELect = (0, 0, 1);\n>SCORE ;\n");
  CpsSetupIA sheet;
  Show(sheet, [&] {
    Visible(sheet);
    CppIASubTests& p = sheet.subtests;
    PopupAnswers popups(ID_SELECT_THIS);
    // The label column has no popup.
    p.grid->ClickAt(-1, 0, true);
    EXPECT_TRUE(popups.shown.empty());
    // The heading of column 3 with no block: the popup, its "and Below"
    // entries greyed; Select This sets every subtest's value.
    p.grid->ClickAt(-1, 3, true);
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(popups.shown[0],
              (std::vector<std::string>{"&Select This", "&Unselect This", "-", "(&Select This and Below)",
                                        "(&Unselect this and Below)", "-", "&Toggle This", "-",
                                        "(What's This&?)"}));
    for (int r = 0; r < 3; ++r) EXPECT_EQ(p.grid->Text(r, 3).toStdString(), "1") << r;
    // A block in another column: no popup on column 3.
    grid::GridSelectBlock(*p.grid, 0, 1, 1, 1);
    p.grid->ClickAt(0, 3, true);
    EXPECT_EQ(popups.shown.size(), 1u);
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.GetCalibSelect(0), 1);
}

TEST_F(ItemAnalysisTest, AdvancedPriorBoxesFollowTheModelAndStore) {
  for (int nparm : {1, 3}) {
    Parse(SmallJob(5, nparm));
    CpsSetupIA sheet;
    Show(sheet, [&] {
      sheet.SetActivePage(sheet.GetPageCount() - 1);
      CppIAAdvance& p = sheet.advanced;
      // The counts spin over 0 to 32767, the quadrature points to the 150
      // phase 2 takes.
      for (auto [spin, id] : {std::pair{p.cycles, 1071}, {p.newton, 1072}, {p.chi_items, 1074},
                              {p.chi_intervals, 1076}, {p.nqpt, 1078}}) {
        EXPECT_EQ(spin->SpinId(), id);
        EXPECT_EQ(std::pair(spin->Low(), spin->High()), std::pair(0, id == 1078 ? 150 : 32767))
            << id;
      }
      p.nqpt->setText("151");
      EXPECT_FALSE(sheet.PressOK());
      EXPECT_NE(def.GetCalibNQPt(), 151);
      p.newton->setText("1");
      p.newton->stepBy(-3);
      EXPECT_EQ(p.newton->text().toStdString(), "0");
      EXPECT_TRUE(p.tprior->isEnabled());
      EXPECT_EQ(p.sprior->isEnabled(), nparm == 3);
      EXPECT_EQ(p.gprior->isEnabled(), nparm == 3);
      p.crit->setText("0.005");
      p.cycles->setText("40");
      p.nqpt->setText("21");
      p.tprior->setChecked(true);
      EXPECT_TRUE(sheet.PressOK());
    });
    model::CKVQDef again;
    Rebuild(again);
    EXPECT_FLOAT_EQ(again.cmdCalib.fCrit, 0.005f);
    EXPECT_EQ(again.cmdCalib.iCycles, 40);
    EXPECT_EQ(again.GetCalibNQPt(), 21);
    EXPECT_TRUE(again.cmdCalib.bTPrior);
  }
}

// Two subtests of three items each, the first with items 1 to 3 and a
// variant item 3, the second with items 4 to 6.
const char* const kTwoTests =
    "ITEMS\nPAGES\n>GLOBAL NTEst = 2, NVTest = 1;\n>LENGTH NITems = (3, 3), NVAriant = (1, 0);\n"
    ">INPUT NTOtal = 6, NIDchar = 2, NGRoup = 3;\n>ITEMS ;\n>TEST1 INUmber = (1, 2);\n"
    ">TEST1V INUmber = (3);\n>TEST2 INUmber = (4, 5, 6);\n>GROUP1 LENgth = 6, INUmbers = (1(1)6);\n"
    ">GROUP2 LENgth = 6, INUmbers = (1(1)6);\n>GROUP3 LENgth = 3, INUmbers = (1, 2, 3);\n"
    "(2A1,6A1)\n>CALIB ;\n>SCORE ;\n";

TEST_F(ItemAnalysisTest, SubtestItemsKeepVariantsInsideTheirSubtest) {
  Parse(kTwoTests);
  CpsSetupIA sheet;
  Show(sheet, [&] {
    sheet.SetActivePage(1);
    CppIAItems& p = sheet.subtest_items;
    CSheetGrid& g = *p.grid;
    ASSERT_EQ(g.ColumnCount(), 4);
    EXPECT_TRUE(g.IsColumnHidden(3));  // the second subtest has no variant items
    // The variant item shows on in both of its subtest's columns.
    EXPECT_TRUE(p.IsOn(2, 0));
    EXPECT_TRUE(p.IsOn(2, 1));
    EXPECT_TRUE(g.CellSet().Item(2, 1).Font().bold());
    EXPECT_EQ(g.CellSet().Item(3, 0).BackColor(), QColor(grid::kOffCellColor));
    // A variant cell whose main cell is off stays off.
    grid::GridSelectBlock(g, 4, 1, 4, 1);
    p.OnCommand(ID_SELECT_THIS);
    EXPECT_FALSE(p.IsOn(4, 1));
    // Toggling a main cell that is on clears its variant cell too.
    p.OnDoubleClick(2, 0);
    EXPECT_FALSE(p.IsOn(2, 0));
    EXPECT_FALSE(p.IsOn(2, 1));
    // A hidden column under a block is passed over.
    grid::GridSelectBlock(g, 0, 2, 5, 3);
    p.OnCommand(ID_SELECT_THIS);
    EXPECT_TRUE(p.IsOn(0, 2));
    EXPECT_FALSE(p.IsOn(0, 3));
    // Item 2 becomes a variant item of subtest 1.
    p.OnDoubleClick(1, 1);
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.GetTestLength(0), 1);
  EXPECT_EQ(def.GetTestItem(0, 0), 1);
  EXPECT_EQ(def.GetVariantTestLength(0), 1);
  EXPECT_EQ(def.GetVariantTestItem(0, 0), 2);
  EXPECT_EQ(def.GetTestLength(1), 6);
  EXPECT_EQ(def.cmdGlobal.iNVTest, 1);
  model::CKVQDef again;
  Rebuild(again);
  EXPECT_EQ(again.GetTestLength(1), 6);
  EXPECT_EQ(again.GetVariantTestItem(0, 0), 2);
}

TEST_F(ItemAnalysisTest, GroupItemsColumnsAndRowToggle) {
  Parse(kTwoTests);
  CpsSetupIA sheet;
  Show(sheet, [&] {
    sheet.SetActivePage(2);
    CppIAItems& p = sheet.group_items;
    CSheetGrid& g = *p.grid;
    ASSERT_EQ(g.ColumnCount(), 4);
    EXPECT_TRUE(g.IsColumnHidden(0));
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(g.Group(j).toStdString(), "Groups");
      EXPECT_EQ(g.Heading(j).toStdString(), std::to_string(j));
    }
    EXPECT_FALSE(p.IsOn(4, 3));
    Visible(sheet);
    // No cell is edited in place.
    g.SetCurrent(1, 1);
    EXPECT_FALSE(g.BeginEdit());
    g.ClickAt(3, -1);
    g.ClickAt(4, -1, false, false, grid::kShiftMask);
    p.OnCommand(IDC_TOGGLE);
    EXPECT_FALSE(p.IsOn(4, 1));
    EXPECT_TRUE(p.IsOn(4, 3));
    EXPECT_EQ(g.Text(4, 0).toStdString(), "ITEM0005");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_FALSE(def.GroupHasItem(0, 4));
  EXPECT_TRUE(def.GroupHasItem(2, 5));
  EXPECT_TRUE(def.GroupHasItem(2, 1));
}

TEST_F(ItemAnalysisTest, CheckPopupOnARightClick) {
  Parse(kTwoTests);
  CpsSetupIA sheet;
  Show(sheet, [&] {
    sheet.SetActivePage(2);
    Visible(sheet);
    CppIAItems& p = sheet.group_items;
    CSheetGrid& g = *p.grid;
    PopupAnswers popups(ID_SELECT_BELOW);
    // One cell clicked, then right-clicked: every entry enabled; "Select
    // This and Below" sets it and the cells below it.
    g.ClickAt(3, 3);
    g.ClickAt(3, 3, true);
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(popups.shown[0],
              (std::vector<std::string>{"&Select This", "&Unselect This", "-", "&Select This and Below",
                                        "&Unselect this and Below", "-", "&Toggle This", "-",
                                        "(What's This&?)"}));
    for (int r = 0; r < 6; ++r) EXPECT_TRUE(p.IsOn(r, 3)) << r;  // items 1 to 3 were on before
    // A selected row: the "and Below" entries greyed; Toggle inverts the row.
    popups.Choose(ID_TOGGLE_THIS);
    g.ClickAt(0, -1);
    g.ClickAt(0, -1, true);
    ASSERT_EQ(popups.shown.size(), 2u);
    EXPECT_EQ(popups.shown[1][3], "(&Select This and Below)");
    EXPECT_FALSE(p.IsOn(0, 1));
    EXPECT_FALSE(p.IsOn(0, 3));
    // A right double click shows the popup of its first click only.
    popups.Choose(0);
    g.ClickAt(0, -1, true, true);
    EXPECT_EQ(popups.shown.size(), 3u);
    g.ClickAt(0, -1, true);
    EXPECT_EQ(popups.shown.size(), 4u);
    sheet.PressCancel();
  });
}

}  // namespace
}  // namespace kvq::sheets
