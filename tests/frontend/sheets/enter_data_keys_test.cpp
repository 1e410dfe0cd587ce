// The raw data editor and the key pages: what the grid shows and takes, the
// lines they change, and the files they write (byte for byte).
#include <QApplication>
#include <QLabel>
#include <QTabBar>

#include <filesystem>
#include <memory>

#include "data_sheets_fixture.h"

namespace kvq::sheets {
namespace {

namespace fs = std::filesystem;

// Two records per case: Case ID 1-3 and responses 5-9 on the first line,
// responses 1-3 on the second.
const char* const kTwoRecordJob =
    "TWO RECORDS\r\n"
    "\r\n"
    ">GLOBAL NPArm = 2, DFName = 'two.dat';\r\n"
    ">LENGTH NITems = (8);\r\n"
    ">INPUT NTOtal = 8, NIDchar = 3;\r\n"
    ">ITEMS INAmes = (I01(1)I08);\r\n"
    ">TEST1 TNAme = 'EIGHT', INUmber = (1(1)8);\r\n"
    "(3A1,1X,5A1/3A1)\r\n"
    ">CALIB NQPt = 11;\r\n"
    ">SCORE METhod = 2;\r\n";

class EnterDataTest : public DataSheetTest {
 protected:
  // Shows the Examinee Data sheet on Enter Data; the step ends with the
  // page still current unless it moves.
  void OnEnterData(const std::function<void(CppEDEnterData&, CpsDataED&)>& step) {
    Show<CpsDataED>(sheet, [&](CpsDataED& s) {
      ASSERT_TRUE(s.SetActivePage(2));
      step(s.EnterData(), s);
    });
  }
  static void Open(CppEDEnterData& p) { p.Ctl<QPushButton>(CppEDEnterData::IDC_OPEN)->click(); }
  CpsDataED sheet;
};

TEST_F(EnterDataTest, TwoRecordsPerCaseShowAndLimitTheirFields) {
  Load(kTwoRecordJob);
  testing::put_file(Path("two.dat"), "AB1 01234\r\n012\r\nAB2 43210\r\n21\r\nAB3 11111\r\n000");
  OnEnterData([&](CppEDEnterData& p, CpsDataED&) {
    grid::CDataGrid* g = p.Grid();
    EXPECT_EQ(g->model()->rowCount(), 0);  // a file is read by Open only
    EXPECT_FALSE(p.Ctl<QPushButton>(CppEDEnterData::IDC_INSERT)->isEnabled());
    Open(p);
    ASSERT_EQ(g->model()->rowCount(), 6);
    ASSERT_EQ(g->model()->columnCount(), 3);
    EXPECT_EQ(p.Ctl<QLineEdit>(CppEDEnterData::IDC_CODES)->text(), "01234");
    const char* shown[6][3] = {{"1", "AB1", "01234"}, {"1", "", "012"}, {"2", "AB2", "43210"},
                               {"2", "", "21"},       {"3", "AB3", "11111"}, {"3", "", "000"}};
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(CellText(g, r, c), shown[r][c]) << r << "," << c;
    for (int r : {1, 3, 5}) {
      EXPECT_FALSE(Editable(g, r, 0));
      EXPECT_FALSE(Editable(g, r, 1));
      EXPECT_TRUE(Editable(g, r, 2));
    }
    // Record 2 takes three characters; the Length window says so.
    CDataPage::MakeCurrent(g, 1, 2);
    EXPECT_EQ(p.Ctl<QLabel>(CppEDEnterData::IDC_LENGTH_VALUE)->text(), "3");
    ASSERT_TRUE(EditCell(g, 1, 2, QStringLiteral("43210")));
    EXPECT_EQ(p.Lines().copy(1), "432");
    EXPECT_TRUE(p.IsDataModified());
  });
}

TEST_F(EnterDataTest, APageClosedWhileShownNeverAsksItsDestroyedRecords) {
  Load(kTwoRecordJob);
  testing::put_file(Path("two.dat"), "AB1 01234\r\n012\r\nAB2 43210\r\n21\r\n");
  auto page = std::make_unique<CppEDEnterData>();
  page->SetCommandFile(File());
  page->Create();
  page->OnSetActive();
  page->show();
  Open(*page);
  QApplication::processEvents();
  ASSERT_EQ(page->Grid()->model()->rowCount(), 4);
  page.reset();  // the grid, a child, outlives the page's records: no call may reach them
  QApplication::processEvents();
}

// Closed while a cell editor is open: the edit goes with the page, and the
// editor, deleted with the grid, reaches neither the grid nor the page.
TEST_F(EnterDataTest, PagesClosedWhileACellIsEditedLetTheEditorGoQuietly) {
  Load(kTwoRecordJob);
  testing::put_file(Path("two.dat"), "AB1 01234\r\n012\r\n");
  const auto edit_and_close = [this](std::unique_ptr<CDataPage> page, int row, int column) {
    page->SetCommandFile(File());
    page->Create();
    page->OnSetActive();
    page->show();
    if (auto* data = dynamic_cast<CppEDEnterData*>(page.get())) data->OnOpen();
    auto* grid = page->findChild<grid::CDataGrid*>();
    ASSERT_NE(grid, nullptr);
    CDataPage::MakeCurrent(grid, row, column);
    ASSERT_TRUE(grid->CurCell().BeginEdit());
    grid->CurCell().EditBox()->setFocus();
    QTest::keyClicks(grid->CurCell().EditBox(), "1");
    QApplication::processEvents();
    page.reset();
    QApplication::processEvents();
  };
  edit_and_close(std::make_unique<CppEDEnterData>(), 1, 2);
  edit_and_close(std::make_unique<CppIKItemKeys>(0, QStringLiteral("Answer Key")), 0, 1);
  edit_and_close(std::make_unique<CppEDDataFile>(), 0, 1);
}

TEST_F(EnterDataTest, ResponseCellsTakeOnlyTheCodes) {
  std::string job = kTwoRecordJob;
  job.replace(job.find(">INPUT NTOtal = 8,"), 18, ">INPUT NTOtal = 8, NALt = 3, COD = 'abc',");
  Load(job);
  ASSERT_EQ(def.strResponseCodes, "abc");
  testing::put_file(Path("two.dat"), "AB1 abcab\r\nabc\r\n");
  OnEnterData([&](CppEDEnterData& p, CpsDataED&) {
    Open(p);
    grid::CDataGrid* g = p.Grid();
    CDataPage::MakeCurrent(g, 0, 2);
    ASSERT_TRUE(g->CurCell().BeginEdit());
    g->CurCell().EditBox()->setCursorPosition(0);
    QTest::keyClick(g->CurCell().EditBox(), Qt::Key_Delete);
    QTest::keyClicks(g->CurCell().EditBox(), "zB");
    EXPECT_EQ(p.Ctl<QLabel>(CppEDEnterData::IDC_COL_VALUE)->text(), "2");
    g->CurCell().EndEdit();
    // The Case ID takes any character.
    ASSERT_TRUE(EditCell(g, 0, 1, QStringLiteral("z%9")));
  });
  EXPECT_EQ(prompts.beeps(), 1);
  EXPECT_EQ(sheet.EnterData().Lines().copy(0), "z%9 Bbcab");
}

// A cell's text goes into exactly the columns of its field: a short text is
// filled with blanks, a short line is filled up to the field first; the
// saved file differs from the read one in those columns only.
TEST_F(EnterDataTest, EditsKeepTheOtherColumnsAndSaveByteForByte) {
  Load(kTwoRecordJob);
  testing::put_file(Path("two.dat"), "AB1 01234 tail\r\n012\r\nAB2\r\n21");
  prompts.answer(platform::Answer::Yes);  // overwrite
  OnEnterData([&](CppEDEnterData& p, CpsDataED&) {
    Open(p);
    grid::CDataGrid* g = p.Grid();
    ASSERT_TRUE(EditCell(g, 0, 1, QStringLiteral("X")));       // shorter than 3
    ASSERT_TRUE(EditCell(g, 2, 2, QStringLiteral("44")));      // line ends before the field
    ASSERT_TRUE(EditCell(g, 0, 2, QStringLiteral("01234")));   // unchanged text
    EXPECT_TRUE(p.OnSave());
    EXPECT_FALSE(p.IsDataModified());
  });
  EXPECT_EQ(testing::get_file(Path("two.dat")),
            "X   01234 tail\r\n012\r\nAB2 44   \r\n21\r\n");
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "File Already Exists|Overwrite the file: \"two.dat\"?",
                            "File Save|The file \"two.dat\" is saved"}));
}

