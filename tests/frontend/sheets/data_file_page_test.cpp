// The General page in both wordings and the Data File pages: the field grid,
// Set Format and Set Fields, the checks when the page is left, the preview.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QToolButton>

#include "data_sheets_fixture.h"
#include "sheets/up_down.h"

namespace kvq::sheets {
namespace {

// ---------------------------------------------------------------------------
// General page

using GeneralPageTest = DataSheetTest;

TEST_F(GeneralPageTest, GroupWordingLeavesGroupSpecificSubtestsAlone) {
  Load(kFiveItemJob);
  def.cmdInput.bPersonal = true;
  CpsDataGD sheet;
  Show<CpsDataGD>(sheet, [&](CpsDataGD& s) {
    CppEDGeneral& g = s.General();
    EXPECT_EQ(g.Ctl<QLabel>(CppEDGeneral::IDC_ID_LABEL)->text(), "Number of Group ID Characters");
    EXPECT_EQ(g.Ctl<QRadioButton>(CppEDGeneral::IDC_SAMPLE_CHOICE)->text(),
              "Number of Groups Sampled for Item Analysis\n(All groups will be scored)");
    EXPECT_EQ(g.Ctl<QRadioButton>(CppEDGeneral::IDC_TAKE_CHOICE)->text(),
              "Number of Initial Groups to Take for Testing Job Setup");
    QCheckBox* personal = g.Ctl<QCheckBox>(CppEDGeneral::IDC_PERSONAL);
    EXPECT_FALSE(personal->isEnabled());
    EXPECT_FALSE(personal->isChecked());  // not loaded in group wording
    s.PressOK();
  });
  EXPECT_TRUE(def.cmdInput.bPersonal);  // and not stored either

  CpsDataED examinee;
  Show<CpsDataED>(examinee, [&](CpsDataED& s) {
    CppEDGeneral& g = s.General();
    EXPECT_EQ(g.Ctl<QLabel>(CppEDGeneral::IDC_ID_LABEL)->text(), "Number of Case ID Characters");
    EXPECT_TRUE(g.Ctl<QCheckBox>(CppEDGeneral::IDC_PERSONAL)->isEnabled());
    EXPECT_TRUE(g.Ctl<QCheckBox>(CppEDGeneral::IDC_PERSONAL)->isChecked());
  });
}

TEST_F(GeneralPageTest, SampleAndTakeChoices) {
  Load(kFiveItemJob);
  CpsDataED sheet;
  Show<CpsDataED>(sheet, [&](CpsDataED& s) {
    CppEDGeneral& g = s.General();
    QLineEdit* sample = g.Ctl<QLineEdit>(CppEDGeneral::IDC_SAMPLE);
    QLineEdit* take = g.Ctl<QLineEdit>(CppEDGeneral::IDC_TAKE);
    // Neither given: use all data, both edits disabled showing "ALL".
    EXPECT_TRUE(g.Ctl<QRadioButton>(CppEDGeneral::IDC_USE_ALL)->isChecked());
    EXPECT_FALSE(sample->isEnabled());
    EXPECT_FALSE(take->isEnabled());
    EXPECT_EQ(sample->text(), "ALL");
    EXPECT_EQ(take->text(), "ALL");
    // The sample number counts once the edit loses the focus.
    g.Ctl<QRadioButton>(CppEDGeneral::IDC_SAMPLE_CHOICE)->click();
    EXPECT_TRUE(sample->isEnabled());
    sample->setText(QStringLiteral("250"));
    EXPECT_NE(g.SampleValue(), 250);
    g.OnSampleKillFocus();
    EXPECT_EQ(g.SampleValue(), 250);
    // Take: the sample edit is emptied while disabled.
    g.Ctl<QRadioButton>(CppEDGeneral::IDC_TAKE_CHOICE)->click();
    EXPECT_EQ(sample->text(), "");
    EXPECT_FALSE(sample->isEnabled());
    EXPECT_TRUE(take->isEnabled());
    take->setText(QStringLiteral("40"));
    g.OnTakeKillFocus();
    s.SetActivePage(1);
  });
  EXPECT_TRUE(def.cmdInput.bTakeGiven);
  EXPECT_FALSE(def.cmdInput.bSampleGiven);
  EXPECT_EQ(def.cmdInput.iTake, 40);
}

TEST_F(GeneralPageTest, UpDownsStopAtTheirRangesAndSpeedUp) {
  Load(kFiveItemJob);
  CpsDataED sheet;
  Show<CpsDataED>(sheet, [&](CpsDataED& s) {
    CppEDGeneral& g = s.General();
    auto* id_spin = g.Ctl<CUpDown>(CppEDGeneral::IDC_SPIN_ID);
    QLineEdit* id = g.Ctl<QLineEdit>(CppEDGeneral::IDC_ID_CHARS);
    id->setText(QStringLiteral("29"));
    id_spin->Step(1);
    id_spin->Step(1);
    EXPECT_EQ(id->text(), "30");
    id->setText(QStringLiteral("2"));
    id_spin->Step(-1);
    id_spin->Step(-1);
    EXPECT_EQ(id->text(), "1");

    g.Ctl<QRadioButton>(CppEDGeneral::IDC_SAMPLE_CHOICE)->click();
    auto* spin = g.Ctl<CUpDown>(CppEDGeneral::IDC_SPIN_SAMPLE);
    const std::pair<int, int> steps[] = {{0, 1}, {1500, 1}, {2000, 10}, {3000, 50},
                                         {4500, 100}, {5000, 500}, {9000, 500}};
    for (const auto& [held, step] : steps) EXPECT_EQ(spin->StepAfter(held), step) << held;
    QLineEdit* sample = g.Ctl<QLineEdit>(CppEDGeneral::IDC_SAMPLE);
    sample->setText(QStringLiteral("32500"));
    spin->Step(1, 6000);
    EXPECT_EQ(sample->text(), "32767");
    sample->setText(QStringLiteral("3"));
    spin->Step(-1, 2500);
    EXPECT_EQ(sample->text(), "1");
  });
}

TEST_F(GeneralPageTest, PagesAreAddedOnceAndOkChecksTheCaseIdWidth) {
  Load(kFiveItemJob);
  CpsDataED sheet;
  Show<CpsDataED>(sheet, [&](CpsDataED& s) {
    EXPECT_EQ(s.GetPageCount(), 3);
    s.General().Ctl<QLineEdit>(CppEDGeneral::IDC_ID_CHARS)->setText(QStringLiteral("5"));
    // The format gives the Case ID six columns: OK keeps the sheet open.
    EXPECT_FALSE(s.PressOK());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "Error: Number of Case ID");
    EXPECT_EQ(boxes.boxes[0].text,
              "Number of case ID characters (5) must be equal to the \nwidth of the Case ID "
              "field (6)");
    s.General().Ctl<QLineEdit>(CppEDGeneral::IDC_ID_CHARS)->setText(QStringLiteral("6"));
    EXPECT_TRUE(s.PressOK());
  });
  Show<CpsDataED>(sheet, [&](CpsDataED& s) { EXPECT_EQ(s.GetPageCount(), 3); });
}

// ---------------------------------------------------------------------------
// Data File page

class DataFilePageTest : public DataSheetTest {
 protected:
  // Shows the Examinee Data sheet on its Data File page.
  void OnDataFile(const std::function<void(CppEDDataFile&, CpsDataED&)>& step) {
    CpsDataED sheet;
    Show<CpsDataED>(sheet, [&](CpsDataED& s) {
      ASSERT_TRUE(s.SetActivePage(1));
      step(s.DataFile(), s);
    });
  }
  static void Fill(CppEDDataFile& p, std::initializer_list<std::tuple<int, int, int>> cells) {
    for (const auto& [r, c, v] : cells) p.SetCell(r, c, v ? QString::number(v) : QString());
  }
  static QString Format(CppEDDataFile& p) {
    return p.Ctl<QLineEdit>(CppEDDataFile::IDC_FORMAT)->text();
  }
};

TEST_F(DataFilePageTest, FreeColumnRecordsDisableTheFieldControls) {
  Load(kFiveItemJob);
  OnDataFile([&](CppEDDataFile& p, CpsDataED& s) {
    p.Ctl<QRadioButton>(CppEDDataFile::IDC_FREE_COLUMN)->click();
    for (int id : {CppEDDataFile::IDC_FIELD_GRID, CppEDDataFile::IDC_SET_FIELDS,
                   CppEDDataFile::IDC_SET_FORMAT, CppEDDataFile::IDC_RECORDS,
                   CppEDDataFile::IDC_FORMAT})
      EXPECT_FALSE(p.Ctl<QWidget>(id)->isEnabled()) << id;
    Fill(p, {{0, 1, 0}, {0, 2, 0}});  // no Case ID: not checked now
    EXPECT_TRUE(s.SetActivePage(2));
  });
  EXPECT_TRUE(prompts.messages().empty());
  EXPECT_FALSE(def.bVarFormat);
}

TEST_F(DataFilePageTest, CellsThatApplyAndSetFormat) {
  Load(kFiveItemJob);
  OnDataFile([&](CppEDDataFile& p, CpsDataED&) {
    // One record, one form, one group, no weights, no external ability.
    for (int r = 0; r < p.GridRows(); ++r)
      for (int c = 0; c < CppEDDataFile::kColumns; ++c) {
        const bool expected = (r == 0 && (c == 1 || c == 2)) || (r == 3 && (c == 5 || c == 6));
        EXPECT_EQ(Editable(p.Grid(), r, c), expected) << r << "," << c;
      }
    EXPECT_EQ(CellText(p.Grid(), 0, 0), "Case ID");
    EXPECT_EQ(CellText(p.Grid(), 3, 4), "Response String");
    EXPECT_EQ(p.Grid()->CellSet().Item(1, 1).BackColor(),
              QColor(192, 192, 192));
    // The spacer column never stays current: from the left it moves right.
    CDataPage::MakeCurrent(p.Grid(), 0, 2);
    CDataPage::MakeCurrent(p.Grid(), 0, 3);
    QApplication::processEvents();
    EXPECT_EQ(Column(p.Grid()), 4);
    CDataPage::MakeCurrent(p.Grid(), 0, 3);
    QApplication::processEvents();
    EXPECT_EQ(Column(p.Grid()), 2);
    // Typed through the cell editor: digits only.
    ASSERT_TRUE(EditCell(p.Grid(), 0, 2, QStringLiteral("5x")));
    EXPECT_EQ(prompts.beeps(), 1);
    Fill(p, {{0, 1, 1}, {3, 5, 11}, {3, 6, 30}});
    p.OnSetFormat();
    EXPECT_EQ(Format(p), "(5A1, 5X, 20A1)");
    // A field before the end of the one before it is reached with a tab.
    Fill(p, {{0, 1, 21}, {0, 2, 25}, {3, 5, 1}, {3, 6, 20}});
    p.OnSetFormat();
    EXPECT_EQ(Format(p), "(20X, 5A1, T1, 20A1)");
  });
  EXPECT_TRUE(prompts.messages().empty());
}

TEST_F(DataFilePageTest, ThreeRecordsPerCase) {
  Load(kFiveItemJob);
  OnDataFile([&](CppEDDataFile& p, CpsDataED&) {
    p.Ctl<QLineEdit>(CppEDDataFile::IDC_RECORDS)->setText(QStringLiteral("3"));
    ASSERT_EQ(p.GridRows(), 6);
    EXPECT_EQ(CellText(p.Grid(), 3, 4), "Response String");
    EXPECT_EQ(CellText(p.Grid(), 4, 4), " Record 2");
    EXPECT_EQ(CellText(p.Grid(), 5, 4), " Record 3");
    EXPECT_EQ(CellText(p.Grid(), 3, 5), "8");  // what was there stays
    Fill(p, {{4, 5, 0}, {4, 6, 0}, {5, 5, 1}, {5, 6, 10}});
    p.OnSetFormat();
    // Record 2 has no columns: no piece, but its separator.
    EXPECT_EQ(Format(p), "(6A1, 1X, 5A1, /, /, 10A1)");
    // Back to the statement: the grid keeps the three records' columns.
    Fill(p, {{3, 5, 0}, {3, 6, 0}, {5, 5, 0}, {5, 6, 0}});
    p.OnSetFields();
    EXPECT_EQ(CellText(p.Grid(), 3, 5), "8");
    EXPECT_EQ(CellText(p.Grid(), 5, 6), "10");
  });
  EXPECT_EQ(def.varFormat.iNRecords, 3);
}

TEST_F(DataFilePageTest, GroupSpecificSubtests) {
  Load(kFiveItemJob);
  def.SetNTest(2);
  def.SetTestName(1, "SECOND");
  def.SetNGroup(2);
  def.cmdInput.bPersonal = true;
  def.varFormat.SetNTest(2);
  OnDataFile([&](CppEDDataFile& p, CpsDataED&) {
    EXPECT_EQ(CellText(p.Grid(), 3, 0), " Test 1: FIVE");
    EXPECT_EQ(CellText(p.Grid(), 4, 0), " Test 2: SECOND");
    EXPECT_FALSE(Editable(p.Grid(), 2, 1));
    EXPECT_TRUE(Editable(p.Grid(), 4, 2));
    Fill(p, {{3, 1, 14}, {3, 2, 14}, {4, 1, 15}, {4, 2, 15}});
    p.OnSetFormat();
    EXPECT_EQ(Format(p), "(6A1, 7X, I1, I1, T8, 5A1)");
  });
  EXPECT_TRUE(prompts.messages().empty());
}

// The checks on leaving: each failure names its field and puts the current
// cell on the cell to fill in.
TEST_F(DataFilePageTest, LeavingChecksTheFields) {
  struct Case {
    const char* name;
    std::vector<std::tuple<int, int, int>> cells;
    const char* title;
    int row, column;
  };
  const Case cases[] = {
      {"no case id", {{0, 1, 0}, {0, 2, 0}}, "Missing Case ID", 0, 1},
      {"no end", {{0, 2, 0}}, "Missing Case ID End column", 0, 2},
      {"no start", {{0, 1, 0}}, "Missing Case ID Start Column", 0, 1},
      {"order", {{0, 1, 7}, {0, 2, 3}}, "Invalid Column Starting and Ending Value", 0, 1},
      {"response end", {{3, 6, 0}}, "Missing Response String", 3, 6},
      {"no responses", {{3, 5, 0}, {3, 6, 0}}, "Missing Response String", 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(kFiveItemJob);
    prompts.clear();
    OnDataFile([&](CppEDDataFile& p, CpsDataED& s) {
      for (const auto& [r, col, v] : c.cells) p.SetCell(r, col, v ? QString::number(v) : QString());
      EXPECT_FALSE(s.SetActivePage(2));
      EXPECT_EQ(s.GetActiveIndex(), 1);
      EXPECT_EQ(Row(p.Grid()), c.row);
      EXPECT_EQ(Column(p.Grid()), c.column);
    });
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_EQ(Titles()[0], c.title);
  }
  EXPECT_EQ(Messages()[0],
            "Missing Response String|You must provide at least one record of response string");
}

TEST_F(DataFilePageTest, MessagesNameTheFieldAndWeightPrecision) {
  Load(kFiveItemJob);
  def.SetWeighted(true);
  OnDataFile([&](CppEDDataFile& p, CpsDataED& s) {
    Fill(p, {{0, 1, 9}, {0, 2, 2}});
    EXPECT_FALSE(s.SetActivePage(2));
    Fill(p, {{0, 1, 1}, {0, 2, 6}, {0, 5, 10}, {0, 6, 12}, {0, 7, 4}});
    EXPECT_FALSE(s.SetActivePage(2));
    EXPECT_EQ(Column(p.Grid()), 7);
    p.SetCell(0, 7, QStringLiteral("2"));
    p.OnSetFormat();
    EXPECT_EQ(Format(p), "(6A1, 3X, F3.2, T8, 5A1)");
  });
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "Invalid Column Starting and Ending Value|In the Case ID data field, \nthe value "
                "in the Last column number must be larger or equal to the value in the First "
                "column number",
                "Precision Exceed Field Width|In the Case Weight field, the Precision must not "
                "exceed the Width of the field"}));
}

