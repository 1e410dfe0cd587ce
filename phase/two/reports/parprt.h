// The item parameter table of a subtest (PARPRT) and the records it leaves:
// the item covariance records (.T97 and the >SAVE COV file), the plot
// records (information curves, parameter blocks), the DRIFT tables and file,
// and the threshold records of the DIF file.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/units.h"
#include "two/engine/calib.h"
#include "two/reports/fit_stats.h"

namespace kvq::common {
class Report;
}

namespace kvq::p2 {

// One call of the parameter print.
struct ParprtCall {
  int first = 0, last = 0;  // items [first, last), 0-based
  std::string_view subtest;  // the subtest's (or the variant subtest's) name
  int cycle = 0;
  double largest_change = 0.0;
  bool standard_errors = false;  // the EM cycles have ended
  bool variant_pass = false;     // reported like the variant items: no DIF layout, no footer
  bool variant_items = false;    // the covariance records' last field
  bool no_fit = false;           // fewer items than the first CHI value: no fit columns
  // The covariance records are written by the final table of a test only,
  // so that the records phase 3 reads are the final ones (the tables of the
  // Newton cycles print the same layout but leave no records).
  bool final_table = false;
  double scale = 1.0;            // 1 / S.D. of the last rescaling of the latent scale
  float plot = 0.0f;             // PLO: below 1E-10 the parameter blocks go to kqxicc_file too
  Metric metric = Metric::Logistic;
};

// Where the records go (null: not written).
struct ParprtFiles {
  common::OutUnit* t97 = nullptr;
  common::OutUnit* cov = nullptr;
  common::OutUnit* drift = nullptr;
  common::OutUnit* dif = nullptr;
  common::OutUnit* info = nullptr;
  common::OutUnit* totinfo = nullptr;
  common::OutUnit* tmp = nullptr;
  common::OutUnit* icc = nullptr;
};

// Names and numbers the table shows.
struct ParprtNames {
  std::span<const std::string> items;   // nitt, 8 characters
  std::span<const std::string> groups;  // ngroup, 8 characters
  std::span<const int> numbers;         // nitt: the item's number in the whole item list
};

// The fit values: all groups together (nitt + 1, the totals at nitt) and
// per item and group (nmain x ngroup, group fastest).
struct ParprtFit {
  std::span<const FitValue> all;
  std::span<const FitValue> group;
};

struct ParprtResult {
  std::vector<double> threshold, threshold_se;  // ngroup per item (nitt items)
  int cov_records = 0;
};

ParprtResult PARPRT(common::Report& out, const ParprtFiles& files, const CalibProblem& pb,
                    const ParprtCall& call, const ParprtNames& names, const ParprtFit& fit);

// The six covariance values of (slope, threshold, asymptote) of an item on
// the reported scale from its estimate record, for intercept parameter p
// (1-based) with intercept c: C1 var(a), C2 cov(a, b), C3 var(b),
// C4 cov(a, g), C5 cov(b, g), C6 var(g); C4..C6 are 0 unless nparm is 3.
std::array<double, 6> item_covariances(const ItemRecord& rec, int p, double c, double scale,
                                       int nparm);

}  // namespace kvq::p2
