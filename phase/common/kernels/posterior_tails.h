// Whether an examinee's posterior, formed over part of the points, keeps
// weight beyond an end of them: the sums over those points alone are then
// not his likelihood's, and the points must reach to the end on that side.
// The calibration's passes and the EAP scores over an adaptive range ask it.
#pragma once

#include <cmath>
#include <cstddef>

namespace kvq::common {

// Where the normal approximation is poor (a few steep items), an examinee's
// posterior may keep weight beyond the points where the approximation puts
// it, and sums over those points alone are not the likelihood's.  The
// weight beyond an end of the points is judged from the posterior's last
// two values there, edge and next (normalised over the points): falling off
// by the ratio r = edge / next, a log-concave posterior has at most
// edge r / (1 - r) beyond.  True when that is more than kTailWeight, or the
// posterior does not fall off there; an edge of kTailFloor or less has
// nothing beyond worth the points.
inline constexpr double kTailWeight = 3.0e-4, kTailFloor = 1.0e-9;
// Inline: it is asked of every examinee in every pass.
inline bool tail_beyond(double edge, double next) {
  if (!(edge > kTailFloor)) return false;
  if (!(next > edge)) return true;
  return edge * edge > kTailWeight * (next - edge);
}
// The test above takes the posterior to fall off beyond an end as it does
// there, which holds where the prior weights do (a normal curve) but not
// always where they are estimated: a point with next to no weight may end
// the points while weight lies beyond it (a lump at an end of a histogram),
// and there the posterior is small only because the prior is.  The
// likelihood is what falls off beyond the points: from the posterior p and
// the prior a at the edge and the next point in, the likelihood at the
// edge, relative to the examinee's marginal, is l = p / a, falling outward
// by r = l_edge / l_next (1 where it does not fall), and the weight beyond
// is at most l times the sum over the `beyond` points d = 1, 2, ... out of
// a r^d.  `step` is -1 below the points and +1 above; p and a have the
// same places.  True when that is more than kTailWeight.  Where the prior
// falls off at least as fast as a normal curve's the bound is no larger
// than the posterior's own, so such jobs widen no more points than before.
inline bool prior_tail(const double* p, std::size_t stride, double scale, const double* a, int edge, int step,
                       int beyond) {
  if (beyond <= 0) return false;
  const double ae = a[edge];
  const double le = ae > 0.0 ? p[stride * static_cast<std::size_t>(edge)] * scale / ae : HUGE_VAL;
  if (!(le > kTailWeight)) return false;  // even all the weight beyond as likely as the edge
  const int next = edge - step;
  const double an = a[next];
  const double ln = an > 0.0 ? p[stride * static_cast<std::size_t>(next)] * scale / an : 0.0;
  const double r = ln > le ? le / ln : 1.0;
  double sum = 0.0, rd = 1.0;
  for (int d = 1; d <= beyond; ++d) {
    rd *= r;
    sum += a[edge + step * d] * rd;
    if (le * sum > kTailWeight) return true;
    // What is left, with every weight at most 1.
    if (r < 1.0 && le * (sum + rd * r / (1.0 - r)) <= kTailWeight) return false;
  }
  return false;
}

}  // namespace kvq::common