TEST_F(DataFilePageTest, QuestionsAboutMissingFields) {
  Load(kFiveItemJob);
  def.SetNForm(2);
  def.SetWeighted(true);
  prompts.answer(platform::Answer::Yes);  // forms: enter the columns
  prompts.answer(platform::Answer::No);   // forms: back to one form
  prompts.answer(platform::Answer::No);   // no case weights after all
  OnDataFile([&](CppEDDataFile& p, CpsDataED& s) {
    EXPECT_FALSE(s.SetActivePage(2));
    EXPECT_EQ(Row(p.Grid()), 1);
    EXPECT_EQ(Column(p.Grid()), 1);
    EXPECT_TRUE(s.SetActivePage(2));
  });
  ASSERT_EQ(prompts.messages().size(), 3u);
  EXPECT_EQ(Messages()[0],
            "Missing Form Number|You have specified the number of test form to 2.\nTherefore a "
            "form number indicator is required.\n\nDo you want to use multiple form analysis? "
            "\n\nClick YES to enter the first and last column number \nfor the Form Number "
            "indicator.\n\nClick No to reset the number of test form to 1.\n\n");
  EXPECT_EQ(prompts.messages()[0].buttons, platform::Buttons::YesNo);
  EXPECT_EQ(Titles()[2], "Missing Case Weight");
  EXPECT_EQ(def.cmdInput.iNForm, 1);
  EXPECT_FALSE(def.IsWeighted());
}

