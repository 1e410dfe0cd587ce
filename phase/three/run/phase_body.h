// PHASE3: the body of phase 3, which decides from the model and the >SCORE
// settings which steps run and in which order; POINT3, the workspace layout
// of the scoring arrays.
#pragma once

#include <optional>

#include "three/scoring/examinee.h"
#include "three/information/forms_info.h"
#include "three/information/rescale.h"
#include "three/commands/run_context.h"

namespace kvq::p3 {

// The steps of the body that later parts of phase 3 supply.  Each default
// that is not yet built does nothing, so the body runs in full order before
// they exist; a test overrides them to see which run and when.
class LaterSteps {
 public:
  virtual ~LaterSteps() = default;
  // The priors and tables of EAP scoring into `eap` (scoring_pass.cpp).
  virtual void EAPSET(RunContext& cx);
  // The hardest and easiest items of ML scoring into `hard_easy`.
  virtual void HARDEZ(RunContext& cx);
  // Scores every examinee with what the two steps above left, and fills
  // `rescale` for RESCPR.
  virtual void SCORE3(RunContext& cx);
  // Rescales with `rescale`; constants not set by the scoring step are the
  // >SCORE SCALE and LOCATION values (rescale_steps.cpp).
  virtual void RESCPR(RunContext& cx);
  // Sets up the forms into `forms`, which the information analysis takes.
  virtual void FORMDF(RunContext& cx);
  virtual void INFO3(RunContext& cx);

  std::optional<EapTables> eap;
  std::optional<HardestEasiest> hard_easy;
  // Threads of the scoring pass (0: as many as the machine has).
  unsigned threads = 0;
  // What the scoring step leaves for rescaling, and the forms' populations.
  RescaleInputs rescale;
  FormPopulations forms;
};

// How the body ended.  Incomplete: the DIF or DRIFT model was refused, or no
// >SCORE command was read; the run then ends without the workspace-use
// lines, so that it is not taken for a complete one.
enum class BodyEnd { Complete, Incomplete };

BodyEnd PHASE3(RunContext& cx, LaterSteps& later);

// The refusals of the DIF and of the DRIFT model, under the scoring banner.
// The driver gives them before opening the job's files, which phase 2
// removed when it ended the job.
void refuse_dif_model(RunContext& cx);
void refuse_drift_model(RunContext& cx);

// The character blocks of the identification and marks, and the pointer
// lists when DIA is above 0.
struct Pointers3 {
  std::int32_t IKEY = 0, IIDN = 0, IBASE2 = 0;
};
Pointers3 POINT3(RunContext& cx);

}  // namespace kvq::p3
