// The whole road from the menus: the example job lsat7 opened in the front
// end, the three real phase programs run from the Run menu, the listings
// opened from the Output menu.
#include <QAction>

#include <fstream>
#include <iterator>
#include <string>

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

  // Phase 3 removed the interface file at its end: Calibration Only and
  // Scoring Only wait for phase 1 again. The Output menu opens the listings.
  EXPECT_FALSE(fs::exists(root / "job" / "lsat7.T99"));
  frame->UpdateCommandUI();
  EXPECT_FALSE(frame->FindAction(id::ID_RUN_CALIBRATION)->isEnabled());
  EXPECT_FALSE(frame->FindAction(id::ID_RUN_SCORING)->isEnabled());
  EXPECT_TRUE(frame->FindAction(id::ID_RUN_CLASSICALSTATISTICS)->isEnabled());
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

// A two-group DIF job, or the same under the DRIFT model: phase 3 scores
// neither, so Run all ends with phase 2 and says so; phase 2 leaves the
// folder as phase 3 leaves others (no interface file, no empty phase-3
// listing), Scoring Only says why it does not apply, the Output menu offers
// the two listings written, and Plot opens the plots phase 2 wrote.
class UnscoredJobTest : public FrontEndTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(UnscoredJobTest, RunsToItsPlots) {
  const std::string model = GetParam();
  const bool drift = model == "DRIFT";
  fs::copy_file(fs::path(KVQ_SOURCE_DIR) / "examples" / "dif" / "dif.dat", root / "job" / "dif.dat");
  std::string text;
  {
    std::ifstream in(fs::path(KVQ_SOURCE_DIR) / "examples" / "dif" / "dif.KVQ", std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (drift) {
    // Two occasions, the thresholds linear in them.
    ASSERT_NE(text.find(", DIF;\n"), std::string::npos);
    text.replace(text.find(", DIF;\n"), 6, ", DRIft;");
    text.replace(text.find("DIF = 'dif.DIF'"), 15, "DRIft = 'dif.DRI'");
    text.insert(text.find("(4A1"), ">DRIFT MAXpower = 1, MIDpoint = (1, 2);\n");
  }
  std::ofstream(root / "job" / "dif.KVQ", std::ios::binary) << text;
  // The scoring listing of an earlier run of the job, open in a window.
  std::ofstream(root / "job" / "dif.PH3") << "an earlier run's scores\n";
  app->SetProgramDirectory(QStringLiteral(KVQ_BIN_DIR));
  sheets::ServerSettings server;
  server.hideConsole[0] = server.hideConsole[1] = server.hideConsole[2] = true;
  app->Settings().WriteServer(server);
  CAutoSaveDocument* earlier = app->OpenDocumentFile(job("dif.PH3"));
  ASSERT_NE(earlier, nullptr);
  ASSERT_NE(app->OpenDocumentFile(job("dif.KVQ")), nullptr);
  EXPECT_TRUE(prompts.messages().empty());
  CMainFrame* frame = app->MainFrame();
  frame->UpdateCommandUI();
  EXPECT_FALSE(frame->FindAction(id::ID_RUN_PLOT)->isEnabled());

  frame->FindAction(id::ID_RUN_ALL)->trigger();
  const std::string path = job("dif.KVQ").toStdString();
  const std::string not_scored = "A " + model + " model is not scored: phase 3 does not apply. The item "
                                 "parameters, the " + model + " report and the plots of each group come "
                                 "from phase 2.";
  ASSERT_EQ(boxes(), std::vector<std::string>{"Run Successful|The command file: \n\"" + path +
                                              "\"\ncompleted successfully.\n\n" + not_scored});
  EXPECT_TRUE(fs::exists(root / "job" / (drift ? "dif.DRI" : "dif.DIF")));
  EXPECT_FALSE(fs::exists(root / "job" / "dif.SCO"));
  for (const char* gone : {"dif.PH3", "dif.T99", "dif.T03", "dif.T94", "dif.T97", "mf.dat"})
    EXPECT_FALSE(fs::exists(root / "job" / gone)) << gone;
  EXPECT_EQ(earlier->GetTitle(), "dif.PH3 (from an earlier run)");

  frame->UpdateCommandUI();
  EXPECT_TRUE(frame->FindAction(id::ID_RUN_PLOT)->isEnabled());
  auto* doc = qobject_cast<CKVQCmdDoc*>(app->Documents(id::IDR_KVQCMDTYPE)[0]);
  doc->UpdateCommandUI();
  for (int k = 1; k <= 3; ++k)
    EXPECT_EQ(doc->Action(id::ID_OUTPUT_PHASE1 + k - 1)->isEnabled(), k < 3) << k;
  QAction* scoring = frame->FindAction(id::ID_RUN_SCORING);
  ASSERT_TRUE(scoring->isEnabled());
  EXPECT_EQ(doc->Action(id::ID_RUN_SCORING)->statusTip().toStdString(),
            "Run Phase 3 only (a " + model + " model is not scored: its run ends with phase 2)");
  EXPECT_EQ(doc->Action(id::ID_RUN_ALL)->statusTip().toStdString(),
            "Run All three phases (a " + model + " model is not scored: its run ends with phase 2)");
  prompts.clear();
  scoring->trigger();
  EXPECT_EQ(boxes(), std::vector<std::string>{"Scoring Does Not Apply|The command file: \n\"" + path +
                                              "\"\nuses the " + model + " model.\n\n" + not_scored});
  EXPECT_FALSE(fs::exists(root / "job" / "dif.PH3"));
}

INSTANTIATE_TEST_SUITE_P(Models, UnscoredJobTest, ::testing::Values("DIF", "DRIFT"));

}  // namespace
}  // namespace kvq::ui
