// The three option dialogs of the Technical menu: "Data Options",
// "Calibration Options" and "Score Options". Each binds to the active
// command document's model at start, loads its controls, and stores them
// back only when OK passes its checks.
#pragma once

#include <QDialog>
#include <QString>
#include "sheets/doc_commands.h"

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

// The base of the three: the model, the command file's name without
// extension, and the controls by id.
class COptionsDialog : public QDialog {
  Q_OBJECT

 public:
  virtual bool OnInitDialog() = 0;
  virtual bool PressOK() = 0;
  int DoModal();
  QWidget* Control(int id) const;
  QCheckBox* Check(int id) const;
  QLineEdit* Edit(int id) const;

 protected:
  COptionsDialog(const CommandFile& file, const QString& caption, QWidget* parent);
  bool bind();
  QCheckBox* add_check(int id, const QString& text);
  QLineEdit* add_edit(int id);
  QPushButton* add_button(int id, const QString& text);
  // Shows a warning and puts the focus into the edit.
  bool refuse(int edit_id, const QString& title, const QString& text);
  void add_ok_cancel();

  CommandFile file_;
  model::CKVQDef* def_ = nullptr;
  QString name_;    // the command file's name without extension
  QString folder_;  // its folder
};

class CdlgCalibOptions : public COptionsDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 152;
  static constexpr int IDC_NOADJUST = 1040, IDC_FIXED = 1041, IDC_GROUPPLOTS = 1042,
                       IDC_RASCH = 1043;
  explicit CdlgCalibOptions(const CommandFile& file, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  bool PressOK() override;
};

class CdlgDataOptions : public COptionsDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 140;
  static constexpr int IDC_MASTER = 1078, IDC_MASTER_NAME = 1290, IDC_BROWSE = 1061,
                       IDC_SEED_GIVEN = 1012, IDC_SEED = 1006, IDC_ANY_SEED = 1015,
                       IDC_ACCEL_LABEL = 1009, IDC_ACCEL = 1008, IDC_ACCEL_DEFAULT = 1013,
                       IDC_NFULL_LABEL = 1011, IDC_NFULL = 1010, IDC_NFULL_DEFAULT = 1014;
  explicit CdlgDataOptions(const CommandFile& file, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  bool PressOK() override;

 private:
  void enable_seed();
};

class CdlgScoreOptions : public COptionsDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 154;
  static constexpr int IDC_MOMENTS = 1044, IDC_DOMAIN = 1045, IDC_COUNT_LABEL = 1051,
                       IDC_COUNT = 1290, IDC_SPIN = 1048, IDC_FILE_LABEL = 1052, IDC_FILE = 1046,
                       IDC_BROWSE = 1061;
  static constexpr int kMinItems = 2, kMaxItems = 32767;
  explicit CdlgScoreOptions(const CommandFile& file, QWidget* parent = nullptr);
  bool OnInitDialog() override;
  bool PressOK() override;
  // Leaving the item count edit: a count below 2 is reported and becomes 2.
  void OnLeaveCount();

 private:
  void enable_domain();
};

// The seed generator of "Set to Any Value": numbers 0 to 32767 from a
// sequence that the dialog reseeds from the clock.
int NextSeedNumber();
void ReseedSeedNumbers();

}  // namespace kvq::sheets
