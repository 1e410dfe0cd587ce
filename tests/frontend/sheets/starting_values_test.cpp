// The starting values sheet, Read Data, and the user parameter file.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include "model/item_param_file.h"
#include "model/user_param_file.h"
#include "setup_fixture.h"
#include "sheets/enter_value_dialog.h"
#include "sheets/sheet_grid.h"
#include "sheets/starting_values.h"
#include "support/temp_dir.h"

namespace kvq::sheets {

using model::ClassifyStart;
using model::UserParamLine;
using model::BuildUserParamFile;
using model::StartKind;
namespace {

using testing::get_file;
using testing::put_file;

// Tests here share a job with a variant part, a way to open the value grid, and a folder for
// parameter files that is fresh for each test.
class StartingValuesTest : public SetupSheetTest {
 protected:
  CppSVItems& Items(CpsTechnicalSV& sheet) {
    // The values are on page 1, so it is made active before a test touches the grid or its tabs.
    sheet.SetActivePage(1);
    return sheet.items;
  }
  // Fills a row's three values.
  static void Row(CSheetGrid& g, int r, const char* a, const char* b, const char* c) {
    // Columns 1 to 3 are slope, threshold and asymptote; column 0 is left alone. An empty string
    // means the value is not given.
    g.SetText(r, 1, a);
    g.SetText(r, 2, b);
    g.SetText(r, 3, c);
  }
  testing::TempDir dir;
};

// Three main and two variant items in subtest 1, four items in subtest 2.
std::string VariantJob(int nparm = 3) {
  // NITems counts the variant items too: 5 with NVAriant 2 leaves the three main items of TEST1,
  // and 5 + 4 makes the NTOtal of 9.
  return "START\nVALUES\n>GLOBAL NPArm = " + std::to_string(nparm) +
         ", NTEst = 2, NVTest = 1;\n>LENGTH NITems = (5, 4), NVAriant = (2, 0);\n"
         ">INPUT NTOtal = 9, NALt = 5, NIDchar = 2;\n>ITEMS ;\n>TEST1 TNAme = 'FIRST', "
         "INUmber = (1, 2, 3);\n>TEST1V TNAme = 'FIRSTV', INUmber = (4, 5);\n>TEST2 TNAme = "
         "'SECOND', INUmber = (6(1)9);\n(2A1,9A1)\n>CALIB ;\n>SCORE ;\n";
}

TEST_F(StartingValuesTest, TabsAndTheColumnRule) {
  Parse(VariantJob());
  CpsTechnicalSV sheet;
  Show(sheet, [&] {
    CppSVItems& p = Items(sheet);
    // The tabs are FIRST, FIRSTV and SECOND. A variant part without items, as in subtest 2, gets
    // no tab.
    ASSERT_EQ(p.tabs->count(), 3);
    EXPECT_EQ(p.tabs->tabText(0).toStdString(), "FIRST");
    EXPECT_EQ(p.tabs->tabText(1).toStdString(), "FIRSTV(V)");
    CSheetGrid& g = *p.grid;
    g.SetText(0, 1, "1.2");
    // One slope of three is given, so the column mixes user and default values. The tab change is
    // refused and the cursor goes to row 1, the first row without a slope.
    EXPECT_FALSE(p.SelectTab(1));
    EXPECT_EQ(Boxes().back(), "Mixing User Defined Values and Program Calculated Values|Cannot mix "
                              "user defined values and program calculated value (default value).\n");
    EXPECT_EQ(g.CurrentRow(), 1);
    EXPECT_EQ(g.CurrentColumn(), 1);
    // With the cell empty again the whole column is left to the program, which is allowed, so the
    // tab can change.
    g.SetText(0, 1, "");
    EXPECT_TRUE(p.SelectTab(1));
    EXPECT_EQ(g.RowCount(), 2);
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_FLOAT_EQ(def.arrTest[0].arrSlope[1], model::CCmdTest::kNotGiven);
  // The index counts variant tabs too: 1 is FIRSTV, the tab open when OK was pressed.
  EXPECT_EQ(def.iStartValueTab, 1);
}

TEST_F(StartingValuesTest, Ranges) {
  Parse(VariantJob());
  struct Case {
    const char *a, *b, *c;
    const char* title;
  };
  // Each case breaks at most one limit. A threshold of 5.0 and an asymptote of 0.5 still pass,
  // while 5.01 and 0.6 do not; a slope of 0.04 is too small.
  const Case cases[] = {
      {"1", "5.0", "0.5", ""},
      {"1", "5.01", "0.5", "Invalid Threshold Value"},
      {"1", "0", "0.6", "Invalid Asymptote Value"},
      {"0.04", "0", "0.2", "Invalid Slope Value"},
  };
  CpsTechnicalSV sheet;
  for (const Case& c : cases) {
    // Without this the title left by the case before would be read again for a case that shows no
    // box.
    prompts.clear();
    Show(sheet, [&] {
      CSheetGrid& g = *Items(sheet).grid;
      // Complete columns come first, so the mixing rule has nothing to say and the values put in
      // row 2 alone decide the outcome.
      for (int r = 0; r < 3; ++r) Row(g, r, "1", "0", "0.3");
      Row(g, 2, c.a, c.b, c.c);
      // OK must pass exactly when the case names no title.
      EXPECT_EQ(sheet.PressOK(), *c.title == 0);
      sheet.PressCancel();
    });
    EXPECT_EQ(LastTitle(), c.title) << c.a << " " << c.b << " " << c.c;
  }
  // The Enter Value dialog of the asymptote column refuses 0.6 itself.
  Show(sheet, [&] {
    CppSVItems& p = Items(sheet);
    grid::GridSelectBlock(*p.grid, 0, 3, 0, 3);
    // The handler stands in for the user and must be in place before the command, which runs the
    // dialog modally. Returning Rejected closes it without setting a value.
    SetModalHandler([&](QDialog& d) {
      auto& dialog = static_cast<CdlgEnterValue&>(d);
      dialog.ValueEdit()->setText("0.6");
      EXPECT_FALSE(dialog.PressOK());
      return int(QDialog::Rejected);
    });
    p.OnValueCommand(ID_SET_VALUE);
    // This title belongs to the dialog; the sheet's own range check would say "Invalid Asymptote
    // Value".
    EXPECT_EQ(LastTitle(), "Integer Out of Range");
    sheet.PressCancel();
  });
}

TEST_F(StartingValuesTest, OneAlternativeAsymptoteMarkerPasses) {
  Parse(SmallJob(3, 3, "", ", NALt = 1"));
  CpsTechnicalSV sheet;
  Show(sheet, [&] {
    CSheetGrid& g = *Items(sheet).grid;
    // The marker shows as an empty cell, and an empty cell goes back to the model as 1.
    EXPECT_TRUE(g.Text(0, 3).isEmpty());
    for (int r = 0; r < 3; ++r) Row(g, r, "1", "0.5", "");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_TRUE(prompts.messages().empty());
  EXPECT_FLOAT_EQ(def.arrTest[0].arrGuess[0], 1.0f);
}

TEST_F(StartingValuesTest, ANonNumberBeeps) {
  Parse(VariantJob());
  CpsTechnicalSV sheet;
  Show(sheet, [&] {
    CSheetGrid& g = *Items(sheet).grid;
    EXPECT_FALSE(TypeInto(g, 0, 1, "1.2a"));
    EXPECT_EQ(prompts.beeps(), 1);
    // The editor stays open with what does not belong to the number selected.
    ASSERT_TRUE(g.CurCell().Editing());
    // "1.2" reads as a number, so just the rest, "a", is selected and the next key typed replaces
    // it.
    EXPECT_EQ(g.CurCell().EditBox()->selectedText().toStdString(), "a");
    sheet.PressCancel();
  });
}

TEST_F(StartingValuesTest, ACellTakesWhatReadsAsANumber) {
  Parse(VariantJob());
  CpsTechnicalSV sheet;
  Show(sheet, [&] {
    CSheetGrid& g = *Items(sheet).grid;
    // A value that rounds to 0 is a number; a minus after the plus is not.
    EXPECT_TRUE(TypeInto(g, 0, 1, "1e-400"));
    EXPECT_FALSE(TypeInto(g, 0, 2, "+-3"));
    EXPECT_EQ(prompts.beeps(), 1);
    ASSERT_TRUE(g.CurCell().Editing());
    // Nothing at the start of "+-3" reads as a number, so the whole text is selected, unlike
    // "1.2a", where the good part stays unselected.
    EXPECT_EQ(g.CurCell().EditBox()->selectedText().toStdString(), "+-3");
    sheet.PressCancel();
  });
}

TEST_F(StartingValuesTest, ImportPage) {
  Parse(VariantJob());
  // With a file kind set the box opens ticked, so the first click below takes the import away.
  def.cmdGlobal.SetParamFileKind(1);
  def.cmdGlobal.strIFName = "old.PAR";
  CpsTechnicalSV sheet;
  // Unticking the box removes the file.
  Show(sheet, [&] {
    sheet.import.import->click();
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_FALSE(def.cmdGlobal.HasParamFile());
  EXPECT_EQ(def.cmdGlobal.strIFName, "old.PAR");
  // The user file with no name: No gives up the import, and the page can
  // then be left.
  prompts.answer(platform::Answer::No);
  Show(sheet, [&] {
    CppSVImport& p = sheet.import;
    // The first part removed the import, so this time the click ticks the box.
    p.import->click();
    p.source->button(1)->click();
    p.file->clear();
    EXPECT_FALSE(sheet.PressOK());
    EXPECT_EQ(LastTitle(), "Missing Item Parameters File Name");
    // After the answer No, no source is chosen any more. That is why the same OK, refused a moment
    // ago, now passes.
    EXPECT_EQ(p.source->checkedId(), -1);
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_FALSE(def.cmdGlobal.HasParamFile());
}

// Browse lists the saved item parameter files (the job's .PAR) first, then
// the other kinds; the user file has its own filter.
TEST_F(StartingValuesTest, BrowseFiltersOfEachKindOfFile) {
  Parse(VariantJob());
  put_file(dir / "job.PAR", "");
  const QString chosen = QString::fromStdString(dir / "job.PAR");
  // One answer is queued for each of the two Browse clicks, and both must be there before the
  // sheet runs.
  prompts.chooseFile(chosen);
  prompts.chooseFile(chosen);
  CpsTechnicalSV sheet;
  Show(sheet, [&] {
    CppSVImport& p = sheet.import;
    p.import->click();
    p.source->button(0)->click();
    p.browse->click();
    EXPECT_EQ(p.file->text(), chosen);
    p.source->button(1)->click();
    p.browse->click();
    sheet.PressCancel();
  });
  // Each click opens one file prompt and nothing else is shown, so calls 0 and 1 belong to the
  // saved file and the user file.
  ASSERT_EQ(prompts.calls().size(), 2u);
  // Both start in the command file's folder.
  for (const auto& call : prompts.calls()) EXPECT_EQ(call.file.directory, QFileInfo(path).absolutePath() + "/");
  EXPECT_EQ(prompts.calls()[0].file.filters,
            (QStringList{"Item Parameter File (*.PAR)", "Score Parameter File (*.SCO)", "All Files (*.*)"}));
  EXPECT_EQ(prompts.calls()[1].file.filters, (QStringList{"User Parameter File (*.PRM)", "All Files (*.*)"}));
}

// Reading checks the file against the command file twice: first the number of parts, then the item
// names record by record. A part's values are taken over when the whole part agrees.
TEST_F(StartingValuesTest, ReadDataOfASavedFile) {
  Parse(VariantJob());
  // One subtest more than the command file has parts.
  std::string file = "TITLE\nTITLE\n   4   9\n   3   2   3   1\n";
  for (int i = 1; i <= 9; ++i) {
    // A record needs 8 + 8 + 12 * 10 + 10 + 4 + 2 = 152 characters and the closing null, so 160 is
    // enough. A longer one would be cut off by snprintf.
    char line[160];
    std::snprintf(line, sizeof line, "ITEM%04d%-8s%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f          %4d 0",
                  i, "T", 0.0, 0.0, 1.1, 0.0, 0.25, 0.0, 0.0, 0.0, 0.15, 0.0, 0.0, 0.0, i);
    file += line;
    file += "\n";
  }
  put_file(dir / "saved.PAR", file);
  def.cmdGlobal.SetParamFileKind(1);
  def.cmdGlobal.strIFName = dir / "saved.PAR";
  CpsTechnicalSV sheet;
  Show(sheet, [&] {
    CppSVItems& p = Items(sheet);
    p.OnReadData();
    // The header gives four parts where the job has three (FIRST, FIRSTV, SECOND), so reading
    // stops before a cell is filled.
    EXPECT_EQ(LastTitle(), "Number of Test Disagree");
    EXPECT_TRUE(p.grid->Text(0, 1).isEmpty());
    sheet.PressCancel();
  });
  // Parts in the order main, main, variant: FIRST (3), SECOND (4), FIRSTV (2).
  file = "TITLE\nTITLE\n   3   9\n   3   4   2\n";
  // Item numbers in the order of the file's parts. The third real of a record is the slope, 1 +
  // item / 10, so a value shows which item it came from: item 1 has 1.1.
  const int order[] = {1, 2, 3, 6, 7, 8, 9, 4, 5};
  for (int k = 0; k < 9; ++k) {
    char line[160];
    // Record 5 belongs to item 8 (order[5]) but is given the name ITEM0099, which makes the second
    // part fail in its third record.
    std::snprintf(line, sizeof line, "ITEM%04d%-8s%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f          %4d 0",
                  k == 5 ? 99 : order[k], "T", 0.0, 0.0, 1.0 + order[k] / 10.0, 0.0, 0.25, 0.0, 0.0, 0.0, 0.15, 0.0, 0.0, 0.0, k + 1);
    file += line;
    file += "\n";
  }
  put_file(dir / "saved.PAR", file);
  prompts.clear();
  Show(sheet, [&] {
    CppSVItems& p = Items(sheet);
    p.OnReadData();
    // The first record took its values, the second stopped at item 8 (the
    // file's sixth record, counted from 0 as 5).
    EXPECT_EQ(Boxes().back(), "Item Name Disagree|The item name for subtest 2, item 7 is ITEM0008.\n"
                              "The item name found in record 5 in the item parameter file is ITEM0099");
    EXPECT_EQ(p.grid->Text(0, 1).toStdString(), "1.1");
    // Records 3 and 4 matched items 6 and 7, yet their slopes are not kept: a part that fails
    // later on gives nothing at all.
    EXPECT_EQ(p.MainCopy()[1].arrSlope[0], model::CCmdTest::kNotGiven);
    sheet.PressCancel();
  });
}

TEST_F(StartingValuesTest, ReadDataOfAUserFile) {
  Parse(VariantJob());
  def.cmdGlobal.SetParamFileKind(2);
  // Kind 2 goes with strPRName, as kind 1 goes with strIFName; the name of the other kind plays no
  // part here.
  def.cmdGlobal.strPRName = dir / "user.PRM";
  // Parts: FIRST, FIRSTV, SECOND. Place 7 lies outside SECOND: passed over.
  put_file(dir / "user.PRM", "1 1 1 0 \n   2    1.500    0.250    0.200\n   1    0.700   -1.000    0.100\n"
                             "   7    2.000    2.000    0.300\n");
  CpsTechnicalSV sheet;
  Show(sheet, [&] {
    CppSVItems& p = Items(sheet);
    p.OnReadData();
    // Places count from 1 within their part, so place 2 fills row 1 of the first tab.
    EXPECT_EQ(p.grid->Text(1, 1).toStdString(), "1.5");
    EXPECT_FLOAT_EQ(p.VariantCopy()[0].arrThreshld[0], -1.0f);
    // The single record meant for SECOND has place 7 of 4 items, so the part keeps its four values
    // as not given.
    EXPECT_EQ(p.MainCopy()[1].arrSlope, (std::vector<float>(4, model::CCmdTest::kNotGiven)));
    sheet.PressCancel();
  });
  // A file that ends before its last item gives nothing.
  put_file(dir / "user.PRM", "2 0 0 0 \n   1    1.500    0.250    0.200\n");
  Show(sheet, [&] {
    CppSVItems& p = Items(sheet);
    p.OnReadData();
    EXPECT_EQ(LastTitle(), "Error In User Parameter File");
    EXPECT_TRUE(p.grid->Text(0, 1).isEmpty());
    sheet.PressCancel();
  });
}

// ---------------------------------------------------------------------------
// The user parameter file

TEST(UserParamFileTest, ItemLine) {
  // The place takes four columns; each value takes a blank and at least eight more, with three
  // decimals.
  EXPECT_EQ(UserParamLine(12, 1.2f, -0.5f, 0.2f, 3), "  12    1.200   -0.500    0.200");
  // With two parameters the asymptote passed in, 0.25, is ignored and a fixed 0.0 is written.
  EXPECT_EQ(UserParamLine(3, 0.8f, 1.0f, 0.25f, 2), "   3    0.800    1.000 0.0");
  // 12345.000 needs nine columns, more than its eight. The line grows, and the blank before the
  // value still keeps it apart from the place 1234.
  EXPECT_EQ(UserParamLine(1234, 12345.0f, 0.0f, 0.0f, 3), "1234 12345.000    0.000    0.000");
}

TEST(UserParamFileTest, WhatEachModelWrites) {
  model::CCmdTest t;
  t.Init(1, 3, 5, false);
  // Item 2 lacks its slope and item 3 its threshold. Under one parameter the threshold decides, so
  // items 1 and 2 are written and item 3 is left out, though its slope is 0.9.
  t.arrSlope = {1.1f, model::CCmdTest::kNotGiven, 0.9f};
  t.arrThreshld = {0.5f, -0.5f, model::CCmdTest::kNotGiven};
  t.arrGuess = {0.2f, 0.2f, 0.2f};
  model::CCmdTest v;
  v.Init(1, 0, 5, true);
  // One parameter: the threshold counts; a slope not given goes out as 1.
  EXPECT_EQ(BuildUserParamFile({t}, {v}, 1, 5),
            "2 0 \r\n   1    1.100    0.500 0.0\r\n   2    1.000   -0.500 0.0\r\n");
  // The same values are judged differently by the second argument: with 1 an item needs both slope
  // and threshold, while with 0 either one will do.
  EXPECT_EQ(ClassifyStart(t, 1, 2, 5), StartKind::Mixed);
  EXPECT_EQ(ClassifyStart(t, 0, 2, 5), StartKind::User);
  // Three parameters: an asymptote at 1/NALT is not given.
  EXPECT_EQ(ClassifyStart(t, 0, 3, 5), StartKind::Mixed);
  // Now just the asymptotes are left, and 0.2 is 1/5, the value of one not given. So even three
  // parameters write no item, and each of the four parts gets a count of 0.
  t.arrSlope = {model::CCmdTest::kNotGiven, model::CCmdTest::kNotGiven, model::CCmdTest::kNotGiven};
  t.arrThreshld = t.arrSlope;
  EXPECT_EQ(BuildUserParamFile({t, t}, {v, v}, 3, 5), "0 0 0 0 \r\n");
}

TEST(UserParamFileTest, VariantPartsFollowTheirSubtest) {
  model::CCmdTest m1, v1, m2, v2;
  m1.Init(1, 2, 4, false);
  v1.Init(1, 1, 4, true);
  m2.Init(2, 1, 4, false);
  v2.Init(2, 0, 4, true);
  // v2 has no items, so it needs no values; its 0 must still appear in the header.
  for (model::CCmdTest* t : {&m1, &v1, &m2}) {
    t->arrSlope.assign(static_cast<std::size_t>(t->GetLength()), 1.0f);
    t->arrThreshld.assign(static_cast<std::size_t>(t->GetLength()), 0.5f);
  }
  // A threshold unlike the others marks the variant item, so its line can be seen between those of
  // m1 and m2. Places start at 1 again in each part.
  v1.arrThreshld[0] = -2.0f;
  EXPECT_EQ(BuildUserParamFile({m1, m2}, {v1, v2}, 2, 4),
            "2 1 1 0 \r\n   1    1.000    0.500 0.0\r\n   2    1.000    0.500 0.0\r\n"
            "   1    1.000   -2.000 0.0\r\n   1    1.000    0.500 0.0\r\n");
}

TEST_F(StartingValuesTest, SaveAsUserData) {
  Parse("TWO\nSUBTESTS\n>GLOBAL NPArm = 2, NTEst = 2;\n>LENGTH NITems = (3, 2);\n>INPUT NTOtal = 5, "
        "NIDchar = 2;\n>ITEMS ;\n>TEST1 INUmber = (1, 2, 3);\n>TEST2 INUmber = (4, 5);\n(2A1,5A1)\n"
        ">CALIB ;\n>SCORE ;\n");
  const std::string prm = dir / "job.PRM";
  CpsTechnicalSV sheet;
  Show(sheet, [&] {
    CppSVItems& p = Items(sheet);
    CSheetGrid& g = *p.grid;
    Row(g, 0, "1.5", "", "");
    Row(g, 1, "1.5", "", "");
    Row(g, 2, "1.5", "", "");
    // Model type 1: a slope without its threshold is mixed.
    EXPECT_FALSE(p.OnSaveAsUserData());
    EXPECT_EQ(LastTitle(), "Mixing User Defined Values and Program Calculated Values");
    EXPECT_EQ(g.CurrentColumn(), 1);
    Row(g, 0, "1.5", "0.25", "");
    Row(g, 1, "0.8", "-1", "");
    Row(g, 2, "1", "2", "");
    prompts.chooseFile(QString::fromStdString(prm));
    EXPECT_TRUE(p.OnSaveAsUserData());
    EXPECT_EQ(p.file->text().toStdString(), prm);
    // The file was written by the save itself, so cancelling the sheet does not take it back.
    sheet.PressCancel();
  });
  const auto saves = prompts.calls();
  ASSERT_EQ(saves.back().kind, platform::PromptCall::Kind::SaveFile);
  // The suggested name carries no extension; PRM is passed separately as the suffix to add.
  EXPECT_EQ(saves.back().file.fileName.toStdString(), "job");
  EXPECT_EQ(saves.back().file.defaultSuffix.toStdString(), "PRM");
  EXPECT_TRUE(saves.back().file.confirmOverwrite);
  // Every line ends with CR LF, as in the label file.
  EXPECT_EQ(get_file(prm), "3 0 0 0 \r\n   1    1.500    0.250 0.0\r\n   2    0.800   -1.000 0.0\r\n"
                           "   3    1.000    2.000 0.0\r\n");
  // The front end reads back what it wrote.
  model::CItemParamFile read;
  ASSERT_TRUE(read.ReadUserFile(prm));
  EXPECT_EQ(read.GetTestLength(0), 3);
}

}  // namespace
}  // namespace kvq::sheets
