// The body's rescaling and information steps: the routines of this phase,
// with what one step leaves for the next kept in the steps object.
#include "three/information/information_analysis.h"
#include "three/run/phase_body.h"

namespace kvq::p3 {

void LaterSteps::RESCPR(RunContext& cx) {
  if (rescale.constants.scale.empty()) {
    rescale.constants.scale = cx.SCORE.SCALE;
    rescale.constants.location = cx.SCORE.LOCATION;
  }
  kvq::p3::RESCPR(cx, rescale);
}

void LaterSteps::FORMDF(RunContext& cx) { forms = kvq::p3::FORMDF(cx); }

void LaterSteps::INFO3(RunContext& cx) { kvq::p3::INFO3(cx, forms); }

}  // namespace kvq::p3