TEST_F(EnterDataTest, KeysAtTheTopOfTheDataFileStayHiddenAndAreWrittenBack) {
  std::string job = kTwoRecordJob;
  job.replace(job.find(">INPUT NTOtal = 8,"), 18,
              ">INPUT NTOtal = 8, NFOrm = 2, KFName = 'two.dat',");
  job.replace(job.find(">CALIB"), 0, ">FORM1 LENgth = 8, INUmbers = (1(1)8);\r\n"
                                     ">FORM2 LENgth = 8, INUmbers = (1(1)8);\r\n");
  job.replace(job.find("(3A1,1X"), 16, "(3A1,I1,5A1/3A1)");
  Load(job);
  ASSERT_EQ(def.cmdInput.iNForm, 2);
  // The answer key: one record per form, two lines each.
  const std::string file = "KEY11111\r\n111\r\nKEY21111\r\n222\r\nAB1101234\r\n012\r\n";
  testing::put_file(Path("two.dat"), file);
  prompts.answer(platform::Answer::Yes);
  OnEnterData([&](CppEDEnterData& p, CpsDataED&) {
    Open(p);
    EXPECT_EQ(p.KeyLines(), 4);
    ASSERT_EQ(p.Grid()->model()->rowCount(), 2);
    EXPECT_EQ(CellText(p.Grid(), 0, 1), "AB1");
    EXPECT_EQ(CellText(p.Grid(), 0, 2), "1");  // the form number
    ASSERT_TRUE(EditCell(p.Grid(), 1, 3, QStringLiteral("210")));
    EXPECT_TRUE(p.OnSave());
  });
  EXPECT_EQ(testing::get_file(Path("two.dat")),
            "KEY11111\r\n111\r\nKEY21111\r\n222\r\nAB1101234\r\n210\r\n");
}

