// A command document's model in a test folder, passed to the sheets as their
// command file, with scripted prompts and a recorder of the model's boxes;
// and the steps the data sheets' tests share.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "grid/grid_utils.h"
#include "model/kvq_def.h"
#include "model/ui_services.h"
#include "platform/prompts.h"
#include "sheets/data_sheets.h"
#include "sheets/doc_commands.h"
#include "sheets/modal.h"
#include "support/temp_dir.h"

namespace kvq::sheets {

class DataSheetTest : public ::testing::Test {
 protected:
  ~DataSheetTest() override { SetModalHandler({}); }

  // The command document the sheets work for.
  CommandFile File() { return CommandFile{&def, QString::fromStdString(dir / "job.KVQ")}; }

  // Reads a command text into the model (its boxes are not kept).
  void Load(const std::string& text) {
    def.Parse(text);
    boxes.clear();
  }

  // Shows the sheet modally; the step works on it and presses its buttons.
  // A sheet the step leaves open is cancelled; these tests look at what the
  // pages stored in the model when they were left, so the model keeps that
  // (Cancel itself puts the model back as the sheet found it, which the
  // desktop's tests check).
  template <class Sheet>
  int Show(Sheet& sheet, const std::function<void(Sheet&)>& step) {
    SetModalHandler([&](QDialog&) {
      step(sheet);
      if (sheet.result() != QDialog::Accepted) {
        const model::CKVQDef stored = def;
        sheet.PressCancel();
        def = stored;
      }
      return sheet.result();
    });
    sheet.SetCommandFile(File());
    return sheet.DoModal();
  }

  // "title|text" of every message box of the prompts, in order.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& m : prompts.messages())
      out.push_back((m.title + QLatin1Char('|') + m.text).toStdString());
    return out;
  }
  std::vector<std::string> Titles() const {
    std::vector<std::string> out;
    for (const auto& m : prompts.messages()) out.push_back(m.title.toStdString());
    return out;
  }

  // Types a cell's new text through the grid's cell editor.
  static bool EditCell(grid::CDataGrid* grid, int row, int column, const QString& text) {
    CDataPage::MakeCurrent(grid, row, column);
    if (!grid->CurCell().BeginEdit()) return false;
    grid->CurCell().EditBox()->selectAll();
    grid->CurCell().EditBox()->del();
    QTest::keyClicks(grid->CurCell().EditBox(), text);
    grid->CurCell().EndEdit();
    return true;
  }
  static QString CellText(grid::CDataGrid* grid, int row, int column) {
    return grid->model()->index(row, column).data().toString();
  }
  static bool Editable(grid::CDataGrid* grid, int row, int column) {
    return CDataPage::CanEdit(grid, row, column);
  }
  // The current cell, as the grid reports it.
  static int Row(grid::CDataGrid* grid) { return grid->CurCell().Row(); }
  static int Column(grid::CDataGrid* grid) { return grid->CurCell().Column(); }

  std::string Path(const std::string& name) const { return dir / name; }

  testing::TempDir dir;
  model::CKVQDef def;
  platform::ScriptedPrompts prompts;
  model::ScopedMessageRecorder boxes;
};

// A job of one test of five items, one record per case: Case ID in columns
// 1-6, responses in columns 8-12.
inline const char* const kFiveItemJob =
    "FIVE ITEMS\r\n"
    "A TEST JOB\r\n"
    ">GLOBAL NPArm = 2, LOGistic;\r\n"
    ">LENGTH NITems = (5);\r\n"
    ">INPUT NTOtal = 5, NIDchar = 6;\r\n"
    ">ITEMS INAmes = (I01(1)I05);\r\n"
    ">TEST1 TNAme = 'FIVE', INUmber = (1(1)5);\r\n"
    "(6A1,1X,5A1)\r\n"
    ">CALIB NQPt = 11, CYCles = 10, NEWton = 2;\r\n"
    ">SCORE METhod = 2;\r\n";

}  // namespace kvq::sheets
