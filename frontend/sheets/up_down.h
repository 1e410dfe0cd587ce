// An up-down control: two arrow buttons beside an edit (its buddy) that step
// the integer in the edit within a range. Held down, an arrow repeats, and
// the step grows with the time it has been held (the acceleration table).
#pragma once

#include <QWidget>

#include <utility>
#include <vector>

class QLineEdit;
class QToolButton;

namespace kvq::sheets {

class CUpDown : public QWidget {
  Q_OBJECT

 public:
  // One step of acceleration: after `seconds` held, steps of `increment`.
  using Accel = std::pair<int, int>;

  CUpDown(int id, QLineEdit* buddy, QWidget* parent = nullptr);

  void SetRange(int low, int high);
  int Low() const { return low_; }
  int High() const { return high_; }
  void SetAccel(std::vector<Accel> table) { accel_ = std::move(table); }
  // The step after the arrow was held for this many milliseconds.
  int StepAfter(int held_ms) const;
  // One press of an arrow held for held_ms: the buddy's value moves by the
  // step, stopping at the range's ends.
  void Step(int direction, int held_ms = 0);

  QToolButton* UpArrow() const { return up_; }
  QToolButton* DownArrow() const { return down_; }

 private:
  QLineEdit* buddy_;
  QToolButton* up_;
  QToolButton* down_;
  int low_ = 0, high_ = 100;
  std::vector<Accel> accel_;
  qint64 pressed_at_ = 0;
};

// Makes an up-down control (named by its id) for `edit`, stepping within
// min..max without acceleration; the caller places it.
QWidget* MakeUpDown(QLineEdit* edit, int id, int min, int max);

}  // namespace kvq::sheets
