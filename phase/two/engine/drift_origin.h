// The DRIFT terms about the mean of the groups' midpoints, in units of
// their mean spacing, while the cycles run (drift_origin.cpp has the
// reason and the algebra).
#pragma once

#include "two/engine/calib.h"

namespace kvq::p2 {

// Takes the design and every item's terms about the mean of the groups'
// midpoints in units of their mean spacing (CalibProblem::drift_origin,
// drift_unit), where those are not already the user's origin and unit.  Nothing under the prior on the
// thresholds (TPRior), whose prior is on the user's own terms.
void take_drift_origin(CalibProblem& pb, const CalibOptions& opt);

// Gives the terms, their standard errors, the estimate records and the
// design back in the user's midpoints.
void restore_drift_origin(CalibProblem& pb);

// An estimate record's terms and covariances in the user's midpoints.
ItemRecord record_in_user_terms(const CalibProblem& pb, const ItemRecord& r);

// Holds the drift origin for a scope: the user's terms come back however
// the scope is left.
class DriftOriginHeld {
 public:
  DriftOriginHeld(CalibProblem& pb, const CalibOptions& opt) : pb_(pb) { take_drift_origin(pb_, opt); }
  ~DriftOriginHeld() { restore_drift_origin(pb_); }
  DriftOriginHeld(const DriftOriginHeld&) = delete;
  DriftOriginHeld& operator=(const DriftOriginHeld&) = delete;

 private:
  CalibProblem& pb_;
};

}  // namespace kvq::p2
