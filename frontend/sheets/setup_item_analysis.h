// The Setup "Item Analysis" sheet: the subtests (names, lengths, variant
// items, analysed or not), which items belong to each subtest, form and
// group, and the calibration settings of the Advanced page.
#pragma once

#include <QPoint>
#include <functional>
#include <vector>

#include "sheets/property_sheet.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

class CSheetGrid;

// Command ids of the check-grid commands and of the buttons that run them.
inline constexpr int ID_SELECT_THIS = 32797, ID_UNSELECT_THIS = 32798, ID_TOGGLE_THIS = 32804,
                     ID_SELECT_BELOW = 32795, ID_UNSELECT_BELOW = 32796, ID_CHECK_WHATS_THIS = 32780;
inline constexpr int IDC_SELECT = 1258, IDC_UNSELECT = 1259, IDC_TOGGLE = 1260;

// The cells a check-grid command works on: the selected block (a single cell
// reaching down to the last row for the "below" commands), the selected rows
// across the columns from first_column, or the selected columns down every
// row. False when nothing is selected (or, for a "below" command, when the
// selection is not a block).
bool CheckGridRange(const CSheetGrid& grid, bool below, int first_column, std::vector<int>& rows,
                    std::vector<int>& columns);

// The "Check" popup at a point; the entries call run(command id). The two
// "and Below" entries are greyed unless below_enabled.
void ShowCheckMenu(QWidget* owner, const QPoint& global, bool below_enabled,
                   const std::function<void(int)>& run);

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
  int last_click_column = -1;
  CSheetGrid* grid = nullptr;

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

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  void load();
  void store();
  void set(int row, int column, bool on);
  // One cell under a command: 0 off, 1 on, 2 invert, by the page's rules.
  void apply(int row, int column, int op);
  void enable_buttons();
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
  QLineEdit* cycles = nullptr;
  QLineEdit* newton = nullptr;
  QLineEdit* chi_items = nullptr;
  QLineEdit* chi_intervals = nullptr;
  QLineEdit* nqpt = nullptr;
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
