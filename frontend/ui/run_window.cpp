#include "ui/run_window.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/path_text.h"
#include "platform/prompts.h"

namespace kvq::ui {

namespace {

// The output area shows this many columns and lines of the phase's output.
constexpr int kColumns = 84;
constexpr int kLines = 24;
// What arrives is shown this often at most (ms), and less often when
// showing it takes long: the window takes no more than about a tenth of
// the time, so the phase, which waits while we read, is slowed little.
constexpr int kShowPace = 50;
constexpr int kShowPaceMost = 250;

// Where the last `lines` lines of `text` begin (0: it has no more).
qsizetype last_lines(const QByteArray& text, qsizetype lines) {
  qsizetype at = text.size();
  if (at > 0 && text[at - 1] == '\n') --at;
  for (qsizetype n = 0; n < lines; ++n) {
    // (A negative start would search from the end again.)
    // (A negative start would search from the end again.)
    at = at > 0 ? text.lastIndexOf('\n', at - 1) : -1;
    if (at < 0) return 0;
  }
  return at + 1;
}

}  // namespace

// A window of its own that stays above the main window (the boxes the main
// window shows do not bury it), without holding it up.
CRunWindow::CRunWindow(QWidget* owner)
    : QWidget(owner, Qt::Dialog | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("RunWindow"));
  setAttribute(Qt::WA_QuitOnClose, false);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setWordWrap(true);
  output_ = new QPlainTextEdit(this);
  output_->setObjectName(QStringLiteral("output"));
  output_->setReadOnly(true);
  output_->setLineWrapMode(QPlainTextEdit::NoWrap);
  output_->setMaximumBlockCount(kShownLines);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  output_->setFont(font);
  const QFontMetrics metrics(font);
  output_->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('M')) * kColumns +
                              output_->verticalScrollBar()->sizeHint().width() + 12,
                          metrics.lineSpacing() * kLines + 12);
  stop_button_ = new QPushButton(tr("&Stop"), this);
  stop_button_->setObjectName(QStringLiteral("stop"));
  close_button_ = new QPushButton(tr("&Close"), this);
  close_button_->setObjectName(QStringLiteral("close"));
  connect(stop_button_, &QPushButton::clicked, this, [this] {
    if (running_ && stop_) stop_();
  });
  connect(close_button_, &QPushButton::clicked, this, &QWidget::close);
  show_interval_ = kShowPace;
  show_timer_ = new QTimer(this);
  show_timer_->setSingleShot(true);
  connect(show_timer_, &QTimer::timeout, this, [this] { show_pending(); });
  // The output follows what arrives while the view is at its end: a user who
  // scrolls back stops it, and back at the end what waited is shown.
  QScrollBar* bar = output_->verticalScrollBar();
  connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
    if (adjusting_) return;
    following_ = value >= bar->maximum();
    if (following_ && !pending_.isEmpty()) show_timer_->start(0);
  });
  // The range grows once the lines shown are laid out.
  connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
    if (!following_ || bar->value() == maximum) return;
    adjusting_ = true;
    bar->setValue(maximum);
    adjusting_ = false;
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(stop_button_);
  buttons->addWidget(close_button_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(output_, 1);
  layout->addLayout(buttons);
  Finish(QString());
}

void CRunWindow::Begin(const QString& caption, const QString& command_file,
                       std::function<void()> stop) {
  caption_ = caption;
  command_file_ = command_file;
  stop_ = std::move(stop);
  running_ = true;
  // The name as a person reads it, also when it is not UTF-8.
  setWindowTitle(
      QStringLiteral("%1 - %2").arg(caption, platform::ShownPath(QFileInfo(command_file).fileName())));
  show_timer_->stop();
  pending_.clear();
  pending_lines_ = 0;
  open_line_ = 0;
  following_ = true;
  output_->clear();
  status_->setText(tr("Running %1 on \"%2\"...").arg(caption, platform::ShownPath(command_file)));
  stop_button_->setEnabled(true);
  stop_button_->setDefault(true);
  close_button_->setEnabled(false);
}

