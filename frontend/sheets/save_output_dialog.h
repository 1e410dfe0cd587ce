// "Save Output To File": for each of the twelve files the phases can save,
// whether it is saved and under which name (the >SAVE command). Works on a
// copy of the record and stores it whole on OK.
#pragma once

#include <QDialog>

#include "model/cmd_setup.h"
#include "sheets/doc_commands.h"

class QCheckBox;
class QLineEdit;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

class CdlgSaveOutput : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 146;
  static constexpr int kEntries = model::CCmdSave::kEntries;
  // The check box and the name edit of each entry, in the record's order.
  static const int kCheckIds[kEntries];
  static const int kEditIds[kEntries];

  explicit CdlgSaveOutput(const CommandFile& file, QWidget* parent = nullptr);

  bool OnInitDialog();
  int DoModal();
  bool PressOK();
  // Clicking the entry's check box (as the user does).
  void OnCheck(int entry);

  QCheckBox* Check(int entry) const { return checks_[entry]; }
  QLineEdit* Edit(int entry) const { return edits_[entry]; }
  QString DefaultName(int entry) const;

 private:
  void read_controls();
  // No >SAVE name is a file the job reads, or writes in another role (a
  // file shared as phase 1 lets it excepted): a clash is told, and the
  // entry's name is selected.
  bool names_ok();
  CommandFile file_;
  model::CKVQDef* def_ = nullptr;
  QString name_;
  model::CCmdSave save_;
  QCheckBox* checks_[kEntries];
  QLineEdit* edits_[kEntries];
};

}  // namespace kvq::sheets
