// The "Workspace" dialog: the character and numeric workspace sizes handed to
// the phase programs, in units of 1024 four-byte locations.
#pragma once

#include <QDialog>

class QLineEdit;
class QGridLayout;

namespace kvq::sheets {

class CdlgWorkspace : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDD = 178;
  static constexpr int IDC_CHAR = 1004, IDC_NUM = 1005, IDC_SPIN_CHAR = 1009,
                       IDC_SPIN_NUM = 1010, IDC_DEFAULT_CHAR = 1011, IDC_DEFAULT_NUM = 1012;
  static constexpr int kDefaultCharWS = 500, kDefaultNumWS = 2000;

  // The sizes shown at start; they are also the values an edit returns to
  // when a size of 0 or less is left in it.
  CdlgWorkspace(int char_ws, int num_ws, QWidget* parent = nullptr);

  int CharWS() const { return char_ws_; }
  int NumWS() const { return num_ws_; }

  int DoModal();
  bool PressOK();
  // Leaving an edit (focus lost): a size of 0 or less is refused.
  void OnLeaveEdit(QLineEdit* edit);

  QLineEdit* CharEdit() const { return char_edit_; }
  QLineEdit* NumEdit() const { return num_edit_; }

 private:
  QLineEdit* make_row(QGridLayout* grid, int row, const QString& label, int edit_id,
                      int spin_id, int default_id, const QString& default_text, int fallback);
  int held_char_, held_num_;
  int char_ws_, num_ws_;
  QLineEdit* char_edit_;
  QLineEdit* num_edit_;
};

}  // namespace kvq::sheets
