// A user's files are never lost: a save on a full or read-only disk keeps the
// old file and says why, a key kept in the command file is never saved over
// it, Build Syntax writes nothing it then refuses, a job typed into a new file
// is read when it is saved, and Cancel leaves a sheet's model as it was. The
// boxes are the real ones, answered as a user would.
#include <QAction>
#include <QButtonGroup>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <optional>

#include "front_end_fixture.h"
#include "grid/grid_utils.h"
#include "sheets/calib_prior_dialog.h"
#include "sheets/data_sheets.h"
#include "sheets/setup_general.h"
#include "sheets/spin_edit.h"
#include "write_faults.h"

namespace kvq::ui {
namespace {

// Answers the message boxes of the real prompts: each is noted as
// "title|text"; a question gets the next answer given (a box without that
// button, or any box once the answers are used up, its Escape button).
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::deque<QMessageBox::StandardButton> answers = {})
      : answers_(std::move(answers)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start(10);
  }
  const QStringList& Seen() const { return seen_; }
  // The titles, " / " between them.
  std::string Titles() const {
    QStringList out;
    for (const QString& s : seen_) out << s.section(QLatin1Char('|'), 0, 0);
    return out.join(QStringLiteral(" / ")).toStdString();
  }

 private:
  void tick() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box == last_) return;
    last_ = box;
    seen_ << box->windowTitle() + QLatin1Char('|') + box->text();
    QAbstractButton* button = nullptr;
    if (!answers_.empty() && box->button(answers_.front())) {
      button = box->button(answers_.front());
      answers_.pop_front();
    }
    if (!button) button = box->escapeButton() ? box->escapeButton() : box->buttons().value(0);
    QTimer::singleShot(0, button, &QAbstractButton::click);
  }

  std::deque<QMessageBox::StandardButton> answers_;
  QStringList seen_;
  QPointer<QMessageBox> last_;
  QTimer timer_;
};

enum class Disk { Full, ReadOnly };

const char* kDisks[] = {"full", "read-only"};

class FileSafetyTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    previous_ = platform::SetPrompts(&real_);
  }
  void TearDown() override {
    {
      // Edits a sheet kept are let go.
      BoxAnswerer discard({QMessageBox::No, QMessageBox::No, QMessageBox::No});
      const auto docs = app->Documents();
      for (CAutoSaveDocument* doc : docs) {
        doc->SetModifiedFlag(false);
        app->CloseDocument(doc);
      }
    }
    platform::SetPrompts(previous_);
    FrontEndTest::TearDown();
  }

  // Runs the step with the job folder's disk full (no file may grow past a
  // few bytes) or read-only.
  void on(Disk disk, const std::function<void()>& step) {
    std::optional<kvq_test::FileSizeLimit> full;
    std::optional<kvq_test::ReadOnlyFolder> locked;
    if (disk == Disk::Full) full.emplace(2);
    else locked.emplace(root / "job");
    step();
  }
  static std::string cause(Disk disk) {
    return disk == Disk::Full ? "Disk Full" : "Write Access Error";
  }

  // A fresh document for each case.
  CKVQCmdDoc* reopen(CKVQCmdDoc* doc, const std::string& name, const std::string& text) {
    if (doc) {
      BoxAnswerer discard({QMessageBox::No, QMessageBox::No, QMessageBox::No});
      doc->SetModifiedFlag(false);
      app->CloseDocument(doc);
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    CKVQCmdDoc* fresh = open_cmd(name, text);
    if (fresh) fresh->ParseEditorText();
    return fresh;
  }

 private:
  platform::RealPrompts real_;
  platform::Prompts* previous_ = nullptr;
};

