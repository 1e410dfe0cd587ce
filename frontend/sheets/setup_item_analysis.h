// The Setup "Item Analysis" sheet: the subtests (names, lengths, variant
// items, analysed or not), which items belong to each subtest, form and
// group, and the calibration settings of the Advanced page.
#pragma once

#include <QPoint>
#include <vector>

#include "grid/check_grid.h"
#include "grid/grid_utils.h"
#include "sheets/property_sheet.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

class CSheetGrid;
class CSpinEdit;

// Command ids of the check-grid commands and of the buttons that run them.
inline constexpr int ID_SELECT_THIS = grid::ID_CHECK_SELECT, ID_UNSELECT_THIS = grid::ID_CHECK_UNSELECT,
                     ID_TOGGLE_THIS = grid::ID_CHECK_TOGGLE, ID_SELECT_BELOW = grid::ID_CHECK_SELECT_BELOW,
                     ID_UNSELECT_BELOW = grid::ID_CHECK_UNSELECT_BELOW,
                     ID_CHECK_WHATS_THIS = grid::ID_CHECK_WHATS_THIS;
inline constexpr int IDC_SELECT = grid::IDC_SELECT, IDC_UNSELECT = grid::IDC_UNSELECT,
                     IDC_TOGGLE = grid::IDC_TOGGLE;

class CppIASubTests : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 139;
  static constexpr int IDC_GRID = 1064;
  CppIASubTests();
  bool OnSetActive() override;
  bool OnKillActive() override;

  // The three commands on the SELECT column (column 3); with no block, the
  // column of the last right click.
  void OnCommand(int command_id);
  // A context menu asked for on the grid: the "Check" popup (its "and
  // Below" entries greyed) for a right click on column 3; the entry chosen
  // runs.
  void OnGridContextMenu(const QPoint& global);
  int last_click_column = -1;
  CSheetGrid* grid = nullptr;
  grid::GridSelectionEvents* events = nullptr;

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  void load();
  model::CKVQDef* def_ = nullptr;
};

// Subtest Items (kind 0), Form Items (kind 1) and Group Items (kind 2).
class CppIAItems : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 141;
  static constexpr int IDC_GRID = 1067;
  CppIAItems(int kind, const QString& title);
  bool OnSetActive() override;
  bool OnKillActive() override;

  // A check-grid command or button (ids above).
  void OnCommand(int command_id);
  // A double click on a cell: that cell is switched.
  void OnDoubleClick(int row, int column);
  bool IsOn(int row, int column) const;
  int Kind() const { return kind_; }

  CSheetGrid* grid = nullptr;
  QPushButton* buttons[3] = {nullptr, nullptr, nullptr};
  // The check-grid commands, their buttons, keys and "Check" popup.
  grid::CCheckGridCommands* commands = nullptr;

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  void load();
  void store();
  void set(int row, int column, bool on);
  // One cell set on or off by a command, by the page's rules.
  void apply(int row, int column, bool on);
  model::CKVQDef* def_ = nullptr;
  int kind_;
  int state_columns_ = 0;
  std::vector<unsigned char> state_;
};

class CppIAAdvance : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 143;
  CppIAAdvance();
  bool OnSetActive() override;
  bool OnKillActive() override;

  QLineEdit* crit = nullptr;
  CSpinEdit* cycles = nullptr;         // 1069, spin 1071
  CSpinEdit* newton = nullptr;         // 1070, spin 1072
  CSpinEdit* chi_items = nullptr;      // 1073, spin 1074
  CSpinEdit* chi_intervals = nullptr;  // 1075, spin 1076
  CSpinEdit* nqpt = nullptr;           // 1077, spin 1078
  QCheckBox* empirical = nullptr;
  QCheckBox* floating = nullptr;
  QCheckBox* tprior = nullptr;
  QCheckBox* sprior = nullptr;
  QCheckBox* gprior = nullptr;

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  void load();
  model::CKVQDef* def_ = nullptr;
};

class CpsSetupIA : public CPropertySheet {
  Q_OBJECT

 public:
  CpsSetupIA();
  ~CpsSetupIA() override;

  CppIASubTests subtests;
  CppIAItems subtest_items{0, QStringLiteral("Subtest Items")};
  CppIAItems form_items{1, QStringLiteral("Form Items")};
  CppIAItems group_items{2, QStringLiteral("Group Items")};
  CppIAAdvance advanced;

 protected:
  void AddPages() override;
};

}  // namespace kvq::sheets
