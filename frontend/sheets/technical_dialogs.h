// The dialogs that the command document's Technical menu and its "Save"
// command open: Assign Fixed Items, Calibration Prior Latent Distribution,
// Data, Calibration and Score Options, and Save Output To File.
#pragma once

namespace kvq::sheets {

// The command ids, as the command document's menu names them.
constexpr int ID_TECHNICAL_DATAOPTIONS = 32791;
constexpr int ID_TECHNICAL_SAVE = 32793;
constexpr int ID_TECHNICAL_FIXEDITEMS = 32794;
constexpr int ID_TECHNICAL_CALIBRATIONOPTIONS = 32795;
constexpr int ID_TECHNICAL_SCORINGOPTIONS = 32796;
constexpr int ID_TECHNICAL_CALIBPRIORDIST = 32806;

// Registers them with the command document (once at start-up).
void RegisterTechnicalDialogs();

}  // namespace kvq::sheets
