// The prior terms against their log densities: the first derivative and the
// curvature by central differences of the value, and the two steps' forms
// against each other.
#include "two/engine/prior_terms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kvq::p2 {
namespace {

struct Derivatives {
  double first, second;
};

Derivatives numeric(const std::function<double(double)>& f, double x) {
  const double h = 1e-3 * std::fabs(x);
  return {(f(x + h) - f(x - h)) / (2 * h), (f(x + h) - 2 * f(x) + f(x - h)) / (h * h)};
}

void expect_terms(const PriorTerm& t, const Derivatives& d, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(t.grad, d.first, 1e-5 * std::max(1.0, std::fabs(d.first)));
  EXPECT_NEAR(t.curv, -d.second, 1e-4 * std::max(1.0, std::fabs(d.second)));
}

TEST(PriorTerms, ThresholdDerivativesOfItsDensity) {
  // Intercept d, slope a (the scale slope the same), threshold N(mu, sd).
  struct Case { double d, a, mu, sd; } cases[] = {{0.3, 1.2, 0.0, 2.0}, {-1.5, 0.6, 0.5, 1.0}, {2.0, 2.5, -1.0, 0.5}};
  for (const Case& c : cases)
    for (PriorForm form : {PriorForm::MStep, PriorForm::Newton}) {
      auto value = [&](double d) { return threshold_prior(d, c.a, c.a, c.mu, c.sd, form).value; };
      expect_terms(threshold_prior(c.d, c.a, c.a, c.mu, c.sd, form), numeric(value, c.d), "threshold");
      // The density is that of the threshold -d/a: largest at -d/a = mu.
      EXPECT_DOUBLE_EQ(threshold_prior(-c.mu * c.a, c.a, c.a, c.mu, c.sd, form).grad, 0.0);
    }
}

TEST(PriorTerms, SlopeDerivativesOfItsDensity) {
  struct Case { double a, mu, sd; } cases[] = {{1.0, 0.0, 0.5}, {0.4, 0.2, 0.3}, {2.7, -0.1, 1.0}};
  for (const Case& c : cases) {
    auto value = [&](double a) { return slope_prior(a, c.mu, c.sd, PriorForm::MStep).value; };
    const Derivatives d = numeric(value, c.a);
    expect_terms(slope_prior(c.a, c.mu, c.sd, PriorForm::MStep), d, "slope, M-step");
    // The Newton step takes the curvature's magnitude.
    const PriorTerm n = slope_prior(c.a, c.mu, c.sd, PriorForm::Newton);
    EXPECT_NEAR(n.grad, d.first, 1e-5 * std::max(1.0, std::fabs(d.first)));
    EXPECT_NEAR(n.curv, std::fabs(d.second), 1e-4 * std::max(1.0, std::fabs(d.second)));
  }
  // Far above the prior's centre the curvature turns negative: the M-step
  // keeps its sign, the Newton step does not.
  const double a = std::exp(3.0);
  EXPECT_LT(slope_prior(a, 0.0, 0.5, PriorForm::MStep).curv, 0.0);
  EXPECT_GT(slope_prior(a, 0.0, 0.5, PriorForm::Newton).curv, 0.0);
  EXPECT_DOUBLE_EQ(slope_prior(a, 0.0, 0.5, PriorForm::Newton).curv,
                   -slope_prior(a, 0.0, 0.5, PriorForm::MStep).curv);
}

TEST(PriorTerms, AsymptoteDerivativesOfItsDensity) {
  struct Case { double c, alpha, beta; } cases[] = {{0.2, 5.0, 17.0}, {0.05, 2.0, 9.0}, {0.45, 6.0, 7.0}};
  for (const Case& c : cases) {
    auto value = [&](double x) { return asymptote_prior(x, c.alpha, c.beta).value; };
    expect_terms(asymptote_prior(c.c, c.alpha, c.beta), numeric(value, c.c), "asymptote");
  }
  // Beta(5, 17) is largest at (alpha - 1) / (alpha + beta - 2) = 0.2.
  EXPECT_NEAR(asymptote_prior(0.2, 5.0, 17.0).grad, 0.0, 1e-12);
}

TEST(PriorTerms, ZeroSlopeIsFlooredForTheThresholdScale) {
  EXPECT_EQ(threshold_prior_slope(0.0), static_cast<double>(0.0001f));
  EXPECT_EQ(threshold_prior_slope(-0.5), -0.5);
  EXPECT_EQ(threshold_prior_slope(1.3), 1.3);
}

}  // namespace
}  // namespace kvq::p2
