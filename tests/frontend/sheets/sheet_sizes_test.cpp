// Sheets open at the size of their largest page and keep it when the user
// changes pages; a grid asks for its columns whole and a few rows.
#include <QApplication>
#include <QHeaderView>
#include <QTabBar>

#include "setup_fixture.h"
#include "sheets/prior_constraints.h"
#include "sheets/setup_item_analysis.h"
#include "sheets/starting_values.h"

namespace kvq::sheets {
namespace {

using SheetSizesTest = SetupSheetTest;

// Two subtests, the first with variant items, and two forms.
const char* const kJob =
    "SIZES\n\n>GLOBAL NPArm = 2, NTEst = 2, NVTest = 1;\n>LENGTH NITems = (5, 5), NVAriant = (1, 0);\n"
    ">INPUT NTOtal = 10, NFOrm = 2, NIDchar = 2;\n>ITEMS INAmes = (A01(1)A05, B01(1)B05);\n"
    ">TEST1 TNAme = 'A', INUmber = (1(1)4);\n>TEST1V TNAme = 'AV', INUmber = (5);\n"
    ">TEST2 TNAme = 'B', INUmber = (6(1)10);\n>FORM1 LENgth = 5, INUmbers = (1(1)5);\n"
    ">FORM2 LENgth = 5, INUmbers = (6(1)10);\n(2A1,1X,I1,1X,5A1)\n>CALIB ;\n>SCORE ;\n";

// Shown as the user opens it, the sheet keeps its size on every page.
void ExpectSteadySize(CPropertySheet& sheet) {
  sheet.show();  // as the modal loop shows it: at its own size
  QApplication::processEvents();
  const QSize opened = sheet.size();
  for (int k = 0; k < sheet.GetPageCount(); ++k) {
    ASSERT_TRUE(sheet.SetActivePage(k));
    QApplication::processEvents();
    EXPECT_EQ(sheet.size(), opened) << sheet.GetPage(k)->Caption().toStdString();
  }
  sheet.hide();
}

TEST_F(SheetSizesTest, SheetsOpenAtTheirLargestPage) {
  Parse(kJob);
  ASSERT_TRUE(model_boxes.boxes.empty()) << model_boxes.boxes[0].text;
  {
    CpsSetupIA sheet;
    Show(sheet, [&] { ExpectSteadySize(sheet); });
  }
  {
    CpsTechnicalSV sheet;
    Show(sheet, [&] {
      ExpectSteadySize(sheet);
      // The Enter Values page shows every row of its first tab.
      sheet.show();
      ASSERT_TRUE(sheet.SetActivePage(1));
      QApplication::processEvents();
      CSheetGrid* grid = sheet.items.grid;
      EXPECT_GT(sheet.items.tabs->height(), 0);
      EXPECT_GE(grid->viewport()->height(), 4 * grid->verticalHeader()->defaultSectionSize());
      sheet.hide();
    });
  }
}

TEST_F(SheetSizesTest, AGridAsksForEveryColumnWhole) {
  Parse(kJob);
  CpsTechnicalPC sheet;
  Show(sheet, [&] {
    CSheetGrid* grid = sheet.standard.grid;
    int columns = grid->verticalHeader()->sizeHint().width();
    for (int c = 0; c < grid->horizontalHeader()->count(); ++c) columns += grid->columnWidth(c);
    ASSERT_GT(grid->horizontalHeader()->count(), 4);
    EXPECT_GE(grid->sizeHint().width(), columns);
    EXPECT_GE(grid->sizeHint().height(), 6 * grid->verticalHeader()->defaultSectionSize());
    EXPECT_GE(sheet.sizeHint().width(), grid->sizeHint().width());
  });
}

}  // namespace
}  // namespace kvq::sheets
