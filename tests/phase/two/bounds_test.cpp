// The one way every step of the calibration keeps its bounds: a parameter
// whose change would pass a bound takes the bound's change and the others
// the change the quadratic model gives with it held, round after round
// while the held ones move another past its bound.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "two/engine/bounds.h"
#include "two/engine/newton_parts.h"

namespace kvq::p2 {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Bounds, ChangeOfOneParameter) {
  const ParamBounds slope = positive_bounds(kHalfWayToBound, kInf);
  const ParamBounds asym = asymptote_bounds(true, kHalfWayToBound, 0.15);
  const ParamBounds asym_prior = asymptote_bounds(false, 0.99999, 0.15);
  struct Case {
    double x, d;
    const ParamBounds* b;
    double want;  // no number: the change keeps within
  } cases[] = {
      {1.0, -3.0, &slope, -0.5},          // half the way to the open bound
      {1.0, -0.7, &slope, std::nan("")},  // within
      {1.0, 2.0, &slope, std::nan("")},
      {-0.006, -0.02, &slope, -0.003},    // beyond it already: half its distance further at most
      {-0.006, -0.001, &slope, std::nan("")},
      {0.45, 0.2, &asym, 0.05},           // to 0.5, reached
      {0.5, 0.1, &asym, 0.0},             // on the bound, leading out: held
      {0.3, 0.4, &asym, std::nan("")},    // 0.5 is beyond the step limit 0.15
      {0.1, -0.12, &asym, -0.1},          // to 0, reached without the prior
      {0.1, -0.12, &asym_prior, -0.099999},  // short of 0 under it
      {0.0, -0.01, &asym, 0.0},
  };
  for (const Case& c : cases) {
    const double t = bound_change(c.x, c.d, *c.b);
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(t)) << c.x << " " << c.d;
    else
      EXPECT_NEAR(t, c.want, 1e-12) << c.x << " " << c.d;
  }
  EXPECT_TRUE(pushed_out(0.5, 1.0, asym));
  EXPECT_TRUE(pushed_out(0.0, -1.0, asym));
  EXPECT_FALSE(pushed_out(0.0, -1.0, asym_prior));  // open: never on it
  EXPECT_FALSE(pushed_out(0.5, -1.0, asym));
}

// The model -g'd + d'Hd/2 of an item (slope, intercept, asymptote) at
// slope 0.3 and asymptote 0.4, its Newton step d = H^-1 g held within the
// box the bounds give the change (the slope at least half the way to 0, the
// asymptote within 0 .. 0.5).  The box's minimum is found here by trying
// every set of parameters held at a side of the box, solving the rest of
// the model directly, and keeping the lowest that lies within the box.
using Matrix = std::vector<std::vector<double>>;

std::vector<double> solve(Matrix a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t i = k + 1; i < n; ++i) {
      const double f = a[i][k] / a[k][k];
      for (std::size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
      b[i] -= f * b[k];
    }
  std::vector<double> x(n);
  for (std::size_t k = n; k-- > 0;) {
    double v = b[k];
    for (std::size_t j = k + 1; j < n; ++j) v -= a[k][j] * x[j];
    x[k] = v / a[k][k];
  }
  return x;
}

double model(const Matrix& H, const std::vector<double>& g, const std::vector<double>& d) {
  double v = 0.0;
  for (std::size_t i = 0; i < d.size(); ++i) {
    v -= g[i] * d[i];
    for (std::size_t j = 0; j < d.size(); ++j) v += 0.5 * d[i] * H[i][j] * d[j];
  }
  return v;
}

