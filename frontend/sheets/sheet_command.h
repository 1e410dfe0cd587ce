// The menu command of a property sheet that the command document keeps for
// its life: every use shows the same pages, reloaded from the model. The
// sheet has no Apply button.
#pragma once

#include <memory>

#include "sheets/doc_commands.h"
#include "sheets/property_sheet.h"

namespace kvq::sheets {

// Whether the document may close with the sheet as it is; a sheet that holds
// unsaved edits of its own specialises this to ask about them.
template <class Sheet>
struct SheetClosing {
  static bool Ask(Sheet&) { return true; }
};

template <class Sheet>
class SheetCommand : public DocCommand {
 public:
  bool Run(QWidget*, const CommandFile& file) override {
    if (!sheet_) sheet_ = std::make_unique<Sheet>();
    sheet_->HeaderFlags() |= CPropertySheet::PSH_NOAPPLYNOW;
    sheet_->SetCommandFile(file);
    return sheet_->DoModal() == QDialog::Accepted;
  }
  bool CanClose() override { return !sheet_ || SheetClosing<Sheet>::Ask(*sheet_); }

 private:
  std::unique_ptr<Sheet> sheet_;
};

// Registers the sheet's command under its menu id.
template <class Sheet>
void RegisterSheetCommand(int id) {
  RegisterDocCommand(id, [] { return std::make_unique<SheetCommand<Sheet>>(); });
}

}  // namespace kvq::sheets
