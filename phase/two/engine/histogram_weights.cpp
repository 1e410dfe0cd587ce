// The groups' estimated histograms inside the Newton step (WeightTerms,
// newton_parts.h): the weights' sums of the pass, their system, their step.
//
// The Newton cycles used to hold the histograms where the EM cycles left
// them and step the items alone; an EM update of a histogram gains a
// hundredth or less of what is left to the maximum, so the cycles stopped
// well short of it.  Taking each group's log weights into the step with the
// items, on the observed information, reaches the maximum of the items and
// the histograms together at Newton's rate.
//
// Per examinee of group g with posterior p over the points (Louis'
// identity: the complete-data information averaged over his posterior, less
// the posterior covariance of his complete-data scores, plus the product of
// his gradient with itself; the scores by eta_k being z_k - A_k, z the
// indicator of his point), by eta_k, eta_l:
//   diag(A) - A A'  -  (diag(p) - p p')  +  (p - A)(p - A)'
// and by eta_k and an item parameter with score s(q) at point q (the
// complete-data information across them is 0)
//   -(p_k s(q_k) - p_k sbar) = p_k sbar - p_k s(q_k)
// with sbar = sum_q p_q s(q), the examinee's gradient.  Summed over the
// group's examinees (weights w), with P the posterior sums, n_g their sum
// and Q = sum w p p': by the weights n_g (diag(A) - A A') - diag(P) + Q,
// and across the items sum w p_k sbar (weight_examinee) less the
// posterior sums of the items' scores at point k, sum_i w p_ik e_ij(q_k)
// D_j(q_k), which the Louis sums hold per point (louis_flush).  The
// gradient by eta_k is g_k = P_k - n_g A_k.
//
// The log likelihood is concave in the weights themselves but not in their
// logarithms: the information by the weights is
//   sum w (p - A)(p - A)'  -  diag(g) + g A' + A g'
// (sum w (p - A)(p - A)' = Q - P A' - A P' + n_g A A'), and the terms in
// the gradient make it indefinite wherever a histogram is still far from
// its own maximum, as the EM cycles leave it.  They vanish at the maximum,
// so the step leaves them out: what is left is the information of a step
// along the weights themselves (dA = A u, u the change of eta less its
// weighted mean), never indefinite, and at the maximum the information
// itself, so the steps still converge at Newton's rate.  Across the items
// the two steps agree: the weights' terms there sum to 0 over the points.
#include "two/engine/histogram_weights.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kvq::p2::newton_parts {

WeightTerms weight_terms(const CalibProblem& pb, bool on) {
  WeightTerms wt;
  // Past kSearch.most_weights the weights' system (dense, beside the joint matrix)
  // would cost more than the cycles gain: the histograms stay as they are.
  if (!on || pb.ngroup * pb.nqpt > kSearch.most_weights) return wt;
  wt.nq = pb.nqpt;
  wt.H = pb.ngroup * pb.nqpt;
  wt.held.assign(static_cast<std::size_t>(wt.H), 0);
  wt.A.assign(pb.A.begin(), pb.A.begin() + wt.H);
  for (int g = 0; g < pb.ngroup; ++g) {
    const std::span<const double> a = pb.col(pb.A, g);
    const auto top = static_cast<int>(std::max_element(a.begin(), a.end()) - a.begin());
    const double n = std::max(static_cast<double>(pb.group_count[static_cast<std::size_t>(g)]), 1.0);
    for (int k = 0; k < wt.nq; ++k)
      if (k == top || !(a[static_cast<std::size_t>(k)] * n > kSearch.least_share)) wt.held[wt.place(g, k)] = 1;
  }
  return wt;
}

