// The Setup "Test Scoring" sheet: the scoring method and prior, the listing
// and fit options, the item parameter file to score with, and the rescaling
// of the scores.
#pragma once

#include "sheets/property_sheet.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

class CSheetGrid;

class CppTSGeneral : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 147;
  CppTSGeneral();
  bool OnSetActive() override;
  bool OnKillActive() override;

  void OnMethod();
  void OnImportBox();
  void OnSource();
  void OnBrowse();

  QButtonGroup* method = nullptr;   // 1095, 1096, 1097
  QButtonGroup* latent = nullptr;   // 1098, 1099
  QGroupBox* latent_frame = nullptr;
  QButtonGroup* biweight = nullptr;
  QButtonGroup* fit = nullptr;
  QButtonGroup* list_scores = nullptr;
  QCheckBox* import = nullptr;      // 1262
  QButtonGroup* source = nullptr;   // 1109, 1110
  QLabel* file_label = nullptr;     // 1127
  QLineEdit* file = nullptr;        // 1111
  QPushButton* browse = nullptr;    // 1061

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  void load();
  void enable_latent();
  void enable_import();
  bool check_file();
  model::CKVQDef* def_ = nullptr;
  int source_index_ = -1;
};

class CppTSRescaling : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 148;
  CppTSRescaling();
  bool OnSetActive() override;
  bool OnKillActive() override;
  // A LOCATION or SCALE cell changed: its value goes down to the last row.
  void OnGridChange(int row, int column);

  QButtonGroup* rescaling = nullptr;  // 1256, 1129, 1131, 1132
  CSheetGrid* grid = nullptr;         // 1134

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  void load();
  model::CKVQDef* def_ = nullptr;
};

class CpsSetupTS : public CPropertySheet {
  Q_OBJECT

 public:
  CpsSetupTS();
  ~CpsSetupTS() override;
  CppTSGeneral general;
  CppTSRescaling rescaling;

 protected:
  void AddPages() override;
};

}  // namespace kvq::sheets
