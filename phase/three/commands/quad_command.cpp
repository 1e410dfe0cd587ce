/*
 * Supplies a group's quadrature points and prior weights and prints them. Depending on the code,
 * they are read from a command, computed from a normal prior, or left as the caller passed them.
 * Weights that are read are checked and scaled to sum to 1 before anything uses them, and their
 * original sum is carried along for a note after the table. The caller owns the arrays, which are
 * filled in place, and nq may come back changed.
 */
#include "quad_command.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "command_io.h"
#include "common/text/command_keys.h"
#include "common/text/key_numbers.h"
#include "common/kernels/quadrature.h"
#include "common/text/stop.h"

namespace kvq::p3 {

using namespace common;

void QMOMNT3(double& mean, double& sd, std::span<const double> w, std::span<const double> x,
             int n, int col) {
  // Column col, counted from 1, starts after col - 1 blocks of n values: with n = 10, column 2
  // covers indexes 10 to 19.
  const std::size_t base = static_cast<std::size_t>(col - 1) * static_cast<std::size_t>(n);
  const auto nu = static_cast<std::size_t>(std::max(n, 0));
  const PointMoments pm = point_moments(w.subspan(base, nu), x.subspan(base, nu));
  mean = pm.mean;
  sd = pm.sd;
}

namespace {

constexpr auto kQuadKeys = key_names(keys::kQuad);

// Reads the group's >QUAD command; its weights are divided by their sum,
// which the result gives (see normalise_quad_weights).
double read_quad(RunContext& cx, int nq, std::span<double> x, std::span<double> w, int group) {
  // This must come before the slots are read: points and weights have kMaxQuadPoints slots each,
  // and a larger nq would run from the points into the weights.
  if (nq > kMaxQuadPoints) {
    cx.out.say(Route::ListingThenConsole,
               "(' ***** A >QUAD COMMAND HOLDS AT MOST 150 POINTS;',I5,' ARE NEEDED *****')",
               {nq});
    stop_phase(" ");
  }
  if (finda_command(cx, "QUA") != 0) {
    cx.units.report_line(" ***** QUAD COMMAND EXPECTED BUT NOT FOUND *****");
    stop_phase(" ");
  }
  const auto nsub = key_slots(keys::kQuad);
  ScanSlots slots(2 * kMaxQuadPoints);  // every value preset to 0
  if (scana_command(cx, kQuadKeys, nsub, slots).status != 0 ||
      !numbers_in_slots(cx.out, keys::kQuad, nsub, slots)) {
    cx.units.report_line(" ***** ERROR OCCURRED WHILE READING QUAD COMMAND *****");
    stop_phase(" ");
  }
  const QuadCounts counts = quad_counts(slots);
  // Only the two counts are compared with each other, not with nq. If both fall short of nq, the
  // remaining points and weights keep the preset 0.
  if (counts.points != counts.weights) {
    cx.out.say(Route::ListingThenConsole, kQuadCountsRefusedLayout,
               {group, counts.points, counts.weights});
    stop_phase(" ");
  }
  // Points start at slot 1 and weights at slot 1 + kMaxQuadPoints, so with 150 points the third
  // pair is in slots 3 and 153. Values past nq are not taken and do not enter the sum.
  for (int k = 0; k < nq; ++k) {
    x[static_cast<std::size_t>(k)] = slots.value(1 + k);
    w[static_cast<std::size_t>(k)] = slots.value(1 + kMaxQuadPoints + k);
  }
  // Weights that are no distribution would give every examinee a score
  // that is no number; the run stops here instead, as calibration does.
  if (!quad_weights_usable(w.first(static_cast<std::size_t>(std::max(nq, 0))))) {
    cx.out.say(Route::ListingThenConsole, kQuadWeightsRefusedLayout, {group});
    stop_phase(" ");
  }
  return normalise_quad_weights(w.first(static_cast<std::size_t>(std::max(nq, 0))));
}

}  // namespace

void RDQUAD3(RunContext& cx, int code, bool read, int& nq, std::span<double> x,
             std::span<double> w, int group, double mean, double sd) {
  double given_sum = 1.0;  // of the weights read
  // Code 1 reads the command, and code 2 does so only when read is set; otherwise code 2 keeps x
  // and w as they came in. Any other code computes the normal prior.
  if (code == 1 || (code == 2 && read)) {
    given_sum = read_quad(cx, nq, x, w, group);
  } else if (code != 2) {
    const QuadratureRule rule = normal_prior_quadrature(nq, mean, sd);
    // The rule decides how many points there are, so nq takes its size; x and w must have room for
    // that many.
    nq = static_cast<int>(rule.points.size());
    std::copy(rule.points.begin(), rule.points.end(), x.begin());
    std::copy(rule.weights.begin(), rule.weights.end(), w.begin());
  }
  nq = std::min(nq, kMaxQuadPoints);
  double m = mean, s = sd;
  // From code 1 up, the table shows the moments of the points and weights themselves; below that,
  // it shows the mean and sd asked for.
  if (code >= 1) QMOMNT3(m, s, w, x, nq, 1);
  print_prior_table(cx, nq, x, w, group, m, s);
  if (quad_sum_noted(given_sum)) cx.out.say(Route::ListingThenConsole, kQuadSumNoteLayout, {given_sum});
}

void print_prior_table(RunContext& cx, int nq, std::span<const double> x,
                       std::span<const double> w, int group, double mean, double sd) {
  // The shorter of the two spans also limits the count, so the loops below stay inside both.
  nq = std::min({nq, kMaxQuadPoints, static_cast<int>(std::min(x.size(), w.size()))});
  const RUNPAR3& rp = cx.RUNPAR;
  if (rp.MODEL == 0) {
    cx.out.say(Route::ListingThenConsole, "(' QUADRATURE POINTS AND PRIOR WEIGHTS, MEAN AND S.D.:')");
  } else {
    // A group number outside GROUPNAME is listed with eight blanks for its name.
    const std::string name = group >= 1 && static_cast<std::size_t>(group) <= rp.GROUPNAME.size()
                                 ? rp.GROUPNAME[static_cast<std::size_t>(group - 1)]
                                 : std::string(8, ' ');
    cx.out.say(Route::ListingThenConsole,
               "(' ','GROUP',I4,4X,A8,/,' QUADRATURE POINTS AND PRIOR WEIGHTS, MEAN AND S.D:')",
               {group, name});
  }
  const Layout& numbers = Layout::get("(/,/,'         ',5(I8,4X))");
  const Layout& points = Layout::get("(' POINT   ',5E12.4)");
  const Layout& weights = Layout::get("(' WEIGHT  ',5E12.4)");
  // Five points go to a block, and the last block takes the rest: 12 points print as 5, 5 and 2.
  for (int first = 0; first < nq; first += 5) {
    const int last = std::min(first + 5, nq);
    std::vector<Arg> k, px, pw;
    for (int i = first; i < last; ++i) {
      k.emplace_back(i + 1);
      px.emplace_back(x[static_cast<std::size_t>(i)]);
      pw.emplace_back(w[static_cast<std::size_t>(i)]);
    }
    cx.out.write(Route::ListingThenConsole, numbers, k);
    cx.out.write(Route::ListingThenConsole, points, px);
    cx.out.write(Route::ListingThenConsole, weights, pw);
  }
  // The 4 matches the four decimals of F12.4 and has to change with it.
  cx.out.say(Route::ListingThenConsole, "(/,' MEAN    ',F12.4,/,' S.D.    ',F12.4)",
             {common::rounded_zero_unsigned(mean, 4), sd});
}

}  // namespace kvq::p3
