// ITSTAT and ITSTMG: the classical item statistics of the calibration data,
// per subtest (and per group and for the groups combined when the run has
// several groups), printed to the listing, the console and the statistics
// save file, and the item starting values derived from them.
#pragma once

#include <vector>

#include "data_pass.h"
#include "one/commands/run_context.h"

namespace kvq::p1 {

// The item table's starting values over the item list.  Values that the
// command file did not give hold their marks (item_stats.h).
struct ItemStarts {
  std::vector<float> intercept, slope, threshold, dispersion, asymptote;  // NTOTAL each
  // DIF runs: NGROUP rows of NTOTAL.
  std::vector<float> group_intercept, group_threshold;
};

// The six weighted sums of one item (or one item in one group): N = Σ w t,
// R = Σ w r, Q = Σ w r², and over the examinees with something tried on the
// rest of the test S = Σ w P, C = Σ w P r, V = Σ w P², P the proportion right
// on the rest of the test.  Held wider than the single precision in which
// they are turned into statistics.
struct ItemSums {
  double N = 0, R = 0, Q = 0, S = 0, C = 0, V = 0;
  void add(double w, double t, double r, double P) {
    N += w * t;
    R += w * r;
    Q += w * r * r;
    S += w * P;
    C += w * P * r;
    V += w * P * P;
  }
  void add(const ItemSums& o);
};

// ITSTAT (model type 0) or ITSTMG (several groups), reading the calibration
// unit from its start.  The starting values are derived unless the run reads
// a previously created item parameter file.
void ITSTAT(RunContext& cx, const ItemDesign& design, ItemStarts& starts);
void ITSTMG(RunContext& cx, const ItemDesign& design, ItemStarts& starts);
void item_statistics(RunContext& cx, const ItemDesign& design, ItemStarts& starts);

}  // namespace kvq::p1
