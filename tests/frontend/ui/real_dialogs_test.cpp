// The front end's file commands with the real dialogs, offscreen: a timer
// types into the file dialog each command opens and presses its button, as a
// user would. A dialog that refuses the name ends the test with the box it
// showed instead of waiting.
#include <QAbstractButton>
#include <QAction>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPushButton>

#include "front_end_fixture.h"
#include "modal_driver.h"
#include "platform/path_text.h"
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
  std::ofstream(root / "job" / "donn\xe9" "es.PAR") << "1\n";
  std::ofstream(root / "job" / "donn\xc3\xa9" "es.PAR") << "1\n";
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
      // Names that differ only in their encoding: the field holds each
      // one's bytes (a character a byte, as the command text shows them).
      {id::ID_TECHNICAL_SCORINGOPTIONS, "1045", "1046", job("donn\\xE9es.PAR"),
       QString::fromLatin1("donn\xe9" "es.PAR")},
      {id::ID_TECHNICAL_SCORINGOPTIONS, "1045", "1046", job("donn\xc3\xa9" "es.PAR"),
       QString::fromLatin1("donn\xc3\xa9" "es.PAR")},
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

// The sums of a folder's files, by the bytes of their names.
std::map<std::string, QByteArray> Sums(const fs::path& folder) {
  std::map<std::string, QByteArray> sums;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    sums[entry.path().filename().string()] =
        QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256);
  }
  return sums;
}

// A command file whose name is not UTF-8, beside the same name in UTF-8: the
// Open box lists both; the one picked opens, and an edit saves under its
// bytes, changing no other file and making none. Save As onto the other
// name replaces that file alone.
TEST_F(RealDialogsTest, ANameThatIsNotUtf8OpensFromTheOpenBoxAndSavesUnderItsBytes) {
  ASSERT_NE(open_cmd("job.KVQ", kSmallJob), nullptr);  // the box starts in its folder
  const fs::path latin1 = root / "job" / "r\xe9sultats.KVQ";
  const fs::path utf8 = root / "job" / "r\xc3\xa9sultats.KVQ";
  std::ofstream(latin1, std::ios::binary) << kSmallJob;
  std::ofstream(utf8, std::ios::binary) << kSmallJob << "UTF-8\n";
  QStringList listed;
  ModalDriver open({[&listed](QWidget* w) {
                      auto* box = qobject_cast<platform::FileBox*>(w);
                      if (!box || box->listedNames().size() < 3) return false;
                      listed = box->listedNames();
                      return true;
                    },
                    ModalDriver::PickListed(QStringLiteral("r\\xE9sultats.KVQ"))});
  app->MainFrame()->FindAction(id::ID_FILE_OPEN)->trigger();
  EXPECT_TRUE(open.AllStepsTaken());
  EXPECT_TRUE(open.Unexpected().isEmpty()) << unexpected(open);
  EXPECT_EQ(listed, QStringList({"job.KVQ", "r\\xE9sultats.KVQ", QString::fromUtf8("r\xc3\xa9sultats.KVQ")}));
  auto* doc = qobject_cast<CKVQCmdDoc*>(app->MainFrame()->ActiveDocument());
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(platform::PathString(doc->GetPathName()), latin1.string());
  std::map<std::string, QByteArray> sums = Sums(root / "job");
  type_at_end(doc, "AB 01\n");
  app->MainFrame()->FindAction(id::ID_FILE_SAVE)->trigger();
  sums[latin1.filename().string()] = QCryptographicHash::hash(
      QByteArray(kSmallJob) + "AB 01\n", QCryptographicHash::Sha256);
  EXPECT_EQ(Sums(root / "job"), sums);

  ModalDriver save({ModalDriver::PickListed(QString::fromUtf8("r\xc3\xa9sultats.KVQ")),
                    ModalDriver::PressButton(QMessageBox::Yes)});
  app->MainFrame()->FindAction(id::ID_FILE_SAVE_AS)->trigger();
  EXPECT_TRUE(save.AllStepsTaken());
  EXPECT_TRUE(save.Unexpected().isEmpty()) << unexpected(save);
  EXPECT_EQ(platform::PathString(doc->GetPathName()), utf8.string());
  sums[utf8.filename().string()] = sums[latin1.filename().string()];
  EXPECT_EQ(Sums(root / "job"), sums);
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
