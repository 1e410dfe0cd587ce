/*
 * Condenses the calibrated main items' parameters into means and S.D.s, and turns drift
 * coefficients into one threshold per item and group. Both routines pass over items without a
 * calibration mark and index per-item values as ngroup * item + place. PRSUMM gathers sums in one
 * pass over the items, converts them, then prints and returns them. PRDRFT works from the
 * coefficients its caller passes, not from pb.slots, and fills `adjusted` completely before
 * printing from it.
 */
#include "two/reports/summary_reports.h"

#include <cmath>

#include "common/text/report.h"

namespace kvq::p2 {

using common::Arg;
using common::Route;

namespace {

// Sums of one parameter over the items.
struct Moments {
  double sum = 0.0, sumsq = 0.0;
  void add(double v) {
    sum += v;
    sumsq += v * v;
  }
  // Mean and S.D. over n values (S.D. with n - 1; 0 below two values).
  void finish(int n, double& mean, double& sd) const {
    // n must equal the number of add calls, since the struct keeps no count. Values 1 and 3 give
    // sum 4, sumsq 10, mean 2 and S.D. sqrt((10 - 2 * 4) / 1) = 1.414. The fabs keeps a difference
    // that rounding leaves just below zero from becoming NaN under the root.
    mean = n > 0 ? sum / n : 0.0;
    sd = n > 1 ? std::sqrt(std::fabs(sumsq - n * mean * mean) / (n - 1)) : 0.0;
  }
};

}  // namespace

SummaryPlaces PRSUMM(common::Report& out, const CalibProblem& pb) {
  const int ng = pb.ngroup;
  SummaryPlaces s;
  s.mean.assign(static_cast<std::size_t>(ng), 0.0);
  s.sd.assign(static_cast<std::size_t>(ng), 0.0);
  s.count.assign(static_cast<std::size_t>(ng), 0);
  s.count1.assign(static_cast<std::size_t>(ng), 0);
  Moments asym, slope, logslope;
  int n = 0;
  auto slot = [&](int i, int k) { return pb.slots[static_cast<std::size_t>(ng * i + k)]; };
  // Until the loop over places below converts them, s.mean holds plain sums and s.sd sums of
  // squares.
  auto place = [&](int g, double v) {
    s.mean[static_cast<std::size_t>(g)] += v;
    s.sd[static_cast<std::size_t>(g)] += v * v;
  };
  for (int i = 0; i < pb.nmain; ++i) {
    if (!pb.calibrated[static_cast<std::size_t>(i)]) continue;
    ++n;
    const double a = pb.slope[static_cast<std::size_t>(i)];
    if (pb.nparm != 1) {
      if (pb.nparm != 2) asym.add(pb.asym[static_cast<std::size_t>(i)]);
      slope.add(a);
      logslope.add(a > 0.0 ? std::log(a) : 0.0);  // no logarithm: counts as 0
    }
    if (pb.model == kSeveralGroups || pb.model == kDrift) {
      // A threshold is minus the intercept over the slope: slot -0.6 with slope 1.2 gives 0.5. A
      // slope of 0 or less enters as 0 and is still counted.
      place(0, a > 0.0 ? -slot(i, 0) / a : 0.0);
      ++s.count[0];
      // Term k goes to place k, so nterms must not exceed ngroup, the length of the tables.
      for (int k = 1; k < pb.nterms[static_cast<std::size_t>(i)]; ++k) {
        place(k, slot(i, k));
        ++s.count[static_cast<std::size_t>(k)];
      }
    } else {
      for (int g = 0; g < ng; ++g) {
        // Groups may take different items, so each divides by its own count, not by n.
        if (!pb.took(i, g)) continue;
        ++s.count[static_cast<std::size_t>(g)];
        place(g, a > 0.0 ? -slot(i, g) / a : 0.0);
      }
    }
  }
  for (int g = 0; g < ng; ++g) {
    const auto at = static_cast<std::size_t>(g);
    const int c = s.count[at];
    // A place that no item reached gets -1 here.
    s.count1[at] = c - 1;
    if (c - 1 < 1) {
      s.sd[at] = 0.0;  // the single value (or 0) stays as the mean
    } else {
      const double m = s.mean[at] / c;
      // s.sd[at] is still the sum of squares on the right-hand side. Thresholds 0.5 and -0.3 give
      // m = 0.1 and sqrt((0.34 - 0.02) / 1) = 0.566.
      s.sd[at] = std::sqrt(std::fabs(s.sd[at] - c * m * m) / (c - 1));
      s.mean[at] = m;
    }
  }

  out.say(Route::ListingThenConsole, "(/,/,' PARAMETER       MEAN  STN DEV',/,' ',35('-'))");
  double m = 0.0, sd = 0.0;
  if (pb.nparm == 3) {
    asym.finish(n, m, sd);
    out.say(Route::ListingThenConsole, "(' ASYMPTOTE  ',2F9.3)", {m, sd});
  }
  if (pb.nparm == 2 || pb.nparm == 3) {
    slope.finish(n, m, sd);
    out.say(Route::ListingThenConsole, "(' SLOPE      ',2F9.3)", {m, sd});
    logslope.finish(n, m, sd);
    out.say(Route::ListingThenConsole, "(' LOG(SLOPE) ',2F9.3)", {m, sd});
  }
  if (pb.model == kOneGroup || pb.model == kSeveralGroups || pb.model == kDrift) {
    out.say(Route::ListingThenConsole, "(' THRESHOLD  ',2F9.3)", {s.mean[0], s.sd[0]});
    if (pb.model == kDrift) {
      out.say(Route::ListingThenConsole, "(' DRIFT PARAMETER',/,' POWER   NUMBER OF ITEMS')");
      // Starts at 1 because place 0 was printed as the threshold.
      for (int k = 1; k < ng; ++k) {
        const auto at = static_cast<std::size_t>(k);
        if (s.count[at] == 0) continue;
        out.say(Route::ListingThenConsole, "(1X,I5,3X,6X,I5)", {k, s.count[at]});
        out.say(Route::ListingThenConsole, "(12X,2F9.3)", {s.mean[at], s.sd[at]});
      }
    }
  } else {
    for (int g = 0; g < ng; ++g) {
      const auto at = static_cast<std::size_t>(g);
      if (ng >= 2) {
        out.say(Route::ListingThenConsole, "(' GROUP: ',I3,2X,'NUMBER OF ITEMS: ',I5)",
                {g + 1, s.count[at]});
      }
      out.say(Route::ListingThenConsole, "(' THRESHOLD  ',2F9.3)", {s.mean[at], s.sd[at]});
    }
    out.say(Route::ConsoleThenListing, "(' ',35('-'))");
  }
  return s;
}

void PRDRFT(common::Report& out, const CalibProblem& pb, std::span<const std::string> names,
            std::span<const double> coef, std::span<double> adjusted) {
  const int ng = pb.ngroup;
  for (int i = 0; i < pb.nmain; ++i) {
    if (!pb.calibrated[static_cast<std::size_t>(i)]) continue;
    const int n = pb.nterms[static_cast<std::size_t>(i)];
    for (int g = 0; g < ng; ++g) {
      double b = 0.0;
      if (pb.took(i, g) && n > 0) {
        for (int k = 0; k < n; ++k) {
          b += pb.design[static_cast<std::size_t>(k + ng * g)] *
               coef[static_cast<std::size_t>(ng * i + k)];
        }
      }
      // `adjusted` must not overlap `coef`: the item's later groups read the same coefficients
      // again after this write. With coefficients 0.5 and 0.1 and design values 1 and 2, b is 0.7.
      adjusted[static_cast<std::size_t>(ng * i + g)] = b;
    }
  }
  std::vector<Arg> args;
  for (int g = 1; g <= ng; ++g) args.emplace_back(g);
  out.write(Route::ListingThenConsole,
            common::Layout::get("(/,/,/,' DRIFT MODEL:',/,' ADJUSTED THRESHOLD VALUES',/,/,5X,"
                                "'ITEM/GROUP',2X,20(3X,I3,5X),/,/)"),
            args);
  out.say(Route::ListingThenConsole, "(/)");
  for (int i = 0; i < pb.nmain; ++i) {
    if (!pb.calibrated[static_cast<std::size_t>(i)]) continue;
    args.clear();
    // The number is the item's place in the main test, so skipped items leave gaps in the listing.
    args.emplace_back(i + 1);
    args.emplace_back(names[static_cast<std::size_t>(i)]);
    for (int g = 0; g < ng; ++g) args.emplace_back(adjusted[static_cast<std::size_t>(ng * i + g)]);
    out.write(Route::ListingThenConsole, common::Layout::get("(1X,I4,1X,A8,20(1X,F9.3,1X))"), args);
  }
}

}  // namespace kvq::p2