// External ability and its S.E. are read by phase 1 as real numbers before
// the case weight: Set Format writes F descriptors there, and Set Fields reads
// them back.
TEST_F(DataFilePageTest, ExternalAbilityRoundTripsThroughTheStatement) {
  Load(kFiveItemJob);
  def.SetWeighted(true);
  def.cmdInput.bExternal = true;
  OnDataFile([&](CppEDDataFile& p, CpsDataED& s) {
    EXPECT_TRUE(Editable(p.Grid(), 1, 7));
    Fill(p, {{0, 5, 14}, {0, 6, 16}, {0, 7, 1}, {1, 5, 18}, {1, 6, 23}, {1, 7, 3},
             {2, 5, 25}, {2, 6, 29}, {2, 7, 2}});
    p.OnSetFormat();
    EXPECT_EQ(Format(p), "(6A1, 11X, F6.3, 1X, F5.2, T14, F3.1, T8, 5A1)");
    Fill(p, {{0, 5, 0}, {0, 6, 0}, {1, 5, 0}, {1, 6, 0}, {1, 7, 0}, {2, 5, 0}, {2, 6, 0}});
    p.OnSetFields();
    for (const auto& [r, c, v] : std::vector<std::tuple<int, int, int>>{
             {0, 5, 14}, {0, 6, 16}, {0, 7, 1}, {1, 5, 18}, {1, 6, 23}, {1, 7, 3}, {2, 5, 25},
             {2, 6, 29}, {2, 7, 2}, {3, 5, 8}, {3, 6, 12}})
      EXPECT_EQ(p.CellInt(r, c), v) << r << "," << c;
    EXPECT_TRUE(s.SetActivePage(2));
  });
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(def.strVarFormat, "(6A1, 11X, F6.3, 1X, F5.2, T14, F3.1, T8, 5A1)");
  EXPECT_EQ(def.varFormat.iExtAbilityDecimals, 3);
  // The model reads it as the page wrote it.
  EXPECT_TRUE(def.CheckFormatStatement(1));
  EXPECT_EQ(def.varFormat.iAbilitySEStart, 25);
  EXPECT_EQ(def.varFormat.iWeightDecimals, 1);
}

