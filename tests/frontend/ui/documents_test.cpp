// Command documents: when their text is parsed, the modified marker, the one
// command file rule, templates by extension, relative names.
#include <QAction>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>

#include "front_end_fixture.h"

namespace kvq::ui {
namespace {

// One "Unknown Keyword" box for every parse of this text.
const char* kOneWarning =
    "SMALL JOB\n"
    "TWO ITEMS\n"
    ">GLOBAL NPArm = 1, BOGUS = 2;\n"
    ">LENGTH NITems = (2);\n"
    ">INPUT NTOtal = 2, NIDchar = 2;\n"
    ">ITEMS INAmes = (I1, I2);\n"
    ">TEST1 TNAme = 'T', INUmber = (1, 2);\n"
    "(2A1,1X,2A1)\n";

int count_title(const std::vector<std::string>& titles, const std::string& title) {
  return static_cast<int>(std::count(titles.begin(), titles.end(), title));
}


using CommandDocumentTest = FrontEndTest;

TEST_F(CommandDocumentTest, LoadedFileParsesOnceAtFirstDisplayAndAtEverySave) {
  CKVQCmdDoc* doc = open_cmd("one.KVQ", kOneWarning);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(count_title(titles(), "Unknown Keyword"), 1);
  EXPECT_EQ(doc->Model().cmdInput.iNTotal, 2);
  EXPECT_FALSE(doc->IsModified());
  ASSERT_TRUE(doc->DoFileSave());
  EXPECT_EQ(count_title(titles(), "Unknown Keyword"), 2);
  ASSERT_TRUE(doc->DoFileSave());
  EXPECT_EQ(count_title(titles(), "Unknown Keyword"), 3);
  EXPECT_EQ(read(job("one.KVQ")), kOneWarning);
}

// A new file starts from the new job; the text typed into it is read when it
// is first saved, as every later save reads it.
TEST_F(CommandDocumentTest, EmptyFileGetsNewJobAndItsFirstSaveParses) {
  write(job("new.KVQ"), "");
  CKVQCmdDoc* doc = app->OpenNewCmdDoc(job("new.KVQ"));
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(prompts.messages().empty());
  EXPECT_TRUE(doc->NotYetLoaded());
  type_at_end(doc, kOneWarning);
  ASSERT_TRUE(doc->DoFileSave());
  EXPECT_FALSE(doc->NotYetLoaded());
  EXPECT_EQ(count_title(titles(), "Unknown Keyword"), 1);
  EXPECT_EQ(doc->Model().cmdInput.iNTotal, 2);
  ASSERT_TRUE(doc->DoFileSave());
  EXPECT_EQ(count_title(titles(), "Unknown Keyword"), 2);
  EXPECT_EQ(doc->Model().cmdInput.iNTotal, 2);
}

TEST_F(CommandDocumentTest, TitleCarriesOneStarWhileModified) {
  CKVQCmdDoc* doc = open_cmd("star.KVQ", kSmallJob);
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetTitle(), "star.KVQ");
  type_at_end(doc, "x");
  EXPECT_EQ(doc->GetTitle(), "star.KVQ *");
  type_at_end(doc, "y");
  doc->SetModifiedFlag(true);
  EXPECT_EQ(doc->GetTitle(), "star.KVQ *");
  auto* child = qobject_cast<CChildFrame*>(doc->GetView()->parentWidget());
  EXPECT_EQ(child->windowTitle(), "star.KVQ *");
  ASSERT_TRUE(doc->DoFileSave());
  EXPECT_EQ(doc->GetTitle(), "star.KVQ");
}

// Undoing every change brings a window's text back to its file's: closing
// asks nothing and the title loses its star. Undoing past a save leaves a
// change to ask about (the text is no longer the file's); redoing back to
// the saved text does not. So for command files, text files and listings.
TEST_F(CommandDocumentTest, UndoneChangesAreNotAskedAbout) {
  for (const char* name : {"undo.KVQ", "undo.txt", "undo.PH1"}) {
    SCOPED_TRACE(name);
    write(job(name), kSmallJob);
    CAutoSaveDocument* doc = app->OpenDocumentFile(job(name));
    ASSERT_NE(doc, nullptr);
    const QString title = doc->GetTitle();
    CStdZQEditCtrlEx* c = doc->GetView()->GetEditCtrl();
    type_at_end(doc, "x");
    type_at_end(doc, "y");
    ASSERT_TRUE(doc->IsModified());
    // Undo as a user gives it, by its key.
    for (int i = 0; i < 10 && c->CanUndo(); ++i) QTest::keyClick(c, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(doc->GetView()->GetWindowText().toStdString(), kSmallJob);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->GetTitle(), title);
    prompts.clear();
    EXPECT_TRUE(doc->SaveModified());
    EXPECT_TRUE(prompts.messages().empty());

    c->Redo();
    EXPECT_TRUE(doc->IsModified());
    ASSERT_TRUE(doc->DoFileSave());
    EXPECT_EQ(read(job(name)), std::string(kSmallJob) + "x");
    c->Undo();
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetTitle(), title + " *");
    c->Redo();
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->GetTitle(), title);
  }
}

