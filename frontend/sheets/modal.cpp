/*
 * One function-local static handler, empty until SetModalHandler fills it, decides at each
 * RunModal call whether QDialog::exec is used.
 */
#include "sheets/modal.h"

#include <QDialog>
#include <utility>

namespace kvq::sheets {

namespace {
ModalHandler& handler() {
  static ModalHandler h;
  return h;
}
}  // namespace

ModalHandler SetModalHandler(ModalHandler h) { return std::exchange(handler(), std::move(h)); }

int RunModal(QDialog& dialog) {
  if (handler()) return handler()(dialog);
  return dialog.exec();
}

}  // namespace kvq::sheets
