#include "sheets/setup_commands.h"

#include <memory>

#include "sheets/doc_commands.h"
#include "sheets/prior_constraints.h"
#include "sheets/scoring_prior.h"
#include "sheets/setup_general.h"
#include "sheets/setup_item_analysis.h"
#include "sheets/setup_test_scoring.h"
#include "sheets/starting_values.h"

namespace kvq::sheets {

namespace {

// A sheet that the command document keeps for its life: every use shows the
// same pages, reloaded from the model. The sheet has no Apply button.
template <class Sheet>
class SheetCommand : public DocCommand {
 public:
  void Run(QWidget*, const CommandFile& file) override {
    if (!sheet_) sheet_ = std::make_unique<Sheet>();
    sheet_->HeaderFlags() |= CPropertySheet::PSH_NOAPPLYNOW;
    sheet_->SetCommandFile(file);
    sheet_->DoModal();
  }

 private:
  std::unique_ptr<Sheet> sheet_;
};

template <class Sheet>
void add(int id) {
  RegisterDocCommand(id, [] { return std::make_unique<SheetCommand<Sheet>>(); });
}

}  // namespace

void RegisterSetupSheets() {
  add<CpsSetupGeneral>(ID_SETUP_GENERAL);
  add<CpsSetupIA>(ID_SETUP_ITEMANALYSIS);
  add<CpsSetupTS>(ID_SETUP_TESTSCORING);
  add<CpsTechnicalSV>(ID_TECHNICAL_STARTINGVALUES);
  add<CpsTechnicalPC>(ID_TECHNICAL_PRIORCONSTRAINTS);
  add<CpsTechnicalSP>(ID_TECHNICAL_SCORINGPRIORDIST);
}

}  // namespace kvq::sheets
