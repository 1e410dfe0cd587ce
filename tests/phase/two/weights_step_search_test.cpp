// Three-parameter items without the asymptote prior, some true asymptotes
// 0 and some items far out at either end, with the histogram estimated
// (generated here, fixed seeds).  Near the answer the Newton step takes the
// histogram's weights with the items, and that step's own search shortens
// the weights' change alone: where the items' change with the weights held
// rises too (an item far out whose asymptote and intercept its data hardly
// see), every trial of it rose and the cycles ended "NO NEWTON STEP
// LOWERS" above the maximum.  The trust region's shorter shares of the
// whole step now follow, the weights along the line of the step's relative
// changes, which its model takes (along the log weights a weight the step
// takes to nothing fell by many times its share, and the model foresaw
// a fall where every short trial rose).  On the two designs below the
// cycles ended so 1.51 and 1.15 above the maximum.  Checked against the
// test's own maximisation over the items and the weights on the run's
// points, the slope prior weighing the slopes on the scale of the weights.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// The design: twenty items in the a (theta - b) form, every fourth without
// guessing and eight far out at either end; one group, bimodal abilities;
// the points over plus/minus 4.
struct Design {
  unsigned seed;
  int examinees;
  int points;
};

std::vector<TrueItem> design_items(unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<TrueItem> items;
  for (int j = 0; j < 20; ++j) {
    TrueItem it{0.6 + 1.2 * u(rng), -1.5 + 3.0 * u(rng), 0.1 + 0.15 * u(rng)};
    if (j >= 6 && j < 14) it = {0.8 + 0.8 * u(rng), (j % 2 ? 1.0 : -1.0) * (2.8 + 0.8 * u(rng)), 0.15 * u(rng)};
    if (j % 4 == 1) it.c = 0.0;
    items.push_back(it);
  }
  return items;
}

CalibProblem design_problem(const Design& d) {
  const std::vector<TrueItem> items = design_items(d.seed);
  std::mt19937_64 rng(d.seed + 1);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  CalibData data;
  data.nitems = static_cast<int>(items.size());
  std::vector<float> t(items.size(), 1.0f), r(items.size());
  for (int e = 0; e < d.examinees; ++e) {
    const double th = (u(rng) < 0.5 ? -1.0 : 1.0) + 0.6 * z(rng);
    for (std::size_t j = 0; j < items.size(); ++j) r[j] = u(rng) < prob(items[j], th, Metric::Normal) ? 1.0f : 0.0f;
    data.add(1, 1.0f, t, r);
  }
  return make_problem(std::move(data), 1, 3, d.points, -4.0, 4.0, 0.2);
}

// CYCles 10, NEWton 30, CRIt 0.001, NOGprior (the asymptote prior off),
// the slope prior fixed, EMPirical, NOAdjust.
CalibOptions design_options() {
  CalibOptions o = cycle_options(10, 30, 0.001);
  o.metric = Metric::Normal;
  o.empirical = true;
  o.sprior = true;
  o.no_adjust = true;
  return o;
}

