/*
 * Binds six command ids to six sheet classes, one call each. The class goes in as a template
 * argument, so the sheet headers are included here, while setup_commands.h names no sheet class.
 */
#include "sheets/setup_commands.h"

#include "sheets/doc_commands.h"
#include "sheets/prior_constraints.h"
#include "sheets/scoring_prior.h"
#include "sheets/setup_general.h"
#include "sheets/setup_item_analysis.h"
#include "sheets/setup_test_scoring.h"
#include "sheets/sheet_command.h"
#include "sheets/starting_values.h"

namespace kvq::sheets {

void RegisterSetupSheets() {
  RegisterSheetCommand<CpsSetupGeneral>(ID_SETUP_GENERAL);
  RegisterSheetCommand<CpsSetupIA>(ID_SETUP_ITEMANALYSIS);
  RegisterSheetCommand<CpsSetupTS>(ID_SETUP_TESTSCORING);
  RegisterSheetCommand<CpsTechnicalSV>(ID_TECHNICAL_STARTINGVALUES);
  RegisterSheetCommand<CpsTechnicalPC>(ID_TECHNICAL_PRIORCONSTRAINTS);
  RegisterSheetCommand<CpsTechnicalSP>(ID_TECHNICAL_SCORINGPRIORDIST);
}

}  // namespace kvq::sheets