TEST_F(CommandDocumentTest, SecondCommandFileClosesTheFirstUnlessCancelled) {
  CKVQCmdDoc* first = open_cmd("a.KVQ", kSmallJob);
  type_at_end(first, "\n");
  prompts.clear();
  prompts.answer(platform::Answer::Cancel);
  EXPECT_EQ(open_cmd("b.KVQ", kSmallJob), nullptr);
  EXPECT_EQ(CountCmdDocs(), 1);
  EXPECT_EQ(GetFirstCmdDoc(), first);
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(prompts.messages()[0].buttons, platform::Buttons::YesNoCancel);

  prompts.answer(platform::Answer::No);
  CKVQCmdDoc* second = open_cmd("b.KVQ", kSmallJob);
  ASSERT_NE(second, nullptr);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(CountCmdDocs(), 1);
  EXPECT_EQ(GetFirstCmdDoc(), second);
  // The first file kept its text: No discards the changes.
  EXPECT_EQ(read(job("a.KVQ")), kSmallJob);
}

TEST_F(CommandDocumentTest, TemplatesFollowTheExtensionIgnoringCase) {
  write(job("lower.kvq"), kSmallJob);
  write(job("out.ph2"), "listing\n");
  write(job("notes"), "plain\n");
  EXPECT_NE(qobject_cast<CKVQCmdDoc*>(app->OpenDocumentFile(job("lower.kvq"))), nullptr);
  CAutoSaveDocument* listing = app->OpenDocumentFile(job("out.ph2"));
  EXPECT_NE(qobject_cast<CKVQOutputDoc*>(listing), nullptr);
  EXPECT_EQ(listing->TemplateId(), id::IDR_KVQPH2TYPE);
  CAutoSaveDocument* plain = app->OpenDocumentFile(job("notes"));
  EXPECT_EQ(plain->TemplateId(), id::IDR_KVQWINTYPE);
  EXPECT_EQ(qobject_cast<CKVQWinDoc*>(plain)->FileTypeKey(), "");
  // The command file keeps its own spelling of the extension.
  auto* cmd = qobject_cast<CKVQCmdDoc*>(CDocList(id::IDR_KVQCMDTYPE).Next());
  EXPECT_EQ(cmd->CommandFilePath(), job("lower.kvq"));
  EXPECT_EQ(cmd->ListingPath(1), job("lower.PH1"));
  // Opening an open file brings it forward instead of opening it twice.
  EXPECT_EQ(app->OpenDocumentFile(job("out.ph2")), listing);
  EXPECT_EQ(app->Documents().size(), 3u);
}

