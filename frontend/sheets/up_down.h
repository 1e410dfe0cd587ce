// The up-down control beside an integer edit: two arrow buttons that step
// the edit's number within a range.
#pragma once

class QLineEdit;
class QWidget;

namespace kvq::sheets {

// Makes the control (named by its id) for `edit`; the caller places it.
QWidget* MakeUpDown(QLineEdit* edit, int id, int min, int max);

}  // namespace kvq::sheets
