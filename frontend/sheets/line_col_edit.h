// An edit that shows the 1-based column and line of its caret in four
// companion windows (column caption and value, line caption and value) while
// it has the focus.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>

class QLabel;

namespace kvq::sheets {

class CLineColEdit : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit CLineColEdit(QWidget* parent = nullptr);

  // Any of the four may be null. They keep their room in the layout while
  // hidden.
  void SetCompanions(QLabel* col_caption, QLabel* col_value, QLabel* line_caption,
                     QLabel* line_value);

  // The caret's column and line, counted from 0, as last shown.
  int Column() const { return column_; }
  int Line() const { return line_; }

  // Reads the caret and shows its position.
  void UpdatePosition();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void show_companions(bool show);
  QPointer<QLabel> companions_[4];
  int column_ = 0;
  int line_ = 0;
};

}  // namespace kvq::sheets
