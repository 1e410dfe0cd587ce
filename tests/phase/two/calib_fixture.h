// Shared pieces of the calibration tests: a generator of item responses from
// known parameters (fixed seed), a builder of calibration problems, an
// independent marginal likelihood by plain quadrature, and a report and an
// observer that record.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/text/report.h"
#include "two/engine/calib.h"

namespace kvq::p2::testing {

struct Recorder : common::Report {
  std::vector<std::string> lines;
  void write(common::Route, const common::Layout&, std::span<const common::Arg>, bool) override {
    lines.emplace_back("line");
  }
  void write_free(common::Route, std::span<const common::Arg>) override { lines.emplace_back("free"); }
};

struct Cycles : CalibObserver {
  std::vector<CycleRecord> recs;
  void on_cycle(const CycleRecord& r, const CalibProblem&) override { recs.push_back(r); }
  int count(CycleRecord::Kind k) const {
    int n = 0;
    for (const auto& r : recs) n += r.kind == k ? 1 : 0;
    return n;
  }
  // The largest change of every Newton cycle, in order.
  std::vector<double> newton_changes() const {
    std::vector<double> v;
    for (const auto& r : recs)
      if (r.kind == CycleRecord::Kind::NewtonCycle) v.push_back(r.largest_change);
    return v;
  }
};

// Spoils the first Newton step: item 1's slope becomes no number, so no
// step lowers -2 log L however far it is halved.
struct SpoiltNewtonStep : Cycles {
  explicit SpoiltNewtonStep(CalibProblem& p) : pb(p) {}
  void on_cycle(const CycleRecord& r, const CalibProblem& seen) override {
    Cycles::on_cycle(r, seen);
    if (r.kind == CycleRecord::Kind::EmCycle) {
      slope = pb.slope;
      slots = pb.slots;
    }
    if (armed && r.kind == CycleRecord::Kind::NewtonStep && !r.final_pass && !spoilt) {
      spoilt = true;
      pb.slope[1] = std::nan("");
    }
  }
  CalibProblem& pb;
  bool armed = true;  // false: an observer like any other
  bool spoilt = false;
  std::vector<double> slope, slots;
};

// Uniform draws on [0, 1) from a seed, the same on every machine.
struct SeededUniform {
  unsigned r;
  explicit SeededUniform(unsigned seed) : r(seed * 2654435761u) {}
  double operator()() {
    r = r * 1664525u + 1013904223u;
    return (r >> 8) / 16777216.0;
  }
};

// True item parameters in the a (theta - b) form with lower asymptote c.
struct TrueItem {
  double a, b, c;
};

inline double metric_factor(Metric m) { return m == Metric::Normal ? 1.7 : 1.0; }

inline double prob(const TrueItem& it, double theta, Metric m) {
  return it.c + (1.0 - it.c) / (1.0 + std::exp(-metric_factor(m) * it.a * (theta - it.b)));
}

struct GroupSpec {
  double mean, sd;
  int count;
};

// Responses 0/1 of every examinee of every group, in group order, with the
// items' parameters per group (items[g][j]).
inline void generate(CalibData& data, const std::vector<std::vector<TrueItem>>& items,
                     const std::vector<GroupSpec>& groups, Metric m, unsigned seed,
                     std::vector<double>* thetas = nullptr) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const std::size_t n = items[0].size();
  data.nitems = static_cast<int>(n);
  std::vector<float> t(n, 1.0f), r(n);
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (int e = 0; e < groups[g].count; ++e) {
      const double th = groups[g].mean + groups[g].sd * z(rng);
      if (thetas) thetas->push_back(th);
      for (std::size_t j = 0; j < n; ++j) r[j] = u(rng) < prob(items[g][j], th, m) ? 1.0f : 0.0f;
      data.add(static_cast<int>(g) + 1, 1.0f, t, r);
    }
}

// The same items in every group.
inline void generate(CalibData& data, const std::vector<TrueItem>& items,
                     const std::vector<GroupSpec>& groups, Metric m, unsigned seed,
                     std::vector<double>* thetas = nullptr) {
  generate(data, std::vector<std::vector<TrueItem>>(groups.size(), items), groups, m, seed, thetas);
}

// Five ordinary items and a nearly flat sixth that no logistic curve fits:
// its proportion right peaks slightly in the middle (0.42 at 0, falling by
// 0.1 per unit above and by 0.05 per unit below); abilities N(0, 1), the
// logistic metric.
inline CalibData flat_item_data(int n, unsigned seed) {
  const std::vector<TrueItem> items = {{1.0, -1.0, 0.0}, {1.4, -0.3, 0.0}, {0.8, 0.2, 0.0}, {1.7, 0.6, 0.0},
                                       {1.1, 1.2, 0.0}};
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  CalibData data;
  data.nitems = 6;
  std::vector<float> t(6, 1.0f), r(6);
  for (int e = 0; e < n; ++e) {
    const double th = z(rng);
    for (std::size_t j = 0; j < 5; ++j) r[j] = u(rng) < prob(items[j], th, Metric::Logistic) ? 1.0f : 0.0f;
    const double p = std::clamp(th > 0.0 ? 0.42 - 0.1 * th : 0.42 + 0.05 * th, 0.01, 0.99);
    r[5] = u(rng) < p ? 1.0f : 0.0f;
    data.add(1, 1.0f, t, r);
  }
  return data;
}

