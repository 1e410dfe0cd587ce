// The "Labels" page of the Setup General sheet: the item labels as one list
// expression, the subtest and group names in a grid under two tabs, and the
// item label file (*.TXT: one label per line).
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "model/list_expander.h"
#include "sheets/property_sheet.h"

class QLineEdit;
class QPlainTextEdit;
class QTabBar;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

class CSheetGrid;

// The lines of a label file that are not empty or blank, each unchanged.
// False (with what was read) when the file cannot be opened; the failure is
// reported.
bool ReadLabelFile(QWidget* owner, const QString& path, QStringList& lines);
// Writes the labels one per line, each ended by CR LF, as a whole new file
// the user chose (the writer of the user's files, as `writer`: never over a
// file another window or job holds, nor a write-protected one); a refusal or
// failure is reported and leaves the old file.
bool WriteLabelFile(QWidget* owner, const QString& path, const std::vector<std::string>& labels,
                    const std::string& writer = {});

class CppGenLabel : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 137;
  static constexpr int IDC_EXPRESSION = 1048, IDC_TABS = 1122, IDC_GRID = 1049, IDC_FILE = 1058,
                       IDC_BROWSE = 1061, IDC_IMPORT = 1059, IDC_SAVE = 1060;
  CppGenLabel();

  bool OnSetActive() override;
  bool OnKillActive() override;
  void OnOK() override;

  // The buttons.
  void OnBrowse(bool save_style = false);
  void OnImport();
  void OnSave();
  // The tab control's two notifications.
  void OnTabChanging();
  void OnTabChanged();

  // Parses the expression; "Label Error" when it does not expand.
  bool ParseLabels();
  const model::CListExpander& Expander() const { return expander_; }

  QPlainTextEdit* expression = nullptr;
  QTabBar* tabs = nullptr;
  CSheetGrid* grid = nullptr;
  QLineEdit* file = nullptr;

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  void build_tabs();
  void load();
  void show_names();
  void store_names();
  QString tab_text() const;
  model::CKVQDef* def_ = nullptr;
  model::CListExpander expander_;
  bool grid_changed_ = false;
  bool loading_ = false;
  int shown_tab_ = -1;
};

}  // namespace kvq::sheets