std::vector<double> box_minimum(const Matrix& H, const std::vector<double>& g, const std::vector<double>& lo,
                                const std::vector<double>& hi) {
  const std::size_t n = g.size();
  std::vector<double> best;
  double top = kInf;
  // Each parameter free (0), at its lower side (1) or at its upper (2).
  int codes = 1;
  for (std::size_t i = 0; i < n; ++i) codes *= 3;
  for (int code = 0; code < codes; ++code) {
    std::vector<int> side(n);
    for (std::size_t i = 0, c = static_cast<std::size_t>(code); i < n; ++i, c /= 3) side[i] = static_cast<int>(c % 3);
    std::vector<double> d(n, 0.0);
    std::vector<std::size_t> free;
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (side[i] == 0) free.push_back(i);
      const double v = side[i] == 1 ? lo[i] : hi[i];
      if (side[i] != 0 && !std::isfinite(v)) ok = false;
      if (side[i] != 0) d[i] = v;
    }
    if (!ok) continue;
    Matrix a(free.size(), std::vector<double>(free.size()));
    std::vector<double> b(free.size());
    for (std::size_t r = 0; r < free.size(); ++r) {
      b[r] = g[free[r]];
      for (std::size_t i = 0; i < n; ++i)
        if (side[i] != 0) b[r] -= H[free[r]][i] * d[i];
      for (std::size_t c = 0; c < free.size(); ++c) a[r][c] = H[free[r]][free[c]];
    }
    const std::vector<double> x = solve(a, b);
    for (std::size_t r = 0; r < free.size(); ++r) d[free[r]] = x[r];
    for (std::size_t i = 0; i < n; ++i) ok = ok && d[i] >= lo[i] - 1e-12 && d[i] <= hi[i] + 1e-12;
    if (ok && model(H, g, d) < top) {
      top = model(H, g, d);
      best = d;
    }
  }
  return best;
}

