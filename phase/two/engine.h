// The per-run working set of the calibration routines: the options, the
// problem, the observer, the report for the matrix routines' stop, and every
// scratch vector, sized once when the engine is made so that no examinee and
// no item allocates.
#pragma once

#include <string>
#include <vector>

#include "two/calib.h"

namespace kvq::p2 {

struct Engine {
  Engine(const CalibOptions& opt, CalibProblem& pb, CalibObserver& obs, common::Report& report);

  const CalibOptions& opt;
  CalibProblem& pb;
  CalibObserver& obs;
  common::Report& report;

  // Examinee scratch.
  std::vector<float> kt, kr;     // tried and right of the current examinee (nitt)
  std::vector<double> lk;        // the examinee's likelihood / posterior (nqpt)
  std::vector<float> bloc;       // item locations per item and group (nitt x ngroup)

  // M-step scratch (P = ngroup + 2).
  std::vector<double> theta, grad, delta, h, h0, piv, wv;
  std::vector<double> d1, d2, c1, c2, hstep;
  std::vector<int> gmap;

  // Newton-step scratch.
  std::vector<double> ptab, vtab;  // model P and factor V (nqpt x nmain x ngroup)

  void notify(CycleRecord rec) { obs.on_cycle(rec, pb); }
  void warn(std::string text) {
    CycleRecord r;
    r.kind = CycleRecord::Kind::Warning;
    r.text = std::move(text);
    notify(std::move(r));
  }
};

// 0-based index of (i, j), 1-based, in a packed symmetric matrix.
inline std::size_t packed(int i, int j) {
  if (i < j) std::swap(i, j);
  return static_cast<std::size_t>(i) * (i - 1) / 2 + j - 1;
}

// Adds item j's log-likelihood term of one examinee (tried t, right r) in
// group g to lk over the points [lo, hi): r ln P + (t - r) ln Q, which is
// the table entry alone for t = 1 and r = 1 or 0.
void add_item_loglik(const CalibProblem& pb, int j, int g, float t, float r, int lo, int hi,
                     double* lk);

// Turns the log-likelihood lk over [lo, hi) into prior weight times
// likelihood relative to its largest value m (a term more than 170 below m
// becomes 0).  Returns the sum; m receives the largest value.
double relative_likelihood(double* lk, const double* prior, int lo, int hi, double& m);

// Calls fn(j, g, d, x, tried, right) for every item j < n (skipping fixed
// items when asked) and every group g that took it, with the item's
// intercept d by `code` and the group's points and expected counts.
template <class Fn>
void for_item_columns(const CalibProblem& pb, int n, int code, bool skip_fixed, Fn fn);

// The intercept of item j in group g (0-based) by `code`.
double item_intercept(const CalibProblem& pb, int code, int j, int g);

template <class Fn>
void for_item_columns(const CalibProblem& pb, int n, int code, bool skip_fixed, Fn fn) {
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  for (int j = 0; j < n; ++j) {
    if (skip_fixed && pb.fixed[static_cast<std::size_t>(j)]) continue;
    for (int g = 0; g < pb.ngroup; ++g) {
      if (!pb.took(j, g)) continue;
      fn(j, g, item_intercept(pb, code, j, g), pb.X.data() + nq * static_cast<std::size_t>(g),
         pb.qtry.data() + pb.pig(0, j, g), pb.qrt.data() + pb.pig(0, j, g));
    }
  }
}

}  // namespace kvq::p2