void weight_examinee(const NewtonPass& ps, int g, const double* L, int lo, int hi, double w, const double* score,
                     NewtonSums& out) {
  const WeightTerms& wt = *ps.weights;
  const auto nq = static_cast<std::size_t>(wt.nq), H = static_cast<std::size_t>(wt.H);
  const std::size_t base = wt.place(g, 0);
  double* Q = out.wQ.data() + base * nq;
  for (int k = lo; k < hi; ++k) {
    const double wk = w * L[k];
    if (wk == 0.0) continue;
    double* row = Q + static_cast<std::size_t>(k) * nq;
    for (int l = lo; l < hi; ++l) row[l] += wk * L[l];
  }
  if (wt.moves) {
    // The shares and ln(1 - a) of each.
    static const auto shares = [] {
      std::array<std::array<double, 2>, kMoveShares> v{};
      for (int s = 0; s < kMoveShares; ++s) v[static_cast<std::size_t>(s)] = {move_share(s), std::log1p(-move_share(s))};
      return v;
    }();
    double* mv = out.wMove.data() + base * kMoveShares;
    for (int k = lo; k < hi; ++k) {
      const double a = wt.A[base + static_cast<std::size_t>(k)];
      if (!(a > 0.0)) continue;
      const double r1 = L[k] / a - 1.0;
      double* at = mv + static_cast<std::size_t>(k) * kMoveShares;
      for (int s = 0; s < kMoveShares; ++s) at[s] += w * (std::log1p(shares[s][0] * r1) - shares[s][1]);
    }
  }
  for (int p = 1; p <= ps.lay.Np; ++p) {
    const double s = w * score[p];
    if (s == 0.0) continue;
    double* c = out.wC.data() + static_cast<std::size_t>(p) * H + base;
    for (int k = lo; k < hi; ++k) c[k] += s * L[k];
  }
}

WeightSystem weight_system(const CalibProblem& pb, const WeightTerms& wt, const NewtonSums& sums) {
  const auto nq = static_cast<std::size_t>(wt.nq), H = static_cast<std::size_t>(wt.H);
  WeightSystem ws;
  ws.g.assign(H, 0.0);
  ws.em.assign(H, 0.0);
  ws.move_gain.assign(H, 0.0);
  ws.move_share.assign(H, 0.0);
  ws.D.assign(H * H, 0.0);
  ws.C = sums.wC;
  for (int g = 0; g < pb.ngroup; ++g) {
    const std::size_t base = wt.place(g, 0);
    const double* P = pb.P.data() + base;  // the pass's posterior sums, not normalised
    const double* A = pb.A.data() + base;
    double n = 0.0;
    for (std::size_t k = 0; k < nq; ++k) n += P[k];
    // Moving a share a of the group's weight to point k alone: its
    // examinees' log likelihood moves by sum_i w_i ln(1 + a (r_i - 1)),
    // r_i = L_i(k) / m_i his likelihood at the point over his marginal;
    // an examinee whose points do not take k has r_i = 0 there.
    // The histogram that holds the scale moves its mean and raw variance
    // by a f_k so (f_k = (x_k - m, (x_k - m)^2 - v)), which holding them
    // costs n a mu'f_k at the multipliers mu of the update that keeps
    // them (scale_update); on the scale of all groups together, each
    // group's own (which keeps their mixture's).
    std::vector<double> cost(nq, 0.0);
    if ((wt.scale_ref == 0 || g == wt.scale_ref - 1) && !sums.wMove.empty() && n > 0.0) {
      const std::span<const double> x = pb.col(pb.X, g), a(A, nq);
      std::vector<double> p(P, P + nq), kept;
      for (double& v : p) v /= n;
      double mu[2], m = 0.0, v = 0.0;
      if (scale_update(p, a, x, kept, mu)) {
        for (std::size_t k = 0; k < nq; ++k) m += A[k] * x[k];
        for (std::size_t k = 0; k < nq; ++k) v += A[k] * (x[k] - m) * (x[k] - m);
        for (std::size_t k = 0; k < nq; ++k)
          cost[k] = n * (mu[0] * (x[k] - m) + mu[1] * ((x[k] - m) * (x[k] - m) - v));
      }
    }
    for (std::size_t k = 0; k < nq && !sums.wMove.empty(); ++k) {
      const double* mv = sums.wMove.data() + (base + k) * kMoveShares;
      for (int s = 0; s < kMoveShares; ++s) {
        const double gain = 2.0 * (n * std::log1p(-move_share(s)) + mv[s] - move_share(s) * cost[k]);
        if (gain > ws.move_gain[base + k]) {
          ws.move_gain[base + k] = gain;
          ws.move_share[base + k] = move_share(s);
        }
      }
    }
    const double* Q = sums.wQ.data() + base * nq;
    for (std::size_t k = 0; k < nq; ++k) {
      ws.g[base + k] = P[k] - n * A[k];
      ws.em[base + k] = n * A[k];
      double* row = ws.D.data() + (base + k) * H + base;
      for (std::size_t l = 0; l < nq; ++l) row[l] = Q[k * nq + l] - P[k] * A[l] - A[k] * P[l] + n * A[k] * A[l];
    }
  }
  return ws;
}