// A copy of `data` whose tried and right values went through fn(e, j, t, r).
template <class Fn>
CalibData transformed(const CalibData& data, Fn fn) {
  CalibData out;
  out.nitems = data.nitems;
  out.post_mean = data.post_mean;
  out.post_sd = data.post_sd;
  const auto ni = static_cast<std::size_t>(data.nitems);
  std::vector<float> t(ni), r(ni);
  for (int e = 0; e < data.count(); ++e) {
    for (int j = 0; j < data.nitems; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      data.values(e, j, t[ju], r[ju]);
      fn(e, j, t[ju], r[ju]);
    }
    out.add(data.group[static_cast<std::size_t>(e)], data.weight[static_cast<std::size_t>(e)], t, r);
  }
  return out;
}

// Equally spaced points over [lo, hi] with normal weights, normalised.
inline void normal_points(CalibProblem& pb, double lo, double hi) {
  for (int g = 0; g < pb.ngroup; ++g) {
    double s = 0.0;
    for (int k = 0; k < pb.nqpt; ++k) {
      const double x = lo + (hi - lo) * k / (pb.nqpt - 1);
      pb.X[static_cast<std::size_t>(k + pb.nqpt * g)] = x;
      pb.A[static_cast<std::size_t>(k + pb.nqpt * g)] = std::exp(-0.5 * x * x);
      s += std::exp(-0.5 * x * x);
    }
    for (int k = 0; k < pb.nqpt; ++k) pb.A[static_cast<std::size_t>(k + pb.nqpt * g)] /= s;
  }
}

// A one-subtest problem over `data`: nparm, model, nqpt points over [lo, hi];
// starting values a = 1, intercept 0, c = c0.
inline CalibProblem make_problem(CalibData data, int ngroup, int nparm, int nqpt, double lo,
                                 double hi, double c0 = 0.0) {
  CalibProblem pb;
  pb.nqpt = nqpt;
  pb.ngroup = ngroup;
  pb.nmain = pb.nitt = data.nitems;
  pb.nparm = nparm;
  pb.model = ngroup > 1 ? kSeveralGroups : kOneGroup;
  pb.resize();
  pb.data = std::move(data);
  normal_points(pb, lo, hi);
  for (double& c : pb.asym) c = c0;
  return pb;
}

// A one-subtest problem over responses drawn for `groups` (seed `seed`,
// metric `m`) to the items of each group (items[g][j]), one group of the
// problem per group given: nparm, nqpt points over [lo, hi], starting
// values a = 1, intercept 0, c = c0.
inline CalibProblem generated_problem(const std::vector<std::vector<TrueItem>>& items,
                                      const std::vector<GroupSpec>& groups, Metric m, unsigned seed, int nparm,
                                      int nqpt, double lo, double hi, double c0 = 0.0) {
  CalibData data;
  generate(data, items, groups, m, seed);
  return make_problem(std::move(data), static_cast<int>(groups.size()), nparm, nqpt, lo, hi, c0);
}

// The same items in every group.
inline CalibProblem generated_problem(const std::vector<TrueItem>& items, const std::vector<GroupSpec>& groups,
                                      Metric m, unsigned seed, int nparm, int nqpt, double lo, double hi,
                                      double c0 = 0.0) {
  return generated_problem(std::vector<std::vector<TrueItem>>(groups.size(), items), groups, m, seed, nparm,
                           nqpt, lo, hi, c0);
}

// Calibration options of at most `cycles` EM cycles and `newton` Newton
// cycles with the convergence criterion `crit`; the rest as they come.
inline CalibOptions cycle_options(int cycles, int newton, double crit) {
  CalibOptions o;
  o.cycles = cycles;
  o.newton = newton;
  o.crit = crit;
  return o;
}

// `o` for several groups on estimated normal curves (EMPirical with NORmal)
// on the scale of group `ref` (0: of all groups), without the final
// adjustment, in `metric`.
inline CalibOptions normal_groups_options(CalibOptions o, int ref, Metric metric) {
  o.empirical = true;
  o.normal_latent = true;
  o.ref = ref;
  o.no_adjust = true;
  o.metric = metric;
  return o;
}

// Calibrates `pb` under `o` with every cycle told to `obs`; the report's
// lines are recorded and dropped.
template <class Observer>
CalibSummary calibrate_unreported(const CalibOptions& o, CalibProblem& pb, Observer& obs) {
  Recorder rep;
  return calibrate(o, pb, obs, rep);
}

// A one-subtest problem of several groups over `data` with an intercept per
// group (kDif) or `nterms` drift terms of the intercept (kDrift, the second
// term's design value g - 1 for group g); nparm 2, nqpt points over [lo, hi].
inline CalibProblem make_group_problem(CalibData data, int model, int ngroup, int nterms, int nqpt,
                                       double lo, double hi) {
  CalibProblem pb;
  pb.nqpt = nqpt;
  pb.ngroup = ngroup;
  pb.nmain = pb.nitt = data.nitems;
  pb.nparm = 2;
  pb.model = model;
  pb.maxpower = model == kDrift ? nterms : 1;
  pb.resize();
  pb.data = std::move(data);
  normal_points(pb, lo, hi);
  if (model == kDrift) {
    for (int g = 0; g < ngroup; ++g) pb.design[static_cast<std::size_t>(1 + ngroup * g)] = g - 1.0;
    pb.nterms.assign(static_cast<std::size_t>(pb.nitt), nterms);
  }
  return pb;
}

