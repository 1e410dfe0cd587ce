// The Setup and Technical sheets of the command document's menu, each tied
// to its command id.
#pragma once

namespace kvq::sheets {

inline constexpr int ID_SETUP_GENERAL = 32771, ID_SETUP_ITEMANALYSIS = 32773,
                     ID_SETUP_TESTSCORING = 32774, ID_TECHNICAL_STARTINGVALUES = 32788,
                     ID_TECHNICAL_PRIORCONSTRAINTS = 32789, ID_TECHNICAL_SCORINGPRIORDIST = 32790;

// Registers the six sheets with their commands (RegisterDocCommand); calling
// it again changes nothing.
void RegisterSetupSheets();

}  // namespace kvq::sheets
