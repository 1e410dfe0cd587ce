// A three-parameter job set up through the sheets: the model and response
// codes, priors, starting values saved as a user parameter file and imported,
// EAP scoring; then Build Syntax and the real KVQ1, KVQ2 and KVQ3.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>
#include <random>

#include "setup_fixture.h"
#include "sheets/prior_constraints.h"
#include "sheets/setup_general.h"
#include "sheets/setup_test_scoring.h"
#include "sheets/sheet_grid.h"
#include "sheets/spin_edit.h"
#include "sheets/starting_values.h"
#include "support/phase_programs.h"

namespace kvq::sheets {
namespace {

using testing::get_file;
using testing::put_file;

constexpr int kItems = 12;
constexpr int kPeople = 800;

// Responses of examinees drawn from N(0, 1) to items of known 3PL parameters
// (logistic metric), written as 0/1 behind a four-character id.
std::string SimulatedData() {
  std::mt19937 rng(20261214u);
  const auto uniform = [&] { return (static_cast<double>(rng()) + 0.5) / 4294967296.0; };
  std::string text;
  for (int n = 1; n <= kPeople; ++n) {
    const double theta = std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
    char id[8];
    std::snprintf(id, sizeof id, "%04d ", n);
    text += id;
    for (int i = 0; i < kItems; ++i) {
      const double a = 0.8 + 0.1 * (i % 5), b = -1.5 + 0.25 * i, c = 0.2;
      const double p = c + (1.0 - c) / (1.0 + std::exp(-a * (theta - b)));
      text += uniform() < p ? '1' : '0';
    }
    text += '\n';
  }
  return text;
}

const char* const kBase =
    "SIMULATED THREE-PARAMETER JOB\nSET UP THROUGH THE SHEETS\n"
    ">GLOBAL DFName = 'sim.dat', NPArm = 2, LOGistic, SAVe;\n"
    ">SAVE SCOre = 'sim.SCO';\n"
    ">LENGTH NITems = (12);\n"
    ">INPUT NTOtal = 12, NIDchar = 4, KFName = 'sim.key';\n"
    ">ITEMS INAmes = (S01(1)S12);\n"
    ">TEST1 TNAme = 'SIM', INUmber = (1(1)12);\n"
    "(4A1,1X,12A1)\n"
    ">CALIB NQPt = 15, CYCles = 30, NEWton = 2;\n"
    ">SCORE METhod = 1;\n";

using SetupEndToEndTest = SetupSheetTest;

TEST_F(SetupEndToEndTest, ThreeParameterJobFromTheSheetsRuns) {
  if (!testing::have_programs()) GTEST_SKIP() << "KVQ1, KVQ2 and KVQ3 are not built";
  testing::TempDir dir;
  put_file(dir / "sim.dat", SimulatedData());
  put_file(dir / "sim.key", "KEY 111111111111\n");
  path = QString::fromStdString(dir / "sim.KVQ");
  def.SetFolder(dir.path().string());
  Parse(kBase);
  ASSERT_TRUE(model_boxes.boxes.empty());

  // General: three parameters, four alternatives.
  CpsSetupGeneral general;
  Show(general, [&] {
    general.SetActivePage(1);
    general.model.nparm->button(2)->setChecked(true);
    general.SetActivePage(2);
    general.response.nalt->setText("4");
    general.response.codes->setText("0123");
    EXPECT_TRUE(general.PressOK()) << Boxes().back();
  });
  ASSERT_EQ(def.cmdGlobal.iNParm, 3);

  // Priors: a narrower slope prior for the first three items.
  CpsTechnicalPC priors;
  Show(priors, [&] {
    CSheetGrid& g = *priors.standard.grid;
    for (int r = 0; r < 3; ++r) g.SetText(r, 2, "1.2");
    EXPECT_TRUE(priors.PressOK());
  });

  // Starting values typed on the Enter Values page and saved as a user
  // parameter file; the grid then goes back to the program's values and the
  // Import page names the file instead.
  const std::string prm = dir / "sim.PRM";
  CpsTechnicalSV start;
  Show(start, [&] {
    start.SetActivePage(1);
    CppSVItems& p = start.items;
    for (int r = 0; r < kItems; ++r) {
      p.grid->SetText(r, 1, QString::number(0.8 + 0.1 * (r % 5)));
      p.grid->SetText(r, 2, QString::number(-1.5 + 0.25 * r));
      p.grid->SetText(r, 3, "0.2");
    }
    prompts.chooseFile(QString::fromStdString(prm));
    ASSERT_TRUE(p.OnSaveAsUserData());
    Visible(start);
    p.grid->ClickAt(-1, 1);
    p.grid->ClickAt(-1, 3, false, false, grid::kShiftMask);
    p.OnValueCommand(ID_DEFAULT_THIS);
    EXPECT_TRUE(p.grid->Text(0, 1).isEmpty());
    ASSERT_TRUE(start.SetActivePage(0));
    start.import.import->click();
    start.import.source->button(1)->click();
    start.import.file->setText(QString::fromStdString(prm));
    EXPECT_TRUE(start.PressOK());
  });
  ASSERT_EQ(def.cmdGlobal.iParamFileKind, 2);

  // Scoring: expected a posteriori.
  CpsSetupTS scoring;
  Show(scoring, [&] {
    scoring.general.method->button(1)->click();
    EXPECT_TRUE(scoring.PressOK());
  });
  EXPECT_TRUE(prompts.messages().empty()) << Boxes().front();

  def.BuildSyntax("sim");
  const std::string text = def.strSyntax;
  EXPECT_NE(text.find("PRName = '" + prm + "'"), std::string::npos) << text;
  EXPECT_NE(text.find(">PRIORS"), std::string::npos) << text;
  put_file(dir / "sim.KVQ", text);
  ASSERT_TRUE(testing::run_phases(dir, "sim")) << text;
  const std::string ph1 = get_file(dir / "sim.PH1");
  EXPECT_NE(ph1.find("PARAMETER STARTING VALUES FOR SELECTED TEST ITEMS"), std::string::npos);
  // The file's values reached phase 1: item 12's slope, threshold and asymptote.
  EXPECT_NE(ph1.find("0.9000      1.2500      0.2000"), std::string::npos) << ph1;
  for (int phase = 1; phase <= 3; ++phase)
    EXPECT_NE(get_file(dir / ("sim.PH" + std::to_string(phase))).find("AVAILABLE IN PHASE-" + std::to_string(phase)),
              std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir / "sim.SCO"));
}

// Starting values of two subtests, the first with variant items, written
// by the front end and read by the real phase 1: every value lands on its
// own item.
TEST_F(SetupEndToEndTest, PhaseOneReadsTheUserFileOfEveryPart) {
  if (!testing::have_programs()) GTEST_SKIP() << "KVQ1 is not built";
  testing::TempDir dir;
  std::string data;
  std::mt19937 rng(7u);
  for (int n = 1; n <= 300; ++n) {
    char id[8];
    std::snprintf(id, sizeof id, "%04d ", n);
    data += id;
    for (int i = 0; i < 9; ++i) data += static_cast<int>(rng() % 100) < 40 + 5 * i ? '1' : '0';
    data += '\n';
  }
  put_file(dir / "two.dat", data);
  put_file(dir / "two.key", "KEY 111111111\n");
  Parse("TWO SUBTESTS\nWITH VARIANT ITEMS\n>GLOBAL DFName = 'two.dat', NPArm = 2, NTEst = 2, NVTest = 1;\n"
        ">LENGTH NITems = (5, 4), NVAriant = (2, 0);\n>INPUT NTOtal = 9, NIDchar = 4, KFName = 'two.key';\n"
        ">ITEMS INAmes = (A1(1)A5, B1(1)B4);\n>TEST1 TNAme = 'ALPHA', INUmber = (1, 2, 3);\n"
        ">TEST1V TNAme = 'ALPHAV', INUmber = (4, 5);\n>TEST2 TNAme = 'BETA', INUmber = (6(1)9);\n"
        "(4A1,1X,9A1)\n>CALIB ;\n>SCORE ;\n");
  // Distinct values per item: slope 1 + item / 10, threshold item / 10 - 0.5.
  for (auto* parts : {&def.arrTest, &def.arrVariantTest})
    for (model::CCmdTest& t : *parts)
      for (int i = 0; i < t.GetLength(); ++i) {
        const int item = t.arrINumber[static_cast<std::size_t>(i)];
        t.arrSlope[static_cast<std::size_t>(i)] = 1.0f + item / 10.0f;
        t.arrThreshld[static_cast<std::size_t>(i)] = item / 10.0f - 0.5f;
      }
  const std::string prm = dir / "two.PRM";
  CpsTechnicalSV start;
  Show(start, [&] {
    start.SetActivePage(1);
    prompts.chooseFile(QString::fromStdString(prm));
    ASSERT_TRUE(start.items.OnSaveAsUserData());
    start.PressCancel();
  });
  def.cmdGlobal.SetParamFileKind(2);
  def.cmdGlobal.strPRName = "two.PRM";
  for (auto* parts : {&def.arrTest, &def.arrVariantTest})
    for (model::CCmdTest& t : *parts) {
      std::fill(t.arrSlope.begin(), t.arrSlope.end(), model::CCmdTest::kNotGiven);
      std::fill(t.arrThreshld.begin(), t.arrThreshld.end(), model::CCmdTest::kNotGiven);
    }
  def.BuildSyntax("two");
  put_file(dir / "two.KVQ", def.strSyntax);
  ASSERT_EQ(testing::run_phase(dir, "two", 1), 0) << get_file(dir / "out1");
  const std::string ph1 = get_file(dir / "two.PH1");
  // Items 4 (variant of ALPHA) and 9 (last of BETA) by name.
  EXPECT_NE(ph1.find("A4         1.4000     -0.1000      0.0000"), std::string::npos) << ph1;
  EXPECT_NE(ph1.find("B4         1.9000      0.4000      0.0000"), std::string::npos) << ph1;
}

}  // namespace
}  // namespace kvq::sheets