void weight_active_set(const WeightTerms& wt, const WeightSystem& ws, std::vector<uint8_t>& held,
                       std::vector<double>& at) {
  held = wt.held;
  at.assign(held.size(), 0.0);
  for (std::size_t m = 0; m < held.size(); ++m) {
    if (!held[m] || !(ws.em[m] < kSearch.least_share) || !(ws.em[m] > 0.0)) continue;
    // Next to nothing: where the likelihood would raise it (its EM update's
    // ratio P / (n A) above 1) it takes that update, which raises the
    // likelihood in this weight whatever its size.
    if (ws.g[m] > 0.0) {
      held[m] = 0;
      at[m] = ws.g[m] / ws.em[m];
    }
  }
}

PointMove best_point_move(const WeightTerms& wt, const WeightSystem& ws) {
  const std::size_t H = ws.g.size();
  PointMove best;
  best.at = H;
  for (std::size_t m = 0; m < H; ++m) {
    if (!(ws.move_gain[m] > best.gain)) continue;
    // Weight m becomes A + a (1 - A) and the rest (1 - a) of what they
    // were: A (1 + u) normalised, u = a / (A (1 - a)).
    const double share = ws.move_share[m], change = share / (wt.A[m] * (1.0 - share));
    if (std::isfinite(change)) best = {m, ws.move_gain[m], change};
  }
  return best;
}

void step_weights(CalibProblem& pb, const WeightTerms& wt, const std::vector<double>& dw,
                  const std::vector<uint8_t>& to_nothing) {
  for (int g = 0; g < pb.ngroup; ++g) {
    std::span<double> a = pb.col(pb.A, g);
    std::vector<double> next(a.size());
    const double nothing = nothing_share / std::max(static_cast<double>(pb.group_count[static_cast<std::size_t>(g)]), 1.0);
    double sum = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) {
      const std::size_t m = wt.place(g, static_cast<int>(k));
      next[k] = to_nothing[m] || !(dw[m] > -1.0) ? std::min(a[k], nothing) : a[k] * (1.0 + dw[m]);
      sum += next[k];
    }
    if (!(sum > 0.0) || !std::isfinite(sum)) continue;
    for (std::size_t k = 0; k < a.size(); ++k) a[k] = next[k] / sum;
  }
}

}  // namespace kvq::p2::newton_parts

namespace kvq::p2 {

void mix_weights(std::vector<double>& A, const std::vector<double>& from, const std::vector<double>& to, double f,
                 int nq) {
  const std::size_t n = static_cast<std::size_t>(nq);
  for (std::size_t g0 = 0; g0 + n <= A.size(); g0 += n) {
    const auto at = static_cast<std::ptrdiff_t>(g0), to_end = static_cast<std::ptrdiff_t>(g0 + n);
    if (std::equal(from.begin() + at, from.begin() + to_end, to.begin() + at)) continue;
    double sum = 0.0;
    for (std::size_t k = g0; k < g0 + n; ++k) {
      // Along the log weights, which a halving keeps positive; a weight of
      // nothing at either end moves along the weights themselves.
      A[k] = from[k] > 0.0 && to[k] > 0.0 ? from[k] * std::pow(to[k] / from[k], f) : from[k] + f * (to[k] - from[k]);
      sum += A[k];
    }
    if (sum > 0.0)
      for (std::size_t k = g0; k < g0 + n; ++k) A[k] /= sum;
  }
}

}  // namespace kvq::p2
