// Where the prior weights fall off outward at least as fast as a normal
// curve's, an examinee's posterior needs no look at its likelihood beyond
// an end (prior_tail) unless its edge is at the floor, nor there where no
// weight is tiny: the E-step skips it there, and must decide every end as
// the full test does.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/kernels/quadrature.h"
#include "two/engine/engine.h"

namespace kvq::p2 {
namespace {

struct FallCase {
  const char* name;
  std::vector<double> weights;
  bool falls;
};

std::vector<double> lumped(std::vector<double> w) {
  w[0] = 0.05;  // a lump at the lowest point, next to nothing beside it
  w[1] = 1e-12;
  return w;
}

TEST(PriorFalls, NormalCurvesFallAndHistogramsNeedNot) {
  const std::vector<double> normal20 = common::normal_quadrature(20, 4).weights;
  std::vector<double> flat(11, 1.0 / 11), zero = normal20, bump = normal20;
  zero[3] = 0.0;
  bump[15] *= 1.5;  // a ripple of an estimated histogram
  const FallCase cases[] = {
      {"normal, 20 points", normal20, true},
      {"normal, 121 points over 12 S.D.s", common::normal_quadrature(121, 12).weights, true},
      {"normal prior off centre", common::normal_prior_quadrature(41, 1.5, 0.7).weights, true},
      {"Gauss-Hermite", common::gauss_hermite_quadrature(10).weights, false},
      {"flat: no fall beyond the ends", flat, false},
      {"a lump at an end", lumped(normal20), false},
      {"a weight of 0", zero, false},
      {"a ripple", bump, false},
  };
  for (const FallCase& c : cases) {
    // Log-concave by a margin, every weight positive, by hand.
    bool want = true;
    for (std::size_t k = 0; k < c.weights.size(); ++k) want = want && c.weights[k] > 0.0;
    for (std::size_t k = 1; k + 1 < c.weights.size(); ++k)
      want = want && std::log(c.weights[k]) * 2 - std::log(c.weights[k - 1]) - std::log(c.weights[k + 1]) > 1e-6;
    if (std::string(c.name) != "Gauss-Hermite") {
      EXPECT_EQ(want, c.falls) << c.name;
    }
    EXPECT_EQ(prior_falls_off(c.weights.data(), static_cast<int>(c.weights.size())), want) << c.name;
  }
}

// A prior that falls off and holds no weight below twice kTailFloor /
// kTailWeight: the likelihood's look never widens an end, and the E-step
// leaves it out altogether.  A normal curve on the usual points is such a
// prior; one over many S.D.s (weights near 1e-9 at its ends) is not.
TEST(PriorFalls, QuietPriorsAreNormalCurvesWithoutTinyWeights) {
  const std::vector<double> normal20 = common::normal_quadrature(20, 4).weights;
  const struct {
    const char* name;
    std::vector<double> weights;
    bool quiet;
  } cases[] = {
      {"normal, 20 points", normal20, true},
      {"normal, 61 points", common::normal_quadrature(61, 4).weights, true},
      {"normal, 121 points over 12 S.D.s", common::normal_quadrature(121, 12).weights, false},
      {"normal prior off centre", common::normal_prior_quadrature(41, 1.5, 0.7).weights, false},
      {"a lump at an end", lumped(normal20), false},
  };
  for (const auto& c : cases) {
    const int n = static_cast<int>(c.weights.size());
    bool least = true;
    for (double w : c.weights) least = least && w >= 2.0 * kTailFloor / kTailWeight;
    EXPECT_EQ(least && prior_falls_off(c.weights.data(), n), c.quiet) << c.name;
    EXPECT_EQ(prior_tail_quiet(c.weights.data(), n), c.quiet) << c.name;
  }
}

// Over normal priors, every posterior's ends are decided alike with the
// likelihood's look skipped and without: posteriors of every shape (falling,
// flat, rising to an end, tiny at an edge), ranges of every place.
TEST(PriorFalls, SkippingTheLikelihoodsLookDecidesEveryEndAlike) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int widened = 0, by_prior = 0, cases = 0, quiet = 0;
  for (const auto& [n, nsd, mean, sd] : {std::tuple{20, 4, 0.0, 1.0}, {41, 8, 0.0, 1.0}, {15, 4, 0.0, 1.0}}) {
    std::vector<double> a = common::normal_prior_quadrature(n, mean, sd).weights;
    if (nsd == 4) a = common::normal_quadrature(n, nsd).weights;
    ASSERT_TRUE(prior_falls_off(a.data(), n));
    for (int trial = 0; trial < 20000; ++trial) {
      const int lo = static_cast<int>(u(rng) * (n - 2));
      const int hi = lo + 2 + static_cast<int>(u(rng) * (n - lo - 2));
      std::vector<double> p(static_cast<std::size_t>(n), 0.0);
      // A log-quadratic or log-linear posterior over [lo, hi), its edges at
      // every scale down past the floor.
      const double slope = (u(rng) - 0.5) * 30.0, curve = -u(rng) * 4.0, centre = lo + u(rng) * (hi - lo);
      double s = 0.0;
      for (int k = lo; k < hi; ++k) {
        const double z = (k - centre) / (hi - lo);
        p[static_cast<std::size_t>(k)] = std::exp(slope * z + curve * z * z * (hi - lo));
        s += p[static_cast<std::size_t>(k)];
      }
      for (int k = lo; k < hi; ++k) p[static_cast<std::size_t>(k)] /= s;
      const int full = tail_sides(p.data(), 1, lo, hi, lo > 0, hi < n, 1.0, a.data(), lo, n - hi, false);
      const int skip = tail_sides(p.data(), 1, lo, hi, lo > 0, hi < n, 1.0, a.data(), lo, n - hi, true);
      ASSERT_EQ(skip, full) << n << ' ' << trial;
      // Where the prior is quiet, without the likelihood's look at all.
      if (prior_tail_quiet(a.data(), n)) {
        ASSERT_EQ(tail_sides(p.data(), 1, lo, hi, lo > 0, hi < n, 1.0, nullptr, lo, n - hi, true), full)
            << n << ' ' << trial;
        ++quiet;
      }
      const int own = tail_sides(p.data(), 1, lo, hi, lo > 0, hi < n);
      widened += full != 0;
      by_prior += full != own;
      ++cases;
    }
  }
  // The cases reach both answers, and the floor where the look decides.
  EXPECT_GT(widened, cases / 20);
  EXPECT_LT(widened, cases - cases / 20);
  EXPECT_GT(quiet, cases / 2);
  RecordProperty("decided by the likelihood's look", by_prior);
}

}  // namespace
}  // namespace kvq::p2