// A statement typed for two subtests holds two pairs of external ability and
// S.E.: Set Fields shows the first pair, and the case weight and the
// responses come from the descriptors after the second.
TEST_F(DataFilePageTest, SetFieldsPassesOverTheSecondSubtestsExternalAbility) {
  Load(kFiveItemJob);
  def.SetNTest(2);
  def.varFormat.SetNTest(2);
  def.SetWeighted(true);
  def.cmdInput.bExternal = true;
  const std::string typed = "(6A1, 1X, F6.3, F5.2, F6.3, F5.2, F3.1, 5A1)";
  OnDataFile([&](CppEDDataFile& p, CpsDataED& s) {
    p.Ctl<QLineEdit>(CppEDDataFile::IDC_FORMAT)->setText(QString::fromStdString(typed));
    p.Ctl<QPushButton>(CppEDDataFile::IDC_SET_FIELDS)->click();
    for (const auto& [r, c, v] : std::vector<std::tuple<int, int, int>>{
             {0, 1, 1}, {0, 2, 6},                 // Case ID
             {0, 5, 30}, {0, 6, 32}, {0, 7, 1},    // Case Weight
             {1, 5, 8}, {1, 6, 13}, {1, 7, 3},     // the first subtest's ability
             {2, 5, 14}, {2, 6, 18}, {2, 7, 2},    // and its S.E.
             {3, 5, 33}, {3, 6, 37}})              // Response String
      EXPECT_EQ(p.CellInt(r, c), v) << r << "," << c;
    EXPECT_TRUE(s.SetActivePage(2));
  });
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_TRUE(prompts.messages().empty());
  EXPECT_EQ(def.strVarFormat, typed);
  EXPECT_EQ(def.varFormat.iWeightStart, 30);
  EXPECT_EQ(def.varFormat.GetResponseStart(0), 33);
  // The model reads the statement of the command file the same way.
  EXPECT_TRUE(def.CheckFormatStatement(2));
  EXPECT_EQ(def.varFormat.iWeightStart, 30);
  EXPECT_EQ(def.varFormat.iWeightDecimals, 1);
  EXPECT_EQ(def.varFormat.GetResponseStart(0), 33);
  EXPECT_EQ(def.varFormat.GetResponseEnd(0), 37);
}