TEST_F(EnterDataTest, InsertAppendAndDeleteWorkOnWholeCases) {
  Load(kTwoRecordJob);
  testing::put_file(Path("two.dat"), "AB1 01234\r\n012\r\nAB2 43210\r\n21\r\n");
  OnEnterData([&](CppEDEnterData& p, CpsDataED&) {
    Open(p);
    grid::CDataGrid* g = p.Grid();
    // Insert with the second record of case 2 selected: before the case.
    CDataPage::MakeCurrent(g, 3, 2);
    p.OnInsert();
    ASSERT_EQ(g->model()->rowCount(), 6);
    EXPECT_EQ(Row(g), 2);
    EXPECT_EQ(Column(g), 1);
    ASSERT_NE(g->CurCell().EditBox(), nullptr);  // editing the new Case ID
    QTest::keyClicks(g->CurCell().EditBox(), "NEW");
    g->CurCell().EndEdit();
    EXPECT_EQ(p.Lines().to_vector(),
              (std::vector<std::string>{"AB1 01234", "012", "NEW", "", "AB2 43210", "21"}));
    p.OnAppend();
    EXPECT_EQ(g->model()->rowCount(), 8);
    EXPECT_EQ(Row(g), 6);
    g->CurCell().EndEdit();
    // Delete on the last case: the current cell moves to the case before.
    CDataPage::MakeCurrent(g, 7, 2);
    p.OnDelete();
    EXPECT_EQ(g->model()->rowCount(), 6);
    EXPECT_EQ(Row(g), 4);
    EXPECT_EQ(Column(g), 2);
    EXPECT_EQ(p.Lines().size(), 6);
    // Without a selected cell nothing changes.
    grid::GridClearSelection(*g);
    p.OnDelete();
    EXPECT_EQ(p.Lines().size(), 6);
  });
  EXPECT_EQ(Titles(), std::vector<std::string>{"No Cell Selected"});
  EXPECT_EQ(Messages()[0],
            "No Cell Selected|Please select a cell first.\nThe case of the high-lighted cell will "
            "be deleted");
}