// Threshold b = -d/a of item j (first group's intercept).
inline double threshold(const CalibProblem& pb, int j) {
  return -pb.slots[static_cast<std::size_t>(pb.ngroup * j)] / pb.slope[static_cast<std::size_t>(j)];
}

// -2 log L of binary data by plain quadrature over every point of each
// group's distribution (no trimming, no tables), for parameters given as
// slope, intercept (one per group via the first slot) and asymptote.
inline double direct_m2ll(const CalibData& data, int nqpt, const std::vector<double>& X,
                          const std::vector<double>& A, const std::vector<double>& a,
                          const std::vector<double>& d, const std::vector<double>& c, Metric m) {
  const int ni = data.nitems;
  double ll = 0.0;
  for (int e = 0; e < data.count(); ++e) {
    const int g = data.group[static_cast<std::size_t>(e)] - 1;
    double marg = 0.0;
    for (int k = 0; k < nqpt; ++k) {
      const double x = X[static_cast<std::size_t>(k + nqpt * g)];
      double lk = 1.0;
      for (int j = 0; j < ni; ++j) {
        const float t = data.tried(e, j);
        if (t <= 0.0f) continue;
        const double p = c[static_cast<std::size_t>(j)] +
                         (1.0 - c[static_cast<std::size_t>(j)]) /
                             (1.0 + std::exp(-metric_factor(m) * (a[static_cast<std::size_t>(j)] * x + d[static_cast<std::size_t>(j)])));
        lk *= data.right(e, j) > 0.5f ? p : 1.0 - p;
      }
      marg += A[static_cast<std::size_t>(k + nqpt * g)] * lk;
    }
    ll += std::log(marg);
  }
  return -2.0 * ll;
}

inline double direct_m2ll(const CalibProblem& pb, Metric m) {
  std::vector<double> d(static_cast<std::size_t>(pb.nitt));
  for (int j = 0; j < pb.nitt; ++j) d[static_cast<std::size_t>(j)] = pb.slots[static_cast<std::size_t>(pb.ngroup * j)];
  return direct_m2ll(pb.data, pb.nqpt, pb.X, pb.A, pb.slope, d, pb.asym, m);
}

// -2 log L over every point of the items' slopes and `terms` intercept
// terms (per item: the slope, then the terms, each term weighted by the
// group's design value: one term is the plain intercept), each group
// keeping its weights on its points; and its gradient.  Its minimum is the
// maximum over the items given the histograms.
struct ItemsGivenHistograms {
  const CalibProblem& pb;
  int terms;
  std::vector<double> start() const {
    std::vector<double> p;
    const auto ngu = static_cast<std::size_t>(pb.ngroup);
    for (int j = 0; j < pb.nitt; ++j) {
      p.push_back(pb.slope[static_cast<std::size_t>(j)]);
      for (int t = 0; t < terms; ++t) p.push_back(pb.slots[static_cast<std::size_t>(t) + ngu * static_cast<std::size_t>(j)]);
    }
    return p;
  }
  double value(const std::vector<double>& p, std::vector<double>* grad) const {
    const int ni = pb.nitt, nq = pb.nqpt, ng = pb.ngroup;
    const auto stride = static_cast<std::size_t>(1 + terms);
    if (grad) grad->assign(p.size(), 0.0);
    auto design = [&](int t, int g) { return pb.design[static_cast<std::size_t>(t + ng * g)]; };
    std::vector<double> P(static_cast<std::size_t>(ng * nq * ni)), w(static_cast<std::size_t>(nq));
    for (int g = 0; g < ng; ++g)
      for (int k = 0; k < nq; ++k)
        for (int j = 0; j < ni; ++j) {
          double z = p[stride * static_cast<std::size_t>(j)] * pb.X[static_cast<std::size_t>(k + nq * g)];
          for (int t = 0; t < terms; ++t) z += design(t, g) * p[stride * static_cast<std::size_t>(j) + 1 + static_cast<std::size_t>(t)];
          P[static_cast<std::size_t>((g * nq + k) * ni + j)] = 1.0 / (1.0 + std::exp(-z));
        }
    double ll = 0.0;
    for (int e = 0; e < pb.data.count(); ++e) {
      const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
      double s = 0.0;
      for (int k = 0; k < nq; ++k) {
        double l = pb.A[static_cast<std::size_t>(k + nq * g)];
        for (int j = 0; j < ni; ++j) {
          const double pk = P[static_cast<std::size_t>((g * nq + k) * ni + j)];
          l *= pb.data.right(e, j) > 0.5f ? pk : 1.0 - pk;
        }
        s += w[static_cast<std::size_t>(k)] = l;
      }
      ll += std::log(s);
      if (!grad) continue;
      for (int k = 0; k < nq; ++k)
        for (int j = 0; j < ni; ++j) {
          const double pk = P[static_cast<std::size_t>((g * nq + k) * ni + j)];
          const double dz = -2.0 * w[static_cast<std::size_t>(k)] / s * ((pb.data.right(e, j) > 0.5f ? 1.0 : 0.0) - pk);
          (*grad)[stride * static_cast<std::size_t>(j)] += dz * pb.X[static_cast<std::size_t>(k + nq * g)];
          for (int t = 0; t < terms; ++t) (*grad)[stride * static_cast<std::size_t>(j) + 1 + static_cast<std::size_t>(t)] += dz * design(t, g);
        }
    }
    return -2.0 * ll;
  }
};

