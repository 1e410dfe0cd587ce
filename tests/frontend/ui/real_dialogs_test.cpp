// The front end's file commands with the real dialogs, offscreen: a timer
// types into the file dialog each command opens and presses its button, as a
// user would. A dialog that refuses the name ends the test with the box it
// showed instead of waiting.
#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>

#include "front_end_fixture.h"
#include "modal_driver.h"
#include "sheets/modal.h"

namespace kvq::ui {
namespace {

using test::ModalDriver;

class RealDialogsTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    previous_ = platform::SetPrompts(&real_);
  }
  void TearDown() override {
    platform::SetPrompts(previous_);
    FrontEndTest::TearDown();
  }
  static std::string unexpected(const ModalDriver& driver) {
    return driver.Unexpected().join("\n").toStdString();
  }

 private:
  platform::RealPrompts real_;
  platform::Prompts* previous_ = nullptr;
};

TEST_F(RealDialogsTest, FileNewCreatesAFileOfANewName) {
  QString title, button;
  const ModalDriver::Step type = ModalDriver::TypeFileName(job("first"), &title);
  ModalDriver driver({[&](QWidget* w) {
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && ModalDriver::AcceptButton(dialog))
      button = ModalDriver::AcceptButton(dialog)->text();
    return type(w);
  }});
  app->MainFrame()->FindAction(id::ID_FILE_NEW)->trigger();
  EXPECT_TRUE(driver.AllStepsTaken());
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
  // The dialog makes a file: it says so, rather than "Open".
  EXPECT_EQ(title, "New Command File");
  EXPECT_EQ(button, "&Create");
  auto* doc = qobject_cast<CKVQCmdDoc*>(app->MainFrame()->ActiveDocument());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetPathName(), job("first.KVQ"));  // the default extension added
  EXPECT_TRUE(doc->NotYetLoaded());
  // The file is made when the user saves, not before.
  EXPECT_FALSE(fs::exists(job("first.KVQ").toStdString()));
  type_at_end(doc, kSmallJob);
  ASSERT_TRUE(doc->DoFileSave());
  EXPECT_EQ(read(job("first.KVQ")), kSmallJob);
}

TEST_F(RealDialogsTest, SaveAsTakesANewName) {
  CKVQCmdDoc* doc = open_cmd("job.KVQ", kSmallJob);
  ASSERT_NE(doc, nullptr);
  ModalDriver driver({ModalDriver::TypeFileName(job("copy.KVQ"))});
  app->MainFrame()->FindAction(id::ID_FILE_SAVE_AS)->trigger();
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
  EXPECT_EQ(doc->GetPathName(), job("copy.KVQ"));
  EXPECT_EQ(read(job("copy.KVQ")), kSmallJob);
}

// A name typed without an extension takes the command file's.
TEST_F(RealDialogsTest, SaveAsGivesANameWithoutExtensionTheDocumentsOwn) {
  CKVQCmdDoc* doc = open_cmd("job.KVQ", kSmallJob);
  ASSERT_NE(doc, nullptr);
  ModalDriver driver({ModalDriver::TypeFileName(job("copy"))});
  app->MainFrame()->FindAction(id::ID_FILE_SAVE_AS)->trigger();
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
  EXPECT_EQ(doc->GetPathName(), job("copy.KVQ"));
  EXPECT_EQ(read(job("copy.KVQ")), kSmallJob);
  EXPECT_FALSE(QFileInfo::exists(job("copy")));
}