// With several subtests phase 1 reads a pair of external ability and S.E.
// per subtest, and the grid holds one pair: Set Format says so and leaves the
// statement alone; one typed by hand is taken when the page is left.
TEST_F(DataFilePageTest, SetFormatLeavesTheStatementWhenEachSubtestNeedsItsExternalAbility) {
  Load(kFiveItemJob);
  def.SetNTest(2);
  def.varFormat.SetNTest(2);
  def.cmdInput.bExternal = true;
  const std::string typed = "(6A1, 1X, 5A1, T14, F3.1, 1X, F3.2, 1X, F3.1, 1X, F3.2)";
  OnDataFile([&](CppEDDataFile& p, CpsDataED& s) {
    Fill(p, {{1, 5, 14}, {1, 6, 16}, {1, 7, 1}, {2, 5, 18}, {2, 6, 20}, {2, 7, 2}});
    const QString before = Format(p);
    p.Ctl<QPushButton>(CppEDDataFile::IDC_SET_FORMAT)->click();
    EXPECT_EQ(Format(p), before);
    p.Ctl<QLineEdit>(CppEDDataFile::IDC_FORMAT)->setText(QString::fromStdString(typed));
    EXPECT_TRUE(s.SetActivePage(2));
  });
  EXPECT_EQ(Messages(),
            std::vector<std::string>{
                "External Ability of Each Subtest|KVQ1 reads an external ability and its S.E. "
                "for each of the 2 subtests, one pair after the other.\nThe field grid holds "
                "the columns of one pair only.\n\nPlease enter the format string yourself."});
  EXPECT_EQ(def.strVarFormat, typed);
}

