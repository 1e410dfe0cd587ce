// Changes made in a sheet stay in the model until Build Syntax writes them
// into the text: the document shows it is modified, and Run, Save and Close
// ask whether to build the syntax first.
#include <QAction>
#include <QCheckBox>

#include "front_end_fixture.h"
#include "sheets/option_dialogs.h"

namespace kvq::ui {
namespace {

using platform::Answer;

class SheetChangesTest : public SmallJobTest {
 protected:
  // Calibration Options: the 1PL box checked, then OK (or Cancel).
  void sheet_change(bool ok) {
    sheets::SetModalHandler([ok](QDialog& dialog) {
      auto& options = static_cast<sheets::CdlgCalibOptions&>(dialog);
      options.Check(sheets::CdlgCalibOptions::IDC_RASCH)->setChecked(true);
      if (!ok) return int(QDialog::Rejected);
      return options.PressOK() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    doc->OnDocCommand(id::ID_TECHNICAL_CALIBRATIONOPTIONS);
    sheets::SetModalHandler({});
  }
  bool file_has_change() const {
    return QString::fromStdString(read(job("job.KVQ"))).contains(QStringLiteral("RAS"));
  }
};

TEST_F(SheetChangesTest, AnOkMarksTheDocumentAndCancelDoesNot) {
  sheet_change(false);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_FALSE(doc->SheetChangesPending());
  app->MainFrame()->FindAction(id::ID_FILE_SAVE)->trigger();
  EXPECT_TRUE(prompts.messages().empty()) << boxes().front();

  sheet_change(true);
  EXPECT_TRUE(doc->Model().cmdCalib.bRasch);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(doc->GetTitle().endsWith(QStringLiteral(" *")));
  EXPECT_EQ(read(job("job.KVQ")), kSmallJob);  // the text is kept until Build Syntax
  // Build Syntax writes the change: nothing is pending, nothing is asked.
  doc->OnRunBuildSyntax();
  EXPECT_FALSE(doc->SheetChangesPending());
  app->MainFrame()->FindAction(id::ID_FILE_SAVE)->trigger();
  EXPECT_TRUE(prompts.messages().empty()) << boxes().front();
  EXPECT_TRUE(file_has_change());
}

// Text typed after a sheet's OK and undone again leaves the sheet's change
// waiting for Build Syntax: the document stays modified.
TEST_F(SheetChangesTest, UndoingTypedTextKeepsTheSheetsChange) {
  sheet_change(true);
  CStdZQEditCtrlEx* c = doc->GetView()->GetEditCtrl();
  c->SetSel(c->GetTextLength(), c->GetTextLength());
  ASSERT_TRUE(c->ReplaceSel("x"));
  while (c->CanUndo()) c->Undo();
  EXPECT_TRUE(doc->IsModified());
  EXPECT_TRUE(doc->SheetChangesPending());
  EXPECT_TRUE(doc->GetTitle().endsWith(QStringLiteral(" *")));
}

enum class Command { Run, Save, Close };

// A sheet change, then the command with the answer given to the question
// (and Yes to the save question Close asks next).
class SheetChangesAskTest : public SheetChangesTest {
 protected:
  void ask(Command command, Answer answer) {
    SCOPED_TRACE(testing::Message() << "command " << int(command) << ", answer " << int(answer));
    if (doc) {  // a fresh document each time
      doc->SetModifiedFlag(false);
      app->CloseDocument(doc);
      QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ASSERT_TRUE(app->Documents().empty());
    }
    fs::remove(root / "job" / "args1");
    doc = open_cmd("job.KVQ", kSmallJob);
    ASSERT_NE(doc, nullptr);
    sheet_change(true);
    prompts.clear();
    prompts.answer(answer);
    if (command == Command::Close) prompts.answer(Answer::Yes);
    switch (command) {
      case Command::Run: doc->OnRunAll(); break;
      case Command::Save: app->MainFrame()->FindAction(id::ID_FILE_SAVE)->trigger(); break;
      case Command::Close: app->MainFrame()->FindAction(id::ID_FILE_CLOSE)->trigger(); break;
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(prompts.messages().empty());
    const platform::PromptCall asked = prompts.messages().front();
    EXPECT_EQ(asked.title, QStringLiteral("Build Syntax"));
    EXPECT_EQ(asked.buttons, platform::Buttons::YesNoCancel);
    EXPECT_TRUE(asked.text.contains(job("job.KVQ")));

    const bool went_on = answer != Answer::Cancel;
    EXPECT_EQ(file_has_change(), answer == Answer::Yes);
    switch (command) {
      case Command::Run: EXPECT_EQ(fs::exists(root / "job" / "args1"), went_on); break;
      case Command::Save: EXPECT_EQ(doc->IsModified(), !went_on); break;
      case Command::Close:
        EXPECT_EQ(app->Documents().empty(), went_on);
        if (went_on) {
          ASSERT_GE(prompts.messages().size(), 2u);
          EXPECT_EQ(titles().at(1), "Kavro-QX") << boxes().at(1);  // save the text?
          doc = nullptr;
        }
        break;
    }
    if (went_on) {
      EXPECT_EQ(prompts.unusedAnswers(), 0u);  // nothing left for the next round
    }
    if (!went_on) {
      EXPECT_EQ(prompts.messages().size(), 1u) << boxes().back();
      EXPECT_EQ(read(job("job.KVQ")), kSmallJob);
      EXPECT_TRUE(doc->SheetChangesPending());
      EXPECT_TRUE(doc->Model().cmdCalib.bRasch);
    }
  }
};

TEST_F(SheetChangesAskTest, RunAsks) {
  for (Answer a : {Answer::Yes, Answer::No, Answer::Cancel}) ask(Command::Run, a);
}

TEST_F(SheetChangesAskTest, SaveAsks) {
  for (Answer a : {Answer::Yes, Answer::No, Answer::Cancel}) ask(Command::Save, a);
}

TEST_F(SheetChangesAskTest, CloseAsks) {
  // Cancel last: the save question's answer stays unused.
  for (Answer a : {Answer::Yes, Answer::No, Answer::Cancel}) ask(Command::Close, a);
}

}  // namespace
}  // namespace kvq::ui