// The command file (Ctrl+S): the old file stays whole, the box names the
// cause and the file, and the document stays modified.
TEST_F(FileSafetyTest, SavingTheCommandFileOnAFullOrReadOnlyDiskKeepsItAndSaysWhy) {
  CKVQCmdDoc* doc = nullptr;
  for (Disk disk : {Disk::Full, Disk::ReadOnly}) {
    SCOPED_TRACE(kDisks[int(disk)]);
    doc = reopen(doc, "job.KVQ", kSmallJob);
    ASSERT_NE(doc, nullptr);
    CStdZQEditCtrlEx* edit = doc->GetView()->GetEditCtrl();
    edit->SetSel(0, 0);
    ASSERT_TRUE(edit->ReplaceSel("MY "));
    ASSERT_TRUE(doc->IsModified());
    BoxAnswerer boxes;
    on(disk, [&] { app->MainFrame()->FindAction(id::ID_FILE_SAVE)->trigger(); });
    EXPECT_EQ(read(job("job.KVQ")), kSmallJob);
    EXPECT_EQ(boxes.Titles(), cause(disk));
    EXPECT_TRUE(boxes.Seen().value(0).contains(job("job.KVQ"))) << boxes.Seen().join("\n").toStdString();
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(doc->GetTitle().endsWith(QStringLiteral(" *")));
    EXPECT_EQ(fs::directory_iterator(root / "job")->path().filename(), "job.KVQ");
  }
}

// Item Keys -> Save and Enter Data -> Save: the key file and the data file
// stay whole, no "is saved" box, and the edits stay marked as unsaved.
TEST_F(FileSafetyTest, SavingKeysAndDataOnAFullOrReadOnlyDiskKeepsTheFiles) {
  std::string text = kSmallJob;
  text.replace(text.find(">GLOBAL NPArm = 1;"), 18, ">GLOBAL NPArm = 1, DFName = 'job.dat';");
  text.replace(text.find("NIDchar = 2;"), 12, "NIDchar = 2, KFName = 'job.key';");
  const std::string data = "AB 01\nCD 10\nEF 11\n", key = "   11\n";
  CKVQCmdDoc* doc = nullptr;
  for (Disk disk : {Disk::Full, Disk::ReadOnly}) {
    SCOPED_TRACE(kDisks[int(disk)]);
    write(job("job.dat"), data);
    write(job("job.key"), key);
    doc = reopen(doc, "job.KVQ", text);
    ASSERT_NE(doc, nullptr);
    BoxAnswerer boxes({QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Yes});
    with_sheet<sheets::CpsDataIK>(doc, id::ID_DATA_ITEMKEYS, [&](sheets::CpsDataIK& s) {
      sheets::CppIKItemKeys& page = s.Page(0);
      EXPECT_TRUE(type_cell(page.Grid(), 0, 1, QStringLiteral("10")));
      on(disk, [&] { EXPECT_FALSE(page.OnSave()); });
      EXPECT_TRUE(page.IsKeyModified());
      s.PressCancel();
      return int(QDialog::Rejected);
    });
    with_sheet<sheets::CpsDataED>(doc, id::ID_DATA_EXAMINEEDATA, [&](sheets::CpsDataED& s) {
      EXPECT_TRUE(s.SetActivePage(2));
      sheets::CppEDEnterData& page = s.EnterData();
      page.Ctl<QPushButton>(sheets::CppEDEnterData::IDC_OPEN)->click();
      EXPECT_TRUE(type_cell(page.Grid(), 0, page.ResponseColumn(), QStringLiteral("00")));
      on(disk, [&] { EXPECT_FALSE(page.OnSave()); });
      EXPECT_TRUE(page.IsDataModified());
      s.PressCancel();
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(read(job("job.key")), key);
    EXPECT_EQ(read(job("job.dat")), data);
    // A write-protected file is refused before the question; a full disk
    // shows at the write.
    const std::string asked = disk == Disk::Full ? "File Already Exists / " : "";
    EXPECT_EQ(boxes.Titles(), asked + cause(disk) + " / " + asked + cause(disk));
  }
}

// Build Syntax moving raw data to the data file: a write that fails keeps
// the data file and the text, and the box names the cause.
TEST_F(FileSafetyTest, BuildSyntaxOnAFullOrReadOnlyDiskKeepsTheDataFile) {
  CKVQCmdDoc* doc = nullptr;
  for (Disk disk : {Disk::Full, Disk::ReadOnly}) {
    SCOPED_TRACE(kDisks[int(disk)]);
    write(job("raw.dat"), "old data\n");
    doc = reopen(doc, "raw.KVQ", std::string(kSmallJob) + "AB 01\nCD 10\n");
    ASSERT_NE(doc, nullptr);
    doc->Model().cmdGlobal.strDFName = "raw.dat";
    const QByteArray before = doc->GetView()->GetWindowText();
    BoxAnswerer boxes({QMessageBox::Yes});
    on(disk, [&] { doc->OnRunBuildSyntax(); });
    EXPECT_EQ(read(job("raw.dat")), "old data\n");
    EXPECT_EQ(doc->GetView()->GetWindowText(), before);
    EXPECT_EQ(boxes.Titles(), (disk == Disk::Full ? "File Already Exists / " : "") + cause(disk));
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "job"), fs::directory_iterator()), 2);
  }
}

