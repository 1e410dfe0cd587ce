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
// take the terms about the mean of the groups' midpoints, in units of
// their mean spacing, whatever the user's origin and unit, and the same
// model goes the same way to the same estimates.  About the mean the
// constant term is the item's intercept at the middle occasion, the usual
// centring of a polynomial in time.
//
// In s = (t - t0) / h the same polynomial sum_m u_m t^m has the
// coefficients v_k = h^k sum_{m >= k} C(m, k) t0^(m - k) u_m (expand
// (t0 + h s)^m), and back u_k = sum_{m >= k} C(m, k) (-t0)^(m - k) v_m / h^m.
// Both maps are upper triangular, so an item keeps its number of terms,
// and covariances go as T C T'.
#include "two/engine/drift_origin.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "two/engine/engine.h"

namespace kvq::p2 {
namespace {

double binomial(int m, int k) {
  double c = 1.0;
  for (int q = 0; q < k; ++q) c = c * static_cast<double>(m - q) / static_cast<double>(q + 1);
  return c;
}

// T(k, m) of the map into the cycles' terms (about t0 in units h) or back
// into the user's; 0 below the diagonal.
double basis_map(const CalibProblem& pb, int k, int m, bool into_cycles) {
  if (m < k) return 0.0;
  const double t0 = pb.drift_origin, h = pb.drift_unit;
  return into_cycles ? std::pow(h, k) * binomial(m, k) * std::pow(t0, m - k)
                     : binomial(m, k) * std::pow(-t0, m - k) / std::pow(h, m);
}

// The first n terms at v mapped.
void map_terms(const CalibProblem& pb, double* v, int n, bool into_cycles) {
  std::vector<double> w(static_cast<std::size_t>(n), 0.0);
  for (int k = 0; k < n; ++k)
    for (int m = k; m < n; ++m) w[static_cast<std::size_t>(k)] += basis_map(pb, k, m, into_cycles) * v[m];
  for (int k = 0; k < n; ++k) v[k] = w[static_cast<std::size_t>(k)];
}

// The packed covariances of a record (parameters 1..K) with its first n
// parameters, the terms, mapped back to the user's: T C T'.
void map_covariances(const CalibProblem& pb, std::vector<double>& cov, int K, int n) {
  const auto Ku = static_cast<std::size_t>(K);
  auto at = [Ku](int p, int q) { return static_cast<std::size_t>(p - 1) * Ku + static_cast<std::size_t>(q - 1); };
  std::vector<double> T(Ku * Ku, 0.0), TC(Ku * Ku, 0.0);
  for (int p = 1; p <= K; ++p)
    for (int q = 1; q <= K; ++q) T[at(p, q)] = p <= n && q <= n ? basis_map(pb, p - 1, q - 1, false) : (p == q ? 1.0 : 0.0);
  for (int p = 1; p <= K; ++p)
    for (int q = 1; q <= K; ++q)
      for (int s = 1; s <= K; ++s) TC[at(p, q)] += T[at(p, s)] * cov[packed(s, q)];
  for (int p = 1; p <= K; ++p)
    for (int q = 1; q <= p; ++q) {
      double v = 0.0;
      for (int s = 1; s <= K; ++s) v += TC[at(p, s)] * T[at(q, s)];
      cov[packed(p, q)] = v;
    }
}

void map_items(CalibProblem& pb, bool into_cycles) {
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  for (std::size_t j = 0; j < static_cast<std::size_t>(pb.nitt); ++j)
    map_terms(pb, pb.slots.data() + ngu * j, std::min(pb.nterms[j], pb.ngroup), into_cycles);
}

}  // namespace

void take_drift_origin(CalibProblem& pb, const CalibOptions& opt) {
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  if (!pb.user_design.empty() || pb.model != kDrift || pb.ngroup < 2 || opt.tprior || pb.design.size() != ngu * ngu)
    return;
  double t0 = 0.0, lo = pb.design[1], hi = pb.design[1];
  for (std::size_t g = 0; g < ngu; ++g) {
    const double t = pb.design[1 + ngu * g];
    t0 += t;
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  t0 /= static_cast<double>(ngu);
  double h = (hi - lo) / static_cast<double>(ngu - 1);
  if (!(h > 0.0) || !std::isfinite(h)) h = 1.0;
  if ((t0 == 0.0 && h == 1.0) || !std::isfinite(t0)) return;
  pb.user_design = pb.design;
  pb.drift_origin = t0;
  pb.drift_unit = h;
  for (std::size_t g = 0; g < ngu; ++g) {
    const double s = (pb.user_design[1 + ngu * g] - t0) / h;
    for (int p = 1; p < pb.maxpower && p < pb.ngroup; ++p) pb.design[static_cast<std::size_t>(p) + ngu * g] = std::pow(s, p);
  }
  map_items(pb, true);
}

ItemRecord record_in_user_terms(const CalibProblem& pb, const ItemRecord& r) {
  ItemRecord u = r;
  if (pb.user_design.empty()) return u;
  const int n = std::min(r.ipd, static_cast<int>(u.slots.size()));
  map_terms(pb, u.slots.data(), n, false);
  const int K = std::max({r.ipd, r.ipa, r.ipg});
  if (n > 0 && static_cast<std::size_t>(K) * (K + 1) / 2 <= u.cov.size()) map_covariances(pb, u.cov, K, n);
  return u;
}

void restore_drift_origin(CalibProblem& pb) {
  if (pb.user_design.empty()) return;
  const auto ngu = static_cast<std::size_t>(pb.ngroup);
  map_items(pb, false);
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
  pb.drift_unit = 1.0;
}

}  // namespace kvq::p2
