// RDQUAD: the quadrature points and prior weights of every group.
#include <cmath>

#include "common/text/command_keys.h"
#include "common/text/key_numbers.h"
#include "common/kernels/quadrature.h"
#include "common/text/scanner.h"
#include "common/text/stop.h"
#include "two/run/routines2.h"

namespace kvq::p2 {

using namespace common;

namespace {

constexpr auto kQuadKeys = key_names(keys::kQuad);

// Finds and scans the next >QUAD command, that of group `group`, into
// `slots` (300 values).  The calibration's commands stand before >SCORE:
// a >QUAD after it is scoring's, never a group's prior here.
void read_quad_command(RunContext& cx, ScanSlots& slots, int group) {
  std::string card;
  int icmd = 0, status = 0;
  static constexpr std::string_view kCmds[] = {"QUA ", "SCO "};
  FINDA(card, kCmds, icmd, 0, status, cx.units.text(cx.FILUNT.CMDUNIT), 80, &cx.scan);
  if (status > 0) fail(cx, "(/,' ***** QUAD COMMAND EXPECTED BUT NOT FOUND *****')");
  if (icmd != 1) {
    fail(cx, "(/,' ***** QUAD COMMAND FOR GROUP',I4,' EXPECTED BEFORE >SCORE BUT NOT FOUND *****')",
         {group});
  }
  static const auto kNsub = key_slots(keys::kQuad);
  slots = ScanSlots(2 * kMaxQuadPoints);
  SCANA(cx.scan, card, 3, kQuadKeys, kNsub, slots, status, cx.units.text(cx.FILUNT.CMDUNIT),
        cx.out, 80, 1);
  if (status > 0 || !numbers_in_slots(cx.out, keys::kQuad, kNsub, slots)) {
    fail(cx, "(/,' ***** ERROR OCCURRED WHILE READING QUAD COMMAND *****')");
  }
  const QuadCounts counts = quad_counts(slots);
  if (counts.points != counts.weights) {
    fail(cx, kQuadCountsRefusedLayout, {group, counts.points, counts.weights});
  }
}

// One >QUAD command per group into the point and weight tables (n points
// per group).  A negative weight or a set that sums to 0 (or a weight that
// is not finite) is no distribution at all and is refused, and so is one
// that puts all its weight at one place (quad_has_spread).  The weights are
// a distribution's: each group's are divided by their sum, which the result
// gives back per group.  The estimates are the same either way (every
// posterior divides by the sum), but -2 log L and the examinees' marginal
// probabilities are those of a distribution only so.
std::vector<double> read_groups(RunContext& cx, int n, std::vector<double>& x,
                                std::vector<double>& w) {
  const int ngroup = cx.RUNPAR.NGROUP;
  x.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(ngroup), 0.0);
  w.assign(x.size(), 0.0);
  std::vector<double> sums;
  ScanSlots slots;
  for (int g = 1; g <= ngroup; ++g) {
    read_quad_command(cx, slots, g);
    for (int k = 1; k <= n; ++k) {
      const std::size_t at = static_cast<std::size_t>((g - 1) * n + k - 1);
      x[at] = slots.value(k);
      w[at] = slots.value(kMaxQuadPoints + k);
    }
    const std::size_t first = static_cast<std::size_t>((g - 1) * n);
    const std::span<const double> wg = std::span<const double>(w).subspan(first, static_cast<std::size_t>(n));
    if (!quad_weights_usable(wg)) fail(cx, kQuadWeightsRefusedLayout, {g});
    if (!quad_has_spread(std::span<const double>(x).subspan(first, static_cast<std::size_t>(n)), wg))
      fail(cx, kQuadSpreadRefusedLayout, {g});
    sums.push_back(normalise_quad_weights(std::span<double>(w).subspan(first, static_cast<std::size_t>(n))));
  }
  return sums;
}

}  // namespace