// What one update of the histograms (each group's weights taken to its
// posterior) lowers -2 log L by, over every point, by the test's own sums.
inline double histogram_update_drop(const CalibProblem& pb, int terms) {
  CalibProblem updated = pb;
  updated.A = pb.P;
  const ItemsGivenHistograms before{pb, terms}, after{updated, terms};
  return before.value(before.start(), nullptr) - after.value(after.start(), nullptr);
}

// Each examinee's likelihood at each point of his group, the items as they
// stand (2PL, logistic metric; under DIF each group's own intercept).
inline std::vector<double> point_likelihoods(const CalibProblem& pb) {
  const int nq = pb.nqpt, ni = pb.nitt, ng = pb.ngroup;
  std::vector<double> L(static_cast<std::size_t>(pb.data.count() * nq));
  for (int e = 0; e < pb.data.count(); ++e) {
    const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
    for (int k = 0; k < nq; ++k) {
      double l = 1.0;
      const double x = pb.X[static_cast<std::size_t>(k + nq * g)];
      for (int j = 0; j < ni; ++j) {
        const double d = pb.slots[static_cast<std::size_t>((pb.model == kDif ? g : 0) + ng * j)];
        const double p = 1.0 / (1.0 + std::exp(-(pb.slope[static_cast<std::size_t>(j)] * x + d)));
        l *= pb.data.right(e, j) > 0.5f ? p : 1.0 - p;
      }
      L[static_cast<std::size_t>(e * nq + k)] = l;
    }
  }
  return L;
}

// -2 log L over every point with weights A, from each examinee's
// likelihood at his group's points (L, point_likelihoods).
inline double histograms_m2ll(const CalibProblem& pb, const std::vector<double>& L, const std::vector<double>& A) {
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  double ll = 0.0;
  for (int e = 0; e < pb.data.count(); ++e) {
    const auto g = static_cast<std::size_t>(pb.data.group[static_cast<std::size_t>(e)] - 1);
    double m = 0.0;
    for (std::size_t k = 0; k < nq; ++k) m += A[k + nq * g] * L[static_cast<std::size_t>(e) * nq + k];
    ll += std::log(m);
  }
  return -2.0 * ll;
}

// The weights p / (n + beta (x - m)) (p the posterior sums, n their total)
// whose mean is m: beta by bisection where every denominator is above 0
// (their mean falls as beta rises); each is then a weight and they sum to 1.
inline std::vector<double> tilted_weights(const std::vector<double>& p, const std::vector<double>& x, double m) {
  double n = 0.0, lo = -HUGE_VAL, hi = HUGE_VAL;
  for (const double v : p) n += v;
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (p[k] <= 0.0 || x[k] == m) continue;
    if (x[k] > m) lo = std::max(lo, -n / (x[k] - m));
    if (x[k] < m) hi = std::min(hi, n / (m - x[k]));
  }
  const auto weights = [&](double beta) {
    std::vector<double> a(p.size());
    for (std::size_t k = 0; k < p.size(); ++k) a[k] = p[k] > 0.0 ? p[k] / (n + beta * (x[k] - m)) : 0.0;
    return a;
  };
  const auto excess = [&](double beta) {
    double s = 0.0;
    const std::vector<double> a = weights(beta);
    for (std::size_t k = 0; k < p.size(); ++k) s += a[k] * (x[k] - m);
    return s;
  };
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (excess(mid) > 0.0 ? lo : hi) = mid;
  }
  return weights(0.5 * (lo + hi));
}

// The least -2 log L over every group's weights with the items held: EM
// updates of the weights alone (each group's posteriors summed; a group
// that keeps its mean, `keep[g]`, takes the sums tilted to it, the update
// over the weights of that mean), each of which never raises it, from the
// weights A until a round changes it by no more than 1e-9.
inline double histograms_minimum(const CalibProblem& pb, const std::vector<double>& L, std::vector<double> A,
                                const std::vector<bool>& keep) {
  const auto nq = static_cast<std::size_t>(pb.nqpt), ng = static_cast<std::size_t>(pb.ngroup);
  std::vector<double> mean(ng, 0.0);
  for (std::size_t g = 0; g < ng; ++g)
    for (std::size_t k = 0; k < nq; ++k) mean[g] += A[k + nq * g] * pb.X[k + nq * g];
  double last = histograms_m2ll(pb, L, A);
  for (int it = 0; it < 20000; ++it) {
    std::vector<double> post(A.size(), 0.0);
    for (int e = 0; e < pb.data.count(); ++e) {
      const auto g = static_cast<std::size_t>(pb.data.group[static_cast<std::size_t>(e)] - 1);
      const double* l = L.data() + static_cast<std::size_t>(e) * nq;
      double m = 0.0;
      for (std::size_t k = 0; k < nq; ++k) m += A[k + nq * g] * l[k];
      for (std::size_t k = 0; k < nq; ++k) post[k + nq * g] += A[k + nq * g] * l[k] / m;
    }
    for (std::size_t g = 0; g < ng; ++g) {
      const std::vector<double> p(post.begin() + static_cast<std::ptrdiff_t>(nq * g), post.begin() + static_cast<std::ptrdiff_t>(nq * (g + 1)));
      const std::vector<double> x(pb.X.begin() + static_cast<std::ptrdiff_t>(nq * g), pb.X.begin() + static_cast<std::ptrdiff_t>(nq * (g + 1)));
      double n = 0.0;
      for (double v : p) n += v;
      std::vector<double> a = keep[g] ? tilted_weights(p, x, mean[g]) : p;
      if (!keep[g])
        for (double& v : a) v /= n;
      std::copy(a.begin(), a.end(), A.begin() + static_cast<std::ptrdiff_t>(nq * g));
    }
    const double now = histograms_m2ll(pb, L, A);
    if (last - now < 1.0e-9) return std::min(now, last);
    last = now;
  }
  return last;
}

