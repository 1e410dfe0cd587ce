// The "Item Parameter Starting Values" sheet: the file the calibration takes
// its starting values from (Import), and the per-item values of the >TEST
// commands (Enter Values), which can be read from that file and saved as a
// user parameter file.
#pragma once

#include <QString>
#include <utility>
#include <vector>

#include "model/cmd_test.h"
#include "grid/grid_utils.h"
#include "model/item_param_file.h"
#include "sheets/property_sheet.h"
#include "sheets/value_grid_page.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

class CppSVImport : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 159;
  CppSVImport();
  bool OnSetActive() override;
  bool OnKillActive() override;

  void OnImportBox();
  void OnSource();
  void OnBrowse();

  QCheckBox* import = nullptr;     // 1023
  QButtonGroup* source = nullptr;  // 1240, 1241
  QLabel* note = nullptr;          // 1024
  QLabel* file_label = nullptr;    // 1244
  QLineEdit* file = nullptr;       // 1242
  QPushButton* browse = nullptr;   // 1061

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  void load();
  void store();
  void enable();
  bool check_file();
  model::CKVQDef* def_ = nullptr;
};

class CppSVItems : public CValueGridPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 160;
  static constexpr int IDC_TABS = 1266, IDC_GRID = 1251, IDC_FILE_LABEL = 1271, IDC_FILE = 1270,
                       IDC_READ_DATA = 1272, IDC_SAVE_USER = 1025;
  CppSVItems();
  bool OnSetActive() override;
  bool OnKillActive() override;

  // Reads the shown file into the working copies and fills the grid again.
  void OnReadData();
  // Writes the user parameter file; false when nothing was written.
  bool OnSaveAsUserData();
  // The checks of one tab (ranges, then the column rule against the first
  // item).
  bool CheckTab(int tab) override;
  // The (variant flag, subtest) of each tab.
  const grid::TestTabTable& TabTable() const { return tab_table_; }
  const std::vector<model::CCmdTest>& MainCopy() const { return main_; }
  const std::vector<model::CCmdTest>& VariantCopy() const { return variant_; }

  QLabel* file_label = nullptr;
  QLineEdit* file = nullptr;
  QPushButton* read_data = nullptr;
  QPushButton* save_user = nullptr;

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;
  int LastValueColumn() const override { return 3; }
  QString DefaultText(int) const override { return QString(); }
  void SetModeBounds(int column, QString& prompt, double& lo, double& hi) const override;
  void StoreTab() override;
  void FillGrid() override;

 private:
  void show_file_label();
  void build_tabs();
  model::CCmdTest* tab_record(int tab);
  void show_failure(int tab, int row, int column, const QString& title, const QString& text);
  bool apply_saved_file();
  // The end of a cell edit: text that is no number is refused.
  bool OnBeforeEndEdit(int row, int column, const QString& text);
  model::CKVQDef* def_ = nullptr;
  std::vector<model::CCmdTest> main_, variant_;
  grid::TestTabTable tab_table_;
  model::CItemParamFile table_;
  QString file_name_;
  int file_kind_ = 0;
};

class CpsTechnicalSV : public CPropertySheet {
  Q_OBJECT

 public:
  CpsTechnicalSV();
  ~CpsTechnicalSV() override;
  CppSVImport import;
  CppSVItems items;

 protected:
  void AddPages() override;
};

}  // namespace kvq::sheets