// Data Options' Browse names the master file the run is to write: a name
// that does not exist yet, in a folder that does. It and Scoring Options'
// domain-file Browse name a file in the job's folder by its name there, so
// that the folder may move, and any other by its full path.
TEST_F(RealDialogsTest, OptionsBrowseNamesAFileInTheJobsFolderByItsName) {
  CKVQCmdDoc* doc = open_cmd("job.KVQ", kSmallJob);
  ASSERT_NE(doc, nullptr);
  fs::create_directories(root / "job" / "sub");
  const QString elsewhere = QString::fromStdString((root / "other.PAR").string());
  write(job("domain.PAR"), "1\n");
  write(job("sub/domain.PAR"), "1\n");
  write(elsewhere, "1\n");
  struct Case {
    int command;
    const char* check;  // the box that enables Browse, if any
    const char* edit;
    QString typed;
    QString shown;
  };
  const Case cases[] = {
      {id::ID_TECHNICAL_DATAOPTIONS, nullptr, "1290", job("master.DAT"), "master.DAT"},
      {id::ID_TECHNICAL_DATAOPTIONS, nullptr, "1290", job("sub/master.DAT"), "sub/master.DAT"},
      {id::ID_TECHNICAL_SCORINGOPTIONS, "1045", "1046", job("domain.PAR"), "domain.PAR"},
      {id::ID_TECHNICAL_SCORINGOPTIONS, "1045", "1046", job("sub/domain.PAR"), "sub/domain.PAR"},
      {id::ID_TECHNICAL_SCORINGOPTIONS, "1045", "1046", elsewhere, elsewhere},
  };
  for (const Case& c : cases) {
    QString chosen;
    sheets::SetModalHandler([&](QDialog& dialog) {
      if (c.check) {
        auto* box = dialog.findChild<QAbstractButton*>(c.check);
        if (!box->isChecked()) box->click();
      }
      ModalDriver driver({ModalDriver::TypeFileName(c.typed)});
      dialog.findChild<QPushButton*>("1061")->click();
      EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
      chosen = dialog.findChild<QLineEdit*>(c.edit)->text();
      return static_cast<int>(QDialog::Rejected);
    });
    doc->OnDocCommand(c.command);
    EXPECT_EQ(chosen, c.shown) << c.typed.toStdString();
  }
}

// Print to file proposes the job's folder and the document's name, and OK
// prints there: the command file as job.pdf, a listing with its phase.
TEST_F(RealDialogsTest, PrintToFileProposesTheDocumentsFolderAndName) {
  fs::create_directories(root / "job" / "lsat");
  CKVQCmdDoc* doc = open_cmd("lsat/lsat.KVQ", kSmallJob);
  ASSERT_NE(doc, nullptr);
  write(job("lsat/lsat.PH2"), "1 PHASE 2\n LINE\n");
  ASSERT_NE(app->OpenDocumentFile(job("lsat/lsat.PH2")), nullptr);
  const auto press_ok = [](QString* proposed) -> ModalDriver::Step {
    return [proposed](QWidget* w) {
      auto* dialog = qobject_cast<QPrintDialog*>(w);
      if (!dialog) return false;
      *proposed = dialog->findChild<QLineEdit*>(QStringLiteral("filename"))->text();
      auto* box = dialog->findChild<QDialogButtonBox*>();
      if (!box) return false;
      for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) ModalDriver::Press(b);
      return true;
    };
  };
  for (const auto& [name, pdf] : {std::pair{"lsat/lsat.PH2", "lsat/lsat.PH2.pdf"},
                                  std::pair{"lsat/lsat.KVQ", "lsat/lsat.pdf"}}) {
    CAutoSaveDocument* shown = CDocList().FindByPath(job(name));
    ASSERT_NE(shown, nullptr) << name;
    QString proposed;
    ModalDriver driver({press_ok(&proposed)});
    shown->GetView()->OnCmdMsg(id::ID_FILE_PRINT);
    EXPECT_TRUE(driver.AllStepsTaken()) << name;
    EXPECT_TRUE(driver.Unexpected().isEmpty()) << unexpected(driver);
    EXPECT_EQ(proposed, job(pdf)) << name;
    EXPECT_EQ(read(job(pdf)).substr(0, 5), "%PDF-") << name;
  }
}

}  // namespace
}  // namespace kvq::ui
