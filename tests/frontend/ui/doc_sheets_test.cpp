// Two command documents in two folders: the sheets a document opens work on
// its own model and take its relative file names in its own folder, whichever
// document was read last or is the active one.
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>

#include "front_end_fixture.h"
#include "sheets/setup_test_scoring.h"

namespace kvq::ui {
namespace {

using DocSheetsTest = FrontEndTest;

TEST_F(DocSheetsTest, ASheetWorksForTheDocumentThatOpensIt) {
  fs::create_directories(root / "job" / "one");
  fs::create_directories(root / "job" / "two");
  write(job("one/items.PRM"), "1\n");  // only beside the first command file
  CKVQCmdDoc* first = open_cmd("one/first.KVQ", kSmallJob);
  CKVQCmdDoc* second = open_cmd("two/second.KVQ", kSmallJob);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  first->ParseEditorText();
  first->Model().cmdGlobal.strPRName = "items.PRM";
  second->ParseEditorText();  // read last, and the active document
  second->Model().cmdGlobal.strPRName = "other.PRM";
  ASSERT_EQ(GetActiveCmdDoc(), second);
  prompts.clear();

  QString shown;
  bool accepted = false;
  sheets::SetModalHandler([&](QDialog& dialog) {
    auto& sheet = static_cast<sheets::CpsSetupTS&>(dialog);
    sheets::CppTSGeneral& page = sheet.general;
    page.import->click();
    page.source->button(1)->click();
    shown = page.file->text();
    accepted = sheet.PressOK();  // the relative name is found in the first's folder
    return int(QDialog::Accepted);
  });
  first->Action(id::ID_SETUP_TESTSCORING)->trigger();
  sheets::SetModalHandler({});

  EXPECT_EQ(shown, QStringLiteral("items.PRM"));
  EXPECT_TRUE(accepted);
  EXPECT_TRUE(prompts.messages().empty()) << boxes().front();
  EXPECT_EQ(first->Model().cmdGlobal.iParamFileKind, 2);
  EXPECT_FALSE(second->Model().cmdGlobal.HasParamFile());
}

}  // namespace
}  // namespace kvq::ui