TEST_F(DataFilePageTest, RawDataKeptInTheCommandFile) {
  std::string job = kFiveItemJob;
  job.insert(job.find(">CALIB"), "000001 10101\r\n000002 11100\r\n");
  Load(job);
  ASSERT_EQ(def.listRawData.size(), 2u);
  testing::put_file(Path("old.dat"), "x\n");
  prompts.answer(platform::Answer::No);
  prompts.answer(platform::Answer::Yes);
  OnDataFile([&](CppEDDataFile& p, CpsDataED& s) {
    EXPECT_FALSE(p.Ctl<QPushButton>(CppEDDataFile::IDC_SHOW_DATA)->isEnabled());
    EXPECT_EQ(p.Ctl<QPlainTextEdit>(CppEDDataFile::IDC_PREVIEW)->toPlainText(),
              "000001 10101\n000002 11100\n");
    QLineEdit* name = p.Ctl<QLineEdit>(CppEDDataFile::IDC_FILE_NAME);
    QTest::keyClicks(name, "old.dat");
    EXPECT_FALSE(p.Ctl<QPushButton>(CppEDDataFile::IDC_SHOW_DATA)->isEnabled());
    EXPECT_FALSE(s.SetActivePage(2));  // No: the page stays
    EXPECT_TRUE(s.SetActivePage(2));   // asked again; Yes
  });
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "File Already Exists|old.dat already exists,\nDo you want to replace it?",
                            "File Already Exists|old.dat already exists,\nDo you want to replace it?"}));
  EXPECT_EQ(def.cmdGlobal.strDFName, "old.dat");
}

