// "Assign Fixed Items": test by test, each item of a test part marked
// "Fixed" (bold) or "Free" (grey). Works on copies of the model's main and
// variant test records and stores them, with the tab shown, only on OK.
#pragma once

#include <QDialog>

#include <vector>

#include "grid/check_grid.h"
#include "grid/data_grid.h"
#include "grid/grid_utils.h"
#include "model/cmd_test.h"
#include "sheets/doc_commands.h"

class QTabBar;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

class CdlgFixedItems : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 149;
  static constexpr int IDC_TAB = 1266, IDC_GRID = 1295;

  explicit CdlgFixedItems(const CommandFile& file, QWidget* parent = nullptr);

  // Binds to the command document's model, builds the tabs and
  // fills the grid of the remembered tab; false without a model.
  bool OnInitDialog();
  int DoModal();
  bool PressOK();

  grid::CDataGrid* Grid() const { return grid_; }
  QTabBar* Tabs() const { return tabs_; }
  const grid::TestTabTable& TabTable() const { return table_; }
  grid::CCheckGridCommands* Commands() const { return commands_; }
  // The working copy of the part the shown tab edits (null without tabs).
  const model::CCmdTest* ShownPart() const;

 private:
  model::CCmdTest* shown_part();
  void fill_grid();
  void set_state(int row, bool on);
  bool state(int row) const;

  CommandFile file_;
  model::CKVQDef* def_ = nullptr;
  std::vector<model::CCmdTest> tests_, variants_;
  grid::TestTabTable table_;
  QTabBar* tabs_;
  grid::CDataGrid* grid_;
  grid::CCheckGridCommands* commands_;
};

}  // namespace kvq::sheets
