/*
 * Stops Alt with a printable character from reaching text-entry widgets: eventFilter puts each key
 * press it sees to Swallows, and returning true ends the event before the widget gets it.
 */
#include "platform/typing_keys.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace kvq::platform {

bool AltTypesNothing::Swallows(const QObject* receiver, const QKeyEvent& key) {
  const Qt::KeyboardModifiers mods = key.modifiers();
  if (!(mods & Qt::AltModifier) || (mods & Qt::ControlModifier)) return false;
  const QString text = key.text();
  // Keys without printable text, such as Alt+Left, go on to the widget.
  if (text.isEmpty() || !text.at(0).isPrint()) return false;
  // Only the widgets that type: a grid or a list may give Alt+letter a
  // meaning of its own.
  return qobject_cast<const QLineEdit*>(receiver) || qobject_cast<const QPlainTextEdit*>(receiver) ||
         qobject_cast<const QTextEdit*>(receiver) || qobject_cast<const QAbstractSpinBox*>(receiver) ||
         qobject_cast<const QComboBox*>(receiver);
}

bool AltTypesNothing::eventFilter(QObject* watched, QEvent* event) {
  // The type test must come first, because it makes the downcast valid.
  if (event->type() == QEvent::KeyPress && Swallows(watched, *static_cast<QKeyEvent*>(event)))
    return true;
  return QObject::eventFilter(watched, event);
}

}  // namespace kvq::platform
