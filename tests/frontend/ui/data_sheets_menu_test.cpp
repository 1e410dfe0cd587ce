// The Data menu's sheets in the document: Build Syntax and the raw data file
// it writes, and the question about unsaved key edits when the document
// closes.
#include <QAction>
#include <QLineEdit>

#include "front_end_fixture.h"
#include "sheets/data_sheets.h"

namespace kvq::ui {
namespace {

using DataMenuTest = FrontEndTest;

// The raw data kept in the command file go to the data file it names: an
// existing file is replaced only after a Yes; after a No nothing changes.
TEST_F(DataMenuTest, BuildSyntaxAsksBeforeReplacingTheDataFile) {
  CKVQCmdDoc* doc = open_cmd("raw.KVQ", std::string(kSmallJob) + "AB 01\nCD 10\n");
  ASSERT_NE(doc, nullptr);
  doc->ParseEditorText();
  ASSERT_EQ(doc->Model().listRawData.size(), 2u);
  write(job("raw.dat"), "old data\n");
  doc->Model().cmdGlobal.strDFName = "raw.dat";
  prompts.clear();
  const std::string before = doc->GetView()->GetWindowText().toStdString();

  prompts.answer(platform::Answer::No);
  doc->OnRunBuildSyntax();
  EXPECT_EQ(boxes(), std::vector<std::string>{
                         "File Already Exists|raw.dat already exists,\nDo you want to replace it?"});
  EXPECT_EQ(read(job("raw.dat")), "old data\n");
  EXPECT_EQ(doc->GetView()->GetWindowText().toStdString(), before);
  EXPECT_FALSE(doc->IsModified());

  prompts.answer(platform::Answer::Yes);
  doc->OnRunBuildSyntax();
  EXPECT_EQ(read(job("raw.dat")), "AB 01\nCD 10\n");
  EXPECT_TRUE(doc->IsModified());
}

// A data file that cannot be written leaves the command text as it was: the
// text built without the data lines never replaces it.
TEST_F(DataMenuTest, BuildSyntaxKeepsTheTextWhenTheDataFileCannotBeWritten) {
  CKVQCmdDoc* doc = open_cmd("raw.KVQ", std::string(kSmallJob) + "AB 01\nCD 10\n");
  ASSERT_NE(doc, nullptr);
  doc->ParseEditorText();
  doc->Model().cmdGlobal.strDFName = "no/such/folder/raw.dat";
  prompts.clear();
  const std::string before = doc->GetView()->GetWindowText().toStdString();
  doc->OnRunBuildSyntax();
  EXPECT_EQ(doc->GetView()->GetWindowText().toStdString(), before);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(prompts.messages().size(), 1u);  // the file error
}

// A key kept in the command file itself (KFName names it) stays there: Build
// Syntax writes it back after the format statement and the data file named
// by DFName keeps its bytes.
TEST_F(DataMenuTest, BuildSyntaxKeepsAKeyGivenInTheCommandFile) {
  std::string text = kSmallJob;
  text.replace(text.find(">GLOBAL NPArm = 1;"), 18, ">GLOBAL NPArm = 1, DFName = 'keyed.dat';");
  text.replace(text.find("NIDchar = 2;"), 12, "NIDchar = 2, KFName = 'keyed.KVQ';");
  write(job("keyed.dat"), "AB 01\nCD 10\n");
  CKVQCmdDoc* doc = open_cmd("keyed.KVQ", text + "KY 11\n");
  ASSERT_NE(doc, nullptr);
  doc->ParseEditorText();
  prompts.clear();
  doc->OnRunBuildSyntax();
  EXPECT_TRUE(prompts.messages().empty());
  EXPECT_EQ(read(job("keyed.dat")), "AB 01\nCD 10\n");
  std::string built = doc->GetView()->GetWindowText().toStdString();
  std::erase(built, '\r');  // the editor keeps the file's own line ends
  EXPECT_NE(built.find("(2A1,1X,2A1)\nKY 11\n>CALIB"), std::string::npos) << built;
}

// After a parse that met a stray line behind the format statement nothing
// goes to the data file: Build Syntax says so without first asking whether
// the file may be replaced.
TEST_F(DataMenuTest, BuildSyntaxAfterAFaultyParseAsksNothingAboutTheDataFile) {
  std::string text = kSmallJob;
  text.replace(text.find(">GLOBAL NPArm = 1;"), 18, ">GLOBAL NPArm = 1, DFName = 'kept.dat';");
  write(job("kept.dat"), "AB 01\nCD 10\n");
  CKVQCmdDoc* doc = open_cmd("stray.KVQ", text + "x\n");
  ASSERT_NE(doc, nullptr);
  doc->ParseEditorText();
  prompts.clear();
  doc->OnRunBuildSyntax();
  std::vector<std::string> titles;
  for (const std::string& box : boxes()) titles.push_back(box.substr(0, box.find('|')));
  EXPECT_EQ(titles, std::vector<std::string>{"Raw Data Not Written"});
  EXPECT_EQ(read(job("kept.dat")), "AB 01\nCD 10\n");
}

// A consistency message the model mends itself (a missing >QUAD) does not
// keep the raw data from the data file the user names: only a fault in the
// raw data or the format does.
TEST_F(DataMenuTest, BuildSyntaxMovesRawDataAfterACountMessage) {
  CKVQCmdDoc* doc = open_cmd("quad.KVQ", std::string(kSmallJob) +
                                             "AB 01\nCD 10\n\n>CALIB IDIst = 2;\n>SCORE ;\n");
  ASSERT_NE(doc, nullptr);
  prompts.clear();
  doc->ParseEditorText();
  ASSERT_EQ(doc->Model().listRawData.size(), 2u);
  doc->Model().cmdGlobal.strDFName = "moved.dat";
  prompts.clear();
  doc->OnRunBuildSyntax();
  EXPECT_EQ(boxes(), std::vector<std::string>{});
  EXPECT_EQ(read(job("moved.dat")), "AB 01\nCD 10\n");
  const std::string built = doc->GetView()->GetWindowText().toStdString();
  EXPECT_EQ(built.find("AB 01"), std::string::npos) << built;
  EXPECT_NE(built.find(">QUAD"), std::string::npos) << built;
}

// Key edits not saved are asked about when the document closes; a No closes.
TEST_F(DataMenuTest, ClosingAsksAboutUnsavedKeyEdits) {
  CKVQCmdDoc* doc = open_cmd("keys.KVQ", kSmallJob);
  ASSERT_NE(doc, nullptr);
  doc->ParseEditorText();
  doc->Model().cmdInput.strKFName = "keys.key";
  CMainFrame* frame = app->MainFrame();
  frame->UpdateCommandUI();
  QAction* keys = doc->Action(id::ID_DATA_ITEMKEYS);
  ASSERT_NE(keys, nullptr);
  doc->UpdateCommandUI();
  ASSERT_TRUE(keys->isEnabled());
  sheets::SetModalHandler([&](QDialog& dialog) {
    auto& sheet = static_cast<sheets::CpsDataIK&>(dialog);
    sheets::CppIKItemKeys& page = sheet.Page(0);
    sheets::CDataPage::MakeCurrent(page.Grid(), 0, 1);
    page.Grid()->CurCell().BeginEdit();
    page.Grid()->CurCell().EditBox()->setText(QStringLiteral("11"));
    page.Grid()->CurCell().EndEdit();
    EXPECT_TRUE(page.IsKeyModified());
    sheet.PressCancel();  // left without the question: kept in the page
    return int(QDialog::Rejected);
  });
  keys->trigger();
  sheets::SetModalHandler({});
  prompts.clear();
  prompts.answer(platform::Answer::No);
  EXPECT_TRUE(doc->SaveModified());
  EXPECT_EQ(boxes(), std::vector<std::string>{
                         "Save Changes?|The data of the file \"keys.key\" (Item Keys, Answer Key "
                         "page) has been modified.  Do you want to save the changes? "});
  EXPECT_FALSE(fs::exists(root / "job" / "keys.key"));
}

}  // namespace
}  // namespace kvq::ui
