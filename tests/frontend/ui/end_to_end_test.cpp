// The whole road from the menus: the example job lsat7 opened in the front
// end, the three real phase programs run from the Run menu, the listings
// opened from the Output menu.
#include <QAction>

#include "front_end_fixture.h"

namespace kvq::ui {
namespace {

using EndToEndTest = FrontEndTest;

TEST_F(EndToEndTest, RunsLsat7FromTheMenus) {
  for (const char* name : {"lsat7.KVQ", "lsat7.dat", "lsat7.key"})
    fs::copy_file(fs::path(KVQ_SOURCE_DIR) / "examples" / "lsat7" / name, root / "job" / name);
  app->SetProgramDirectory(QStringLiteral(KVQ_BIN_DIR));
  // Hidden run windows: the phases' console lines stay out of the test log.
  sheets::ServerSettings server;
  server.hideConsole[0] = server.hideConsole[1] = server.hideConsole[2] = true;
  app->Settings().WriteServer(server);

  ASSERT_NE(app->OpenDocumentFile(job("lsat7.KVQ")), nullptr);
  EXPECT_TRUE(prompts.messages().empty());
  CMainFrame* frame = app->MainFrame();
  EXPECT_EQ(frame->MenuId(), id::IDR_KVQCMDTYPE);
  frame->UpdateCommandUI();
  QAction* run_all = frame->FindAction(id::ID_RUN_ALL);
  ASSERT_NE(run_all, nullptr);
  ASSERT_TRUE(run_all->isEnabled());
  EXPECT_FALSE(frame->FindAction(id::ID_RUN_CALIBRATION)->isEnabled());
  run_all->trigger();
  ASSERT_EQ(boxes(), std::vector<std::string>{"Run Successful|The command file: \n\"" +
                                              job("lsat7.KVQ").toStdString() +
                                              "\"\ncompleted successfully."});
  EXPECT_TRUE(fs::exists(root / "job" / "lsat7.PAR"));
  EXPECT_TRUE(fs::exists(root / "job" / "lsat7.SCO"));

  // Now every run command is enabled, and the Output menu opens the listings.
  frame->UpdateCommandUI();
  EXPECT_TRUE(frame->FindAction(id::ID_RUN_CALIBRATION)->isEnabled());
  EXPECT_TRUE(frame->FindAction(id::ID_RUN_SCORING)->isEnabled());
  for (int k = 1; k <= 3; ++k) {
    frame->RebuildMenus();
    QAction* output = nullptr;
    for (CAutoSaveDocument* doc : app->Documents(id::IDR_KVQCMDTYPE))
      output = qobject_cast<CKVQCmdDoc*>(doc)->Action(id::ID_OUTPUT_PHASE1 + k - 1);
    ASSERT_NE(output, nullptr);
    qobject_cast<CKVQCmdDoc*>(app->Documents(id::IDR_KVQCMDTYPE)[0])->UpdateCommandUI();
    ASSERT_TRUE(output->isEnabled());
    EXPECT_EQ(output->text().toStdString(), "lsat7.PH" + std::to_string(k));
    output->trigger();
    auto* listing = qobject_cast<CKVQOutputDoc*>(GetActiveFrameDocument());
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing->TemplateId(), id::IDR_KVQPH1TYPE + k - 1);
    const std::string text = listing->GetView()->GetWindowText().toStdString();
    EXPECT_NE(text.find("AVAILABLE IN PHASE-" + std::to_string(k)), std::string::npos);
  }
  EXPECT_EQ(app->Documents().size(), 4u);
}

}  // namespace
}  // namespace kvq::ui