TEST_F(CommandDocumentTest, RelativeNamesResolveAgainstTheCommandFilesFolder) {
  const fs::path elsewhere = root / "elsewhere";
  fs::create_directories(elsewhere);
  const fs::path cwd = fs::current_path();
  fs::current_path(elsewhere);
  CKVQCmdDoc* doc = open_cmd("rel.KVQ",
                             std::string(kSmallJob) + "AB 01\nCD 10\n");
  ASSERT_NE(doc, nullptr);
  doc->Model().cmdGlobal.strDFName = "rel.dat";
  doc->OnRunBuildSyntax();
  fs::current_path(cwd);
  EXPECT_TRUE(fs::exists(root / "job" / "rel.dat"));
  EXPECT_FALSE(fs::exists(elsewhere / "rel.dat"));
  EXPECT_TRUE(doc->IsModified());
  // The front end never changed its own folder.
  EXPECT_EQ(fs::current_path(), cwd);
}

TEST_F(CommandDocumentTest, BuildSyntaxReplacesTheTextAndMarksTheDocument) {
  CKVQCmdDoc* doc = open_cmd("build.KVQ", kSmallJob);
  doc->Model().cmdGlobal.iNParm = 2;
  doc->OnRunBuildSyntax();
  const std::string text = doc->GetView()->GetWindowText().toStdString();
  std::string built = doc->Model().strSyntax;
  std::erase(built, '\r');
  EXPECT_EQ(text, built);
  EXPECT_NE(text.find(">GLOBAL"), std::string::npos);
  EXPECT_EQ(doc->GetTitle(), "build.KVQ *");
}

TEST_F(CommandDocumentTest, BuildSyntaxAsksBeforeReplacingTextTypedSinceTheLastSave) {
  CKVQCmdDoc* doc = open_cmd("typed.KVQ", kSmallJob);
  type_at_end(doc, ">SCORE METhod = 2;\n");
  // No (the default) keeps the typed text.
  doc->OnRunBuildSyntax();
  ASSERT_EQ(titles(), std::vector<std::string>{"Build Syntax"});
  EXPECT_EQ(prompts.messages()[0].buttons, platform::Buttons::YesNo);
  EXPECT_NE(boxes()[0].find(job("typed.KVQ").toStdString()), std::string::npos);
  EXPECT_EQ(doc->GetView()->GetWindowText().toStdString(),
            std::string(kSmallJob) + ">SCORE METhod = 2;\n");
  // Yes replaces it; built text is not asked about again.
  prompts.clear();
  prompts.answer(platform::Answer::Yes);
  doc->OnRunBuildSyntax();
  EXPECT_EQ(titles(), std::vector<std::string>{"Build Syntax"});
  EXPECT_EQ(doc->GetView()->GetWindowText().toStdString().find("METhod = 2"), std::string::npos);
  prompts.clear();
  doc->OnRunBuildSyntax();
  EXPECT_TRUE(prompts.messages().empty());
  // Saved, the text is the model's again.
  type_at_end(doc, "\n");
  ASSERT_TRUE(doc->DoFileSave());
  prompts.clear();
  doc->OnRunBuildSyntax();
  EXPECT_TRUE(prompts.messages().empty());
}

TEST_F(CommandDocumentTest, RefusedBuildSyntaxKeepsTheViewAndItsMarker) {
  CKVQCmdDoc* doc = open_cmd("long.KVQ", kSmallJob);
  const QString before = doc->GetView()->GetWindowText();
  // Outside the command file's folder and too long for a command record.
  doc->Model().cmdGlobal.strDFName = "/elsewhere/" + std::string(90, 'd') + ".dat";
  doc->OnRunBuildSyntax();
  EXPECT_EQ(count_title(titles(), "File Name Too Long"), 1);
  EXPECT_EQ(doc->GetView()->GetWindowText(), before);
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(doc->GetTitle(), "long.KVQ");
}

}  // namespace
}  // namespace kvq::ui
