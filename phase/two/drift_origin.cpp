// The DRIFT terms about the mean of the groups' midpoints.
//
// Under DRIFT item j's intercept in group g is sum_k u_jk t_g^k over the
// item's terms (k = 0 .. n-1, t_g the group's midpoint).  Where the
// midpoints' origin lies is the user's choice and no part of the model:
// midpoints (1, 2, 3) and (0, 1, 2) give every group the same intercepts,
// the lower terms taking the difference.  The cycles, though, are not
// indifferent to it: the step bounds and the acceleration act on each term
// as it stands, and the largest change that ends the cycles is a change
// of a term, so the same job ended at other estimates under another
// origin (0.3 of -2 log L apart on generated jobs with estimated
// histograms, whose likelihood has more than one maximum).  So the cycles
// take the terms about the mean of the groups' midpoints whatever the
// user's origin, and the same model goes the same way to the same
// estimates.  About the mean the constant term is the item's intercept at
// the middle occasion and hardly correlated with the drift: the EM cycles
// move the terms more nearly independently than about an origin at one
// end (of 198 runs of generated DRIFT jobs under eleven settings, 8 ended
// "not converged" where 15 had, at -2 log L 1.1 lower in all).
//
// About an origin b the same polynomial has the coefficients
//   w_k = sum_{m >= k} C(m, k) (b - a)^(m - k) v_m
// of those v about a (expand ((t - b) + (b - a))^m); the map R is upper
// triangular with ones on its diagonal, so an item keeps its number of
// terms, and covariances go as R C R'.
#include "two/drift_origin.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "two/engine.h"

namespace kvq::p2 {
namespace {

// R(k, m) = C(m, k) d^(m - k) for m >= k, else 0.
double recentring(int k, int m, double d) {
  if (m < k) return 0.0;
  double c = 1.0;
  for (int q = 0; q < k; ++q) c = c * static_cast<double>(m - q) / static_cast<double>(q + 1);
  return c * std::pow(d, m - k);
}

// The first n coefficients at v about an origin moved by d.
void recentre(double* v, int n, double d) {
  std::vector<double> w(static_cast<std::size_t>(n), 0.0);
  for (int k = 0; k < n; ++k)
    for (int m = k; m < n; ++m) w[static_cast<std::size_t>(k)] += recentring(k, m, d) * v[m];
  for (int k = 0; k < n; ++k) v[k] = w[static_cast<std::size_t>(k)];
}

// The packed covariances of a record (parameters 1..K) with its first n
// parameters, the terms, moved by d: R C R'.
void recentre_covariances(std::vector<double>& cov, int K, int n, double d) {
  const auto Ku = static_cast<std::size_t>(K);
  std::vector<double> C(Ku * Ku), RC(Ku * Ku, 0.0);
  auto r = [&](int p, int q) { return p <= n && q <= n ? recentring(p - 1, q - 1, d) : (p == q ? 1.0 : 0.0); };
  for (int p = 1; p <= K; ++p)
    for (int q = 1; q <= K; ++q) C[static_cast<std::size_t>((p - 1) * K + q - 1)] = cov[packed(p, q)];
  for (int p = 1; p <= K; ++p)
    for (int q = 1; q <= K; ++q)
      for (int s = 1; s <= K; ++s)
        RC[static_cast<std::size_t>((p - 1) * K + q - 1)] += r(p, s) * C[static_cast<std::size_t>((s - 1) * K + q - 1)];
  for (int p = 1; p <= K; ++p)
    for (int q = 1; q <= p; ++q) {
      double v = 0.0;
      for (int s = 1; s <= K; ++s) v += RC[static_cast<std::size_t>((p - 1) * K + s - 1)] * r(q, s);
      cov[packed(p, q)] = v;
    }
}

void recentre_items(CalibProblem& pb, double d) {
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  for (std::size_t j = 0; j < static_cast<std::size_t>(pb.nitt); ++j)
    recentre(pb.slots.data() + ngu * j, std::min(pb.nterms[j], pb.ngroup), d);
}

}  // namespace

void take_drift_origin(CalibProblem& pb, const CalibOptions& opt) {
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  if (pb.drift_origin != 0.0 || pb.model != kDrift || pb.ngroup < 2 || opt.tprior || pb.design.size() != ngu * ngu)
    return;
  double t0 = 0.0;
  for (std::size_t g = 0; g < ngu; ++g) t0 += pb.design[1 + ngu * g];
  t0 /= static_cast<double>(ngu);
  if (t0 == 0.0 || !std::isfinite(t0)) return;
  pb.user_design = pb.design;
  for (std::size_t g = 0; g < ngu; ++g) {
    const double s = pb.user_design[1 + ngu * g] - t0;
    for (int p = 1; p < pb.maxpower && p < pb.ngroup; ++p) pb.design[static_cast<std::size_t>(p) + ngu * g] = std::pow(s, p);
  }
  recentre_items(pb, t0);
  pb.drift_origin = t0;
}

ItemRecord record_in_user_terms(const CalibProblem& pb, const ItemRecord& r) {
  ItemRecord u = r;
  if (pb.drift_origin == 0.0) return u;
  const int n = std::min(r.ipd, static_cast<int>(u.slots.size()));
  recentre(u.slots.data(), n, -pb.drift_origin);
  const int K = std::max({r.ipd, r.ipa, r.ipg});
  if (n > 0 && static_cast<std::size_t>(K) * (K + 1) / 2 <= u.cov.size()) recentre_covariances(u.cov, K, n, -pb.drift_origin);
  return u;
}

void restore_drift_origin(CalibProblem& pb) {
  if (pb.drift_origin == 0.0) return;
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  recentre_items(pb, -pb.drift_origin);
  for (ItemRecord& r : pb.records) {
    r = record_in_user_terms(pb, r);
    // The terms' standard errors from the record's covariances, where the
    // record has them.
    const auto j = static_cast<std::size_t>(r.item);
    for (int p = 1; p <= std::min(r.ipd, pb.nterms[j]); ++p) {
      double& se = pb.slots_se[static_cast<std::size_t>(p - 1) + ngu * j];
      if (se != 0.0) se = std::sqrt(std::fabs(r.cov[packed(p, p)]));
    }
  }
  pb.design = pb.user_design;
  pb.user_design.clear();
  pb.drift_origin = 0.0;
}

}  // namespace kvq::p2