TEST_F(EnterDataTest, RawDataKeptInTheCommandFileGoBackToTheModel) {
  std::string job = kTwoRecordJob;
  job.replace(job.find("DFName = 'two.dat'"), 18, "LOGistic");
  job.insert(job.find(">CALIB"), "AB1 01234\r\n012\r\n");
  Load(job);
  ASSERT_EQ(def.listRawData.size(), 2u);
  OnEnterData([&](CppEDEnterData& p, CpsDataED& s) {
    for (int id : {CppEDEnterData::IDC_OPEN, CppEDEnterData::IDC_SAVE, CppEDEnterData::IDC_FILE_NAME})
      EXPECT_FALSE(p.Ctl<QWidget>(id)->isEnabled()) << id;
    ASSERT_EQ(p.Grid()->model()->rowCount(), 2);
    ASSERT_TRUE(EditCell(p.Grid(), 0, 1, QStringLiteral("CD9")));
    EXPECT_TRUE(s.SetActivePage(0));
  });
  EXPECT_EQ(def.listRawData, (std::vector<std::string>{"CD9 01234", "012"}));
  EXPECT_EQ(Titles(), std::vector<std::string>{"Data Modified"});
}

// Every line is written with the line end the file's first line had. A
// Ctrl-Z that ends the file is its end mark. (One with more after it stops
// the reading, and the save is refused: UserFileWritesTest.)
TEST_F(EnterDataTest, ALastLineWithoutLineEndIsReadAndEveryLineEndsInCrLf) {
  Load(kTwoRecordJob);
  testing::put_file(Path("two.dat"), "AB1 01234\r\n012\nAB2 4321\x1a");
  prompts.answer(platform::Answer::Yes);
  OnEnterData([&](CppEDEnterData& p, CpsDataED&) {
    Open(p);
    EXPECT_EQ(p.Lines().size(), 3);
    EXPECT_TRUE(p.OnSave());
  });
  EXPECT_EQ(testing::get_file(Path("two.dat")), "AB1 01234\r\n012\r\nAB2 4321\r\n");
}

// A save that cannot be written says so, leaves what stood under the name
// and keeps the edits marked modified; nothing says "saved". (The name here
// is a folder: the new file is written, but cannot replace it.)
TEST_F(EnterDataTest, AFailedSaveKeepsTheOldFileAndTheEdits) {
  Load(kTwoRecordJob);
  testing::put_file(Path("two.dat"), "AB1 01234\r\n012\r\n");
  fs::create_directories(Path("locked/two.dat"));
  testing::put_file(Path("locked/two.dat/inside"), "kept");
  prompts.answer(platform::Answer::Yes);  // overwrite
  prompts.answer(platform::Answer::Yes);  // save on leaving: fails again
  OnEnterData([&](CppEDEnterData& p, CpsDataED& s) {
    Open(p);
    ASSERT_TRUE(EditCell(p.Grid(), 0, 1, QStringLiteral("ZZZ")));
    p.Ctl<QLineEdit>(CppEDEnterData::IDC_FILE_NAME)->setText(QStringLiteral("locked/two.dat"));
    EXPECT_FALSE(p.OnSave());
    EXPECT_TRUE(p.IsDataModified());
    EXPECT_TRUE(s.SetActivePage(1));
    EXPECT_TRUE(p.IsDataModified());
    EXPECT_EQ(p.Lines().copy(0), "ZZZ 01234");
  });
  EXPECT_EQ(testing::get_file(Path("locked/two.dat/inside")), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("locked")), fs::directory_iterator()), 1);
  const auto titles = Titles();
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "File Save"), 0);
  ASSERT_EQ(titles.size(), 5u);  // overwrite?, error, save changes?, overwrite?, error
  EXPECT_EQ(titles[0], "File Already Exists");
  EXPECT_EQ(titles[2], "Save Changes?");
  // The question names the file and where its data were edited.
  EXPECT_EQ(prompts.messages()[2].text.toStdString(),
            "The data of the file \"locked/two.dat\" (Examinee Data, Enter Data page) has "
            "been modified.  Do you want to save the changes? ");
  EXPECT_EQ(prompts.messages()[1].icon, platform::Icon::Warning);
}

