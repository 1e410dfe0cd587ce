// A new job the way a user makes one: File New with a new name, the Setup,
// Data and Item Keys sheets filled for a two-parameter job of five items on
// a data file of its own, Build Syntax, Save, Run all with the real phase
// programs, then the plot viewer on the job's folder. A second pass without
// the data file must say which phase stopped and why.
#include <QAction>
#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <cmath>
#include <random>

#include "front_end_fixture.h"
#include "grid/grid_utils.h"
#include "sheets/data_sheets.h"
#include "sheets/line_col_edit.h"
#include "sheets/option_settings.h"
#include "sheets/setup_general.h"
#include "sheets/setup_item_analysis.h"
#include "sheets/sheet_grid.h"
#include "sheets/spin_edit.h"

namespace kvq::ui {
namespace {

constexpr int kPeople = 400;

// Responses to five items of known slopes and thresholds (logistic metric)
// of examinees drawn from N(0, 1), behind a four-character id.
std::string TwoParameterData() {
  const double a[] = {1.0, 1.3, 0.8, 1.6, 1.1}, b[] = {-1.2, -0.5, 0.0, 0.6, 1.1};
  std::mt19937 rng(351214u);
  const auto uniform = [&] { return (static_cast<double>(rng()) + 0.5) / 4294967296.0; };
  std::string text;
  for (int n = 1; n <= kPeople; ++n) {
    const double theta =
        std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    char id[8];
    std::snprintf(id, sizeof id, "%04d ", n);
    text += id;
    for (int i = 0; i < 5; ++i)
      text += uniform() < 1.0 / (1.0 + std::exp(-a[i] * (theta - b[i]))) ? '1' : '0';
    text += '\n';
  }
  return text;
}

// Types a cell of a sheet's grid as a user does: select it, type, leave it.
bool TypeCell(grid::CDataGrid* grid, int row, int column, const QString& text) {
  sheets::CDataPage::MakeCurrent(grid, row, column);
  if (!grid->CurCell().BeginEdit()) return false;
  grid->CurCell().EditBox()->selectAll();
  QTest::keyClicks(grid->CurCell().EditBox(), text);
  grid->CurCell().EndEdit();
  return true;
}

class WholeJobTest : public FrontEndTest {
 protected:
  // The real phase programs beside the front end, and a plot viewer that
  // notes the folder it was started on.
  void SetUp() override {
    FrontEndTest::SetUp();
    for (const char* name : {"KVQ1", "KVQ2", "KVQ3"})
      fs::create_symlink(fs::path(KVQ_BIN_DIR) / name, root / "bin" / name);
    fake_program("KVQWPlot", "echo \"$@\" > \"$1/plotted\"\n");
    sheets::ServerSettings server;
    server.hideConsole[0] = server.hideConsole[1] = server.hideConsole[2] = true;
    app->Settings().WriteServer(server);
  }