bool pass_over_quad_commands(RunContext& cx, std::vector<double>& x, std::vector<double>& w) {
  if (cx.CALPAR.IDI != 1) return false;
  read_groups(cx, cx.tab.NQPT, x, w);
  return true;
}

void print_point_blocks(RunContext& cx, common::LayoutText numbers, common::LayoutText points,
                        common::LayoutText values, std::span<const double> x,
                        std::span<const double> w) {
  const std::size_t n = x.size();
  for (std::size_t at = 0; at < n; at += 5) {
    const std::size_t end = std::min(n, at + 5);
    std::vector<Arg> nums, xs, ws;
    for (std::size_t k = at; k < end; ++k) {
      nums.emplace_back(static_cast<int>(k + 1));
      xs.emplace_back(x[k]);
      ws.emplace_back(w[k]);
    }
    for (Route r : {Route::ListingOnly, Route::ConsoleOnly}) {
      cx.out.write(r, Layout::get(numbers), nums);
      cx.out.write(r, Layout::get(points), xs);
      cx.out.write(r, Layout::get(values), ws);
    }
  }
}

void RDQUAD(RunContext& cx, Subtest& st) {
  const int ngroup = st.KNGROUP;
  st.QMU.assign(static_cast<std::size_t>(ngroup), 0.0);
  st.QSD.assign(static_cast<std::size_t>(ngroup), 1.0);
  const int idi = cx.CALPAR.IDI;
  auto fill_all = [&](const QuadratureRule& r) {
    st.KQPT = static_cast<std::int32_t>(r.points.size());
    st.QDP.clear();
    st.QWT.clear();
    for (int g = 1; g <= ngroup; ++g) {
      st.QDP.insert(st.QDP.end(), r.points.begin(), r.points.end());
      st.QWT.insert(st.QWT.end(), r.weights.begin(), r.weights.end());
    }
  };
  std::vector<double> given_sums;  // of the weights read, one per group
  if (idi == 1 || (idi == 2 && cx.kept_points.empty())) {
    given_sums = read_groups(cx, st.KQPT, st.QDP, st.QWT);
    if (idi == 2) {
      cx.kept_points = st.QDP;
      cx.kept_weights = st.QWT;
    }
  } else if (idi == 2) {
    // Read once, for the first main test; every later main test starts from
    // the same points and weights.
    st.QDP = cx.kept_points;
    st.QWT = cx.kept_weights;
  } else if (idi == 3) {
    try {
      fill_all(gauss_hermite_quadrature(st.KQPT));
    } catch (const GammaArgumentError& e) {
      cx.out.say(Route::ConsoleOnly, kGammaArgErrorLayout, {e.x});
      stop_phase(kGammaStopText);
    }
  } else {
    fill_all(normal_quadrature(st.KQPT, cx.CALPAR.NSD));
  }

  const std::size_t n = static_cast<std::size_t>(st.KQPT);
  for (int g = 1; g <= ngroup; ++g) {
    if (cx.RUNPAR.MODEL == 0) {
      say(cx, "(/,/,' QUADRATURE POINTS AND PRIOR WEIGHTS:')");
    } else {
      say(cx, "(/,/,' QUADRATURE POINTS AND PRIOR WEIGHTS: GROUP ',I3,4X,A8)",
          {g, cx.tab.GROUPNAME[static_cast<std::size_t>(g - 1)]});
    }
    const std::size_t at = static_cast<std::size_t>(g - 1) * n;
    print_point_blocks(cx, "(/,/,'         ',5(I8,4X))", "(' POINT   ',5E12.4)",
                       "(' WEIGHT  ',5E12.4)", std::span<const double>(st.QDP).subspan(at, n),
                       std::span<const double>(st.QWT).subspan(at, n));
    if (!given_sums.empty() && quad_sum_noted(given_sums[static_cast<std::size_t>(g - 1)]))
      say(cx, kQuadSumNoteLayout, {given_sums[static_cast<std::size_t>(g - 1)]});
  }
}

}  // namespace kvq::p2
