// Every modal dialog of the front end runs through RunModal, so that a
// headless test can answer a dialog instead of waiting on it.
#pragma once

#include <functional>

class QDialog;

namespace kvq::sheets {

// Answers a dialog in place of QDialog::exec: it may change the dialog's
// controls and returns the result (QDialog::Accepted or QDialog::Rejected).
using ModalHandler = std::function<int(QDialog&)>;

// Installs the handler and returns the one it replaces; an empty handler
// restores QDialog::exec.
ModalHandler SetModalHandler(ModalHandler handler);

// Shows the dialog modally (or hands it to the installed handler).
int RunModal(QDialog& dialog);

}  // namespace kvq::sheets