// What one EM update of every group's histogram (its weights taken to the
// group's posterior weights at the items and weights of pb) lowers -2 log L
// by, over every point: each examinee's likelihoods (point_likelihoods),
// the posteriors, and the log of his marginal after the update over the
// one before, by the test's own sums.
inline double em_update_fall(const CalibProblem& pb) {
  const int nq = pb.nqpt, n = pb.data.count();
  const std::vector<double> L = point_likelihoods(pb);
  auto marginal = [&](const std::vector<double>& A, int e) {
    const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
    double m = 0.0;
    for (int k = 0; k < nq; ++k)
      m += A[static_cast<std::size_t>(k + nq * g)] * L[static_cast<std::size_t>(e * nq + k)];
    return m;
  };
  std::vector<double> post(pb.A.size(), 0.0), size(static_cast<std::size_t>(pb.ngroup), 0.0);
  for (int e = 0; e < n; ++e) {
    const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
    const double m = marginal(pb.A, e);
    for (int k = 0; k < nq; ++k) {
      const auto at = static_cast<std::size_t>(k + nq * g);
      post[at] += pb.A[at] * L[static_cast<std::size_t>(e * nq + k)] / m;
    }
    size[static_cast<std::size_t>(g)] += 1.0;
  }
  for (int g = 0; g < pb.ngroup; ++g)
    for (int k = 0; k < nq; ++k) post[static_cast<std::size_t>(k + nq * g)] /= size[static_cast<std::size_t>(g)];
  double fall = 0.0;
  for (int e = 0; e < n; ++e) fall += 2.0 * std::log(marginal(post, e) / marginal(pb.A, e));
  return fall;
}

// The least value of f over [lo, hi] by `rounds` golden sections (f
// unimodal there).
template <class F>
double golden_minimum(const F& f, double lo, double hi, int rounds) {
  const double r = (std::sqrt(5.0) - 1.0) / 2.0;
  double x1 = hi - r * (hi - lo), x2 = lo + r * (hi - lo), f1 = f(x1), f2 = f(x2);
  for (int it = 0; it < rounds; ++it) {
    if (f1 < f2) {
      hi = x2, x2 = x1, f2 = f1, x1 = hi - r * (hi - lo), f1 = f(x1);
    } else {
      lo = x1, x1 = x2, f1 = f2, x2 = lo + r * (hi - lo), f2 = f(x2);
    }
  }
  return std::min(f1, f2);
}

// The most that moving weight to one point lowers -2 log L by, the items
// held: over every group and point, the share moved by golden sections.
inline double point_move_drop(const CalibProblem& pb) {
  const int nq = pb.nqpt, n = pb.data.count();
  const std::vector<double> L = point_likelihoods(pb);
  std::vector<double> marg(static_cast<std::size_t>(n), 0.0);
  for (int e = 0; e < n; ++e) {
    const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
    for (int k = 0; k < nq; ++k)
      marg[static_cast<std::size_t>(e)] += pb.A[static_cast<std::size_t>(k + nq * g)] * L[static_cast<std::size_t>(e * nq + k)];
  }
  double most = 0.0;
  for (int g = 0; g < pb.ngroup; ++g)
    for (int k = 0; k < nq; ++k) {
      // -2 log L of group g with a share `a` moved to point k, less its value now.
      auto f = [&](double a) {
        double s = 0.0;
        for (int e = 0; e < n; ++e) {
          if (pb.data.group[static_cast<std::size_t>(e)] - 1 != g) continue;
          const double m = marg[static_cast<std::size_t>(e)];
          s += std::log(((1.0 - a) * m + a * L[static_cast<std::size_t>(e * nq + k)]) / m);
        }
        return -2.0 * s;
      };
      most = std::max(most, -golden_minimum(f, 0.0, 0.5, 60));
    }
  return most;
}

// The EM cycles' allowance on a job of this size.
inline double em_allowance(const CalibProblem& pb) { return 1.0e-4 + 2.0e-5 * pb.data.count(); }

// The gradient of `f` (a prior's -2 log density) at p by central
// differences, added to `grad`.
template <class F>
inline void add_difference_gradient(const F& f, const std::vector<double>& p, std::vector<double>& grad) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    std::vector<double> q = p;
    q[i] += 1e-6;
    const double up = f(q);
    q[i] -= 2e-6;
    grad[i] += (up - f(q)) / 2e-6;
  }
}

// The last Newton pass's penalised -2 log L: what the listing prints last.
inline double last_penalised_objective(const Cycles& obs) {
  double v = std::nan("");
  for (const CycleRecord& r : obs.recs)
    if (r.kind == CycleRecord::Kind::NewtonStep && r.has_prior) v = r.m2ll_prior;
  return v;
}


