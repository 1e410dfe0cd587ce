// The run window: what a running phase program prints, as it prints it, its
// status and a Stop button. One window per main window, taken by each phase
// in turn; a run that the settings hide shows none, but the end of its
// output is kept all the same, to be quoted when the run fails.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace kvq::ui {

class CRunWindow : public QWidget {
  Q_OBJECT

 public:
  explicit CRunWindow(QWidget* owner);

  // A new phase: the title names it and the command file, the output is
  // cleared, Stop is offered and calls `stop`.
  void Begin(const QString& caption, const QString& command_file, std::function<void()> stop);
  // What the program printed since the last call. It is shown a moment
  // later, with what else arrives by then: only the last lines the window
  // keeps are ever laid out. While the user has scrolled back from the end,
  // what arrives waits, so that what they read stays where they put it;
  // back at the end it follows the output again.
  void Append(const QByteArray& bytes);
  // The phase has ended: the status says how, Stop gives way to Close.
  void Finish(const QString& status);
  bool Running() const { return running_; }

  QPlainTextEdit* Output() const { return output_; }
  QLabel* Status() const { return status_; }
  QPushButton* StopButton() const { return stop_button_; }
  QPushButton* CloseButton() const { return close_button_; }
  // The lines the window keeps.
  static constexpr int kShownLines = 20000;
  // The characters of one line it shows (the rest of a longer line is left
  // out, "..." marks the cut), and the bytes it keeps waiting: a program
  // that prints one line of many megabytes costs the window little.
  static constexpr int kLongestLine = 4096;
  static constexpr qsizetype kPendingBytes = qsizetype{4} << 20;

 protected:
  // The window's close button during a run asks whether to stop the run.
  void closeEvent(QCloseEvent* event) override;
  // Return and Enter press the default button (Stop during a run).
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Shows what waits (all of it: `force`, else not while the user reads back).
  void show_pending(bool force = false);
  QByteArray pending_;
  qsizetype pending_lines_ = 0;
  qsizetype open_line_ = 0;  // characters of the last line shown so far
  // `text`, each line cut to kLongestLine; `open` counts the characters of
  // the line it starts with that came before it, and is moved on.
  static QByteArray cut_long_lines(const QByteArray& text, qsizetype& open);
  QTimer* show_timer_;
  int show_interval_;
  bool following_ = true;   // the view stays at the end of the output
  bool adjusting_ = false;  // we move the view, not the user

  QLabel* status_;
  QPlainTextEdit* output_;
  QPushButton* stop_button_;
  QPushButton* close_button_;
  std::function<void()> stop_;
  QString caption_, command_file_;
  bool running_ = false;
};

// Asks whether to stop the phase that runs (Yes stops it): the run window's
// and the main window's close buttons ask this during a run.
bool AskStopRun(QWidget* owner, const QString& caption, const QString& command_file);

}  // namespace kvq::ui
