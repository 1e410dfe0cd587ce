// The Test Scoring sheet: scoring choices, the imported parameter file and
// the rescaling grid.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

#include "setup_fixture.h"
#include "sheets/setup_test_scoring.h"
#include "sheets/sheet_grid.h"
#include "support/temp_dir.h"

namespace kvq::sheets {
namespace {

using TestScoringTest = SetupSheetTest;

// The two latent buttons depend on the method chosen, so the test clicks through the methods
// before it picks a distribution and compares the result in a second model filled by Rebuild.
TEST_F(TestScoringTest, MethodDecidesTheLatentChoices) {
  Parse(SmallJob());
  CpsSetupTS sheet;
  Show(sheet, [&] {
    CppTSGeneral& p = sheet.general;
    p.method->button(0)->click();
    EXPECT_FALSE(p.latent_frame->isEnabled());
    p.method->button(2)->click();
    EXPECT_TRUE(p.latent->button(0)->isEnabled());
    EXPECT_FALSE(p.latent->button(1)->isEnabled());
    // Method 1 comes last because the rest of the test needs it: latent button 1 is off under
    // method 2 and comes on again here.
    p.method->button(1)->click();
    EXPECT_TRUE(p.latent->button(1)->isEnabled());
    p.latent->button(1)->setChecked(true);
    p.biweight->button(1)->setChecked(true);
    p.list_scores->button(0)->setChecked(true);
    EXPECT_TRUE(sheet.PressOK());
  });
  model::CKVQDef again;
  Rebuild(again);
  EXPECT_EQ(again.cmdScore.iMethod, 1);
  // The stored code is not the button's id: latent button 1 under method 1 comes back as 3.
  EXPECT_EQ(again.cmdScore.iIDist, 3);
  // The two choices run opposite ways: button 1 of biweight gives true, while for list_scores it
  // is button 0 that sets bNoPrint.
  EXPECT_TRUE(again.cmdScore.bBiweight);
  EXPECT_TRUE(again.cmdScore.bNoPrint);
}

TEST_F(TestScoringTest, UserSuppliedLatentDistributionIsKept) {
  Parse(SmallJob() + ">QUAD POInts = (-1, 0, 1), WEIghts = (0.25, 0.5, 0.25);\n");
  // No latent button stands for this value here, so the group opens with nothing checked (-1), and
  // OK must then leave the 1 alone.
  def.cmdScore.iIDist = 1;
  CpsSetupTS sheet;
  Show(sheet, [&] {
    EXPECT_EQ(sheet.general.latent->checkedId(), -1);
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.cmdScore.iIDist, 1);
}

TEST_F(TestScoringTest, ImportedParameterFile) {
  Parse(SmallJob());
  def.cmdGlobal.strIFName = "kept.PAR";
  def.cmdGlobal.strPRName = "old.PRM";
  CpsSetupTS sheet;
  Show(sheet, [&] {
    CppTSGeneral& p = sheet.general;
    p.import->click();
    p.source->button(1)->click();
    EXPECT_EQ(p.file->text().toStdString(), "old.PRM");
    p.file->clear();
    // A refused OK leaves the sheet open, so the same page goes on to the next faulty name.
    EXPECT_FALSE(sheet.PressOK());
    EXPECT_EQ(Boxes().back(), "Missing Item Parameters File Name|Please enter the file name that "
                              "contains the item parameters");
    p.file->setText("typed.PRM");
    EXPECT_FALSE(sheet.PressOK());
    EXPECT_EQ(Boxes().back(),
              "File Does Not Exist|The following item-parameter file does not exist:\n  \"typed.PRM\"");
    // The field shows again the name the model holds for the source.
    EXPECT_EQ(p.file->text().toStdString(), "old.PRM");
    // The second click unticks the import. The missing file no longer matters, OK passes, and both
    // names stay in the model for later use.
    p.import->click();
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_FALSE(def.cmdGlobal.HasParamFile());
  EXPECT_EQ(def.cmdGlobal.strIFName, "kept.PAR");
  EXPECT_EQ(def.cmdGlobal.strPRName, "old.PRM");

  testing::TempDir dir;
  testing::put_file(dir / "scores.SCO", "x\n");
  Show(sheet, [&] {
    CppTSGeneral& p = sheet.general;
    p.import->click();
    p.source->button(0)->click();
    p.file->setText(QString::fromStdString(dir / "scores.SCO"));
    EXPECT_TRUE(sheet.PressOK());
  });
  // The kind is the source button's id plus one: button 0 gives 1 and fills strIFName.
  EXPECT_EQ(def.cmdGlobal.iParamFileKind, 1);
  EXPECT_EQ(def.cmdGlobal.strIFName, dir / "scores.SCO");
}

TEST_F(TestScoringTest, RescalingCopiesDownAndKeepsTypesItDoesNotOffer) {
  Parse("THREE\nSUBTESTS\n>GLOBAL NTEst = 3;\n>LENGTH NITems = (2, 2, 2);\n>INPUT NTOtal = 6, "
        "NIDchar = 2;\n>ITEMS ;\n>TEST1 INUmber = (1, 2);\n>TEST2 INUmber = (3, 4);\n"
        ">TEST3 INUmber = (5, 6);\n(2A1,6A1)\n>CALIB ;\n>SCORE RSCtype = 2;\n");
  ASSERT_EQ(def.cmdScore.iRscType, 2);
  CpsSetupTS sheet;
  Show(sheet, [&] {
    sheet.SetActivePage(1);
    CSheetGrid& g = *sheet.rescaling.grid;
    // RSCtype 2 has no button, so none is checked; OK must not replace it with a default.
    EXPECT_EQ(sheet.rescaling.rescaling->checkedId(), -1);
    g.SetText(0, 1, "50");
    sheet.rescaling.OnGridChange(0, 1);
    for (int r = 0; r < 3; ++r) EXPECT_EQ(g.Text(r, 1).toStdString(), "50");
    // No number in the text: 0 is copied down.
    g.SetText(1, 2, "+-3");
    sheet.rescaling.OnGridChange(1, 2);
    EXPECT_EQ(g.Text(2, 2).toStdString(), "0");
    g.SetText(1, 2, "1");
    g.SetText(2, 2, "10");
    // Row 2 is the last, so nothing lies below to copy to, and row 1 keeps its 1: values go down,
    // not up.
    sheet.rescaling.OnGridChange(2, 2);
    EXPECT_EQ(g.Text(1, 2).toStdString(), "1");
    EXPECT_EQ(g.Text(2, 2).toStdString(), "10");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.cmdScore.iRscType, 2);
  model::CKVQDef again;
  Rebuild(again);
  EXPECT_FLOAT_EQ(again.cmdScore.arrLocation[1], 50.0f);
  EXPECT_FLOAT_EQ(again.cmdScore.arrScale[2], 10.0f);
  // Column 1 holds locations and column 2 scales. The test wrote no scale in row 0 and copying
  // does not go up, so it comes out as 1.
  EXPECT_FLOAT_EQ(again.cmdScore.arrScale[0], 1.0f);
}

}  // namespace
}  // namespace kvq::sheets
