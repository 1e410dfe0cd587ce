// The groups' estimated histograms at their maximum with the items held
// (weights_maximum.h).
//
// Per group, F(a) = sum_i w_i ln m_i, m_i = sum_k a_k R_ik, with R_ik the
// examinee's likelihood at point k relative to his largest one.  Its
// gradient is g_k = sum_i w_i R_ik / m_i (the EM update's ratio times the
// group's size) and its Hessian -H, H = sum_i w_i R_i R_i' / m_i^2.  Each
// step maximises the quadratic model over the weights above 0 (the free
// set) with the moments held (E d = 0, E the rows of the sum, the mean and
// the raw second moment it keeps): [H E'; E 0] [d; l] = [g; 0].  The step
// goes as far as the first free weight it takes to 0, which then joins the
// weights at 0, and is halved while F does not rise by a share of its
// promise.  Where the model promises nothing more, a weight at 0 whose
// reduced gradient g_k - E_k' l is positive (raising it raises F) leaves
// the weights at 0; where none is, the weights are at the maximum (its
// optimality conditions hold).
#include "two/engine/weights_maximum.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

namespace kvq::p2 {

namespace {

// Each examinee of a group: his likelihood at every point relative to its
// largest value (examinee by examinee, nq values each), his weight and
// the logarithm of that largest value.
struct GroupLikelihoods {
  std::vector<float> R;
  std::vector<double> w, top;
};

// Examinee e's log likelihood at every point of his group (into lk, nq
// values), less its largest value, which `top` takes; false where he tried
// no item or no point has a number.
bool examinee_likelihoods(const Engine& en, int e, std::vector<uint8_t>& buf, std::vector<double>& lk,
                          double& top) {
  const CalibProblem& pb = en.pb;
  const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
  const uint8_t* code = en.codes(e, buf.data());
  std::fill(lk.begin(), lk.end(), 0.0);
  bool tried = false;
  for (int j = 0; j < pb.nmain; ++j) {
    if (code[j] == Engine::kSkip) continue;
    float t = 0.0f, r = 0.0f;
    en.values(e, j, code[j], t, r);
    if (!(t > 0.0f)) continue;
    add_item_loglik(pb, j, g, t, r, 0, pb.nqpt, lk.data());
    tried = true;
  }
  if (!tried) return false;
  top = -HUGE_VAL;
  for (const double v : lk)
    if (v > top) top = v;  // a point without a number takes no part
  if (!std::isfinite(top)) return false;
  for (double& v : lk) v = v - top > -170.0 ? std::exp(v - top) : 0.0;
  return true;
}

double case_weight(const Engine& en, int e) {
  return en.opt.case_weights ? static_cast<double>(en.pb.data.weight[static_cast<std::size_t>(e)]) : 1.0;
}

std::vector<GroupLikelihoods> group_likelihoods(const Engine& en) {
  const CalibProblem& pb = en.pb;
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  std::vector<GroupLikelihoods> out(static_cast<std::size_t>(pb.ngroup));
  std::vector<uint8_t> buf(static_cast<std::size_t>(pb.nitt));
  std::vector<double> lk(nq);
  for (int e = 0; e < pb.data.count(); ++e) {
    double m = 0.0;
    if (!examinee_likelihoods(en, e, buf, lk, m)) continue;
    GroupLikelihoods& gl = out[static_cast<std::size_t>(pb.data.group[static_cast<std::size_t>(e)] - 1)];
    for (const double v : lk) gl.R.push_back(static_cast<float>(v));
    gl.w.push_back(case_weight(en, e));
    gl.top.push_back(m);
  }
  return out;
}

// F at the weights a; with `grad` and `hess`, its gradient g and H.
double group_value(const GroupLikelihoods& gl, const std::vector<double>& a, std::vector<double>* grad,
                   std::vector<double>* hess) {
  const std::size_t nq = a.size(), n = gl.w.size();
  if (grad) grad->assign(nq, 0.0);
  if (hess) hess->assign(nq * nq, 0.0);
  std::vector<double> r(nq);
  double f = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const float* R = gl.R.data() + i * nq;
    double m = 0.0;
    for (std::size_t k = 0; k < nq; ++k) m += a[k] * static_cast<double>(R[k]);
    if (!(m > 0.0)) return -HUGE_VAL;
    f += gl.w[i] * std::log(m);
    if (!grad) continue;
    for (std::size_t k = 0; k < nq; ++k) r[k] = static_cast<double>(R[k]) / m;
    for (std::size_t k = 0; k < nq; ++k) (*grad)[k] += gl.w[i] * r[k];
    if (!hess) continue;
    for (std::size_t k = 0; k < nq; ++k) {
      if (r[k] == 0.0) continue;
      const double v = gl.w[i] * r[k];
      double* row = hess->data() + k * nq;
      for (std::size_t l = 0; l <= k; ++l) row[l] += v * r[l];
    }
  }
  if (hess)
    for (std::size_t k = 0; k < nq; ++k)
      for (std::size_t l = 0; l < k; ++l) (*hess)[l * nq + k] = (*hess)[k * nq + l];
  return f;
}

// Solves the n x n system K z = b (row by row) by elimination with partial
// pivoting; false where a pivot is 0.
bool solve_dense(std::vector<double> K, std::vector<double>& b) {
  const std::size_t n = b.size();
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t p = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(K[r * n + c]) > std::fabs(K[p * n + c])) p = r;
    if (!(std::fabs(K[p * n + c]) > 0.0)) return false;
    if (p != c) {
      for (std::size_t k = 0; k < n; ++k) std::swap(K[c * n + k], K[p * n + k]);
      std::swap(b[c], b[p]);
    }
    for (std::size_t r = c + 1; r < n; ++r) {
      const double f = K[r * n + c] / K[c * n + c];
      if (f == 0.0) continue;
      for (std::size_t k = c; k < n; ++k) K[r * n + k] -= f * K[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (std::size_t c = n; c-- > 0;) {
    double s = b[c];
    for (std::size_t k = c + 1; k < n; ++k) s -= K[c * n + k] * b[k];
    b[c] = s / K[c * n + c];
  }
  return std::all_of(b.begin(), b.end(), [](double v) { return std::isfinite(v); });
}

// The settings of the maximisation.  Each step takes a weight to 0 or is
// Newton's: a few more than the points, and Newton's steps converge in a
// few.
constexpr int kMostSteps = 400;
// A step is taken where F rises by this share of the model's promise
// along it (the textbook's sufficient rise), halved while it does not, at
// most kMostHalvings times (a step halved more moves no weight a double
// can tell from where it is).
constexpr double kSufficientRise = 1.0e-4;
constexpr int kMostHalvings = 50;
// Per examinee: a promise below kLeastPromise is no step (the sums'
// rounding of F, whose terms are each examinee's log likelihood); a
// reduced gradient below kLeastRise raises F by nothing (the EM ratio of a
// weight at 0 within its rounding of 1).
constexpr double kLeastPromise = 1.0e-12, kLeastRise = 1.0e-9;
// The free weights' information takes this share of its largest diagonal
// on each diagonal: the solve stays defined where two points' likelihoods
// are the same to rounding.  The likelihoods of neighbouring points are
// all but proportional, so the information is all but singular along
// weights that alternate from point to point, and Newton's step there can
// be hundreds of times the weights themselves, cut at once by a weight
// that it takes to 0: a step refused so is solved again with kRidgeGrowth
// (a hundred) times the share (a shorter step, nearer the gradient's), up to
// kMostRidgeShare, which falls back after a step taken.
constexpr double kRidgeShare = 1.0e-12, kMostRidgeShare = 1.0, kRidgeGrowth = 100.0;

// The maximum of F over the weights from `a` (every weight at 0 or more,
// the moments of `hold` kept at a's).  Returns F there; `a` becomes the
// weights at the maximum.
double maximise_group(const GroupLikelihoods& gl, std::span<const double> x, WeightsHold hold, std::vector<double>& a) {
  const std::size_t nq = a.size();
  double count = 0.0;
  for (const double w : gl.w) count += w;
  double f = group_value(gl, a, nullptr, nullptr);
  if (!(count > 0.0) || !std::isfinite(f)) return f;
  const std::size_t rows = hold == WeightsHold::Sum ? 1 : hold == WeightsHold::Mean ? 2 : 3;
  double centre = 0.0;
  for (std::size_t k = 0; k < nq; ++k) centre += a[k] * x[k];
  const auto moment = [&](std::size_t r, std::size_t k) {
    const double z = x[k] - centre;
    return r == 0 ? 1.0 : r == 1 ? z : z * z;
  };
  const double least_promise = kLeastPromise * count, least_rise = kLeastRise * count;
  std::vector<uint8_t> zero(nq), kept_out(nq, 0);
  // A weight of no examinee's worth (kSearch.least_share of one) starts
  // at 0, freed where raising it raises F.
  for (std::size_t k = 0; k < nq; ++k) {
    zero[k] = !(a[k] * count > kSearch.least_share);
    if (zero[k]) a[k] = 0.0;
  }
  std::vector<double> g, H;
  double damping = kRidgeShare;
  f = group_value(gl, a, &g, &H);
  for (int step = 0; step < kMostSteps && std::isfinite(f); ++step) {
    std::vector<std::size_t> fr;
    for (std::size_t k = 0; k < nq; ++k)
      if (!zero[k]) fr.push_back(k);
    const std::size_t nf = fr.size(), n = nf + rows;
    std::vector<double> K(n * n, 0.0), b(n, 0.0);
    double top = 0.0;
    for (const std::size_t k : fr) top = std::max(top, H[k * nq + k]);
    for (std::size_t p = 0; p < nf; ++p) {
      for (std::size_t q = 0; q < nf; ++q) K[p * n + q] = H[fr[p] * nq + fr[q]];
      K[p * n + p] += damping * top;
      for (std::size_t r = 0; r < rows; ++r) K[p * n + nf + r] = K[(nf + r) * n + p] = moment(r, fr[p]);
      b[p] = g[fr[p]];
    }
    if (!solve_dense(std::move(K), b)) {
      if (!(damping < kMostRidgeShare)) break;
      damping *= kRidgeGrowth;
      continue;
    }
    std::vector<double> d(nq, 0.0);
    for (std::size_t p = 0; p < nf; ++p) d[fr[p]] = b[p];
    double gd = 0.0;
    for (std::size_t k = 0; k < nq; ++k) gd += g[k] * d[k];
    if (!(0.5 * gd > least_promise)) {
      // At the maximum over the free weights: the weight at 0 whose rise
      // raises F most leaves the weights at 0; none: the maximum.
      std::size_t best = nq;
      double most = least_rise;
      for (std::size_t k = 0; k < nq; ++k) {
        if (!zero[k] || kept_out[k]) continue;
        double rk = g[k];
        for (std::size_t r = 0; r < rows; ++r) rk -= b[nf + r] * moment(r, k);
        if (rk > most) {
          most = rk;
          best = k;
        }
      }
      if (best == nq) break;
      zero[best] = 0;
      continue;
    }
    // As far as the first free weight the step takes to 0.
    double reach = HUGE_VAL;
    std::size_t block = nq;
    for (const std::size_t k : fr)
      if (d[k] < 0.0 && a[k] / -d[k] < reach) {
        reach = a[k] / -d[k];
        block = k;
      }
    if (!(reach > 0.0)) {
      // A weight just freed that the step would lower: back at 0, and not
      // freed again before a step is taken.
      zero[block] = 1;
      kept_out[block] = 1;
      continue;
    }
    double t = std::min(1.0, reach), ft = -HUGE_VAL;
    std::vector<double> trial(nq);
    bool taken = false;
    for (int h = 0; h < kMostHalvings && !taken && t * gd > least_promise; ++h, t *= 0.5) {
      for (std::size_t k = 0; k < nq; ++k) trial[k] = std::max(a[k] + t * d[k], 0.0);
      const bool to_zero = t == reach;
      if (to_zero) trial[block] = 0.0;
      ft = group_value(gl, trial, nullptr, nullptr);
      // A step that takes a weight to 0 and whose promise is within the
      // sums' rounding is taken where F falls by no more than that.
      taken = std::isfinite(ft) && (ft >= f + kSufficientRise * t * gd || (to_zero && t * gd <= least_rise && ft >= f - least_rise));
      if (taken && to_zero) zero[block] = 1;
    }
    if (!taken && reach * gd <= least_rise) {
      // A weight next to nothing in the way: it goes to 0.
      for (std::size_t k = 0; k < nq; ++k) trial[k] = a[k];
      trial[block] = 0.0;
      ft = group_value(gl, trial, nullptr, nullptr);
      taken = std::isfinite(ft) && ft >= f - least_rise;
      if (taken) zero[block] = 1;
    }
    if (!taken) {
      if (!(damping < kMostRidgeShare)) break;
      damping *= kRidgeGrowth;
      continue;
    }
    damping = std::max(kRidgeShare, damping / kRidgeGrowth);
    a = trial;
    std::fill(kept_out.begin(), kept_out.end(), 0);
    f = group_value(gl, a, &g, &H);
  }
  double sum = 0.0;
  for (const double v : a) sum += v;
  if (sum > 0.0)
    for (double& v : a) v /= sum;
  return group_value(gl, a, nullptr, nullptr);
}

}  // namespace

std::vector<WeightsMaximum> weights_maximum(Engine& en, const std::vector<std::vector<WeightsHold>>& holds) {
  std::vector<WeightsMaximum> out(holds.size());
  CalibProblem& pb = en.pb;
  if (static_cast<double>(pb.data.count()) * pb.nqpt > kMostLikelihoods) return out;
  LOGPQ(en.opt, pb);
  const std::vector<GroupLikelihoods> gls = group_likelihoods(en);
  const auto nq = static_cast<std::size_t>(pb.nqpt);
  for (std::size_t h = 0; h < holds.size(); ++h) {
    WeightsMaximum& wm = out[h];
    wm.A = pb.A;
    double m2ll = 0.0, gain = 0.0;
    bool numbers = true;
    for (int g = 0; g < pb.ngroup && numbers; ++g) {
      const GroupLikelihoods& gl = gls[static_cast<std::size_t>(g)];
      std::vector<double> a(pb.A.begin() + static_cast<std::ptrdiff_t>(nq * g),
                            pb.A.begin() + static_cast<std::ptrdiff_t>(nq * (g + 1)));
      for (double& v : a) v = std::max(v, 0.0);
      const double f0 = group_value(gl, a, nullptr, nullptr);
      numbers = std::isfinite(f0);
      double tops = 0.0;
      for (std::size_t i = 0; i < gl.w.size(); ++i) tops += gl.w[i] * gl.top[i];
      m2ll += -2.0 * (tops + f0);
      const auto gu = static_cast<std::size_t>(g);
      const WeightsHold hold = gu < holds[h].size() ? holds[h][gu] : WeightsHold::Sum;
      const double f1 = maximise_group(gl, pb.col(pb.X, g), hold, a);
      if (f1 > f0) {
        gain += 2.0 * (f1 - f0);
        std::copy(a.begin(), a.end(), wm.A.begin() + static_cast<std::ptrdiff_t>(nq * g));
      }
    }
    wm.solved = numbers;
    wm.gain = gain;
    wm.m2ll = m2ll;
  }
  return out;
}


UpdateFall histogram_update_fall(Engine& en, int held) {
  CalibProblem& pb = en.pb;
  UpdateFall u;
  LOGPQ(en.opt, pb);
  const auto nq = static_cast<std::size_t>(pb.nqpt), ngu = static_cast<std::size_t>(pb.ngroup);
  std::vector<uint8_t> buf(static_cast<std::size_t>(pb.nitt));
  std::vector<double> lk(nq), post(nq * ngu, 0.0), size(ngu, 0.0);
  // Each examinee's marginal over the weights `a` of his group, his
  // likelihoods relative to their largest.
  auto marginal = [&](const std::vector<double>& a, std::size_t g) {
    double m = 0.0;
    for (std::size_t k = 0; k < nq; ++k) m += a[g * nq + k] * lk[k];
    return m;
  };
  // A pass over the data: `each` takes every examinee who tried an item,
  // his group and weight (his likelihoods in lk); false where it meets a
  // marginal without a number.
  auto pass = [&](auto each) {
    double top = 0.0;
    for (int e = 0; e < pb.data.count(); ++e) {
      if (!examinee_likelihoods(en, e, buf, lk, top)) continue;
      if (!each(static_cast<std::size_t>(pb.data.group[static_cast<std::size_t>(e)] - 1), case_weight(en, e)))
        return false;
    }
    return true;
  };
  // The pass for the posteriors, the update's target.
  const bool posteriors = pass([&](std::size_t g, double w) {
    const double m = marginal(pb.A, g);
    if (!(m > 0.0) || !std::isfinite(m)) return false;
    for (std::size_t k = 0; k < nq; ++k) post[g * nq + k] += w * pb.A[g * nq + k] * lk[k] / m;
    size[g] += w;
    return true;
  });
  if (!posteriors) return u;
  std::vector<double> to = pb.A, kept;
  for (std::size_t g = 0; g < ngu; ++g) {
    if (!(size[g] > 0.0)) continue;
    const std::span<double> p(post.data() + g * nq, nq);
    for (double& v : p) v /= size[g];
    const auto gi = static_cast<int>(g);
    std::copy(p.begin(), p.end(), to.begin() + static_cast<std::ptrdiff_t>(g * nq));
    double mu[2];
    if ((held == 0 || gi == held - 1) && scale_update(p, pb.col(pb.A, gi), pb.col(pb.X, gi), kept, mu))
      std::copy(kept.begin(), kept.end(), to.begin() + static_cast<std::ptrdiff_t>(g * nq));
    for (std::size_t k = 0; k < nq; ++k)
      if (pb.A[g * nq + k] > 0.0) u.ratio = std::max(u.ratio, to[g * nq + k] / pb.A[g * nq + k]);
  }
  // The pass for the fall: each examinee's log marginal under the update
  // less his log marginal now.
  double rise = 0.0;
  const bool fall = pass([&](std::size_t g, double w) {
    const double next = marginal(to, g);
    if (!(next > 0.0) || !std::isfinite(next)) return false;
    rise += w * std::log(next / marginal(pb.A, g));
    return true;
  });
  if (!fall) return u;
  u.fall = 2.0 * rise;
  u.measured = true;
  return u;
}

}  // namespace kvq::p2
