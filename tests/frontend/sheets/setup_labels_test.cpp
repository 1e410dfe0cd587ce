// The Labels page and the item label file.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>

#include "setup_fixture.h"
#include "sheets/gen_labels.h"
#include "sheets/setup_general.h"
#include "sheets/sheet_grid.h"
#include "support/temp_dir.h"

namespace kvq::sheets {
namespace {

using testing::get_file;
using testing::put_file;
using testing::TempDir;

// Drives the Labels page of the general setup sheet through whole sessions and checks what reaches
// the model and the label file. Each test parses a small job into the shared model, opens the
// sheet with Show, and works on the page that Labels() brings to the front. Checks inside the Show
// callback see the page while it is open; those after it see what OK or Cancel left in the model.
// The temporary folder belongs to the fixture object, so every test starts with its own.
class LabelsPageTest : public SetupSheetTest {
 protected:
  CppGenLabel& Labels(CpsSetupGeneral& sheet) {
    sheet.SetActivePage(3);
    return *sheet.labels;
  }
  TempDir dir;
};

// The item names show as one range token, the default names (four digits)
// too; OK keeps them.
TEST_F(LabelsPageTest, NamesOfARangeShowAsOneTokenAndStay) {
  for (const auto& [name, token] : {std::pair<const char*, const char*>{"ITEM%02d", "ITEM01(1)ITEM50"},
                                    {"ITEM%04d", "ITEM0001(1)ITEM0050"}}) {
    SCOPED_TRACE(token);
    Parse(SmallJob(50));
    // Index 0 takes number 1, so with 50 items the last name is ITEM50 or ITEM0050, the end of the
    // expected token.
    for (int i = 0; i < 50; ++i)
      def.cmdItems.arrINames[static_cast<std::size_t>(i)] = model::Format(name, i + 1);
    CpsSetupGeneral sheet;
    Show(sheet, [&] {
      CppGenLabel& p = Labels(sheet);
      EXPECT_EQ(p.expression->toPlainText().toStdString(), token);
      EXPECT_TRUE(sheet.PressOK());
    });
    EXPECT_TRUE(prompts.messages().empty());
    // The size is asserted first because the checks below index up to 49.
    ASSERT_EQ(def.cmdItems.arrINames.size(), 50u);
    EXPECT_EQ(def.cmdItems.arrINames[0], model::Format(name, 1));
    EXPECT_EQ(def.cmdItems.arrINames[49], model::Format(name, 50));
  }
}

// Q01 to Q49 gives 49 labels for 50 items: OK still closes the sheet with one warning, the item
// names stay, and the model keeps the typed expression.
TEST_F(LabelsPageTest, LabelCountMismatchWarnsAndKeepsTheNames) {
  Parse(SmallJob(50));
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    Labels(sheet).expression->setPlainText("Q01(1)Q49");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(Boxes(), std::vector<std::string>{
                         "Mismatch number of items and item labels|The total number of items are 50 "
                         "and there are 49 item labels.\nOnly the first 50 labels will be used."});
  EXPECT_EQ(def.cmdItems.arrINames[0], "ITEM0001");
  EXPECT_EQ(def.strLabels, "Q01(1)Q49");
  // Fifty labels replace the names.
  Show(sheet, [&] {
    Labels(sheet).expression->setPlainText("Q01(1)Q50");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.cmdItems.arrINames[49], "Q50");
  model::CKVQDef again;
  Rebuild(again);
  EXPECT_EQ(again.cmdItems.arrINames[0], "Q01");
}

TEST_F(LabelsPageTest, ImportPassesOverBlankLines) {
  Parse(SmallJob(2));
  // The middle line holds only spaces, and the line ends mix CR LF with a bare LF; both labels
  // come out ended by a plain newline.
  put_file(dir / "labels.TXT", "ITEM1\r\n   \r\nITEM2\n");
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    CppGenLabel& p = Labels(sheet);
    p.file->setText(QString::fromStdString(dir / "labels.TXT"));
    p.OnImport();
    EXPECT_EQ(p.expression->toPlainText().toStdString(), "ITEM1\nITEM2\n");
    // Checked inside the callback: the import itself clears the flag, before OK is pressed.
    EXPECT_FALSE(def.bDefaultLabels);
  });
}

TEST_F(LabelsPageTest, SaveWritesExpandedLabelsAndABadExpressionLeavesTheFile) {
  Parse(SmallJob(3));
  const std::string file = dir / "out.TXT";
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    CppGenLabel& p = Labels(sheet);
    p.file->setText(QString::fromStdString(file));
    p.expression->setPlainText("A1(1)A3");
    p.OnSave();
    EXPECT_EQ(get_file(file), "A1\r\nA2\r\nA3\r\n");
    // Over an existing file: the question first, then the parse; a range
    // that does not expand writes nothing.
    prompts.answer(platform::Answer::Yes);
    // The two ends have different prefixes, A and B, so the range cannot be counted out.
    p.expression->setPlainText("A1(1)B3");
    p.OnSave();
    EXPECT_EQ(get_file(file), "A1\r\nA2\r\nA3\r\n");
    // Both messages come from the second save; the first one found no file and asked nothing.
    ASSERT_EQ(prompts.messages().size(), 2u);
    EXPECT_EQ(prompts.messages()[0].title, "File Exists");
    EXPECT_EQ(prompts.messages()[1].title, "Label Error");
    EXPECT_TRUE(prompts.messages()[1].text.startsWith(
        "An Error was encountered while parsing the item labels:\n\n\"A1(1)B3\""));
    // No: the file stays.
    prompts.answer(platform::Answer::No);
    // This range would expand, so only the answer No can keep the old contents.
    p.expression->setPlainText("Z1(1)Z3");
    p.OnSave();
    EXPECT_EQ(get_file(file), "A1\r\nA2\r\nA3\r\n");
  });
}

