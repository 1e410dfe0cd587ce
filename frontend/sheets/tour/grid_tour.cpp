// The grid dialogs' part of the picture tour: Assign Fixed Items (bold
// "Fixed", grey "Free"), the tabbed Calibration Prior Latent Distribution
// dialog, the Data, Calibration and Score Options dialogs and Save Output To
// File, each on a model of our own.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>

#include "grid/data_grid.h"
#include "grid/grid_utils.h"
#include "model/kvq_def.h"
#include "platform/screenshot.h"
#include "sheets/calib_prior_dialog.h"
#include "sheets/doc_commands.h"
#include "sheets/fixed_items_dialog.h"
#include "sheets/option_dialogs.h"
#include "sheets/save_output_dialog.h"

using kvq::platform::SaveScreenshot;
namespace sheets = kvq::sheets;

namespace {

// Two subtests of eight and six items, the first with two variant items;
// two groups with priors of their own for each subtest.
void MakeJob(kvq::model::CKVQDef& def) {
  def.SetNTotal(16);
  def.SetNTest(2);
  def.SetNGroup(2);
  def.SetTestLength(0, 8, 2);
  def.SetTestLength(1, 6, 0);
  for (int i = 0; i < 8; ++i) def.SetTestItem(0, i, i + 1);
  for (int i = 0; i < 2; ++i) def.SetVariantTestItem(0, i, i + 9);
  for (int i = 0; i < 6; ++i) def.SetTestItem(1, i, i + 11);
  def.SetTestName(0, "ALGEBRA");
  def.SetVariantTestName(0, "ALGEBRV");
  def.SetTestName(1, "GEOMETRY");
  def.SetGroupName(0, "GRADE7");
  def.SetGroupName(1, "GRADE8");
  for (int i : {0, 1, 4}) def.arrTest[0].arrFix[static_cast<std::size_t>(i)] = 1;
  def.cmdCalib.iIDist = 1;
  def.RebuildQuadArray();
  def.SetCalibNQPt(8);
  const float points[8] = {-3.5f, -2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f, 3.5f};
  const float weights[8] = {0.0015f, 0.0221f, 0.1361f, 0.3403f,
                            0.3403f, 0.1361f, 0.0221f, 0.0015f};
  for (std::size_t r = 0; r < def.arrQuad.size(); ++r)
    for (std::size_t i = 0; i < 8; ++i) {
      def.arrQuad[r].arrPoints[i] = points[i] + (r % 2 ? 0.25f : 0.0f);
      def.arrQuad[r].arrWeights[i] = weights[i];
    }
  def.cmdCalib.fAccel = 1.0f;
  def.cmdInput.iSeed = 1234;
  def.cmdCalib.bNoAdjust = true;
  def.cmdSave.arrSaved[2] = true;
  def.cmdSave.arrSaved[3] = true;
  def.cmdScore.bDomainGiven = true;
  def.cmdScore.iDomain = 40;
  def.cmdScore.strFile = "domain.PAR";
}

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationDisplayName("Kavro-QX");
  int failures = 0;

  kvq::model::CKVQDef def;
  MakeJob(def);
  const sheets::CommandFile file{&def, QStringLiteral("/tmp/algebra.KVQ")};

  {
    sheets::CdlgFixedItems d(file);
    d.OnInitDialog();
    d.show();
    d.Grid()->ClickAt(2, 1);
    d.Commands()->UpdateButtons();
    failures += !SaveScreenshot(&d, "grid-fixed-items");
  }
  {
    sheets::CdlgTechCalibPriorTab d(file);
    d.OnInitDialog();
    failures += !SaveScreenshot(&d, "grid-calib-prior-tabbed");
  }
  {
    // One subtest and one group: the points and weights the normal
    // distribution starts from, the smallest weights in exponent form.
    kvq::model::CKVQDef one;
    one.SetNTotal(10);
    one.SetNTest(1);
    one.SetTestLength(0, 10, 0);
    one.cmdCalib.iIDist = 2;
    one.RebuildQuadArray();
    one.SetCalibNQPt(21);
    sheets::CdlgTechCalibPrior d(sheets::CommandFile{&one, QStringLiteral("/tmp/lsat.KVQ")});
    d.OnInitDialog();
    failures += !SaveScreenshot(&d, "grid-calib-prior");
  }
  // The dialogs drawn as they open.
  const auto shoot = [&failures](auto&& dialog, const char* name) {
    dialog.OnInitDialog();
    failures += !SaveScreenshot(&dialog, QString::fromLatin1(name));
  };
  shoot(sheets::CdlgDataOptions(file), "grid-data-options");
  shoot(sheets::CdlgCalibOptions(file), "grid-calibration-options");
  shoot(sheets::CdlgScoreOptions(file), "grid-score-options");
  shoot(sheets::CdlgSaveOutput(file), "grid-save-output");
  return failures == 0 ? 0 : 1;
}
