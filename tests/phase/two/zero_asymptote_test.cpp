// Three-parameter items without the asymptote prior whose true lower
// asymptotes are 0 (one group of 3,000, 30 items, seven of them without
// guessing; fixtures generated here, fixed seeds).  The maximum within the
// bounds holds those items' asymptotes at 0 while their slopes and
// intercepts have their own best values.  The steps cut the whole item's
// change by the share that kept its asymptote above 0 (the EM step half the
// way there), so an item whose asymptote came near 0 stopped where it was,
// slope and intercept too: here the cycles ended "converged" 705 above the
// maximum, or at their limit 706 and 711 above it (on the generated job
// bench/gen_calib_jobs.py zero3pl, "no Newton step lowers" 19 above it).
// The bound 0 is now held as the bound 0.5 is, by both steps: the
// asymptote stops at it and the rest of the item moves (bounds.h:
// bound_change, pushed_out).  The maximum is found here directly: Newton's method on
// the marginal likelihood over the same points, with the products of the
// examinees' scores for the information and the asymptotes at 0 held while
// their gradient points below.
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"
#include "support/free_newton_step.h"

namespace kvq::p2 {
namespace {

using namespace testing;

constexpr int kItems = 30;
constexpr int kExaminees = 3000;

std::vector<TrueItem> zero_items() {
  std::mt19937_64 rng(8501u);
  std::uniform_real_distribution<double> ua(0.7, 2.0), ub(-1.5, 2.0), uc(0.12, 0.28);
  std::vector<TrueItem> items;
  for (int j = 0; j < kItems; ++j) {
    const double a = ua(rng), b = ub(rng), c = uc(rng);
    items.push_back({a, b, j % 4 == 1 ? 0.0 : c});
  }
  return items;
}

CalibProblem zero_job() {
  CalibData data;
  generate(data, zero_items(), {{0.0, 1.0, kExaminees}}, Metric::Normal, 8502u);
  return make_problem(std::move(data), 1, 3, 15, -4.0, 4.0, 0.2);
}

CalibOptions zero_options(int cycles, int newton, double crit) {
  CalibOptions o = cycle_options(cycles, newton, crit);
  o.metric = Metric::Normal;
  o.no_adjust = true;
  return o;
}

// -2 log L of the items' parameters p (slope, intercept, asymptote per
// item) over the points and weights of pb's one group; with `grad`, its
// gradient, and with `info`, the sum over the examinees of the products of
// their scores (n x n, times 2: the curvature of -2 log L near the maximum).
double marginal_m2ll(const CalibProblem& pb, const std::vector<double>& p, std::vector<double>* grad = nullptr,
                     std::vector<double>* info = nullptr) {
  const int ni = pb.nitt, nq = pb.nqpt;
  const std::size_t n = p.size();
  const double D = metric_factor(Metric::Normal);
  std::vector<double> S(static_cast<std::size_t>(nq * ni)), P(S.size());
  for (int k = 0; k < nq; ++k)
    for (int j = 0; j < ni; ++j) {
      const std::size_t at = static_cast<std::size_t>(k * ni + j), ju = 3 * static_cast<std::size_t>(j);
      S[at] = 1.0 / (1.0 + std::exp(-D * (p[ju] * pb.X[static_cast<std::size_t>(k)] + p[ju + 1])));
      P[at] = p[ju + 2] + (1.0 - p[ju + 2]) * S[at];
    }
  if (grad) grad->assign(n, 0.0);
  if (info) info->assign(n * n, 0.0);
  std::vector<double> w(static_cast<std::size_t>(nq)), gi(n);
  double m2ll = 0.0;
  for (int e = 0; e < pb.data.count(); ++e) {
    double sum = 0.0;
    for (int k = 0; k < nq; ++k) {
      double l = pb.A[static_cast<std::size_t>(k)];
      for (int j = 0; j < ni; ++j) {
        const double pk = P[static_cast<std::size_t>(k * ni + j)];
        l *= pb.data.right(e, j) > 0.5f ? pk : 1.0 - pk;
      }
      sum += w[static_cast<std::size_t>(k)] = l;
    }
    m2ll -= 2.0 * std::log(sum);
    if (!grad) continue;
    std::fill(gi.begin(), gi.end(), 0.0);
    for (int k = 0; k < nq; ++k) {
      const double wk = w[static_cast<std::size_t>(k)] / sum, x = pb.X[static_cast<std::size_t>(k)];
      for (int j = 0; j < ni; ++j) {
        const std::size_t at = static_cast<std::size_t>(k * ni + j), ju = 3 * static_cast<std::size_t>(j);
        const double u = pb.data.right(e, j) > 0.5f ? 1.0 : 0.0, pk = P[at], sk = S[at];
        // d ln L / d P, times dP by the logit and by the asymptote.
        const double r = wk * (u - pk) / (pk * (1.0 - pk));
        const double dz = r * (1.0 - p[ju + 2]) * sk * (1.0 - sk) * D;
        gi[ju] += dz * x;
        gi[ju + 1] += dz;
        gi[ju + 2] += r * (1.0 - sk);
      }
    }
    for (std::size_t a = 0; a < n; ++a) {
      (*grad)[a] -= 2.0 * gi[a];
      if (info)
        for (std::size_t b = 0; b < n; ++b) (*info)[a * n + b] += 2.0 * gi[a] * gi[b];
    }
  }
  return m2ll;
}

// The minimum of marginal_m2ll within the bounds c >= 0, from p, by
// Newton's method on the scores' products (their sum is the information
// near the maximum) over the parameters off the bound: an asymptote at 0
// whose gradient would take it below stays there; a step projected onto
// the bound, halved while -2 log L rises.  `at` receives the parameters.
double direct_minimum(const CalibProblem& pb, std::vector<double> p, std::vector<double>* at = nullptr) {
  const std::size_t n = p.size();
  std::vector<double> g, H;
  double f = marginal_m2ll(pb, p, &g, &H);
  for (int it = 0; it < 300; ++it) {
    std::vector<std::size_t> free;
    for (std::size_t a = 0; a < n; ++a)
      if (!(a % 3 == 2 && p[a] <= 0.0 && g[a] > 0.0)) free.push_back(a);
    const std::vector<double> s = kvq::testing::free_newton_step(H, g, free);
    bool moved = false;
    double fall = 0.0;
    for (double t = 1.0; t > 1e-6 && !moved; t *= 0.5) {
      std::vector<double> q = p;
      for (std::size_t a = 0; a < n; ++a) {
        q[a] += t * s[a];
        if (a % 3 == 2) q[a] = std::clamp(q[a], 0.0, 0.5);
      }
      std::vector<double> gq, Hq;
      const double fq = marginal_m2ll(pb, q, &gq, &Hq);
      if (fq < f) {
        fall = f - fq;
        p = std::move(q);
        g = std::move(gq);
        H = std::move(Hq);
        f = fq;
        moved = true;
      }
    }
    if (!moved || fall < 1e-7) break;
  }
  if (at) *at = p;
  return f;
}

// The parameters (slope, intercept, asymptote per item) of the estimates
// of pb and of the true items.
std::vector<double> estimate_parameters(const CalibProblem& pb) {
  std::vector<double> p;
  for (int j = 0; j < pb.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    p.insert(p.end(), {pb.slope[ju], pb.slots[ju], pb.asym[ju]});
  }
  return p;
}
std::vector<double> true_parameters() {
  std::vector<double> p;
  for (const TrueItem& it : zero_items()) p.insert(p.end(), {it.a, -it.a * it.b, it.c});
  return p;
}


// The maximum, computed once for the job (the direct minimum from the true
// values), and its parameters.
struct Maximum {
  double m2ll = 0.0;
  std::vector<double> at;
};
const Maximum& job_maximum() {
  static const Maximum m = [] {
    Maximum r;
    const CalibProblem pb = zero_job();
    r.m2ll = direct_minimum(pb, true_parameters(), &r.at);
    return r;
  }();
  return m;
}

// Within 0.01 of -2 log L per 1,000 examinees.
constexpr double kTolerance = 0.01 * kExaminees / 1000.0;

struct ZeroCase {
  const char* name;
  int cycles, newton;
  double crit;
  bool from_maximum;  // the items start at the maximum
};

class ZeroAsymptotes : public ::testing::TestWithParam<ZeroCase> {};

TEST_P(ZeroAsymptotes, CyclesEndConvergedAtTheMaximum) {
  const ZeroCase& zc = GetParam();
  const Maximum& top = job_maximum();
  CalibProblem pb = zero_job();
  if (zc.from_maximum)
    for (int j = 0; j < kItems; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      pb.slope[ju] = top.at[3 * ju];
      pb.slots[ju] = top.at[3 * ju + 1];
      pb.asym[ju] = top.at[3 * ju + 2];
    }
  Cycles obs;
  const CalibSummary s = calibrate_unreported(zero_options(zc.cycles, zc.newton, zc.crit), pb, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  const double here = marginal_m2ll(zero_job(), estimate_parameters(pb));
  EXPECT_LE(here - top.m2ll, kTolerance) << "above the maximum " << top.m2ll;
  // The direct minimum is the minimum: no estimates are below it.
  EXPECT_GE(here - top.m2ll, -kTolerance);
  // The maximum holds asymptotes at 0 (the bound the steps must keep), and
  // so do the estimates.
  int at_zero = 0;
  for (int j = 0; j < kItems; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    EXPECT_GE(pb.asym[ju], 0.0);
    if (top.at[3 * ju + 2] > 0.0) continue;
    ++at_zero;
    EXPECT_LT(pb.asym[ju], 1e-4) << "item " << j + 1;
  }
  EXPECT_GE(at_zero, 3);
}

INSTANTIATE_TEST_SUITE_P(Settings, ZeroAsymptotes,
                         ::testing::Values(ZeroCase{"AsWritten", 100, 10, 0.001, false},
                                           ZeroCase{"Tight", 300, 20, 0.0001, false},
                                           ZeroCase{"NewtonAlone", 3, 30, 0.0001, false},
                                           ZeroCase{"FromTheMaximum", 1, 10, 0.001, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