TEST_F(EnterDataTest, ANewFileIsBegunWithAppend) {
  Load(kTwoRecordJob);
  def.cmdGlobal.strDFName = "new.dat";
  OnEnterData([&](CppEDEnterData& p, CpsDataED&) {
    EXPECT_TRUE(p.Ctl<QPushButton>(CppEDEnterData::IDC_APPEND)->isEnabled());
    EXPECT_FALSE(p.Ctl<QPushButton>(CppEDEnterData::IDC_DELETE)->isEnabled());
    p.OnAppend();
    QTest::keyClicks(p.Grid()->CurCell().EditBox(), "A1");
    p.Grid()->CurCell().EndEdit();
    ASSERT_TRUE(EditCell(p.Grid(), 0, 2, QStringLiteral("0123")));
    ASSERT_TRUE(EditCell(p.Grid(), 1, 2, QStringLiteral("44")));
    EXPECT_TRUE(p.OnSave());
  });
  EXPECT_EQ(testing::get_file(Path("new.dat")), "A1  0123 \r\n44 \r\n");
}

// ---------------------------------------------------------------------------
// Item keys

class ItemKeysTest : public DataSheetTest {
 protected:
  void OnKeys(int kind, const std::function<void(CppIKItemKeys&, CpsDataIK&)>& step) {
    Show<CpsDataIK>(sheet, [&](CpsDataIK& s) {
      ASSERT_TRUE(s.SetActivePage(kind));
      step(s.Page(kind), s);
    });
  }
  void LoadTwoForms() {
    std::string job = kTwoRecordJob;
    job.replace(job.find(">INPUT NTOtal = 8,"), 18,
                ">INPUT NTOtal = 8, NFOrm = 2, KFName = 'keys.a', NFName = 'keys.n',");
    job.replace(job.find(">CALIB"), 0, ">FORM1 LENgth = 8, INUmbers = (1(1)8);\r\n"
                                       ">FORM2 LENgth = 8, INUmbers = (1(1)8);\r\n");
    job.replace(job.find("(3A1,1X"), 16, "(3A1,I1,5A1/3A1)");
    Load(job);
    ASSERT_EQ(def.varFormat.GetResponseStart(0), 5);
  }
  CpsDataIK sheet;
};

