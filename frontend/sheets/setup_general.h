// The Setup "General" sheet: the job's description (title, comment, counts,
// reference group), its model (number of parameters, metric, special model),
// its responses (alternatives and codes) and the item labels.
#pragma once

#include <QString>
#include <memory>

#include "sheets/property_sheet.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

class CLineColEdit;
class CppGenLabel;
class CSpinEdit;

class CppGenJobDescription : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 132;
  static constexpr int IDC_TITLE = 1000, IDC_COMMENT = 1003, IDC_NTOTAL = 1004, IDC_NTEST = 1007,
                       IDC_NFORM = 1008, IDC_NGROUP = 1009, IDC_REFERENCE = 1015,
                       IDC_REFERENCE_LABEL = 1014;
  static constexpr int IDC_SPIN_NTOTAL = 1010, IDC_SPIN_NTEST = 1011, IDC_SPIN_NFORM = 1012,
                       IDC_SPIN_NGROUP = 1013, IDC_SPIN_REFERENCE = 1016;
  CppGenJobDescription();

  bool OnSetActive() override;
  bool OnKillActive() override;

  // The title edit lost the focus: its check (false: the focus went back).
  bool CheckTitle();
  // The groups edit lost the focus: the reference range follows it.
  void OnGroupsKillFocus();

  CLineColEdit* title = nullptr;
  CLineColEdit* comment = nullptr;
  CSpinEdit* ntotal = nullptr;
  CSpinEdit* ntest = nullptr;
  CSpinEdit* nform = nullptr;
  CSpinEdit* ngroup = nullptr;
  CSpinEdit* reference = nullptr;
  QLabel* reference_label = nullptr;
  // The reference group's range, 1 to this (the spin's upper end).
  int reference_max = 1;

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load();
  void enable_reference(int groups);
  model::CKVQDef* def_ = nullptr;
  bool initialised_ = false;
};

class CppGenModel : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 134;
  CppGenModel();
  bool OnKillActive() override;

  QButtonGroup* nparm = nullptr;    // 1024, 1025, 1026
  QButtonGroup* metric = nullptr;   // 1027, 1028
  QButtonGroup* special = nullptr;  // 1042, 1029, 1030, 1031

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  model::CKVQDef* def_ = nullptr;
};

class CppGenResponse : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 136;
  static constexpr int IDC_NALT = 1034, IDC_CODES = 1036, IDC_NOT_PRESENTED = 1037,
                       IDC_OMIT = 1038, IDC_WRONG = 1039, IDC_FRACTION = 1040, IDC_SPIN_NALT = 1035;
  CppGenResponse();
  bool OnSetActive() override;
  bool OnKillActive() override;

  CSpinEdit* nalt = nullptr;
  QLineEdit* codes = nullptr;
  QLineEdit* not_presented = nullptr;
  QLineEdit* omit = nullptr;
  QButtonGroup* omits = nullptr;

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load();
  bool check(int nalt);
  model::CKVQDef* def_ = nullptr;
  // Typing in the codes stops at this many characters (NALT); what the edit
  // holds is never cut (the size check on leaving the page speaks about it).
  int codes_limit_ = 1;
};

class CpsSetupGeneral : public CPropertySheet {
  Q_OBJECT

 public:
  CpsSetupGeneral();
  ~CpsSetupGeneral() override;

  CppGenJobDescription job;
  CppGenModel model;
  CppGenResponse response;
  std::unique_ptr<CppGenLabel> labels;

 protected:
  void AddPages() override;
};

// Radio groups exchange the index of the checked button, -1 for none.
int CheckedIndex(const QButtonGroup* group);
void SetCheckedIndex(QButtonGroup* group, int index);
// Adds a radio button to a group with the next index.
QRadioButton* AddRadio(QButtonGroup* group, QWidget* parent, int id, const QString& text);

}  // namespace kvq::sheets
