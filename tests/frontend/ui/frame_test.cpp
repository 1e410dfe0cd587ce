// The main window's File commands and closing, with the questions they ask:
// closing with a modified active document, File New on an existing name,
// saving without asking on close, Save As to another folder.
#include "front_end_fixture.h"

namespace kvq::ui {
namespace {

using FrameTest = FrontEndTest;

TEST_F(FrameTest, ClosingWithAModifiedDocumentAsksOnceAndNoStillRecordsIt) {
  CKVQCmdDoc* doc = open_cmd("last.KVQ", kSmallJob);
  type_at_end(doc, "x");
  prompts.answer(platform::Answer::No);
  app->MainFrame()->close();
  EXPECT_EQ(titles(), std::vector<std::string>{"Kavro-QX"});
  EXPECT_EQ(app->Settings().LastActiveDoc(), job("last.KVQ"));
  EXPECT_EQ(read(job("last.KVQ")), kSmallJob);  // the change was discarded
}

TEST_F(FrameTest, CancellingTheQuestionKeepsTheWindowAndRecordsNothing) {
  CKVQCmdDoc* doc = open_cmd("kept.KVQ", kSmallJob);
  type_at_end(doc, "x");
  prompts.answer(platform::Answer::Cancel);
  prompts.answer(platform::Answer::Cancel);
  EXPECT_FALSE(app->MainFrame()->close());
  // Asked for the active document, then again by the closing of its window.
  EXPECT_EQ(prompts.messages().size(), 2u);
  EXPECT_TRUE(app->Settings().LastActiveDoc().isEmpty());
  ASSERT_EQ(app->Documents().size(), 1u);
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(FrameTest, FileNewAsksBeforeOverwritingAndNoBringsTheDialogBack) {
  write(job("exists.KVQ"), kSmallJob);
  prompts.chooseFile(job("exists.KVQ"));
  prompts.answer(platform::Answer::No);
  prompts.chooseFile(job("fresh.KVQ"));
  app->MainFrame()->OnFileNew();
  EXPECT_EQ(titles(), std::vector<std::string>{"File Exists - Overwrite?"});
  EXPECT_EQ(read(job("exists.KVQ")), kSmallJob);
  auto* doc = qobject_cast<CKVQCmdDoc*>(app->MainFrame()->ActiveDocument());
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetPathName(), job("fresh.KVQ"));
  // Nothing is made before the user saves.
  EXPECT_FALSE(fs::exists(job("fresh.KVQ").toStdString()));
  EXPECT_TRUE(doc->NotYetLoaded());  // new-job defaults, nothing parsed
  // Cancel ends the command.
  prompts.clear();
  prompts.cancelFile();
  app->MainFrame()->OnFileNew();
  EXPECT_TRUE(prompts.messages().empty());
  EXPECT_EQ(app->Documents().size(), 1u);
}

// A new command file that is closed before it was ever saved leaves no
// empty file behind; one that was saved stays.
TEST_F(FrameTest, NewDocumentClosedUnsavedLeavesNoEmptyFile) {
  struct Case {
    const char* name;
    bool typed;     // something typed, so closing asks to save
    bool save;      // the answer to that question
    bool remains;
  };
  for (const Case& c : {Case{"never.KVQ", false, false, false},
                        Case{"nosave.KVQ", true, false, false},
                        Case{"saved.KVQ", true, true, true}}) {
    prompts.clear();
    prompts.chooseFile(job(c.name));
    app->MainFrame()->OnFileNew();
    auto* doc = qobject_cast<CKVQCmdDoc*>(app->MainFrame()->ActiveDocument());
    ASSERT_NE(doc, nullptr) << c.name;
    if (c.typed) {
      type_at_end(doc, "TITLE\n");
      prompts.answer(c.save ? platform::Answer::Yes : platform::Answer::No);
    }
    ASSERT_TRUE(app->CloseDocument(doc)) << c.name;
    EXPECT_EQ(fs::exists(job(c.name).toStdString()), c.remains) << c.name;
  }
  EXPECT_EQ(read(job("saved.KVQ")), "TITLE\n");
  // An empty new file given another name by Save As does not stay under the
  // first one either.
  prompts.clear();
  prompts.chooseFile(job("first.KVQ"));
  app->MainFrame()->OnFileNew();
  auto* doc = qobject_cast<CKVQCmdDoc*>(app->MainFrame()->ActiveDocument());
  ASSERT_NE(doc, nullptr);
  type_at_end(doc, "TITLE\n");
  prompts.chooseFile(job("second.KVQ"));
  ASSERT_TRUE(doc->OnFileSaveAs());
  EXPECT_FALSE(fs::exists(job("first.KVQ").toStdString()));
  EXPECT_EQ(read(job("second.KVQ")), "TITLE\n");
}

TEST_F(FrameTest, AutoSaveOnCloseSavesAListingWithoutAsking) {
  write(ini(), "[Editor]\nExt=PH1\n[Editor.PH1]\nAutoSaveOnClose=1\n");
  write(job("a.PH1"), "LISTING\n");
  write(job("a.PH2"), "LISTING\n");
  CAutoSaveDocument* saved = app->OpenDocumentFile(job("a.PH1"));
  CAutoSaveDocument* asked = app->OpenDocumentFile(job("a.PH2"));
  ASSERT_NE(saved, nullptr);
  ASSERT_NE(asked, nullptr);
  type_at_end(saved, "note\n");
  type_at_end(asked, "note\n");
  EXPECT_EQ(saved->GetTitle(), "a.PH1 *");
  ASSERT_TRUE(app->CloseDocument(saved));
  EXPECT_TRUE(prompts.messages().empty());
  EXPECT_EQ(read(job("a.PH1")), "LISTING\nnote\n");
  prompts.answer(platform::Answer::No);
  ASSERT_TRUE(app->CloseDocument(asked));
  EXPECT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(read(job("a.PH2")), "LISTING\n");
}

TEST_F(FrameTest, SaveAsToAnotherFolderMovesThePathRecordNotTheWorkingFolder) {
  CKVQCmdDoc* doc = open_cmd("job.KVQ", kSmallJob);
  fs::create_directories(root / "other");
  const QString target = QString::fromStdString((root / "other" / "renamed.kvq").string());
  const fs::path cwd = fs::current_path();
  prompts.chooseFile(target);
  ASSERT_TRUE(doc->OnFileSaveAs());
  EXPECT_EQ(fs::current_path(), cwd);
  EXPECT_EQ(doc->GetPathName(), target);
  EXPECT_EQ(doc->CommandFilePath(), target);
  // The listings follow the new name, with the phases' own extensions.
  EXPECT_EQ(doc->ListingPath(1),
            QString::fromStdString((root / "other" / "renamed.PH1").string()));
  EXPECT_EQ(read(target), kSmallJob);
  EXPECT_EQ(doc->GetTitle(), "renamed.kvq");
}

}  // namespace
}  // namespace kvq::ui