  // Runs a command of the document's menus; the sheet it opens is filled by
  // `fill`, which says whether it was left with OK.
  template <class Sheet>
  void with_sheet(CKVQCmdDoc* doc, int command, const std::function<bool(Sheet&)>& fill) {
    bool shown = false;
    sheets::SetModalHandler([&](QDialog& dialog) {
      auto* sheet = dynamic_cast<Sheet*>(&dialog);
      shown = sheet != nullptr;
      return sheet && fill(*sheet) ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    doc->UpdateCommandUI();
    doc->Action(command)->trigger();
    sheets::SetModalHandler({});
    EXPECT_TRUE(shown) << command;
  }
};

TEST_F(WholeJobTest, ANewTwoParameterJobMadeInTheMenusRunsToTheEnd) {
  write(job("five.dat"), TwoParameterData());
  CMainFrame* frame = app->MainFrame();
  prompts.chooseFile(job("five.KVQ"));
  frame->FindAction(id::ID_FILE_NEW)->trigger();
  auto* doc = qobject_cast<CKVQCmdDoc*>(frame->ActiveDocument());
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->GetPathName(), job("five.KVQ"));

  // Setup > General: a title, five items, two parameters, responses 0 and 1.
  with_sheet<sheets::CpsSetupGeneral>(doc, id::ID_SETUP_GENERAL, [](auto& s) {
    s.job.title->setPlainText(QStringLiteral("FIVE ITEMS, TWO PARAMETERS"));
    s.job.ntotal->setText(QStringLiteral("5"));
    EXPECT_TRUE(s.SetActivePage(1));
    s.model.nparm->button(1)->click();
    EXPECT_TRUE(s.SetActivePage(2));
    s.response.nalt->setText(QStringLiteral("2"));
    s.response.codes->setText(QStringLiteral("01"));
    return s.PressOK();
  });
  // Setup > Item Analysis: the one subtest holds the five items.
  with_sheet<sheets::CpsSetupIA>(doc, id::ID_SETUP_ITEMANALYSIS, [](auto& s) {
    s.subtests.grid->SetText(0, 1, QStringLiteral("5"));
    return s.PressOK();
  });
  // Data > Examinee Data: four id characters, the data file and its format.
  with_sheet<sheets::CpsDataED>(doc, id::ID_DATA_EXAMINEEDATA, [](auto& s) {
    s.General().template Ctl<QLineEdit>(sheets::CppEDGeneral::IDC_ID_CHARS)->setText("4");
    EXPECT_TRUE(s.SetActivePage(1));
    sheets::CppEDDataFile& file = s.DataFile();
    file.template Ctl<QLineEdit>(sheets::CppEDDataFile::IDC_FILE_NAME)->setText("five.dat");
    file.template Ctl<QRadioButton>(sheets::CppEDDataFile::IDC_FIXED_COLUMN)->click();
    EXPECT_TRUE(TypeCell(file.Grid(), 0, 1, "1"));
    EXPECT_TRUE(TypeCell(file.Grid(), 0, 2, "4"));
    EXPECT_TRUE(TypeCell(file.Grid(), 3, 5, "6"));
    EXPECT_TRUE(TypeCell(file.Grid(), 3, 6, "10"));
    file.OnSetFormat();
    EXPECT_EQ(file.template Ctl<QLineEdit>(sheets::CppEDDataFile::IDC_FORMAT)->text(),
              "(4A1, 1X, 5A1)");
    return s.PressOK();
  });
  // Data > Item Keys: the answer key, saved to its file.
  with_sheet<sheets::CpsDataIK>(doc, id::ID_DATA_ITEMKEYS, [](auto& s) {
    sheets::CppIKItemKeys& answer = s.Page(0);
    answer.template Ctl<QLineEdit>(sheets::CppIKItemKeys::IDC_FILE_NAME)->setText("five.key");
    EXPECT_TRUE(TypeCell(answer.Grid(), 0, 1, "11111"));
    EXPECT_TRUE(answer.OnSave());
    return s.PressOK();
  });
  EXPECT_EQ(titles(), std::vector<std::string>{"File Save"});  // the key file

  // Build Syntax, Save, Run all.
  prompts.clear();
  frame->UpdateCommandUI();
  frame->FindAction(id::ID_RUN_BUILDSYNTAX)->trigger();
  const std::string text = doc->GetView()->GetWindowText().toStdString();
  EXPECT_NE(text.find("DFName = 'five.dat'"), std::string::npos) << text;
  EXPECT_NE(text.find("NPArm = 2"), std::string::npos) << text;
  EXPECT_NE(text.find("NITems = (5)"), std::string::npos) << text;
  frame->FindAction(id::ID_FILE_SAVE)->trigger();
  EXPECT_FALSE(doc->IsModified());
  EXPECT_EQ(read(job("five.KVQ")), text);
  frame->UpdateCommandUI();
  ASSERT_TRUE(frame->FindAction(id::ID_RUN_ALL)->isEnabled());
  frame->FindAction(id::ID_RUN_ALL)->trigger();
  EXPECT_EQ(boxes(), std::vector<std::string>{"Run Successful|The command file: \n\"" +
                                              job("five.KVQ").toStdString() +
                                              "\"\ncompleted successfully."})
      << read(job("five.PH1")) << read(job("five.PH2"));
  for (int k = 1; k <= 3; ++k)
    EXPECT_TRUE(platform::CheckPhaseComplete(job("five.KVQ").toStdString(),
                                             doc->ListingPath(k).toStdString(), false))
        << k;
  // Phase 2 calibrated the five items.
  EXPECT_NE(read(job("five.PH2")).find("ITEM0005"), std::string::npos) << read(job("five.PH2"));

  // The plot viewer, on the job's folder.
  frame->UpdateCommandUI();
  ASSERT_TRUE(frame->FindAction(id::ID_RUN_PLOT)->isEnabled());
  frame->FindAction(id::ID_RUN_PLOT)->trigger();
  EXPECT_EQ(read(job("plotted")), doc->Folder().toStdString() + "\n");

  // Without its data file the run stops in phase 1 and says so; the phase 2
  // and 3 listings of the run before are kept.
  const std::string ph2 = read(job("five.PH2"));
  fs::rename(job("five.dat").toStdString(), job("away.dat").toStdString());
  prompts.clear();
  prompts.answer(platform::Answer::No);
  frame->FindAction(id::ID_RUN_ALL)->trigger();
  ASSERT_EQ(titles(), std::vector<std::string>{"Run Incomplete"});
  EXPECT_NE(boxes()[0].find("stopped in Phase 1 - Classical Statistic."), std::string::npos)
      << boxes()[0];
  EXPECT_NE(boxes()[0].find("Sorry, cannot find five.dat"), std::string::npos) << boxes()[0];
  EXPECT_EQ(read(job("five.PH2")), ph2);
}

}  // namespace
}  // namespace kvq::ui