// The minimum of value(p, grad) (a -2 log L and its gradient) from p by
// Newton steps on the analytic gradient with a Hessian of central
// differences, halved while the value rises; `at` receives the parameters
// there.
template <class Value>
double newton_minimum(const Value& value, std::vector<double> p, std::vector<double>* at = nullptr) {
  const std::size_t n = p.size();
  std::vector<double> g, gp, gm;
  double f0 = value(p, &g);
  for (int it = 0; it < 100; ++it) {
    std::vector<double> H(n * n);
    for (std::size_t c = 0; c < n; ++c) {
      const double h = 1e-5;
      std::vector<double> q = p;
      q[c] += h;
      value(q, &gp);
      q[c] -= 2 * h;
      value(q, &gm);
      for (std::size_t r = 0; r < n; ++r) H[r * n + c] = (gp[r] - gm[r]) / (2 * h);
    }
    std::vector<double> M(n * (n + 1));
    for (std::size_t r = 0; r < n; ++r) {
      for (std::size_t c = 0; c < n; ++c) M[r * (n + 1) + c] = 0.5 * (H[r * n + c] + H[c * n + r]);
      M[r * (n + 1) + n] = -g[r];
    }
    for (std::size_t c = 0; c < n; ++c) {
      std::size_t piv = c;
      for (std::size_t r = c + 1; r < n; ++r)
        if (std::fabs(M[r * (n + 1) + c]) > std::fabs(M[piv * (n + 1) + c])) piv = r;
      for (std::size_t k = 0; k <= n; ++k) std::swap(M[c * (n + 1) + k], M[piv * (n + 1) + k]);
      for (std::size_t r = 0; r < n; ++r) {
        if (r == c) continue;
        const double f = M[r * (n + 1) + c] / M[c * (n + 1) + c];
        for (std::size_t k = c; k <= n; ++k) M[r * (n + 1) + k] -= f * M[c * (n + 1) + k];
      }
    }
    std::vector<double> s(n);
    double big = 0.0;
    for (std::size_t r = 0; r < n; ++r) {
      s[r] = M[r * (n + 1) + n] / M[r * (n + 1) + r];
      big = std::max(big, std::fabs(s[r]));
    }
    double f = 1.0;
    bool moved = false;
    for (int h = 0; h < 30; ++h, f *= 0.5) {
      std::vector<double> q = p;
      for (std::size_t r = 0; r < n; ++r) q[r] += f * s[r];
      std::vector<double> gq;
      const double fq = value(q, &gq);
      if (fq <= f0 + 1e-12) {
        p = q;
        g = gq;
        f0 = fq;
        moved = true;
        break;
      }
    }
    if (!moved || big * f < 1e-9) break;
  }
  if (at) *at = p;
  return f0;
}