TEST_F(ItemKeysTest, TwoFormsAndTwoRecordsGiveFourLines) {
  LoadTwoForms();
  testing::put_file(Path("keys.a"), "KKK 01234\r\n012\r\nKKK 43210\r\n210\r\nextra\r\n");
  OnKeys(0, [&](CppIKItemKeys& p, CpsDataIK& s) {
    grid::CDataGrid* g = p.Grid();
    ASSERT_EQ(g->model()->rowCount(), 4);
    EXPECT_EQ(g->model()->headerData(0, Qt::Horizontal).toString(), "Form");
    EXPECT_EQ(g->model()->headerData(1, Qt::Horizontal).toString(), "Answer Key");
    const char* shown[4][2] = {{"1", "01234"}, {"1", "012"}, {"2", "43210"}, {"2", "210"}};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 2; ++c) EXPECT_EQ(CellText(g, r, c), shown[r][c]);
    EXPECT_FALSE(Editable(g, 1, 0));
    CDataPage::MakeCurrent(g, 3, 1);
    ASSERT_TRUE(g->CurCell().BeginEdit());
    EXPECT_EQ(g->CurCell().EditBox()->maxLength(), 3);
    g->CurCell().EndEdit();
    // A character that is no code beeps; the others go in.
    ASSERT_TRUE(EditCell(g, 3, 1, QStringLiteral("4x4")));
    EXPECT_TRUE(s.SetActivePage(1));
  });
  EXPECT_EQ(prompts.beeps(), 1);
  EXPECT_EQ(sheet.Page(0).Lines(),
            (std::vector<std::string>{"KKK 01234", "012", "KKK 43210", "44 "}));
  // Leaving the modified page asked about the edits (the default answer:
  // Yes); the file holds a line after the four the page read, so the save
  // is refused (it would lose that line) and the file stays as it was.
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Save Changes?", "File Not Written",
                                                "File Not Found"}));
  EXPECT_EQ(testing::get_file(Path("keys.a")), "KKK 01234\r\n012\r\nKKK 43210\r\n210\r\nextra\r\n");
}

TEST_F(ItemKeysTest, KeysInOneFileFollowEachOther) {
  LoadTwoForms();
  def.cmdInput.strNFName = "keys.a";
  testing::put_file(Path("keys.a"), "A 11111\r\n111\r\nA 22222\r\n222\r\nN 00000\r\n000\r\n"
                                    "N 99999\r\n999\r\n");
  OnKeys(1, [&](CppIKItemKeys& p, CpsDataIK&) {
    EXPECT_EQ(p.Lines(), (std::vector<std::string>{"N 00000", "000", "N 99999", "999"}));
  });
}

TEST_F(ItemKeysTest, SavingUnderAnotherKeysNameIsRefused) {
  LoadTwoForms();
  def.SetNGroup(2);
  OnKeys(2, [&](CppIKItemKeys& p, CpsDataIK&) {
    EXPECT_EQ(p.Grid()->model()->headerData(0, Qt::Horizontal).toString(), "Group");
    EXPECT_EQ(p.Grid()->model()->headerData(1, Qt::Horizontal).toString(), "Omit Key");
    QLineEdit* name = p.Ctl<QLineEdit>(CppIKItemKeys::IDC_FILE_NAME);
    EXPECT_FALSE(p.Ctl<QPushButton>(CppIKItemKeys::IDC_SAVE)->isEnabled());
    EXPECT_EQ(p.Grid()->model()->rowCount(), 4);
    name->setText(QStringLiteral("keys.a"));
    EXPECT_TRUE(p.Ctl<QPushButton>(CppIKItemKeys::IDC_SAVE)->isEnabled());
    EXPECT_FALSE(p.OnSave());
    EXPECT_EQ(name->selectedText(), "keys.a");
  });
  EXPECT_EQ(Messages().back(),
            "File Name Conflict|File \"keys.a\" is also used to store the answer "
            "key.\n\nPlease save the Omit Key in a separate file.");
  EXPECT_FALSE(fs::exists(Path("keys.a")));
}

TEST_F(ItemKeysTest, ASavedKeyIsShownAgain) {
  LoadTwoForms();
  OnKeys(1, [&](CppIKItemKeys& p, CpsDataIK& s) {
    ASSERT_TRUE(EditCell(p.Grid(), 0, 1, QStringLiteral("4")));
    ASSERT_TRUE(EditCell(p.Grid(), 2, 1, QStringLiteral("3")));
    EXPECT_TRUE(p.OnSave());
    EXPECT_TRUE(s.SetActivePage(0));
    EXPECT_TRUE(s.SetActivePage(1));
    EXPECT_EQ(CellText(p.Grid(), 0, 1), "4    ");
    EXPECT_EQ(CellText(p.Grid(), 2, 1), "3    ");
  });
  EXPECT_EQ(testing::get_file(Path("keys.n")), "    4    \r\n\r\n    3    \r\n\r\n");
  EXPECT_EQ(Titles(), (std::vector<std::string>{"File Not Found", "File Not Found", "File Save",
                                                "File Not Found"}));
}

