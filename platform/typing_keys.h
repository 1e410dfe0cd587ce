// Alt with a key that has no mnemonic types nothing: the desktop's text
// fields take Alt+letter as a mnemonic only, whatever the platform's key
// event carries as text. Installed on the application by a program; keys
// with Ctrl (AltGr on some keyboards) type as they always do.
#pragma once

#include <QObject>

class QKeyEvent;

namespace kvq::platform {

class AltTypesNothing : public QObject {
 public:
  explicit AltTypesNothing(QObject* parent = nullptr) : QObject(parent) {}

  // Whether a key pressed in the widget would type a character that Alt
  // (without Ctrl) makes no character to type.
  static bool Swallows(const QObject* receiver, const QKeyEvent& key);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace kvq::platform