// The penalised -2 log L of the items (slope, intercept, asymptote each;
// P = c + (1 - c) / (1 + exp(-1.7 (a x + d)))) and the histogram's log
// weights on the run's points, the slope prior (log slope N(0, 0.5))
// weighing each slope on the scale of the weights (a s, s their S.D. with
// the spacing's h^2/12 off).  Parameters: the free places of p (each item's
// slope, intercept, and asymptote unless it sits on a bound; the log
// weights but the largest); the rest held at the run's end.
struct Objective {
  const CalibProblem& pb;
  std::vector<double> all;          // every parameter at the run's end
  std::vector<std::size_t> free;    // the places that move
  std::size_t items() const { return 3 * static_cast<std::size_t>(pb.nitt); }
  std::vector<double> start() const {
    std::vector<double> r;
    for (std::size_t k : free) r.push_back(all[k]);
    return r;
  }
  std::vector<double> expand(const std::vector<double>& r) const {
    std::vector<double> p = all;
    for (std::size_t k = 0; k < free.size(); ++k) p[free[k]] = r[k];
    return p;
  }
  std::vector<double> weights(const std::vector<double>& p) const {
    std::vector<double> w(static_cast<std::size_t>(pb.nqpt));
    double sum = 0.0;
    for (std::size_t k = 0; k < w.size(); ++k) sum += w[k] = std::exp(p[items() + k]);
    for (double& v : w) v /= sum;
    return w;
  }
  double prior(const std::vector<double>& p) const {
    const std::vector<double> w = weights(p);
    const auto nq = static_cast<std::size_t>(pb.nqpt);
    double m = 0.0, v = 0.0;
    for (std::size_t k = 0; k < nq; ++k) m += w[k] * pb.X[k];
    for (std::size_t k = 0; k < nq; ++k) v += w[k] * (pb.X[k] - m) * (pb.X[k] - m);
    const double h = (pb.X[nq - 1] - pb.X[0]) / static_cast<double>(nq - 1), s = std::sqrt(v - h * h / 12.0);
    double out = 0.0;
    for (int j = 0; j < pb.nitt; ++j) {
      const double l = std::log(p[3 * static_cast<std::size_t>(j)] * s);
      out += l * l / (0.5 * 0.5);
    }
    return out;
  }
  // Over every point of the full parameters p, with the gradient by them.
  // Outside the bounds (a slope not above 0, an asymptote outside [0,
  // 0.5]) no number, which the minimisation's halving steps back from.
  double full_value(const std::vector<double>& p, std::vector<double>* grad) const {
    const int ni = pb.nitt, nq = pb.nqpt;
    for (int j = 0; j < ni; ++j) {
      const double a = p[3 * static_cast<std::size_t>(j)], c = p[3 * static_cast<std::size_t>(j) + 2];
      if (!(a > 0.0) || !(c >= 0.0) || !(c <= 0.5)) {
        if (grad) grad->assign(p.size(), std::nan(""));
        return std::nan("");
      }
    }
    const std::vector<double> w = weights(p);
    const std::size_t cells = static_cast<std::size_t>(nq * ni);
    std::vector<double> S(cells), P(cells), L(static_cast<std::size_t>(nq)), post(static_cast<std::size_t>(nq), 0.0);
    for (int k = 0; k < nq; ++k)
      for (int j = 0; j < ni; ++j) {
        const std::size_t at = static_cast<std::size_t>(k * ni + j), ju = 3 * static_cast<std::size_t>(j);
        S[at] = 1.0 / (1.0 + std::exp(-1.7 * (p[ju] * pb.X[static_cast<std::size_t>(k)] + p[ju + 1])));
        P[at] = p[ju + 2] + (1.0 - p[ju + 2]) * S[at];
      }
    if (grad) grad->assign(p.size(), 0.0);
    double ll = 0.0;
    for (int e = 0; e < pb.data.count(); ++e) {
      double s = 0.0;
      for (int k = 0; k < nq; ++k) {
        double l = w[static_cast<std::size_t>(k)];
        for (int j = 0; j < ni; ++j) {
          const double pk = P[static_cast<std::size_t>(k * ni + j)];
          l *= pb.data.right(e, j) > 0.5f ? pk : 1.0 - pk;
        }
        s += L[static_cast<std::size_t>(k)] = l;
      }
      ll += std::log(s);
      if (!grad) continue;
      for (int k = 0; k < nq; ++k) {
        const double wk = L[static_cast<std::size_t>(k)] / s, x = pb.X[static_cast<std::size_t>(k)];
        post[static_cast<std::size_t>(k)] += wk;
        for (int j = 0; j < ni; ++j) {
          const std::size_t at = static_cast<std::size_t>(k * ni + j), ju = 3 * static_cast<std::size_t>(j);
          const double pk = P[at], c = p[ju + 2];
          const double r = (pb.data.right(e, j) > 0.5f ? 1.0 : 0.0) - pk;
          const double dz = r * S[at] / pk * 1.7;
          (*grad)[ju] += -2.0 * wk * dz * x;
          (*grad)[ju + 1] += -2.0 * wk * dz;
          (*grad)[ju + 2] += -2.0 * wk * r / (pk * (1.0 - c));
        }
      }
    }
    const double pr = prior(p);
    if (grad) {
      const double n = pb.data.count();
      for (int k = 0; k < nq; ++k)
        (*grad)[items() + static_cast<std::size_t>(k)] = -2.0 * (post[static_cast<std::size_t>(k)] - n * w[static_cast<std::size_t>(k)]);
      // The prior's gradient by central differences.
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (i < items() && i % 3 != 0) continue;
        std::vector<double> q = p;
        q[i] += 1e-6;
        const double up = prior(q);
        q[i] -= 2e-6;
        (*grad)[i] += (up - prior(q)) / 2e-6;
      }
    }
    return -2.0 * ll + pr;
  }
  double value(const std::vector<double>& r, std::vector<double>* grad) const {
    std::vector<double> g;
    const double v = full_value(expand(r), grad ? &g : nullptr);
    if (grad) {
      grad->resize(free.size());
      for (std::size_t k = 0; k < free.size(); ++k) (*grad)[k] = g[free[k]];
    }
    return v;
  }
};

