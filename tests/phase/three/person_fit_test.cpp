/*
 * Checks FITPRB, normal_upper_tail and DOMSCR against values worked out here in double precision
 * from textbook::prob, so an error in the tested arithmetic isn't repeated in the expected value.
 * The fit tests build a Responses object, edit its tried and right entries, and compare FITPRB
 * with textbook_fit or with a closed form. The domain tests sum over a small weighted item set and
 * compare both the score and its standard error.
 */
#include "three/scoring/person_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "responses.h"
#include "textbook.h"

namespace {

using kvq::common::Metric;
using kvq::p3::DOMSCR;
using kvq::p3::DomainItems;
using kvq::p3::FITPRB;
using kvq::p3::ItemInGroup;
using kvq::p3::kUnscored;
using test3::Responses;

const std::vector<textbook::Item> kSix = {{0.8, 1.2, 0.0},  {1.3, 0.4, 0.15}, {0.6, -0.3, 0.0},
                                          {1.9, -0.2, 0.2}, {1.1, -1.0, 0.0}, {0.7, 0.9, 0.1}};

// G2 and its normal deviate in 8-byte arithmetic, the tail from erfc.
double textbook_fit(const Responses& r, double theta, double d, const std::vector<bool>& use) {
  double g2 = 0.0;
  int m = 0;
  for (std::size_t i = 0; i < r.a.size(); ++i) {
    const double t = r.tried[i], u = r.right[i];
    // An untried item would make e zero and the ratios below 0/0, so it is skipped before any
    // logarithm and is not counted in m.
    if (!use[i] || t <= 0.0) continue;
    const double e = t * textbook::prob({r.a[i], r.c[i], r.g[i]}, theta, d);
    // A zero count contributes nothing, the limit of u ln u, but computing it would give 0 times
    // minus infinity, which is NaN; hence both guards. For t = 1, u = 1 and P = 0.5, this adds 2
    // ln 2 = 1.386.
    if (u > 0) g2 += 2.0 * u * std::log(u / e);
    if (t - u > 0) g2 += 2.0 * (t - u) * std::log((t - u) / (t - e));
    ++m;
  }
  // With m - 1 degrees of freedom, sqrt(2 G2) - sqrt(2 df - 1) is roughly standard normal. At
  // least two items must be in use: m = 1 would take the root of -1, so the tests with fewer items
  // compare with 0 directly.
  const double z = std::sqrt(2.0 * g2) - std::sqrt(2.0 * (m - 1) - 1.0);
  return 0.5 * std::erfc(z / std::sqrt(2.0));
}

TEST(Fitprb, AgreesWithTheLikelihoodRatioStatistic) {
  struct Case {
    const char* pattern;
    float theta;
    Metric metric;
  };
  const Case cases[] = {{"110100", 0.3f, Metric::Logistic},
                        {"001011", 0.3f, Metric::Logistic},
                        {"111110", 1.5f, Metric::Normal},
                        {"000001", -1.2f, Metric::Normal}};
  for (const Case& k : cases) {
    Responses r(kSix);
    r.answer(k.pattern);
    // This is 1.7 rounded to a 4-byte real and widened, so the expected value uses the same
    // scaling as single-precision code.
    const double d = k.metric == Metric::Normal ? 1.7000000476837158 : 1.0;
    const double want = textbook_fit(r, k.theta, d, std::vector<bool>(6, true));
    SCOPED_TRACE(k.pattern);
    EXPECT_NEAR(FITPRB(r.params(), r.tried, r.right, k.theta, ItemInGroup{}, 1, k.metric), want,
                1e-4);
  }
}

TEST(Fitprb, UsesOnlyItemsPresentedToTheGroupAndTried) {
  Responses r(kSix);
  r.answer("110100");
  r.tried[2] = 0.0f;
  r.right[2] = 0.0f;
  // Group 2 was not given items 5 and 6.
  const std::vector<std::uint8_t> iig{1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 0};
  // The flags above run through the groups within each item, so the zeros at indices 9 and 11 are
  // items 5 and 6 for group 2. Item 3 drops out because its tried count is zero, leaving items 1,
  // 2 and 4 and two degrees of freedom.
  const std::vector<bool> use{true, true, false, true, false, false};
  const float got = FITPRB(r.params(), r.tried, r.right, 0.2f, ItemInGroup{iig, 2}, 2,
                           Metric::Logistic);
  EXPECT_NEAR(got, textbook_fit(r, 0.2f, 1.0, use), 1e-4);
}

TEST(Fitprb, FewerThanTwoItemsGiveZero) {
  Responses r(kSix);
  r.answer("100000");
  std::fill(r.tried.begin() + 1, r.tried.end(), 0.0f);
  EXPECT_EQ(FITPRB(r.params(), r.tried, r.right, 0.0f, ItemInGroup{}, 1, Metric::Logistic), 0.0f);
  std::fill(r.tried.begin(), r.tried.end(), 0.0f);
  EXPECT_EQ(FITPRB(r.params(), r.tried, r.right, 0.0f, ItemInGroup{}, 1, Metric::Logistic), 0.0f);
}

// Right values equal to the expected ones fit perfectly: G2 = 0, and the
// probability is the upper tail at -sqrt(2 df - 1), at least 0.84.
TEST(Fitprb, PerfectFit) {
  // The expected z is -1, -1.732 and -3 for these sizes, giving tails of about 0.8413, 0.9584 and
  // 0.9987; two items therefore set the 0.84 bound.
  for (int n : {2, 3, 6}) {
    Responses r(std::vector<textbook::Item>(kSix.begin(), kSix.begin() + n));
    const float theta = 0.4f;
    for (int i = 0; i < n; ++i)
      r.right[i] = static_cast<float>(
          r.tried[i] * textbook::prob({r.a[i], r.c[i], r.g[i]}, theta, 1.0));
    const float got = FITPRB(r.params(), r.tried, r.right, theta, ItemInGroup{}, 1,
                             Metric::Logistic);
    const double z = -std::sqrt(2.0 * (n - 1) - 1.0);
    SCOPED_TRACE(n);
    EXPECT_NEAR(got, 0.5 * std::erfc(z / std::sqrt(2.0)), 1e-5);
    EXPECT_GE(got, 0.84f);
  }
}

// The polynomial with its constants cut to 4-byte reals is good to a few
// units in the sixth place.
TEST(NormalUpperTail, AgreesWithErfcAndIsSymmetric) {
  for (double z : {-10.0, -3.0, -1.0, -0.2, 0.0, 0.5, 1.0, 2.5, 10.0})
    EXPECT_NEAR(kvq::p3::normal_upper_tail(z), 0.5 * std::erfc(z / std::sqrt(2.0)), 5e-6) << z;
  // The tolerance is far tighter than the approximation error allowed above, so the errors at z
  // and -z must cancel.
  for (double z : {0.2, 1.0, 3.0})
    EXPECT_NEAR(kvq::p3::normal_upper_tail(z) + kvq::p3::normal_upper_tail(-z), 1.0, 1e-12);
}

struct Domain {
  std::vector<float> a{1.0f, 0.6f, 1.4f, 0.9f};
  std::vector<float> c{0.5f, -0.3f, 1.2f, -2.0f};
  std::vector<float> g{0.0f, 0.2f, 0.1f, 0.0f};
  std::vector<float> w{0.1f, 0.4f, 0.3f, 0.2f};  // sums to 1
  DomainItems items() const { return {a, c, g}; }
};

TEST(Domscr, ExpectedPercentCorrectAndDeltaMethodError) {
  const Domain dom;
  for (Metric metric : {Metric::Logistic, Metric::Normal}) {
    for (float theta : {-2.0f, 0.0f, 0.7f}) {
      const double d = metric == Metric::Normal ? 1.7000000476837158 : 1.0;
      double score = 0.0, slope = 0.0;
      for (std::size_t j = 0; j < dom.a.size(); ++j) {
        const textbook::Item it{dom.a[j], dom.c[j], dom.g[j]};
        score += dom.w[j] * textbook::prob(it, theta, d);
        // dP/dtheta = D a (P - g)(1 - P)/(1 - g)
        const double p = textbook::prob(it, theta, d);
        // (P - g)/(1 - g) is the curve with guessing removed; for g = 0 the term reduces to D a
        // P(1 - P).
        slope += dom.w[j] * d * dom.a[j] * (p - dom.g[j]) * (1.0 - p) / (1.0 - dom.g[j]);
      }
      const auto got = DOMSCR(theta, 0.3f, dom.items(), dom.w, metric);
      EXPECT_NEAR(got.score, 100.0 * score, 1e-4);
      // The delta method multiplies the ability's standard error, 0.3, by the slope of the score;
      // the factor 100 puts it on the percent scale.
      EXPECT_NEAR(got.se, 100.0 * 0.3 * slope, 1e-4);
      EXPECT_FALSE(got.se_empty);
    }
  }
}

TEST(Domscr, StaysWithin0And100AndLeavesTheErrorOfAnUnscoredTestEmpty) {
  const Domain dom;
  // At -50 the probabilities fall to the guessing values, so the score is near 100 (0.4 * 0.2 +
  // 0.3 * 0.1) = 11, not 0.
  for (float theta : {-50.0f, -4.0f, 4.0f, 50.0f, kUnscored}) {
    const auto got = DOMSCR(theta, 0.5f, dom.items(), dom.w, Metric::Normal);
    // The 4-byte weights sum to 1 within their rounding.
    EXPECT_GE(got.score, 0.0);
    EXPECT_LE(got.score, 100.0 + 1e-4);
  }
  const auto unscored = DOMSCR(kUnscored, kUnscored, dom.items(), dom.w, Metric::Normal);
  // The flag tells an empty error from a computed one, since se is 0 here as well.
  EXPECT_TRUE(unscored.se_empty);
  EXPECT_EQ(unscored.se, 0.0);
}

}  // namespace
