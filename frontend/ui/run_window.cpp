#include "ui/run_window.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/prompts.h"

namespace kvq::ui {

namespace {

// The output area shows this many columns and lines of the phase's output.
constexpr int kColumns = 84;
constexpr int kLines = 24;
// The lines kept on the screen; the whole output is kept by the run.
constexpr int kShownLines = 20000;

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
  setWindowTitle(QStringLiteral("%1 - %2").arg(caption, QFileInfo(command_file).fileName()));
  output_->clear();
  status_->setText(tr("Running %1 on \"%2\"...").arg(caption, command_file));
  stop_button_->setEnabled(true);
  stop_button_->setDefault(true);
  close_button_->setEnabled(false);
}

void CRunWindow::Append(const QByteArray& bytes) {
  // The output scrolls with what arrives unless the user has scrolled back.
  QScrollBar* bar = output_->verticalScrollBar();
  const bool at_end = bar->value() == bar->maximum();
  QTextCursor cursor(output_->document());
  cursor.movePosition(QTextCursor::End);
  QByteArray text = bytes;
  text.replace("\r\n", "\n");
  cursor.insertText(QString::fromLatin1(text));
  if (at_end) bar->setValue(bar->maximum());
}

void CRunWindow::Finish(const QString& status) {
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