// -2 log L of binary data over every point of each group's distribution and
// its gradient, for the items' slopes and intercepts given by the
// parameters p: slope of item j p[sl[j]], intercept p[in[j]] (a common slope:
// the same place for every item); and its minimum.
struct DirectFit {
  const CalibProblem& pb;
  Metric m;
  std::vector<int> sl, in;
  // Per group, when not empty: the places of the mean and the variance of
  // its normal curve on its points (-1: the group keeps pb.A; a mean of -1
  // beside a variance: the curve's mean stays pb.mu).
  std::vector<int> cm, cv;
  // When not empty: the place of item j's lower asymptote (else pb.asym[j]).
  std::vector<int> cs = {};
  // When set: a term added to -2 log L (a prior's -2 log density), adding
  // its gradient to the second argument when that is not null.
  std::function<double(const std::vector<double>&, std::vector<double>*)> penalty = {};
  // When not empty: the place of item j's intercept in group g at
  // ig[j * ngroup + g] (else every group takes in[j]).
  std::vector<int> ig{};
  std::size_t intercept_at(int j, int g) const {
    return static_cast<std::size_t>(ig.empty() ? in[static_cast<std::size_t>(j)]
                                               : ig[static_cast<std::size_t>(j * pb.ngroup + g)]);
  }
  double curve_mean(const std::vector<double>& p, std::size_t g) const {
    return cm[g] >= 0 ? p[static_cast<std::size_t>(cm[g])] : pb.mu[g];
  }
  // Group g's weights: pb.A, or the normal curve of the parameters p.
  std::vector<double> weights(const std::vector<double>& p) const {
    std::vector<double> A = pb.A;
    for (std::size_t g = 0; g < cm.size(); ++g) {
      if (cv[g] < 0) continue;
      const double mu = curve_mean(p, g), v = p[static_cast<std::size_t>(cv[g])];
      double z = 0.0;
      for (int k = 0; k < pb.nqpt; ++k) {
        const double x = pb.X[static_cast<std::size_t>(k) + static_cast<std::size_t>(pb.nqpt) * g];
        z += A[static_cast<std::size_t>(k) + static_cast<std::size_t>(pb.nqpt) * g] = std::exp(-(x - mu) * (x - mu) / (2.0 * v));
      }
      for (int k = 0; k < pb.nqpt; ++k) A[static_cast<std::size_t>(k) + static_cast<std::size_t>(pb.nqpt) * g] /= z;
    }
    return A;
  }
  double value(const std::vector<double>& p, std::vector<double>* grad) const {
    const int ni = pb.nitt, nq = pb.nqpt;
    const double D = metric_factor(m);
    if (grad) grad->assign(p.size(), 0.0);
    const std::vector<double> A = weights(p);
    // d ln A(k) / d mean and d variance of each curve.
    std::vector<double> dm(A.size(), 0.0), dv(A.size(), 0.0);
    for (std::size_t g = 0; g < cm.size(); ++g) {
      if (cv[g] < 0) continue;
      const double mu = curve_mean(p, g), v = p[static_cast<std::size_t>(cv[g])];
      double em = 0.0, ev = 0.0;
      for (int k = 0; k < nq; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) + static_cast<std::size_t>(nq) * g;
        const double x = pb.X[at] - mu;
        dm[at] = x / v;
        dv[at] = x * x / (2.0 * v * v);
        em += A[at] * dm[at];
        ev += A[at] * dv[at];
      }
      for (int k = 0; k < nq; ++k) {
        const std::size_t at = static_cast<std::size_t>(k) + static_cast<std::size_t>(nq) * g;
        dm[at] -= em;
        dv[at] -= ev;
      }
    }
    const std::size_t cells = static_cast<std::size_t>(nq * ni * pb.ngroup);
    std::vector<double> P(cells), S(cells), w(static_cast<std::size_t>(nq));
    auto asym = [&](int j) {
      return cs.empty() ? pb.asym[static_cast<std::size_t>(j)] : p[static_cast<std::size_t>(cs[static_cast<std::size_t>(j)])];
    };
    for (int g = 0; g < pb.ngroup; ++g)
      for (int k = 0; k < nq; ++k)
        for (int j = 0; j < ni; ++j) {
          const std::size_t at = static_cast<std::size_t>((g * nq + k) * ni + j);
          S[at] = 1.0 / (1.0 + std::exp(-D * (p[static_cast<std::size_t>(sl[j])] * pb.X[static_cast<std::size_t>(k + nq * g)] +
                                              p[intercept_at(j, g)])));
          P[at] = asym(j) + (1.0 - asym(j)) * S[at];
        }
    double ll = 0.0;
    for (int e = 0; e < pb.data.count(); ++e) {
      const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
      double s = 0.0;
      for (int k = 0; k < nq; ++k) {
        double l = A[static_cast<std::size_t>(k + nq * g)];
        for (int j = 0; j < ni; ++j) {
          const double pk = P[static_cast<std::size_t>((g * nq + k) * ni + j)];
          l *= pb.data.right(e, j) > 0.5f ? pk : 1.0 - pk;
        }
        w[static_cast<std::size_t>(k)] = l;
        s += l;
      }
      ll += std::log(s);
      if (!grad) continue;
      for (int k = 0; k < nq; ++k) {
        const double wk = w[static_cast<std::size_t>(k)] / s;
        for (int j = 0; j < ni; ++j) {
          const std::size_t at = static_cast<std::size_t>((g * nq + k) * ni + j);
          const double pk = P[at], c = asym(j);
          // d ln L / d P times the derivatives of P, with 1 - P = (1 - c)(1 - S):
          // (u - P) S / P along the logit, (u - P) / (P (1 - c)) along c.
          const double r = (pb.data.right(e, j) > 0.5f ? 1.0 : 0.0) - pk;
          const double dz = r * S[at] / pk * D;
          (*grad)[static_cast<std::size_t>(sl[j])] += -2.0 * wk * dz * pb.X[static_cast<std::size_t>(k + nq * g)];
          (*grad)[intercept_at(j, g)] += -2.0 * wk * dz;
          if (!cs.empty()) (*grad)[static_cast<std::size_t>(cs[static_cast<std::size_t>(j)])] += -2.0 * wk * r / (pk * (1.0 - c));
        }
        if (static_cast<std::size_t>(g) < cm.size() && cv[static_cast<std::size_t>(g)] >= 0) {
          const std::size_t at = static_cast<std::size_t>(k + nq * g);
          if (cm[static_cast<std::size_t>(g)] >= 0)
            (*grad)[static_cast<std::size_t>(cm[static_cast<std::size_t>(g)])] += -2.0 * wk * dm[at];
          (*grad)[static_cast<std::size_t>(cv[static_cast<std::size_t>(g)])] += -2.0 * wk * dv[at];
        }
      }
    }
    return -2.0 * ll + (penalty ? penalty(p, grad) : 0.0);
  }
  // The minimum from p (newton_minimum); `at` receives the parameters there.
  double minimum(std::vector<double> p, std::vector<double>* at = nullptr) const {
    return newton_minimum([this](const std::vector<double>& q, std::vector<double>* g) { return value(q, g); },
                          std::move(p), at);
  }
};

// The -2 log L of d over the places `free` of its parameters, every other
// place held at its value in `held`, with its gradient there; and its
// minimum (newton_minimum).
struct FreePlaces {
  const DirectFit& d;
  std::vector<double> held;
  std::vector<std::size_t> free;
  std::vector<double> expand(const std::vector<double>& r) const {
    std::vector<double> p = held;
    for (std::size_t k = 0; k < free.size(); ++k) p[free[k]] = r[k];
    return p;
  }
  double value(const std::vector<double>& r, std::vector<double>* grad) const {
    std::vector<double> g;
    const double v = d.value(expand(r), grad ? &g : nullptr);
    if (grad) {
      grad->resize(free.size());
      for (std::size_t k = 0; k < free.size(); ++k) (*grad)[k] = g[free[k]];
    }
    return v;
  }
  // The free places' values in `held`.
  std::vector<double> start() const {
    std::vector<double> r;
    for (std::size_t k : free) r.push_back(held[k]);
    return r;
  }
  double minimum(std::vector<double> r, std::vector<double>* at = nullptr) const {
    return newton_minimum([this](const std::vector<double>& q, std::vector<double>* g) { return value(q, g); },
                          std::move(r), at);
  }
};

