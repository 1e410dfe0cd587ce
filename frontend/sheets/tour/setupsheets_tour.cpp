// The Setup and Technical sheets' part of the picture tour: the General,
// Item Analysis, Test Scoring, Prior Constraints, Scoring Prior and Starting
// Values sheets opened from their menu commands as the user meets them (the
// size they open at, their buttons), then each further page after the page
// change, on a small job with two subtests (one with variant items), two
// forms and two groups.
#include <QApplication>
#include <QTabBar>

#include <cstdio>

#include "model/kvq_def.h"
#include "platform/prompts.h"
#include "platform/screenshot.h"
#include "sheets/doc_commands.h"
#include "sheets/modal.h"
#include "sheets/prior_constraints.h"
#include "sheets/scoring_prior.h"
#include "sheets/setup_commands.h"
#include "sheets/setup_general.h"
#include "sheets/setup_item_analysis.h"
#include "sheets/setup_test_scoring.h"
#include "sheets/starting_values.h"

namespace {

const char* const kJob =
    "TOUR OF THE SETUP AND TECHNICAL SHEETS\n"
    "TWO SUBTESTS, TWO FORMS, TWO GROUPS\n"
    ">GLOBAL NPArm = 3, NTEst = 2, NVTest = 1;\n"
    ">LENGTH NITems = (6, 6), NVAriant = (2, 0);\n"
    ">INPUT NTOtal = 12, NALt = 4, NGRoup = 2, NFOrm = 2, NIDchar = 4;\n"
    ">ITEMS INAmes = (MATH01(1)MATH06, READ01(1)READ06);\n"
    ">TEST1 TNAme = 'MATH', INUmber = (1(1)4), SLOpe = (1.2, 0.8, 1.0, 0.9);\n"
    ">TEST1V TNAme = 'MATHV', INUmber = (5, 6);\n"
    ">TEST2 TNAme = 'READ', INUmber = (7(1)12);\n"
    ">FORM1 LENgth = 8, INUmbers = (1(1)8);\n"
    ">FORM2 LENgth = 8, INUmbers = (1(1)4, 9(1)12);\n"
    ">GROUP1 GNAme = 'BOYS', LENgth = 12, INUmbers = (1(1)12);\n"
    ">GROUP2 GNAme = 'GIRLS', LENgth = 12, INUmbers = (1(1)12);\n"
    "(4A1,1X,I1,1X,I1,1X,12A1)\n"
    ">CALIB NQPt = 11, CYCles = 30;\n"
    ">SCORE METhod = 2, IDIst = 1, NQPt = (5, 5);\n"
    ">QUAD POInts = (-2, -1, 0, 1, 2), WEIghts = (0.1, 0.2, 0.4, 0.2, 0.1);\n"
    ">QUAD POInts = (-2, -1, 0, 1, 2), WEIghts = (0.1, 0.2, 0.4, 0.2, 0.1);\n"
    ">QUAD POInts = (-2, -1, 0, 1, 2), WEIghts = (0.1, 0.2, 0.4, 0.2, 0.1);\n"
    ">QUAD POInts = (-2, -1, 0, 1, 2), WEIghts = (0.1, 0.2, 0.4, 0.2, 0.1);\n";

}  // namespace

int main(int argc, char** argv) {
  QApplication qt(argc, argv);
  QApplication::setApplicationName("KVQWin");
  QApplication::setApplicationDisplayName("Kavro-QX");
  int failures = 0;

  // A box a page shows on the way is named on standard error (the tour
  // never waits on one).
  kvq::platform::ScriptedPrompts prompts;
  kvq::model::CKVQDef def;
  def.Parse(kJob);
  const kvq::sheets::CommandFile file{&def, QStringLiteral("/tmp/tour.KVQ")};
  kvq::sheets::RegisterSetupSheets();

  // Each sheet opens as the command document's menu opens it, at the size
  // it takes itself; the first picture is the sheet as it opens, then one
  // per page as the user switches to it (the sheet keeps its size).
  const auto tour = [&](int command, const QString& stem) {
    kvq::sheets::SetModalHandler([&](QDialog& dialog) {
      auto& sheet = static_cast<kvq::sheets::CPropertySheet&>(dialog);
      failures += !kvq::platform::SaveScreenshot(&sheet, stem);
      for (int k = 1; k < sheet.GetPageCount(); ++k) {
        sheet.SetActivePage(k);
        QString page = sheet.GetPage(k)->Caption().toLower();
        page.replace(QLatin1Char(' '), QLatin1Char('-'));
        failures += !kvq::platform::SaveScreenshot(&sheet, stem + QLatin1Char('-') + page);
      }
      sheet.hide();
      return int(QDialog::Rejected);
    });
    kvq::sheets::DocCommands().at(command)()->Run(nullptr, file);
    for (const auto& box : prompts.messages()) {
      std::fprintf(stderr, "%s: box \"%s\": %s\n", qPrintable(stem), qPrintable(box.title),
                   qPrintable(box.text));
      ++failures;
    }
    prompts.clear();
  };
  using namespace kvq::sheets;
  tour(ID_SETUP_GENERAL, "setup-general");
  tour(ID_SETUP_ITEMANALYSIS, "setup-item-analysis");
  tour(ID_SETUP_TESTSCORING, "setup-test-scoring");
  tour(ID_TECHNICAL_PRIORCONSTRAINTS, "technical-prior-constraints");
  tour(ID_TECHNICAL_SCORINGPRIORDIST, "technical-scoring-prior");
  tour(ID_TECHNICAL_STARTINGVALUES, "technical-starting-values");
  kvq::sheets::SetModalHandler({});
  return failures == 0 ? 0 : 1;
}