// "Browse..." asks the scripted open dialog: a cancel changes nothing, a name
// of no file is asked again, a file chosen in the command file's folder is
// named by its name there.
TEST_F(DataFilePageTest, BrowseTakesAnExistingFileFromTheOpenDialog) {
  Load(kFiveItemJob);
  testing::put_file(Path("chosen.dat"), "000001 10101\r\n");
  const QString chosen = QString::fromStdString(Path("chosen.dat"));
  prompts.cancelFile();
  prompts.chooseFile(QString::fromStdString(Path("absent.dat")));
  prompts.chooseFile(chosen);
  OnDataFile([&](CppEDDataFile& p, CpsDataED& s) {
    QLineEdit* name = p.Ctl<QLineEdit>(CppEDDataFile::IDC_FILE_NAME);
    QPushButton* browse = p.Ctl<QPushButton>(CppEDDataFile::IDC_BROWSE);
    browse->click();
    EXPECT_EQ(name->text(), "");
    EXPECT_FALSE(p.Ctl<QPushButton>(CppEDDataFile::IDC_SHOW_DATA)->isEnabled());
    browse->click();
    EXPECT_EQ(name->text(), "chosen.dat");
    EXPECT_TRUE(p.Ctl<QPushButton>(CppEDDataFile::IDC_SHOW_DATA)->isEnabled());
    p.Ctl<QPushButton>(CppEDDataFile::IDC_SHOW_DATA)->click();
    EXPECT_EQ(p.Ctl<QPlainTextEdit>(CppEDDataFile::IDC_PREVIEW)->toPlainText(), "000001 10101\n");
    EXPECT_TRUE(s.SetActivePage(2));
  });
  ASSERT_EQ(prompts.calls().size(), 3u);
  for (const platform::PromptCall& call : prompts.calls()) {
    EXPECT_EQ(call.kind, platform::PromptCall::Kind::OpenFile);
    EXPECT_EQ(call.file.filters, (QStringList{"Data File(*.DAT)", "All Files (*.*)"}));
    EXPECT_TRUE(call.file.fileName.isEmpty());
    EXPECT_TRUE(call.file.defaultSuffix.isEmpty());
  }
  EXPECT_TRUE(prompts.calls()[0].cancelled);
  EXPECT_EQ(prompts.unusedAnswers(), 0u);
  EXPECT_EQ(def.cmdGlobal.strDFName, "chosen.dat");
}

// The name a chosen data file is written with: relative where the file lies
// in the command file's folder or below it (the folder may move with its
// files), the full path elsewhere.
TEST_F(DataFilePageTest, BrowseNamesAFileInTheJobsFolderRelatively) {
  Load(kFiveItemJob);
  testing::TempDir elsewhere;
  std::filesystem::create_directories(Path("sub"));
  const struct {
    std::string path, name;
  } cases[] = {{Path("here.dat"), "here.dat"},
               {Path("sub/below.dat"), "sub/below.dat"},
               {elsewhere / "away.dat", elsewhere / "away.dat"}};
  for (const auto& c : cases) {
    testing::put_file(c.path, "000001 10101\r\n");
    prompts.chooseFile(QString::fromStdString(c.path));
  }
  OnDataFile([&](CppEDDataFile& p, CpsDataED& s) {
    for (const auto& c : cases) {
      p.Ctl<QPushButton>(CppEDDataFile::IDC_BROWSE)->click();
      EXPECT_EQ(p.Ctl<QLineEdit>(CppEDDataFile::IDC_FILE_NAME)->text().toStdString(), c.name);
    }
    EXPECT_TRUE(s.SetActivePage(2));
  });
  EXPECT_EQ(def.cmdGlobal.strDFName, cases[2].name);
}