// A key kept in the command file (KFName names it) shows its own line and
// is never saved over the command file.
TEST_F(FileSafetyTest, AKeyKeptInTheCommandFileIsNeverSavedOverIt) {
  std::string text = kSmallJob;
  text.replace(text.find(">GLOBAL NPArm = 1;"), 18, ">GLOBAL NPArm = 1, DFName = 'hand.dat';");
  text.replace(text.find("NIDchar = 2;"), 12, "NIDchar = 2, KFName = 'hand.KVQ';");
  text += "KY 11\n";
  write(job("hand.dat"), "AB 01\nCD 10\n");
  CKVQCmdDoc* doc = reopen(nullptr, "hand.KVQ", text);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->Model().listKeyLines.size(), 1u);
  BoxAnswerer boxes({QMessageBox::Yes});
  with_sheet<sheets::CpsDataIK>(doc, id::ID_DATA_ITEMKEYS, [&](sheets::CpsDataIK& s) {
    sheets::CppIKItemKeys& page = s.Page(0);
    EXPECT_EQ(page.Grid()->model()->index(0, 1).data().toString(), "11");
    EXPECT_TRUE(type_cell(page.Grid(), 0, 1, QStringLiteral("10")));
    EXPECT_FALSE(page.OnSave());
    s.PressCancel();
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(read(job("hand.KVQ")), text);
  ASSERT_EQ(boxes.Titles(), "Key In The Command File");
  EXPECT_TRUE(boxes.Seen()[0].contains("hand.KVQ"));
}

// A build that its quadrature weights refuse writes no data file.
TEST_F(FileSafetyTest, ABuildRefusedForItsWeightsWritesNoDataFile) {
  write(job("raw.dat"), "old data\n");
  CKVQCmdDoc* doc = reopen(nullptr, "raw.KVQ", std::string(kSmallJob) + "AB 01\nCD 10\n");
  ASSERT_NE(doc, nullptr);
  model::CKVQDef& m = doc->Model();
  m.cmdGlobal.strDFName = "raw.dat";
  m.cmdCalib.iIDist = 2;
  m.RebuildQuadArray();
  m.SetCalibNQPt(3);
  ASSERT_FALSE(m.arrQuad.empty());
  m.arrQuad[0].arrWeights = {0.6f, 0.6f, -0.2f};
  const QByteArray before = doc->GetView()->GetWindowText();
  BoxAnswerer boxes({QMessageBox::Yes});
  doc->OnRunBuildSyntax();
  EXPECT_EQ(boxes.Titles(), "File Already Exists / Quadrature Weights");
  EXPECT_EQ(read(job("raw.dat")), "old data\n");
  EXPECT_EQ(doc->GetView()->GetWindowText(), before);
}

// Raw data kept in the command file never go over the command file itself,
// whatever the data file's name says.
TEST_F(FileSafetyTest, RawDataAreNeverWrittenOverTheCommandFile) {
  const std::string text = std::string(kSmallJob) + "AB 01\nCD 10\n";
  CKVQCmdDoc* doc = reopen(nullptr, "raw.KVQ", text);
  ASSERT_NE(doc, nullptr);
  doc->Model().cmdGlobal.strDFName = "raw.KVQ";
  const QByteArray before = doc->GetView()->GetWindowText();
  BoxAnswerer boxes({QMessageBox::Yes});
  doc->OnRunBuildSyntax();
  EXPECT_EQ(read(job("raw.KVQ")), text);
  EXPECT_EQ(doc->GetView()->GetWindowText(), before);
  EXPECT_EQ(boxes.Titles(), "Raw Data Not Written");
}

// A job typed into a new file and saved once is what the sheets show and
// what Build Syntax builds on: nothing asks about text "changed since it was
// last saved", and the typed job is never replaced by a skeleton.
TEST_F(FileSafetyTest, AJobTypedIntoANewFileIsReadWhenItIsSaved) {
  write(job("typed.KVQ"), "");
  auto* doc = app->OpenNewCmdDoc(job("typed.KVQ"));
  ASSERT_NE(doc, nullptr);
  type_at_end(doc, kSmallJob);
  BoxAnswerer boxes({QMessageBox::Yes});
  app->MainFrame()->FindAction(id::ID_FILE_SAVE)->trigger();
  EXPECT_EQ(read(job("typed.KVQ")), kSmallJob);
  EXPECT_EQ(doc->Model().arrTitle[0], "SMALL JOB");
  EXPECT_EQ(doc->Model().cmdInput.iNTotal, 2);
  with_sheet<sheets::CpsSetupGeneral>(doc, id::ID_SETUP_GENERAL, [&](sheets::CpsSetupGeneral& s) {
    EXPECT_EQ(s.job.ntotal->text(), "2");
    return s.PressOK() ? int(QDialog::Accepted) : int(QDialog::Rejected);
  });
  doc->OnRunBuildSyntax();
  EXPECT_TRUE(boxes.Seen().isEmpty()) << boxes.Seen().join("\n").toStdString();
  const QByteArray built = doc->GetView()->GetWindowText();
  EXPECT_TRUE(built.startsWith("SMALL JOB")) << built.toStdString();
  EXPECT_TRUE(built.contains("INAmes = (I1, I2)")) << built.toStdString();
}

// Cancel puts the model back as the sheet found it, whatever a page stored
// when another tab was clicked: the next Build Syntax keeps NPArm = 3.
TEST_F(FileSafetyTest, CancelLeavesEverythingAsTheSheetFoundIt) {
  std::string text = kSmallJob;
  text.replace(text.find("NPArm = 1"), 9, "NPArm = 3");
  CKVQCmdDoc* doc = reopen(nullptr, "job.KVQ", text);
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->Model().cmdGlobal.iNParm, 3);
  with_sheet<sheets::CpsSetupGeneral>(doc, id::ID_SETUP_GENERAL, [&](sheets::CpsSetupGeneral& s) {
    EXPECT_TRUE(s.SetActivePage(1));
    s.model.nparm->button(1)->click();  // 2PL
    EXPECT_TRUE(s.SetActivePage(2));    // the model page stores its values
    EXPECT_TRUE(s.SetActivePage(0));
    s.job.ntotal->setText(QStringLiteral("7"));
    EXPECT_TRUE(s.SetActivePage(1));
    s.PressCancel();
    return int(QDialog::Rejected);
  });
  EXPECT_EQ(doc->Model().cmdGlobal.iNParm, 3);
  EXPECT_EQ(doc->Model().cmdInput.iNTotal, 2);
  EXPECT_FALSE(doc->IsModified());
}

