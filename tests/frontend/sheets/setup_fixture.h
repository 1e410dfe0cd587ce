// The model of one command file passed to the sheets it shows, scripted
// prompts, recorded model messages, and a sheet shown through the modal hook so that
// a test works on its pages while it is "open".
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <functional>
#include <string>
#include <vector>

#include "grid/check_grid.h"
#include "grid/grid_utils.h"
#include "model/kvq_def.h"
#include "model/ui_services.h"
#include "platform/prompts.h"
#include "sheets/doc_commands.h"
#include "sheets/modal.h"
#include "sheets/property_sheet.h"
#include "sheets/sheet_grid.h"

namespace kvq::sheets {

// Answers the grids' popup menus instead of the user: every popup shown is
// recorded as its entries ("-" a separator, "(text)" a greyed entry), and the
// entry with the id to choose is chosen when it is enabled.
class PopupAnswers {
 public:
  explicit PopupAnswers(int choose = 0) : choose_(choose) {
    previous_ = grid::SetPopupRunner([this](QMenu& menu, const QPoint&) {
      std::vector<std::string> entries;
      for (QAction* a : menu.actions()) {
        const std::string text = a->text().toStdString();
        entries.push_back(a->isSeparator() ? "-" : a->isEnabled() ? text : "(" + text + ")");
      }
      shown.push_back(entries);
      QAction* chosen = grid::MenuAction(menu, choose_);
      return chosen && chosen->isEnabled() ? choose_ : 0;
    });
  }
  ~PopupAnswers() { grid::SetPopupRunner(std::move(previous_)); }
  PopupAnswers(const PopupAnswers&) = delete;
  PopupAnswers& operator=(const PopupAnswers&) = delete;
  void Choose(int id) { choose_ = id; }

  std::vector<std::vector<std::string>> shown;

 private:
  int choose_;
  grid::PopupRunner previous_;
};

class SetupSheetTest : public ::testing::Test {
 protected:
  ~SetupSheetTest() override { SetModalHandler({}); }

  // The command document the sheets work for.
  CommandFile File() { return CommandFile{&def, path}; }

  void Parse(const std::string& text) {
    def.Parse(text);
    model_boxes.clear();
  }

  // Shows the sheet; `work` runs while it is open (its result decides
  // nothing: the sheet's own buttons do).
  void Show(CPropertySheet& sheet, const std::function<void()>& work) {
    SetModalHandler([&](QDialog&) {
      work();
      return int(QDialog::Rejected);
    });
    sheet.SetCommandFile(File());
    sheet.DoModal();
    SetModalHandler({});
  }

  // Shows the sheet on the screen, so that its grids take clicks as the
  // user makes them.
  static void Visible(CPropertySheet& sheet) {
    sheet.resize(760, 620);
    sheet.show();
  }

  // Types text into a cell's editor and ends the edit, as the user does;
  // false when the edit did not open or its end was refused.
  static bool TypeInto(CSheetGrid& grid, int row, int column, const QString& text) {
    grid.SetCurrent(row, column);
    if (!grid.BeginEdit()) return false;
    grid.CurCell().EditBox()->setText(text);
    return grid.EndEdit();
  }

  // "title|text" of every message box so far.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& m : prompts.messages()) out.push_back((m.title + "|" + m.text).toStdString());
    return out;
  }
  std::string LastTitle() const {
    const auto m = prompts.messages();
    return m.empty() ? std::string() : m.back().title.toStdString();
  }

  // Build Syntax, then the text parsed into a fresh model.
  std::string Rebuild(model::CKVQDef& again) {
    def.BuildSyntax("job");
    again.Parse(def.strSyntax);
    return def.strSyntax;
  }

  platform::ScriptedPrompts prompts;
  model::ScopedMessageRecorder model_boxes;
  model::CKVQDef def;
  QString path = QStringLiteral("/tmp/job.KVQ");
};

// A job with NTOT items in one subtest of the given model, for the tests'
// own variations.
inline std::string SmallJob(int nitems = 5, int nparm = 2, const std::string& extra_global = "",
                            const std::string& extra_input = "") {
  const std::string n = std::to_string(nitems);
  return "SMALL JOB\nFOR THE SHEETS\n>GLOBAL NPArm = " + std::to_string(nparm) + extra_global +
         ";\n>LENGTH NITems = (" + n + ");\n>INPUT NTOtal = " + n + ", NIDchar = 4" + extra_input +
         ";\n>ITEMS ;\n>TEST1 TNAme = 'ALL', INUmber = (1(1)" + n + ");\n(4A1,1X," + n +
         "A1)\n>CALIB ;\n>SCORE ;\n";
}

}  // namespace kvq::sheets