// The objective at the run's end: its items, and its weights with every
// weight above nothing free but the largest; an asymptote on a bound held
// there (the test checks that its gradient leads out).
Objective at_run_end(const CalibProblem& pb) {
  Objective f{pb, {}, {}};
  for (int j = 0; j < pb.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    f.all.push_back(pb.slope[ju]);
    f.all.push_back(pb.slots[ju]);
    f.all.push_back(pb.asym[ju]);
    f.free.push_back(3 * ju);
    f.free.push_back(3 * ju + 1);
    if (pb.asym[ju] > 1e-6 && pb.asym[ju] < 0.5 - 1e-6) f.free.push_back(3 * ju + 2);
  }
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  const auto top = static_cast<std::size_t>(std::max_element(pb.A.begin(), pb.A.begin() + pb.nqpt) - pb.A.begin());
  for (std::size_t k = 0; k < nq; ++k) {
    f.all.push_back(std::log(std::max(pb.A[k], 1e-300)));
    if (k != top && pb.A[k] > 1e-7) f.free.push_back(f.items() + k);
  }
  return f;
}

class WeightsStepSearch : public ::testing::TestWithParam<Design> {};

// The Newton cycles end converged, the listing's last objective is the
// test's own at the estimates, and the test's own Newton steps over the
// free items and weights from there lower it by no more than 0.01 per
// 1,000 examinees; an asymptote the run left on a bound would raise it
// going inside.
TEST_P(WeightsStepSearch, EndsConvergedAtTheMaximumOfTheItemsAndTheWeights) {
  const Design d = GetParam();
  CalibProblem pb = design_problem(d);
  Cycles obs;
  const CalibSummary s = calibrate_unreported(design_options(), pb, obs);
  double last = std::nan("");
  for (const CycleRecord& r : obs.recs)
    if (r.kind == CycleRecord::Kind::NewtonStep && r.has_prior) last = r.m2ll_prior;
  const Objective f = at_run_end(pb);
  const double here = f.value(f.start(), nullptr);
  EXPECT_NEAR(last, here, 0.01);
  const double best =
      newton_minimum([&f](const std::vector<double>& q, std::vector<double>* g) { return f.value(q, g); }, f.start());
  const double mark = 0.01 * d.examinees / 1000.0;
  EXPECT_LE(here - best, mark) << "ends " << here << ", the maximum " << best;
  EXPECT_EQ(s.newton, Ended::Converged) << "ends " << here << ", the maximum " << best;
  std::vector<double> g;
  f.full_value(f.all, &g);
  for (int j = 0; j < pb.nitt; ++j) {
    const auto c = 3 * static_cast<std::size_t>(j) + 2;
    if (pb.asym[static_cast<std::size_t>(j)] <= 1e-6) {
      EXPECT_GE(g[c], -0.01) << "item " << j + 1 << " at 0";
    }
    if (pb.asym[static_cast<std::size_t>(j)] >= 0.5 - 1e-6) {
      EXPECT_LE(g[c], 0.01) << "item " << j + 1 << " at 0.5";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Designs, WeightsStepSearch,
                         ::testing::Values(Design{8858u, 1500, 21}, Design{8865u, 1500, 21}));

}  // namespace
}  // namespace kvq::p2