// Enter Data -> Save with nothing edited writes the data file's own bytes:
// LF line ends stay LF, CR LF stay CR LF.
TEST_F(FileSafetyTest, EnterDataSaveKeepsTheLineEndsOfTheFile) {
  std::string text = kSmallJob;
  text.replace(text.find(">GLOBAL NPArm = 1;"), 18, ">GLOBAL NPArm = 1, DFName = 'job.dat';");
  CKVQCmdDoc* doc = nullptr;
  for (const std::string data : {"AB 01\nCD 10\n", "AB 01\r\nCD 10\r\n"}) {
    write(job("job.dat"), data);
    doc = reopen(doc, "job.KVQ", text);
    ASSERT_NE(doc, nullptr);
    BoxAnswerer boxes({QMessageBox::Yes});
    with_sheet<sheets::CpsDataED>(doc, id::ID_DATA_EXAMINEEDATA, [&](sheets::CpsDataED& s) {
      EXPECT_TRUE(s.SetActivePage(2));
      sheets::CppEDEnterData& page = s.EnterData();
      page.Ctl<QPushButton>(sheets::CppEDEnterData::IDC_OPEN)->click();
      EXPECT_TRUE(page.OnSave());
      s.PressCancel();
      return int(QDialog::Rejected);
    });
    EXPECT_EQ(read(job("job.dat")), data);
    EXPECT_EQ(boxes.Titles(), "File Already Exists / File Save");
  }
}