void CRunWindow::Append(const QByteArray& bytes) {
  pending_ += bytes;
  pending_lines_ += bytes.count('\n');
  // Lines that could never be shown are not kept either.
  if (pending_lines_ > 2 * kShownLines) {
    pending_.remove(0, last_lines(pending_, kShownLines));
    pending_lines_ = pending_.count('\n');
  }
  // Nor the middle of a line longer than the window shows.
  if (pending_.size() > 2 * kPendingBytes) {
    qsizetype open = open_line_;  // what waits is not shown yet
    pending_ = cut_long_lines(pending_, open);
    // And no more than the window could lay out.
    if (pending_.size() > 2 * kPendingBytes) {
      const qsizetype line = pending_.indexOf('\n', pending_.size() - kPendingBytes);
      if (line >= 0) pending_.remove(0, line + 1);
    }
    pending_lines_ = pending_.count('\n');
  }
  if (!show_timer_->isActive()) show_timer_->start(show_interval_);
}

QByteArray CRunWindow::cut_long_lines(const QByteArray& text, qsizetype& open) {
  QByteArray out;
  qsizetype at = 0;
  while (at < text.size()) {
    qsizetype end = text.indexOf('\n', at);
    const bool ended = end >= 0;
    if (!ended) end = text.size();
    const qsizetype room = std::max<qsizetype>(0, kLongestLine - open);
    const qsizetype take = std::min(room, end - at);
    out.append(text.constData() + at, take);
    if (end - at > room && room > 0) out.append(" ...");
    open += end - at;
    if (ended) {
      out.append('\n');
      open = 0;
    }
    at = end + (ended ? 1 : 0);
  }
  return out;
}

void CRunWindow::show_pending(bool force) {
  if (pending_.isEmpty()) return;
  QScrollBar* bar = output_->verticalScrollBar();
  const bool at_end = following_;
  if (!at_end && !force) return;  // shown when the user is back at the end
  adjusting_ = true;
  QElapsedTimer clock;
  clock.start();
  QByteArray text = cut_long_lines(pending_, open_line_);
  pending_.clear();
  pending_lines_ = 0;
  text.replace("\r\n", "\n");
  const int first = bar->value();
  QTextDocument* document = output_->document();
  const int before = document->blockCount();
  const qsizetype from = last_lines(text, kShownLines);
  if (from > 0) {
    // More than the window keeps: the last of it replaces what it shows.
    output_->setPlainText(QString::fromLatin1(text.constData() + from, text.size() - from));
  } else {
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QString::fromLatin1(text));
  }
  if (at_end) {
    bar->setValue(bar->maximum());
  } else {
    // The lines that went from the top take the view with them no further.
    const int removed = before + static_cast<int>(text.count('\n')) - document->blockCount();
    bar->setValue(std::max(0, first - std::max(0, removed)));
  }
  adjusting_ = false;
  show_interval_ =
      std::clamp(static_cast<int>(clock.elapsed()) * 10, kShowPace, kShowPaceMost);
}

void CRunWindow::Finish(const QString& status) {
  show_timer_->stop();
  show_pending(true);
  running_ = false;
  stop_ = {};
  if (!status.isEmpty()) status_->setText(status);
  stop_button_->setEnabled(false);
  close_button_->setEnabled(true);
  close_button_->setDefault(true);
}

void CRunWindow::closeEvent(QCloseEvent* event) {
  if (!running_) {
    event->accept();
    return;
  }
  // The run goes on unless the user stops it; the window stays to show how
  // it ends.
  event->ignore();
  if (AskStopRun(this, caption_, command_file_) && running_ && stop_) stop_();
}

void CRunWindow::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    QPushButton* button = stop_button_->isEnabled() ? stop_button_ : close_button_;
    if (button->isEnabled()) button->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool AskStopRun(QWidget* owner, const QString& caption, const QString& command_file) {
  platform::MessageRequest ask;
  ask.owner = owner;
  ask.title = QStringLiteral("Stop Run");
  ask.text = QStringLiteral("%1 is running on the command file:\n\"%2\"\n\nDo you want to "
                            "stop it?")
                 .arg(caption, command_file);
  ask.icon = platform::Icon::Question;
  ask.buttons = platform::Buttons::YesNo;
  ask.defaultButton = platform::Answer::No;
  return platform::prompts().message(ask) == platform::Answer::Yes;
}

}  // namespace kvq::ui
