// Quadrature points and weights of the built-in latent distributions: the
// Gauss-Hermite rule for the standard normal, equally spaced points with
// normal weights, and equally spaced points with equal weights.  Points read
// from >QUAD commands are the readers' business; these are the numbers only.
#pragma once

#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace kvq::common {

// A discrete distribution: points in ascending order and their weights
// (8-byte reals, one weight per point).
struct QuadratureRule {
  std::vector<double> points;
  std::vector<double> weights;
};

// The most points a built distribution may have (the width of the >QUAD
// command's value lists).  The equally spaced builders cap the count here; the
// caller takes the rule's size as its new number of points.
inline constexpr int kMaxQuadPoints = 150;

// GAMMA's argument was outside (0, 70).  The caller writes the console line
// `kGammaArgErrorLayout` with `x` and stops the phase with the stop text
// "901".
class GammaArgumentError : public std::domain_error {
 public:
  explicit GammaArgumentError(double x)
      : std::domain_error("argument outside (0, 70) for GAMMA"), x(x) {}
  double x;
};
inline constexpr std::string_view kGammaArgErrorLayout = "(2X,'ARG ERROR FOR GAMMA',D16.8)";
inline constexpr std::string_view kGammaStopText = "901";

// The gamma function for 0 < x < 70: the factors above 1 are multiplied out
// and the fractional rest comes from the 8-term polynomial for gamma(1 + t)
// on [0, 1] (Abramowitz and Stegun 6.1.36, coefficients in 4-byte precision).
// Throws GammaArgumentError outside that range.
double GAMMA(double x);

// The Hermite polynomials scaled to leading coefficient 1 at z:
// p_0 = 1, p_1 = z, p_j = z p_(j-1) - ((j - 1)/2) p_(j-2).
struct HermiteValues {
  double p;   // p_n(z)
  double dp;  // p_n'(z)
  double q;   // p_(n-1)(z)
};
HermiteValues HERMIT(double z, int n);

// The n-point Gauss-Hermite rule for the standard normal density into x and w
// (n values each), largest point first.  Each root takes Newton steps from
// the usual asymptotic starting values until a step is at most `tol`, and at
// most 10 steps; the weight comes from the derivatives at the last iterate
// before the final step.  Throws GammaArgumentError when n is below 1.
void GHQUAD(int n, std::span<double> x, std::span<double> w, double tol);

// The Gauss-Hermite latent distribution of calibration: GHQUAD with a
// tolerance no step meets (so each root takes exactly 10 Newton steps), the
// points negated to ascend.  The weights sum to 1 up to the 4-byte square root
// of pi in the normalising constant.  Throws GammaArgumentError for n above
// kMaxQuadPoints or below 1.
QuadratureRule gauss_hermite_quadrature(int n);

// n equally spaced points over a range of `range` centred on 0: the first is
// -range/2 and each next one adds range/(n - 1).
std::vector<double> equally_spaced_points(int n, double range);

// The default latent distribution of calibration: min(n, 150) points over
// `nsd` S.D.s (n - 1 S.D.s when n is below 9, so the spacing is 1), with
// weights exp(-z^2/2) normalised to sum 1, the exponent rounded to a 4-byte
// real before the exponential.  n < 1 gives an empty rule.
QuadratureRule normal_quadrature(int n, int nsd);

// The normal prior of scoring: min(n, 150) points over 8 S.D.s centred on 0
// (n - 1 when n is below 9), weights exp(-(x - mean)^2 / (2 sd^2)) divided by
// their sum; the points do not move with the mean.  When every such weight
// underflows (a mean far off the points, an S.D. far below their spacing)
// they are formed relative to the largest, so the weight gathers on the
// points nearest the mean.  n < 2 gives the single point 0 with weight 1.
QuadratureRule normal_prior_quadrature(int n, double mean, double sd);

// The rectangular prior of scoring: n points from -3.4 to 3.4 (in steps of
// 6.8/(n - 1)), each with weight 1/n.  n < 1 gives an empty rule.
QuadratureRule rectangular_quadrature(int n);

// Whether the weights of a >QUAD command make a distribution the phases can
// take as given: every weight finite and not negative, with a positive finite
// sum.  A command whose weights fail this is refused with
// `kQuadWeightsRefusedLayout` (the group number) and stops the phase.
bool quad_weights_usable(std::span<const double> weights);
inline constexpr std::string_view kQuadWeightsRefusedLayout =
    "(/,' ***** QUAD COMMAND FOR GROUP',I4,': THE WEIGHTS MUST NOT BE NEGATIVE',/,"
    "'       AND MUST HAVE A POSITIVE SUM *****')";

// Whether the points and weights of a >QUAD command spread the distribution:
// weight on two points or more at different places.  Calibration sets the
// latent scale by a distribution's S.D. and draws the groups' curves by
// theirs: a command that puts all the weight on one place leaves them no
// S.D., and it is refused with `kQuadSpreadRefusedLayout` (the group).
bool quad_has_spread(std::span<const double> points, std::span<const double> weights);
inline constexpr std::string_view kQuadSpreadRefusedLayout =
    "(/,' ***** QUAD COMMAND FOR GROUP',I4,': THE WEIGHTS PUT THE WHOLE',/,"
    "'       DISTRIBUTION AT ONE PLACE; CALIBRATION NEEDS WEIGHT ON TWO',/,"
    "'       POINTS OR MORE, AT DIFFERENT PLACES *****')";

// Divides a >QUAD command's weights (already found usable) by their sum and
// returns the sum: the phases take a distribution, so -2 log L and the
// examinees' marginal probabilities do not depend on the units the weights
// were given in.  Where the sum is not 1 to the four places of the listing's
// table (`quad_sum_noted`) the listing says so with `kQuadSumNoteLayout`.
double normalise_quad_weights(std::span<double> weights);
bool quad_sum_noted(double sum);
inline constexpr std::string_view kQuadSumNoteLayout =
    "(' NOTE: THE WEIGHTS GIVEN SUM TO',F12.4,'; THEY ARE TAKEN DIVIDED BY THEIR SUM')";

// The moments of a discrete distribution: weights w at equally spaced points
// x (one weight per point), in sums taken in the order of the points:
//   sum = S = sum w, mean = sum w x / S,
//   variance = (sum w x^2 - (sum w x)^2 / S) / S - h^2/12,
// the grouping correction h^2/12 taken with the spacing h = (x_n - x_1)/(n - 1)
// of the first and last point.  The weights need not sum to 1.  Calibration
// and scoring both take their latent moments here.  Where they have no
// value, `defined` is false: with no weight (a sum of 0, or no number) the
// mean and S.D. are 0; with a corrected variance of 0 or less (all weight
// within about one spacing, or a single point) the mean stands and the S.D.
// is 0.  `raw_variance` is the variance before the correction.
struct PointMoments {
  double sum = 0.0;
  double mean = 0.0;
  double sd = 0.0;
  double raw_variance = 0.0;
  double spacing = 0.0;
  bool defined = false;
};
PointMoments point_moments(std::span<const double> w, std::span<const double> x);

}  // namespace kvq::common
