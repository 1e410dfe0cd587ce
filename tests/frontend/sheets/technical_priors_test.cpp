// The prior constraints sheet and the scoring prior sheet.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <cmath>

#include "setup_fixture.h"
#include "sheets/enter_value_dialog.h"
#include "sheets/prior_constraints.h"
#include "sheets/scoring_prior.h"
#include "sheets/sheet_grid.h"

namespace kvq::sheets {
namespace {

using PriorsTest = SetupSheetTest;

// One subtest of three main items and two variant items; NALT 4.
const char* const kVariantJob =
    "PRIORS\nJOB\n>GLOBAL NPArm = 3, NVTest = 1;\n>LENGTH NITems = (5), NVAriant = (2);\n"
    ">INPUT NTOtal = 5, NALt = 4, NIDchar = 2;\n>ITEMS ;\n>TEST1 TNAme = 'MAIN', INUmber = (1, 2, 3);\n"
    ">TEST1V TNAme = 'VARI', INUmber = (4, 5);\n(2A1,5A1)\n>CALIB ;\n>SCORE ;\n";

TEST_F(PriorsTest, ChecksRefuseBeforeTheModelChanges) {
  Parse(kVariantJob);
  CpsTechnicalPC sheet;
  struct Case {
    int row, column;
    const char* text;
    const char* title;  // empty: accepted
  };
  const Case cases[] = {
      // The calibration takes any mean of the threshold prior.
      {0, 3, "0.0", ""},
      {0, 3, "-0.1", ""},
      {0, 4, "0", "Invalid S.D. Value For The Item Threshold"},
      {1, 1, "0", "Invalid Means Value For The Item Slope"},
      {2, 6, "-2", "Invalid Beta Parameter For The Asymptote"},
  };
  for (const Case& c : cases) {
    prompts.clear();
    const auto before = def.arrPriors[0];
    Show(sheet, [&] {
      CSheetGrid& g = *sheet.standard.grid;
      g.SetText(c.row, c.column, QString::fromLatin1(c.text));
      EXPECT_EQ(sheet.PressOK(), *c.title == 0) << c.text;
      if (*c.title) {
        EXPECT_EQ(g.CurrentRow(), c.row);
        EXPECT_EQ(g.CurrentColumn(), c.column);
        sheet.PressCancel();
      }
    });
    EXPECT_EQ(LastTitle(), c.title);
    // A refused value never reaches the model.
    if (*c.title) {
      const model::CCmdPriors& now = def.arrPriors[0];
      EXPECT_EQ(now.arrTMu, before.arrTMu);
      EXPECT_EQ(now.arrTSigma, before.arrTSigma);
      EXPECT_EQ(now.arrSMu, before.arrSMu);
      EXPECT_EQ(now.arrBeta, before.arrBeta);
    }
  }
  EXPECT_FLOAT_EQ(def.arrPriors[0].arrTMu[0], -0.1f);
  EXPECT_EQ(Boxes().back(), "Invalid Beta Parameter For The Asymptote|The Beta Parameter for the "
                            "asymptote must be greater than 0.0.\n");
}

TEST_F(PriorsTest, VariantItemsEditOnlyTheirThresholdPrior) {
  Parse(kVariantJob);
  def.arrPriors[0].arrSMu[0] = 1.5f;
  CpsTechnicalPC sheet;
  Show(sheet, [&] {
    CSheetGrid& g = *sheet.standard.grid;
    ASSERT_EQ(g.RowCount(), 5);
    // Locked, the slope and asymptote priors the calibration applies to the
    // variant item (NALT 4).
    const char* applied[] = {"", "1.0000", "1.6487", "0.0000", "2.0000", "6.0000", "16.0000"};
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(g.Text(3, c).toStdString(), applied[c]) << c;
    EXPECT_FALSE(g.CanEditCell(3, 1));
    EXPECT_TRUE(g.CanEditCell(3, 3));
    EXPECT_EQ(g.CellSet().Item(4, 5).BackColor(), QColor(grid::kOffCellColor));
    g.SetText(4, 3, "0.5");
    g.SetText(4, 4, "1.5");
    EXPECT_TRUE(sheet.PressOK());
  });
  const model::CCmdPriors& p = def.arrPriors[0];
  EXPECT_FLOAT_EQ(p.arrTMu[4], 0.5f);
  EXPECT_FLOAT_EQ(p.arrTSigma[4], 1.5f);
  EXPECT_EQ(p.arrSMu.size(), 3u);
  model::CKVQDef again;
  Rebuild(again);
  EXPECT_FLOAT_EQ(again.arrPriors[0].arrTMu[4], 0.5f);
  EXPECT_FLOAT_EQ(again.arrPriors[0].arrSMu[0], 1.5f);
}

TEST_F(PriorsTest, DefaultCommandsPutTheModelsDefaults) {
  Parse(kVariantJob);
  CpsTechnicalPC sheet;
  Show(sheet, [&] {
    CppPCStandard& p = sheet.standard;
    CSheetGrid& g = *p.grid;
    for (int c = 1; c <= 6; ++c) g.SetText(0, c, "9");
    Visible(sheet);
    g.ClickAt(0, -1);
    p.OnValueCommand(ID_DEFAULT_THIS);
    const char* expected[] = {"", "1.0000", "1.6487", "0.0000", "2.0000", "6.0000", "16.0000"};
    for (int c = 1; c <= 6; ++c) EXPECT_EQ(g.Text(0, c).toStdString(), expected[c]) << c;
    // The defaults pass the page's own checks.
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_TRUE(prompts.messages().empty());
  EXPECT_FLOAT_EQ(def.arrPriors[0].arrAlpha[0], 6.0f);
  EXPECT_FLOAT_EQ(def.arrPriors[0].arrSSigma[0], static_cast<float>(std::exp(0.5)));
}

TEST_F(PriorsTest, SetValueMenuAndTabs) {
  Parse("TWO\nTABS\n>GLOBAL NPArm = 2, NTEst = 2;\n>LENGTH NITems = (2, 2);\n>INPUT NTOtal = 4, "
        "NIDchar = 2;\n>ITEMS ;\n>TEST1 INUmber = (1, 2);\n>TEST2 INUmber = (3, 4);\n(2A1,4A1)\n"
        ">CALIB ;\n>SCORE ;\n");
  CpsTechnicalPC sheet;
  Show(sheet, [&] {
    CppPCStandard& p = sheet.standard;
    CSheetGrid& g = *p.grid;
    ASSERT_EQ(p.tabs->count(), 2);
    // Nothing selected: no menu, and the commands do nothing.
    grid::GridClearSelection(g);
    EXPECT_FALSE(p.MenuFor(0, 1).show);
    p.OnValueCommand(ID_SET_VALUE);
    EXPECT_TRUE(prompts.calls().empty());
    // A single cell of column 0: no menu.
    grid::GridSelectBlock(g, 1, 0, 1, 0);
    EXPECT_FALSE(p.MenuFor(1, 0).show);
    // Two columns: Set Value greyed; the button still asks column by column.
    grid::GridSelectBlock(g, 0, 1, 0, 2);
    const ValueMenu m = p.MenuFor(0, 2);
    EXPECT_TRUE(m.show);
    EXPECT_FALSE(m.set_enabled);
    EXPECT_TRUE(m.below_enabled);
    std::vector<QString> asked;
    SetModalHandler([&](QDialog& d) {
      auto& dialog = static_cast<CdlgEnterValue&>(d);
      asked.push_back(dialog.m_strPrompt);
      dialog.ValueEdit()->setText("1.25");
      dialog.PressOK();
      dialog.m_bThisAndBelow = false;
      return int(QDialog::Accepted);
    });
    p.OnValueCommand(ID_SET_VALUE);
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_EQ(g.Text(0, 1).toStdString(), "1.2500");
    EXPECT_EQ(g.Text(0, 2).toStdString(), "1.2500");
    EXPECT_EQ(g.Text(1, 1).toStdString(), "1.0000");
    // The threshold mean takes a value below 0.0, as the calibration does.
    grid::GridSelectBlock(g, 1, 3, 1, 3);
    SetModalHandler([&](QDialog& d) {
      auto& dialog = static_cast<CdlgEnterValue&>(d);
      asked.push_back(dialog.m_strPrompt);
      dialog.ValueEdit()->setText("-1.5");
      return int(dialog.PressOK() ? QDialog::Accepted : QDialog::Rejected);
    });
    p.OnValueCommand(ID_SET_VALUE);
    EXPECT_EQ(asked.back().toStdString(), "Please enter a value for the mean of the threshold prior.");
    EXPECT_EQ(g.Text(1, 3).toStdString(), "-1.5000");
    EXPECT_TRUE(prompts.messages().empty());
    // An invalid value on this tab keeps it selected.
    g.SetText(1, 4, "0");
    EXPECT_FALSE(p.SelectTab(1));
    EXPECT_EQ(p.tabs->currentIndex(), 0);
    EXPECT_EQ(LastTitle(), "Invalid S.D. Value For The Item Threshold");
    g.SetText(1, 4, "3");
    EXPECT_TRUE(p.SelectTab(1));
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_FLOAT_EQ(def.arrPriors[0].arrSSigma[0], 1.25f);
  EXPECT_FLOAT_EQ(def.arrPriors[0].arrTSigma[1], 3.0f);
}

TEST_F(PriorsTest, SetValuePopupOnARightClick) {
  Parse(kVariantJob);
  CpsTechnicalPC sheet;
  Show(sheet, [&] {
    Visible(sheet);
    CppPCStandard& p = sheet.standard;
    CSheetGrid& g = *p.grid;
    for (int r = 0; r < 5; ++r)
      for (int c = 1; c <= 4; ++c)
        g.SetText(r, c, g.CanEditCell(r, c) ? "9" : "7");
    PopupAnswers popups(ID_DEFAULT_BELOW);
    // Nothing selected: a right click shows no popup.
    g.ClickAt(0, 1, true);
    EXPECT_TRUE(popups.shown.empty());
    // Two cells of one row, right-clicked inside: "Set Value" is greyed (two
    // columns), the "and Below" entry is not (one row).
    grid::GridSelectBlock(g, 0, 1, 0, 2);
    g.ClickAt(0, 2, true);
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(popups.shown[0],
              (std::vector<std::string>{"Use &Default Value for This", "Use &Default Value for This and Below",
                                        "-", "(Set &Value to...)", "-", "(What's This...)"}));
    // The entry chosen ran: both columns take their defaults down to the
    // last row; the variant rows' locked slope cells keep theirs.
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(g.Text(r, 1).toStdString(), "1.0000") << r;
      EXPECT_EQ(g.Text(r, 2).toStdString(), "1.6487") << r;
      EXPECT_EQ(g.Text(r, 3).toStdString(), "9") << r;
    }
    EXPECT_EQ(g.Text(4, 1).toStdString(), "7");
    // A right click outside the selection shows nothing.
    g.ClickAt(2, 4, true);
    EXPECT_EQ(popups.shown.size(), 1u);
    // Alt+D runs the default command on the selection; with nothing
    // selected Alt+V does nothing.
    g.SetText(0, 3, "5");
    grid::GridSelectBlock(g, 0, 3, 0, 3);
    QTest::keyClick(&g, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(g.Text(0, 3).toStdString(), "0.0000");
    g.ClickAt(-1, -1);
    int dialogs = 0;
    SetModalHandler([&](QDialog&) {
      ++dialogs;
      return int(QDialog::Rejected);
    });
    QTest::keyClick(&g, Qt::Key_V, Qt::AltModifier);
    EXPECT_EQ(dialogs, 0);
    // Whole rows by their labels: two rows grey the "and Below" entry.
    popups.Choose(0);
    g.ClickAt(1, -1);
    g.ClickAt(1, -1, true);
    ASSERT_EQ(popups.shown.size(), 2u);
    EXPECT_EQ(popups.shown[1][1], "Use &Default Value for This and Below");
    EXPECT_EQ(popups.shown[1][3], "(Set &Value to...)");
    sheet.PressCancel();
  });
}

using ScoringPriorTest = SetupSheetTest;

TEST_F(ScoringPriorTest, NormalLayouts) {
  Parse(SmallJob());
  CpsTechnicalSP one;
  Show(one, [&] {
    CppSPNormal& p = one.normal;
    EXPECT_EQ(p.Kind(), 0);
    EXPECT_EQ(p.label->text().toStdString(), "Enter the prior Means and S.D.:");
    EXPECT_EQ(p.grid->ColumnCount(), 2);
    EXPECT_EQ(p.grid->RowCount(), 1);
  });
  Parse("THREE\nTESTS\n>GLOBAL NTEst = 3;\n>LENGTH NITems = (2, 2, 2);\n>INPUT NTOtal = 6, "
        "NIDchar = 2, NGRoup = 2;\n>ITEMS ;\n>TEST1 INUmber = (1, 2);\n>TEST2 INUmber = (3, 4);\n"
        ">TEST3 INUmber = (5, 6);\n>GROUP1 LENgth = 6, INUmbers = (1(1)6);\n>GROUP2 LENgth = 6, "
        "INUmbers = (1(1)6);\n(2A1,I1,6A1)\n>CALIB ;\n>SCORE METhod = 1, PMN = (0, 0.1, 0.2, 0.3, "
        "0.4, 0.5);\n");
  CpsTechnicalSP sheet;
  Show(sheet, [&] {
    CppSPNormal& p = sheet.normal;
    EXPECT_EQ(p.Kind(), 3);
    EXPECT_EQ(p.grid->ColumnCount(), 5);
    EXPECT_EQ(p.grid->RowCount(), 3);
    EXPECT_EQ(p.grid->Text(2, 3).toStdString(), "0.5000");
    // Maximum likelihood: the type choice is off, the values still edit.
    EXPECT_FALSE(p.type->button(0)->isEnabled());
    p.grid->SetText(2, 4, "2");
    EXPECT_TRUE(sheet.PressOK());
  });
  model::CKVQDef again;
  Rebuild(again);
  ASSERT_EQ(again.cmdScore.arrPSD.size(), 6u);
  EXPECT_FLOAT_EQ(again.cmdScore.arrPSD[5], 2.0f);
  EXPECT_FLOAT_EQ(again.cmdScore.arrPMN[3], 0.3f);
}

TEST_F(ScoringPriorTest, ShortMeansShowDefaultsAndGrowWhenStored) {
  Parse(SmallJob(4, 2, ", NTEst = 1", ", NGRoup = 2"));
  def.cmdScore.arrPMN.clear();
  def.cmdScore.arrPSD = {3.0f};
  CpsTechnicalSP sheet;
  Show(sheet, [&] {
    CppSPNormal& p = sheet.normal;
    ASSERT_EQ(p.Kind(), 2);
    EXPECT_EQ(p.grid->Text(1, 1).toStdString(), "0.0000");
    EXPECT_EQ(p.grid->Text(0, 2).toStdString(), "3.0000");
    EXPECT_EQ(p.grid->Text(1, 2).toStdString(), "1.0000");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.cmdScore.arrPMN.size(), 2u);
  EXPECT_EQ(def.cmdScore.arrPSD, (std::vector<float>{3.0f, 1.0f}));
}

TEST_F(ScoringPriorTest, UserSuppliedPointsAndWeights) {
  Parse(SmallJob(4, 2, "", "") );
  def.SetScoreIDist(0);
  CpsTechnicalSP sheet;
  Show(sheet, [&] {
    sheet.SetActivePage(1);
    EXPECT_FALSE(sheet.user.PointsShown());
    EXPECT_EQ(sheet.user.counts->RowCount(), 1);
  });
  def.SetScoreIDist(2);
  def.SetScoreNQPt(0, 4);
  def.arrQuads[0].arrWeights.assign(4, 0.0f);
  Show(sheet, [&] {
    sheet.SetActivePage(1);
    CppSPUserSupplied& p = sheet.user;
    ASSERT_TRUE(p.PointsShown());
    ASSERT_EQ(p.tabs->count(), 1);
    EXPECT_EQ(p.tabs->tabText(0).toStdString(), "All Subtest");
    EXPECT_EQ(p.counts->Text(0, 0).toStdString(), "(All Subtest)");
    ASSERT_EQ(p.points->RowCount(), 4);
    // A record without weights shows phase 3's normal prior: points spaced
    // 1 apart, weights exp(-z^2/2) over their sum (e^-1.125, e^-0.125 twice).
    const double low = std::exp(-1.125), high = std::exp(-0.125);
    const double normal[] = {low, high, high, low};
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(p.points->Text(r, 0).toDouble(), -1.5 + r, 1e-4) << r;
      EXPECT_NEAR(p.points->Text(r, 1).toDouble(), normal[r] / (2 * (low + high)), 1e-4) << r;
    }
    const char* points[] = {"-1.5", "-0.5", "0.5", "1.5"};
    const char* weights[] = {"0.25", "0.25", "0.25", "0.26"};
    for (int r = 0; r < 4; ++r) {
      p.points->SetText(r, 0, points[r]);
      p.points->SetText(r, 1, weights[r]);
    }
    EXPECT_FALSE(sheet.PressOK());
    EXPECT_EQ(Boxes().back(), "Validation Error: Weights|The sum of the weight must be equal to 1.0");
    // The weights column is selected, from the first point to the last.
    int top = -1, left = -1, bottom = -1, right = -1;
    EXPECT_EQ(grid::GridGetSelection(*p.points, top, left, bottom, right), grid::kSelBlock);
    EXPECT_EQ((std::vector<int>{top, left, bottom, right}), (std::vector<int>{0, 1, 3, 1}));
    p.points->SetText(3, 1, "0.25005");
    EXPECT_TRUE(sheet.PressOK());
  });
  ASSERT_EQ(def.arrQuads.size(), 1u);
  EXPECT_FLOAT_EQ(def.arrQuads[0].arrPoints[3], 1.5f);
  model::CKVQDef again;
  Rebuild(again);
  ASSERT_EQ(again.arrQuads.size(), 1u);
  EXPECT_FLOAT_EQ(again.arrQuads[0].arrWeights[3], 0.25005f);
  EXPECT_EQ(again.cmdScore.iIDist, 2);
}

TEST_F(ScoringPriorTest, CellChecksAndANewNumberOfPoints) {
  Parse(SmallJob());
  def.SetScoreIDist(1);
  def.SetScoreNQPt(0, 10);
  CpsTechnicalSP sheet;
  Show(sheet, [&] {
    sheet.SetActivePage(1);
    CppSPUserSupplied& p = sheet.user;
    // Typed into the cells: each is checked before its edit ends; a refused
    // text stays in the editor on its own cell, to be mended there.
    EXPECT_FALSE(TypeInto(*p.points, 0, 1, "-0.1"));
    EXPECT_TRUE(p.points->CurCell().Editing());
    EXPECT_EQ(p.points->CurCell().Column(), 1);
    EXPECT_NE(p.points->Text(0, 1).toStdString(), "-0.1");
    p.points->CurCell().EditBox()->setText("0.1");
    EXPECT_TRUE(p.points->EndEdit());
    EXPECT_FALSE(TypeInto(*p.points, 0, 0, "abc"));
    EXPECT_EQ(p.points->CurCell().EditBox()->text().toStdString(), "abc");
    EXPECT_NE(p.points->Text(0, 0).toStdString(), "abc");
    p.points->CurCell().EditBox()->setText("-3");
    EXPECT_TRUE(p.points->EndEdit());
    ASSERT_EQ(p.points->RowCount(), 10);
    // A new number of points typed into its cell reloads the page at once.
    EXPECT_TRUE(TypeInto(*p.counts, 0, 1, "12"));
    EXPECT_EQ(p.points->RowCount(), 12);
    // The record without weights takes the normal prior of 12 points.
    EXPECT_EQ(p.points->Text(0, 0).toStdString(), "-4.0000");
    EXPECT_EQ(p.points->Text(11, 0).toStdString(), "4.0000");
    sheet.PressCancel();
  });
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Invalid Weights|Weights cannot be negative: -0.1",
                                               "Invalid Real Number|\"abc\" is not a valid real number"}));
  // Cancel leaves the model as the sheet found it.
  EXPECT_EQ(def.GetScoreNQPt(0), 10);
}

}  // namespace
}  // namespace kvq::sheets