// A relative label file name is taken in the command file's folder, for
// Save and for Import alike.
TEST_F(LabelsPageTest, ARelativeLabelFileIsInTheCommandFilesFolder) {
  Parse(SmallJob(2));
  path = QString::fromStdString(dir / "job.KVQ");
  // If the working folder were the temporary one, the test could not tell which of the two a
  // relative name is resolved against.
  ASSERT_NE(std::filesystem::current_path(), dir.path());
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    CppGenLabel& p = Labels(sheet);
    p.file->setText(QStringLiteral("names.TXT"));
    p.expression->setPlainText("Q1, Q2");
    p.OnSave();
    EXPECT_EQ(get_file(dir / "names.TXT"), "Q1\r\nQ2\r\n");
    // Emptied so that the text checked below can only come from the import.
    p.expression->clear();
    p.OnImport();
    EXPECT_EQ(p.expression->toPlainText().toStdString(), "Q1\nQ2\n");
  });
  // The streamed text is evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(prompts.messages().empty()) << Boxes().front();
  EXPECT_FALSE(std::filesystem::exists("names.TXT"));
}

TEST_F(LabelsPageTest, TestAndGroupTabs) {
  Parse(SmallJob(4));
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    CppGenLabel& p = Labels(sheet);
    ASSERT_EQ(p.tabs->count(), 1);
    EXPECT_EQ(p.grid->Heading(0).toStdString(), "NTest = 1");
  });
  Parse(SmallJob(4, 2, "", ", NGRoup = 2"));
  def.SetNGroup(2);
  def.SetGroupName(0, "BOYS");
  def.SetGroupName(1, "GIRLS");
  Show(sheet, [&] {
    CppGenLabel& p = Labels(sheet);
    ASSERT_EQ(p.tabs->count(), 2);
    // A subtest name changed in the grid is stored when the tab changes.
    EXPECT_TRUE(TypeInto(*p.grid, 0, 0, "RENAMED"));
    p.tabs->setCurrentIndex(1);
    // The name is already in the model while the sheet is still open, which is why Cancel has
    // something to undo.
    EXPECT_EQ(def.GetTestName(0), "RENAMED");
    EXPECT_EQ(p.grid->Heading(0).toStdString(), "NGroup = 2");
    ASSERT_EQ(p.grid->RowCount(), 2);
    EXPECT_EQ(p.grid->Text(1, 0).toStdString(), "GIRLS");
    sheet.PressCancel();
  });
  // Cancel leaves the model as the sheet found it.
  EXPECT_NE(def.GetTestName(0), "RENAMED");
}

}  // namespace
}  // namespace kvq::sheets