// A value the Calibration Prior grid refuses keeps the editor on its cell:
// Down does not move on, the refusal is told once (the focus leaving the
// editor and the move both commit the text), and the value typed next
// replaces the refused text rather than the next row's value.
TEST_F(FileSafetyTest, ARefusedPriorValueKeepsTheEditorOnItsCell) {
  CKVQCmdDoc* doc = reopen(nullptr, "job.KVQ", kSmallJob);
  ASSERT_NE(doc, nullptr);
  doc->Model().cmdCalib.iIDist = 2;
  doc->Model().SetCalibNQPt(4);
  BoxAnswerer boxes;
  QString next_row;
  bool shown = false;
  sheets::SetModalHandler([&](QDialog& dialog) {
    auto* prior = dynamic_cast<sheets::CCalibPriorBase*>(&dialog);
    shown = prior != nullptr;
    if (!prior) return int(QDialog::Rejected);
    prior->show();
    grid::CDataGrid* g = prior->Grid();
    next_row = g->CellSet().Item(1, 1).Text();
    QApplication::setActiveWindow(prior);
    sheets::CDataPage::MakeCurrent(g, 0, 1);
    EXPECT_TRUE(g->CurCell().BeginEdit());
    g->CurCell().EditBox()->setFocus();
    QTest::keyClicks(g->CurCell().EditBox(), QStringLiteral("abc"));
    QTest::keyClick(g->CurCell().EditBox(), Qt::Key_Down);
    EXPECT_EQ(boxes.Titles(), "Invalid Real Number");
    EXPECT_EQ(g->CurCell().Row(), 0);
    EXPECT_TRUE(g->CurCell().Editing());
    if (g->CurCell().Editing()) {
      g->CurCell().EditBox()->selectAll();
      QTest::keyClicks(g->CurCell().EditBox(), QStringLiteral("0.5"));
      QTest::keyClick(g->CurCell().EditBox(), Qt::Key_Down);
    }
    EXPECT_EQ(g->CellSet().Item(0, 1).Text(), "0.5");
    EXPECT_EQ(g->CellSet().Item(1, 1).Text(), next_row);
    EXPECT_EQ(g->CurCell().Row(), 1);
    // A click on another cell while the text is refused: told once, and the
    // editor stays.
    QApplication::setActiveWindow(prior);
    EXPECT_TRUE(g->CurCell().BeginEdit());
    g->CurCell().EditBox()->setFocus();
    QTest::keyClicks(g->CurCell().EditBox(), QStringLiteral("-x"));
    QPoint at;
    QWidget* cell = g->HitWidget(3, 0, at);
    QTest::mouseClick(cell, Qt::LeftButton, {}, at);
    EXPECT_EQ(g->CurCell().Row(), 1);
    EXPECT_TRUE(g->CurCell().Editing());
    prior->reject();
    return int(QDialog::Rejected);
  });
  doc->UpdateCommandUI();
  doc->Action(id::ID_TECHNICAL_CALIBPRIORDIST)->trigger();
  sheets::SetModalHandler({});
  EXPECT_TRUE(shown);
  EXPECT_EQ(boxes.Titles(), "Invalid Real Number / Invalid Real Number");
}

}  // namespace
}  // namespace kvq::ui