// The floating prior's -2 log density on the slopes at places sl of the
// parameters q, each item's S.D. sd (log scale): its mean the mean of the
// log slopes, so that its gradient is the fixed mean's at that mean.
inline double floating_slope_penalty(const std::vector<int>& sl, double sd, const std::vector<double>& q,
                                     std::vector<double>* grad) {
  double mean = 0.0;
  for (int at : sl) mean += std::log(q[static_cast<std::size_t>(at)]);
  mean /= static_cast<double>(sl.size());
  double v = 0.0;
  for (int at : sl) {
    const double a = q[static_cast<std::size_t>(at)], u = std::log(a) - mean;
    v += u * u / (sd * sd);
    if (grad) (*grad)[static_cast<std::size_t>(at)] += 2.0 * u / (sd * sd * a);
  }
  return v;
}

// The places of every item's slope and (first group's) intercept in d, and
// the parameters from the estimates of pb.
inline std::vector<double> item_parameters(DirectFit& d, const CalibProblem& pb) {
  std::vector<double> p;
  for (int j = 0; j < pb.nitt; ++j) {
    d.sl.push_back(static_cast<int>(p.size()));
    p.push_back(pb.slope[static_cast<std::size_t>(j)]);
    d.in.push_back(static_cast<int>(p.size()));
    p.push_back(pb.slots[static_cast<std::size_t>(pb.ngroup * j)]);
  }
  return p;
}

// As item_parameters, with every item's lower asymptote after its
// intercept (d.cs).
inline std::vector<double> item_parameters_with_asymptotes(DirectFit& d, const CalibProblem& pb) {
  std::vector<double> p;
  for (int j = 0; j < pb.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    d.sl.push_back(static_cast<int>(p.size()));
    p.push_back(pb.slope[ju]);
    d.in.push_back(static_cast<int>(p.size()));
    p.push_back(pb.slots[static_cast<std::size_t>(pb.ngroup) * ju]);
    d.cs.push_back(static_cast<int>(p.size()));
    p.push_back(pb.asym[ju]);
  }
  return p;
}

// The normal curves of every group but `held` as parameters of d, their
// means and variances as the cycles drew them appended to p.
inline void group_curves(DirectFit& d, std::vector<double>& p, const CalibProblem& pb, int held) {
  d.cm.assign(static_cast<std::size_t>(pb.ngroup), -1);
  d.cv.assign(static_cast<std::size_t>(pb.ngroup), -1);
  for (int g = 0; g < pb.ngroup; ++g) {
    if (g == held) continue;
    const auto gu = static_cast<std::size_t>(g);
    d.cm[gu] = static_cast<int>(p.size());
    p.push_back(pb.curve_mu[gu]);
    d.cv[gu] = static_cast<int>(p.size());
    p.push_back(normal_curve_variance(pb.col(pb.X, g), pb.curve_sd[gu], pb.curve_corrected[gu] != 0));
  }
}

// Expects a run of -2 log L values that never rises more than `tol` above
// the lowest value before it, the first compared with `start`.
inline void expect_never_rises(double start, const std::vector<double>& values, double tol) {
  double lowest = start;
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_LE(values[i], lowest + tol) << "value " << i + 1;
    lowest = std::min(lowest, values[i]);
  }
}

// Reads a reference data file: an ID of six characters, a blank, then 0/1.
inline CalibData read_reference(const std::string& name, int nitems) {
  CalibData data;
  data.nitems = nitems;
  std::ifstream in(std::string(KVQ_TEST_DATA_DIR) + "/" + name);
  std::string line;
  std::vector<float> t(static_cast<std::size_t>(nitems), 1.0f), r(static_cast<std::size_t>(nitems));
  while (std::getline(in, line)) {
    if (line.size() < static_cast<std::size_t>(7 + nitems)) continue;
    for (int j = 0; j < nitems; ++j) r[static_cast<std::size_t>(j)] = line[static_cast<std::size_t>(7 + j)] == '1' ? 1.0f : 0.0f;
    data.add(1, 1.0f, t, r);
  }
  return data;
}

// One row of the reference items table.
struct RefItem {
  double a, a_se, b, b_se, c;
};

inline std::vector<RefItem> read_ref_items(const std::string& dataset, const std::string& peer,
                                           const std::string& model, const std::string& level,
                                           const std::string& metric) {
  std::ifstream in(std::string(KVQ_TEST_DATA_DIR) + "/items.csv");
  std::string line;
  std::vector<RefItem> out;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) f.push_back(cell);
    if (f.size() < 12 || f[0] != dataset || f[1] != peer || f[2] != model || f[3] != level || f[4] != metric)
      continue;
    out.push_back({std::stod(f[6]), std::stod(f[7]), std::stod(f[8]), std::stod(f[9]), std::stod(f[10])});
  }
  return out;
}

}  // namespace kvq::p2::testing
