/*
 * Lets the user edit two workspace sizes and keeps the accepted pair for the caller to read. The
 * constructor builds both rows through one helper, DoModal fills the edits from the stored sizes
 * and runs the dialog, and PressOK stores what was typed. Leaving an edit runs a separate check
 * that falls back to the sizes given at construction.
 */
#include "sheets/workspace_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "sheets/modal.h"
#include "sheets/prompt.h"
#include "sheets/up_down.h"
#include "model/text_number.h"

namespace kvq::sheets {

namespace {
constexpr int kSpinMin = 1, kSpinMax = 32767;
}

CdlgWorkspace::CdlgWorkspace(int char_ws, int num_ws, QWidget* parent)
    : QDialog(parent), held_char_(char_ws), held_num_(num_ws), char_ws_(char_ws),
      num_ws_(num_ws) {
  setWindowTitle(tr("Workspace"));
  auto* layout = new QVBoxLayout(this);
  auto* frame = new QGroupBox(tr("Enter &workspace requirement (KBytes)"), this);
  auto* grid = new QGridLayout(frame);
  char_edit_ = make_row(grid, 0, tr("&Character:"), IDC_CHAR, IDC_SPIN_CHAR, IDC_DEFAULT_CHAR,
                        tr("&Default"), kDefaultCharWS);
  num_edit_ = make_row(grid, 1, tr("&Numeric:"), IDC_NUM, IDC_SPIN_NUM, IDC_DEFAULT_NUM,
                       tr("De&fault"), kDefaultNumWS);
  layout->addWidget(frame);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  // Ok closes the dialog only through PressOK, so a failed parse leaves it open.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { PressOK(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The label, edit and button start without a parent; adding them to the grid gives them to the
// frame that owns it. OnLeaveEdit tells the rows apart by the returned pointer.
QLineEdit* CdlgWorkspace::make_row(QGridLayout* grid, int row, const QString& label,
                                   int edit_id, int spin_id, int default_id,
                                   const QString& default_text, int fallback) {
  auto* caption = new QLabel(label);
  auto* edit = new QLineEdit;
  edit->setObjectName(QString::number(edit_id));
  caption->setBuddy(edit);
  QWidget* spin = MakeUpDown(edit, spin_id, kSpinMin, kSpinMax);
  auto* reset = new QPushButton(default_text);
  reset->setObjectName(QString::number(default_id));
  // With the edit as context, the connection ends when the edit does, so the captured pointer is
  // not used after that.
  connect(reset, &QPushButton::clicked, edit,
          [edit, fallback] { edit->setText(QString::number(fallback)); });
  connect(edit, &QLineEdit::editingFinished, this, [this, edit] { OnLeaveEdit(edit); });
  grid->addWidget(caption, row, 0);
  grid->addWidget(edit, row, 1);
  grid->addWidget(spin, row, 2);
  grid->addWidget(reset, row, 3);
  return edit;
}

int CdlgWorkspace::DoModal() {
  // Refilling on each call drops text left by an earlier cancelled run.
  char_edit_->setText(QString::number(char_ws_));
  num_edit_->setText(QString::number(num_ws_));
  return RunModal(*this);
}

void CdlgWorkspace::OnLeaveEdit(QLineEdit* edit) {
  if (model::ReadInt(edit->text().toStdString(), model::kLeadingNumber).value > 0) return;
  const bool is_char = edit == char_edit_;
  Message(this, tr("Invalid Workspace Value"),
          is_char ? tr("The character workspace value must be greater than zero.")
                  : tr("The numeric workspace value must be greater than zero."));
  // The fallback is the constructor's size, not the last accepted one: built with 500, accepted at
  // 800 and run again, a 0 left here returns to 500.
  edit->setText(QString::number(is_char ? held_char_ : held_num_));
}

bool CdlgWorkspace::PressOK() {
  // Both edits are read into locals first: with 600 in the first and unreadable text in the
  // second, neither stored size changes.
  int values[2];
  QLineEdit* edits[2] = {char_edit_, num_edit_};
  for (int i = 0; i < 2; ++i) {
    const model::NumberRead<int> typed =
        model::ReadInt(edits[i]->text().toStdString(), model::kTypedValue);
    values[i] = typed.value;
    if (!typed.ok) {
      Message(this, AppTitle(), tr("Please enter an integer."), Icon::Warning);
      edits[i]->setFocus();
      edits[i]->selectAll();
      return false;
    }
  }
  char_ws_ = values[0];
  num_ws_ = values[1];
  accept();
  return true;
}

}  // namespace kvq::sheets
