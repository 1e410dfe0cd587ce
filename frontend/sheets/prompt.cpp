#include "sheets/prompt.h"

#include <QApplication>
#include <QMessageBox>

namespace kvq::sheets {

Answer Message(QWidget* owner, const QString& title, const QString& text, Icon icon,
               Buttons buttons) {
  QMessageBox box(owner);
  box.setWindowTitle(title);
  box.setText(text);
  switch (icon) {
    case Icon::None: box.setIcon(QMessageBox::NoIcon); break;
    case Icon::Information: box.setIcon(QMessageBox::Information); break;
    case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
    case Icon::Error: box.setIcon(QMessageBox::Critical); break;
    case Icon::Question: box.setIcon(QMessageBox::Question); break;
  }
  switch (buttons) {
    case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case Buttons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Cancel: return Answer::Cancel;
    default: return Answer::Ok;
  }
}

void Beep() { QApplication::beep(); }

}  // namespace kvq::sheets

#include <QFileDialog>

namespace kvq::sheets {

QString OpenFileName(QWidget* owner, const QStringList& filters, bool must_exist,
                     const QString& suffix, const QString& title) {
  QFileDialog dialog(owner, title.isEmpty() ? QStringLiteral("Open") : title);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(suffix);
  dialog.setFileMode(must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  return dialog.exec() ? dialog.selectedFiles().value(0) : QString();
}

QString SaveFileName(QWidget* owner, const QString& proposed, const QStringList& filters,
                     const QString& suffix) {
  QFileDialog dialog(owner, QStringLiteral("Save As"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters(filters);
  dialog.setDefaultSuffix(suffix);
  dialog.selectFile(proposed);
  return dialog.exec() ? dialog.selectedFiles().value(0) : QString();
}

}  // namespace kvq::sheets

#include <QFontDialog>

namespace kvq::sheets {

std::optional<QFont> ChooseFont(QWidget* owner, const QFont& initial, bool fixed_pitch_only) {
  bool ok = false;
  const QFont font = QFontDialog::getFont(
      &ok, initial, owner, QString(),
      fixed_pitch_only ? QFontDialog::MonospacedFonts | QFontDialog::DontUseNativeDialog
                       : QFontDialog::DontUseNativeDialog);
  if (!ok) return std::nullopt;
  return font;
}

}  // namespace kvq::sheets
