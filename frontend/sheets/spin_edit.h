// The number fields with spin arrows of the Setup pages. The field keeps any
// integer typed into it, in range or not: the page reads and checks it when
// it is left, with its own messages. The arrows step within the field's
// range and stop at its ends; held down with the mouse, they speed up after
// an acceleration table (seconds held, step) when one is given.
#pragma once

#include <QSpinBox>

#include <utility>
#include <vector>

class QLineEdit;

namespace kvq::sheets {

class CSpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  // One step of acceleration: after `seconds` held, steps of `increment`.
  using Accel = std::pair<int, int>;

  // The field is named by the edit's id; the arrows' id is kept beside it.
  CSpinEdit(int edit_id, int spin_id, QWidget* parent = nullptr);

  int SpinId() const { return spin_id_; }
  void SetRange(int low, int high);
  int Low() const { return low_; }
  int High() const { return high_; }
  void SetAccel(std::vector<Accel> table) { accel_ = std::move(table); }
  // The step after an arrow was held for this many milliseconds.
  int StepAfter(int held_ms) const;

  // The field's text as typed (the page reads it whole).
  QLineEdit* Edit() const { return lineEdit(); }
  void setText(const QString& text);

  void stepBy(int steps) override;

 protected:
  StepEnabled stepEnabled() const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The integer the field shows now (its value when the text is none).
  long long shown() const;
  int spin_id_;
  int low_ = 0, high_ = 100;
  std::vector<Accel> accel_;
  qint64 pressed_at_ = 0;
};

}  // namespace kvq::sheets