TEST(Bounds, HeldStepIsTheMinimumOfTheModelWithinTheBox) {
  const Matrix H = {{2.0, 1.2, 0.3}, {1.2, 1.5, 0.9}, {0.3, 0.9, 1.0}};
  const std::vector<double> x = {0.3, 0.0, 0.4};
  const std::vector<ParamBounds> b = {positive_bounds(kHalfWayToBound, kInf), ParamBounds{},
                                      asymptote_bounds(true, kHalfWayToBound, kInf)};
  const std::vector<double> lo = {-kHalfWayToBound * x[0], -kInf, -x[2]}, hi = {kInf, kInf, 0.5 - x[2]};
  // H^-1 column by column.
  std::vector<std::vector<double>> col;
  for (std::size_t k = 0; k < 3; ++k) {
    std::vector<double> e(3, 0.0);
    e[k] = 1.0;
    col.push_back(solve(H, e));
  }
  const std::vector<std::vector<double>> gradients = {
      {-1.5, 0.0, 0.5},   // the slope passes 0; held, the asymptote then passes 0.5: two rounds
      {-1.0, 1.0, 1.2},   // the slope and the asymptote (to 0) at once; with the slope held the
                          // asymptote goes up, past 0.5: freed, then held there
      {-0.75, -0.5, -0.25},  // the slope alone
      {0.2, 0.1, -0.1},   // within
  };
  for (const std::vector<double>& g : gradients) {
    const std::vector<double> first = solve(H, g);
    std::vector<double> step = first;
    const std::vector<std::size_t> place = {0, 1, 2};
    hold_within_bounds(
        x, b, [&](std::size_t k) { return step[k]; },
        [&](const std::vector<std::size_t>& held, const std::vector<double>& target) {
          return conditional_step(col, place, held, target, first, step);
        });
    const std::vector<double> want = box_minimum(H, g, lo, hi);
    ASSERT_EQ(want.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(step[i], want[i], 1e-12) << g[0] << " " << i;
  }
}


// Two 2PL items in a Newton step solved again from the same pass (the
// histograms' weights at another radius): its change takes item 1's slope
// past half its way to 0, where the first solve took nothing past a bound.
// The slope is held at half its way and the rest of the step is the
// model's with it held, from the first solve's inverse, as the first
// solve's own bounds are: the minimum of the quadratic model within the
// box, as a direct search finds it (the item's whole step cut instead
// left its intercept and the other item where the cut put them).
TEST(Bounds, StepSolvedAgainIsHeldLikeTheFirst) {
  CalibProblem pb;
  pb.nqpt = 2;
  pb.nmain = pb.nitt = 2;
  pb.nparm = 2;
  pb.ngroup = 1;
  pb.resize();
  pb.X = {-4.0, 4.0};
  pb.slope = {0.3, 1.2};
  const CalibOptions opt;
  newton_parts::NewtonSystem sys(opt, pb, true);
  ASSERT_TRUE(sys.full);
  ASSERT_EQ(sys.lay.Np, 4);
  // Places 1-4: item 1's intercept and slope, item 2's.
  const Matrix H = {{2.0, 0.8, 0.5, 0.2}, {0.8, 1.6, 0.3, 0.4}, {0.5, 0.3, 1.8, 0.6}, {0.2, 0.4, 0.6, 1.4}};
  sys.inverse.assign(10, 0.0);
  for (int p = 1; p <= 4; ++p)
    for (int q = 1; q <= p; ++q) {
      std::vector<double> e(4, 0.0);
      e[static_cast<std::size_t>(q - 1)] = 1.0;
      sys.inverse[packed(p, q)] = solve(H, e)[static_cast<std::size_t>(p - 1)];
    }
  auto one_based = [](const std::vector<double>& d) {
    std::vector<double> v(1, 0.0);
    v.insert(v.end(), d.begin(), d.end());
    return v;
  };
  const std::vector<double> first = one_based(solve(H, {0.2, 0.1, -0.1, 0.3}));
  const newton_parts::BoundHold hold = newton_parts::bound_hold(sys, first, true);
  const std::vector<double> g = {0.4, -1.2, 0.3, 0.5};
  std::vector<double> again = one_based(solve(H, g));
  ASSERT_LT(again[2], -kHalfWayToBound * pb.slope[0]);
  newton_parts::hold_at_bound(hold, pb, again);
  const std::vector<double> want = box_minimum(H, g, {-kInf, -kHalfWayToBound * pb.slope[0], -kInf, -kHalfWayToBound * pb.slope[1]},
                                               {kInf, kInf, kInf, kInf});
  ASSERT_EQ(want.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(again[i + 1], want[i], 1e-12) << i;
}

// Two groups' moments (mean, S.D.) in a Newton step: an S.D. whose change
// would take it below half its value is held there and the other moments
// take the change the model gives with it held (the latent solve with
// those changes given, here a direct solve of the model's rows).
TEST(Bounds, HeldMomentsAreTheMinimumOfTheModelWithinTheBox) {
  const Matrix S = {{1.0, 0.3, 0.4, 0.1}, {0.3, 0.8, 0.2, 0.5}, {0.4, 0.2, 1.2, 0.3}, {0.1, 0.5, 0.3, 0.9}};
  CalibProblem pb;
  pb.sd = {0.8, 1.1};
  const std::vector<int> groups = {0, 1};
  const double h = 10.0;  // no step limit here
  const std::vector<double> lo = {-kInf, -kHalfWayToBound * 0.8, -kInf, -kHalfWayToBound * 1.1};
  const std::vector<double> hi(4, kInf);
  for (const std::vector<double>& g : std::vector<std::vector<double>>{
           {0.5, -1.2, 0.2, 0.6},   // the first S.D. falls past its bound
           {0.0, -1.0, 0.3, -1.4},  // both
           {0.2, 0.1, -0.1, 0.3}}) {
    auto given = [&](const std::vector<double>& at) {
      newton_parts::MomentSolution sol;
      std::vector<std::size_t> free;
      for (std::size_t m = 0; m < 4; ++m)
        if (at[m] == 0.0) free.push_back(m);
      Matrix a(free.size(), std::vector<double>(free.size()));
      std::vector<double> b(free.size());
      for (std::size_t r = 0; r < free.size(); ++r) {
        b[r] = g[free[r]];
        for (std::size_t m = 0; m < 4; ++m) b[r] -= S[free[r]][m] * at[m];
        for (std::size_t c = 0; c < free.size(); ++c) a[r][c] = S[free[r]][free[c]];
      }
      const std::vector<double> x = solve(a, b);
      sol.dm = at;
      for (std::size_t r = 0; r < free.size(); ++r) sol.dm[free[r]] = x[r];
      return sol;
    };
    newton_parts::MomentSolution sol = given(std::vector<double>(4, 0.0));
    newton_parts::hold_moments(pb, groups, h, sol, given);
    const std::vector<double> want = box_minimum(S, g, lo, hi);
    ASSERT_EQ(want.size(), 4u);
    for (std::size_t m = 0; m < 4; ++m) EXPECT_NEAR(sol.dm[m], want[m], 1e-12) << g[1] << " " << m;
  }
}

}  // namespace
}  // namespace kvq::p2
