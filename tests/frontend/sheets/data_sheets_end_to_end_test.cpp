// A job's data layout made through the sheets alone: the General and Data
// File pages lay out the records, Enter Data types and saves the raw data,
// the Answer Key page the key; Build Syntax writes the command file and the
// real phase 1 reads it all to its normal end.
#include <QRadioButton>

#include <filesystem>

#include "data_sheets_fixture.h"
#include "support/phase_programs.h"

namespace kvq::sheets {
namespace {

using DataSheetsEndToEnd = DataSheetTest;

TEST_F(DataSheetsEndToEnd, PhaseOneReadsWhatTheSheetsMade) {
  if (!std::filesystem::exists(testing::kPhaseBin + "/KVQ1")) GTEST_SKIP() << "no KVQ1 built";
  // The job without any data layout: no format statement, no data file.
  std::string job = kFiveItemJob;
  job.erase(job.find("(6A1,1X,5A1)\r\n"), 14);
  Load(job);
  def.bVarFormat = false;  // read as free-column records until the sheets say otherwise
  ASSERT_TRUE(def.strVarFormat.empty());

  CpsDataED examinee;
  Show<CpsDataED>(examinee, [&](CpsDataED& s) {
    s.General().Ctl<QLineEdit>(CppEDGeneral::IDC_ID_CHARS)->setText(QStringLiteral("4"));
    ASSERT_TRUE(s.SetActivePage(1));
    CppEDDataFile& file = s.DataFile();
    file.Ctl<QLineEdit>(CppEDDataFile::IDC_FILE_NAME)->setText(QStringLiteral("job.dat"));
    file.Ctl<QRadioButton>(CppEDDataFile::IDC_FIXED_COLUMN)->click();
    ASSERT_TRUE(EditCell(file.Grid(), 0, 1, QStringLiteral("1")));
    ASSERT_TRUE(EditCell(file.Grid(), 0, 2, QStringLiteral("4")));
    ASSERT_TRUE(EditCell(file.Grid(), 3, 5, QStringLiteral("7")));
    ASSERT_TRUE(EditCell(file.Grid(), 3, 6, QStringLiteral("11")));
    file.OnSetFormat();
    EXPECT_EQ(file.Ctl<QLineEdit>(CppEDDataFile::IDC_FORMAT)->text(), "(4A1, 2X, 5A1)");
    ASSERT_TRUE(s.SetActivePage(2));
    CppEDEnterData& data = s.EnterData();
    for (int i = 0; i < 60; ++i) {
      data.OnAppend();
      QTest::keyClicks(data.Grid()->CurCell().EditBox(), QStringLiteral("%1").arg(i + 1, 4, 10, QChar('0')));
      data.Grid()->CurCell().EndEdit();
      QString responses;
      // Items of rising difficulty; examinees of rising ability.
      for (int j = 0; j < 5; ++j) responses += (i * 7 + 13 * j) % 60 < 10 + i * 2 / 3 ? '1' : '0';
      ASSERT_TRUE(EditCell(data.Grid(), i, data.ResponseColumn(), responses));
    }
    EXPECT_TRUE(data.OnSave());
    EXPECT_TRUE(s.PressOK());
  });
  EXPECT_EQ(def.cmdInput.iNIDChar, 4);
  EXPECT_EQ(def.cmdGlobal.strDFName, "job.dat");

  CpsDataIK keys;
  Show<CpsDataIK>(keys, [&](CpsDataIK& s) {
    CppIKItemKeys& answer = s.Page(0);
    answer.Ctl<QLineEdit>(CppIKItemKeys::IDC_FILE_NAME)->setText(QStringLiteral("job.key"));
    ASSERT_EQ(answer.Grid()->model()->rowCount(), 1);
    ASSERT_TRUE(EditCell(answer.Grid(), 0, 1, QStringLiteral("11111")));
    EXPECT_TRUE(answer.OnSave());
    EXPECT_TRUE(s.PressOK());
  });
  EXPECT_EQ(testing::get_file(Path("job.key")), "      11111\r\n");
  EXPECT_EQ(Titles(), (std::vector<std::string>{"File Save", "File Save"}));
  EXPECT_TRUE(boxes.boxes.empty());

  ASSERT_TRUE(def.BuildSyntax("job"));
  testing::put_file(Path("job.KVQ"), def.strSyntax);
  const int status = testing::run_program(dir / "", "KVQ1", "job CHAR=500 NUM=2000", "out1");
  ASSERT_TRUE(testing::exited_normally(status)) << testing::get_file(Path("out1"));
  const std::string listing = testing::get_file(Path("job.PH1"));
  EXPECT_TRUE(testing::ends_with_workspace_lines(listing, 1)) << listing;
  EXPECT_NE(listing.find("60"), std::string::npos);
}

}  // namespace
}  // namespace kvq::sheets
