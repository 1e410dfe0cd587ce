#include "sheets/technical_dialogs.h"

#include <QDialog>
#include <memory>

#include "model/kvq_def.h"
#include "sheets/calib_prior_dialog.h"
#include "sheets/doc_commands.h"
#include "sheets/fixed_items_dialog.h"
#include "sheets/option_dialogs.h"
#include "sheets/save_output_dialog.h"

namespace kvq::sheets {

namespace {

// A dialog made for one use, without a parent, shown modally and destroyed;
// it stores into the model itself.
template <class Dialog>
class OneUseDialog : public DocCommand {
 public:
  bool Run(QWidget*, const CommandFile& file) override {
    Dialog dialog(file);
    return dialog.DoModal() == QDialog::Accepted;
  }
};

// The two calibration prior dialogs live as long as the document; the model
// decides which one a use shows.
class CalibPriorCommand : public DocCommand {
 public:
  bool Run(QWidget*, const CommandFile& file) override {
    if (!file.model) return false;
    CCalibPriorBase* dialog = nullptr;
    if (UseTabbedCalibPrior(*file.model)) {
      if (!tabbed_) tabbed_ = std::make_unique<CdlgTechCalibPriorTab>(file);
      dialog = tabbed_.get();
    } else {
      if (!plain_) plain_ = std::make_unique<CdlgTechCalibPrior>(file);
      dialog = plain_.get();
    }
    dialog->SetCommandFile(file);
    return dialog->DoModal() == QDialog::Accepted;
  }
  bool IsEnabled(const CommandFile& file) const override {
    const model::CKVQDef* def = file.model;
    return def && (def->cmdCalib.iIDist == 1 || def->cmdCalib.iIDist == 2);
  }

 private:
  std::unique_ptr<CdlgTechCalibPrior> plain_;
  std::unique_ptr<CdlgTechCalibPriorTab> tabbed_;
};

template <class Command>
void add(int id) {
  RegisterDocCommand(id, [] { return std::make_unique<Command>(); });
}

}  // namespace

void RegisterTechnicalDialogs() {
  add<OneUseDialog<CdlgFixedItems>>(ID_TECHNICAL_FIXEDITEMS);
  add<CalibPriorCommand>(ID_TECHNICAL_CALIBPRIORDIST);
  add<OneUseDialog<CdlgDataOptions>>(ID_TECHNICAL_DATAOPTIONS);
  add<OneUseDialog<CdlgCalibOptions>>(ID_TECHNICAL_CALIBRATIONOPTIONS);
  add<OneUseDialog<CdlgScoreOptions>>(ID_TECHNICAL_SCORINGOPTIONS);
  add<OneUseDialog<CdlgSaveOutput>>(ID_TECHNICAL_SAVE);
}

}  // namespace kvq::sheets
