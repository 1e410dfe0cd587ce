// The "Enter Value" dialog: a prompt for one integer or real number with an
// optional lower and upper limit and a this-and-below choice.
#pragma once

#include <QDialog>
#include <QString>
#include <climits>
#include <limits>

class QLabel;
class QLineEdit;
class QCheckBox;

namespace kvq::sheets {

class CdlgEnterValue : public QDialog {
  Q_OBJECT

 public:
  enum Mode { Integer = 0, Real = 1 };
  static constexpr int IDD = 161;
  static constexpr int IDC_PROMPT = 1265, IDC_VALUE_LABEL = 1254, IDC_VALUE = 1253,
                       IDC_THIS_AND_BELOW = 1263;

  explicit CdlgEnterValue(int mode, QWidget* parent = nullptr);

  void SetRealMinimum(double minimum);
  void SetRealRange(double minimum, double maximum);

  // What the caller sets before and reads after the dialog.
  QString m_strValue;
  QString m_strPrompt;
  bool m_bThisAndBelow = false;

  // Shows the dialog modally; on OK the members hold what was entered.
  int DoModal();
  // The OK button: the checks, then closing. False keeps the dialog open.
  bool PressOK();

  QLineEdit* ValueEdit() const { return value_; }

 private:
  void load_controls();
  bool check_value();
  bool refuse(const QString& title, const QString& text, int select_from);

  int mode_;
  bool has_min_ = false, has_max_ = false;
  int int_min_ = INT_MIN, int_max_ = INT_MAX;
  double real_min_ = -std::numeric_limits<double>::max();
  double real_max_ = std::numeric_limits<double>::max();
  QLabel* prompt_;
  QLineEdit* value_;
  QCheckBox* below_;
};

}  // namespace kvq::sheets