// With the raw data kept in the command file, "Browse..." names the file
// that Build Syntax will write: a save dialog that asks before replacing a
// file itself, so leaving the page asks nothing more; a typed name is asked
// about.
TEST_F(DataFilePageTest, BrowseWithRawDataInTheCommandFileIsASaveDialog) {
  std::string job = kFiveItemJob;
  job.insert(job.find(">CALIB"), "000001 10101\r\n");
  Load(job);
  testing::put_file(Path("old.dat"), "x\n");
  const QString old = QString::fromStdString(Path("old.dat"));
  prompts.chooseFile(old);
  OnDataFile([&](CppEDDataFile& p, CpsDataED& s) {
    p.Ctl<QPushButton>(CppEDDataFile::IDC_BROWSE)->click();
    EXPECT_EQ(p.Ctl<QLineEdit>(CppEDDataFile::IDC_FILE_NAME)->text(), "old.dat");
    EXPECT_TRUE(s.SetActivePage(2));
  });
  ASSERT_EQ(prompts.calls().size(), 1u);
  EXPECT_EQ(prompts.calls()[0].kind, platform::PromptCall::Kind::SaveFile);
  EXPECT_TRUE(prompts.calls()[0].file.confirmOverwrite);
  EXPECT_EQ(prompts.calls()[0].file.filters, (QStringList{"Data File(*.DAT)", "All Files (*.*)"}));
  EXPECT_EQ(def.cmdGlobal.strDFName, "old.dat");
}

TEST_F(DataFilePageTest, GroupLevelBrowseTakesTheChosenFile) {
  Load(kFiveItemJob);
  testing::put_file(Path("groups.dat"), "G1 2.5\r\n");
  const QString chosen = QString::fromStdString(Path("groups.dat"));
  prompts.chooseFile(chosen);
  CpsDataGD group;
  Show<CpsDataGD>(group, [&](CpsDataGD& s) {
    ASSERT_TRUE(s.SetActivePage(1));
    CppGDDataFile& p = s.DataFile();
    p.Ctl<QPushButton>(CppGDDataFile::IDC_BROWSE)->click();
    EXPECT_EQ(p.Ctl<QLineEdit>(CppGDDataFile::IDC_FILE_NAME)->text(), "groups.dat");
    p.Ctl<QPushButton>(CppGDDataFile::IDC_SHOW_DATA)->click();
    EXPECT_EQ(p.Ctl<QPlainTextEdit>(CppGDDataFile::IDC_PREVIEW)->toPlainText(), "G1 2.5\n");
    EXPECT_TRUE(s.SetActivePage(0));
  });
  ASSERT_EQ(prompts.calls().size(), 1u);
  EXPECT_EQ(prompts.calls()[0].kind, platform::PromptCall::Kind::OpenFile);
  EXPECT_TRUE(prompts.messages().empty());
  EXPECT_EQ(def.cmdGlobal.strDFName, "groups.dat");
}

TEST_F(DataFilePageTest, PreviewShowsTheFirstHundredLines) {
  Load(kFiveItemJob);
  std::string text;
  for (int i = 1; i <= 250; ++i) text += "line " + std::to_string(i) + "\r\n";
  testing::put_file(Path("big.dat"), text);
  OnDataFile([&](CppEDDataFile& p, CpsDataED&) {
    QLineEdit* name = p.Ctl<QLineEdit>(CppEDDataFile::IDC_FILE_NAME);
    name->setText(QStringLiteral("missing.dat"));
    p.OnShowData();
    name->setText(QStringLiteral("big.dat"));
    EXPECT_TRUE(p.Ctl<QPushButton>(CppEDDataFile::IDC_SHOW_DATA)->isEnabled());
    p.OnShowData();
    const QString shown = p.Ctl<QPlainTextEdit>(CppEDDataFile::IDC_PREVIEW)->toPlainText();
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 100);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("line 1\nline 2\n")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("line 100\n")));
  });
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"File Not Found|The file \"missing.dat\" does not exist"});
}

TEST_F(DataFilePageTest, GroupLevelPageSharesTheStatement) {
  Load(kFiveItemJob);
  CpsDataGD group;
  Show<CpsDataGD>(group, [&](CpsDataGD& s) {
    ASSERT_TRUE(s.SetActivePage(1));
    CppGDDataFile& p = s.DataFile();
    EXPECT_EQ(p.Ctl<QLineEdit>(CppGDDataFile::IDC_FORMAT)->text(), "(6A1,1X,5A1)");
    p.Ctl<QLineEdit>(CppGDDataFile::IDC_FORMAT)->setText(QStringLiteral("(6A1,2X,5A1)"));
    EXPECT_TRUE(s.SetActivePage(0));
    s.PressOK();
  });
  EXPECT_EQ(def.strVarFormat, "(6A1,2X,5A1)");
  OnDataFile([&](CppEDDataFile& p, CpsDataED&) { EXPECT_EQ(Format(p), "(6A1,2X,5A1)"); });
}

}  // namespace
}  // namespace kvq::sheets