// A key typed before its file was named: Yes to saving it asks for the file;
// a cancel there says that nothing was written and keeps the key, a name
// chosen in the job's folder is written and kept by its name there.
TEST_F(ItemKeysTest, AKeyWithoutAFileAsksForOne) {
  LoadTwoForms();
  for (const char* name : {"keys.a", "keys.n"})
    testing::put_file(Path(name), "KKK 01234\r\n012\r\nKKK 43210\r\n210\r\n");
  prompts.cancelFile();
  OnKeys(2, [&](CppIKItemKeys& p, CpsDataIK& s) {
    ASSERT_TRUE(EditCell(p.Grid(), 0, 1, QStringLiteral("4")));
    EXPECT_TRUE(s.SetActivePage(0));  // Save Changes? Yes; no file chosen
    EXPECT_TRUE(p.IsKeyModified());
  });
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                "Save Changes?|The Omit Key typed on the Item Keys sheet has no file yet.  Do "
                "you want to save it? ",
                "Not Saved|The Omit Key was not saved: it has no file name.\n\nThe key stays "
                "on this page; type a name into \"Item Key File Name\" to save it."}));
  ASSERT_EQ(prompts.calls().size(), 3u);
  EXPECT_EQ(prompts.calls()[1].kind, platform::PromptCall::Kind::SaveFile);
  prompts.clear();
  prompts.chooseFile(QString::fromStdString(Path("omit.key")));
  EXPECT_TRUE(sheet.Page(2).PromptSaveChanges());
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Save Changes?", "File Save"}));
  EXPECT_EQ(testing::get_file(Path("omit.key")), "    4    \r\n\r\n\r\n\r\n");
  EXPECT_FALSE(sheet.Page(2).IsKeyModified());
  EXPECT_EQ(def.cmdInput.strOFName, "omit.key");
  EXPECT_EQ(sheet.Page(2).Ctl<QLineEdit>(CppIKItemKeys::IDC_FILE_NAME)->text(), "omit.key");
}

// Unsaved key edits are asked about when the page is left and when the
// document closes; a save that fails keeps them. (The key's name is a
// folder: the new file is written but cannot replace it.)
TEST_F(ItemKeysTest, EditsAreNeverDroppedByAFailedSave) {
  LoadTwoForms();
  fs::create_directories(Path("ro/keys.a"));
  def.cmdInput.strKFName = "ro/keys.a";
  OnKeys(0, [&](CppIKItemKeys& p, CpsDataIK& s) {
    ASSERT_TRUE(EditCell(p.Grid(), 0, 1, QStringLiteral("01234")));
    EXPECT_TRUE(s.SetActivePage(1));  // Save Changes? Yes; it fails
    EXPECT_TRUE(p.IsKeyModified());
    EXPECT_TRUE(s.SetActivePage(0));  // asked again: Yes, fails; kept
    EXPECT_EQ(CellText(p.Grid(), 0, 1), "01234");
  });
  const auto titles = Titles();
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "Save Changes?"), 2);
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "File Save"), 0);
  // The document closes: asked once more; the save fails and it stays open.
  EXPECT_FALSE(sheet.Page(0).PromptSaveChanges());
  fs::remove_all(Path("ro/keys.a"));
  EXPECT_TRUE(sheet.Page(0).PromptSaveChanges());
  EXPECT_EQ(testing::get_file(Path("ro/keys.a")), "    01234\r\n\r\n\r\n\r\n");
  EXPECT_FALSE(sheet.Page(0).IsKeyModified());
}

}  // namespace
}  // namespace kvq::sheets
