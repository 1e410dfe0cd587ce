// The fit numbers against independent computations: log-gamma against the
// library's, the chi-square tail against its closed forms, the merged
// chi-square of a small table worked by hand, and item information against
// its closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "two/reports/fit_stats.h"

namespace kvq::p2 {
namespace {

// Upper tail of chi-square with integer df in closed form: for even df a
// finite Poisson sum, for odd df erfc plus a finite sum.
double chi_tail(int df, double chi) {
  const double x = chi / 2.0;
  if (df % 2 == 0) {
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < df / 2; ++k) {
      term *= x / k;
      sum += term;
    }
    return std::exp(-x) * sum;
  }
  double q = std::erfc(std::sqrt(x));
  // + e^-x sum_{k=1}^{(df-1)/2} x^(k-1/2) / Gamma(k+1/2)
  for (int k = 1; k <= (df - 1) / 2; ++k) {
    q += std::exp(-x + (k - 0.5) * std::log(x) - std::lgamma(k + 0.5));
  }
  return q;
}

TEST(Loggam, AgreesWithLibraryLogGamma) {
  for (double x : {0.05, 0.3, 0.5, 1.0, 1.5, 2.0, 2.5, 3.7, 7.0, 12.5, 40.0, 150.25}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(LOGGAM(x), std::lgamma(x), 4e-7 * std::max(1.0, std::fabs(std::lgamma(x))));
  }
  EXPECT_EQ(LOGGAM(0.0), 0.0);
  EXPECT_EQ(LOGGAM(-2.5), 0.0);
}

TEST(Chiprb, AgreesWithClosedFormTails) {
  // Both branches: the lower series (x < 13 or x < a) and the asymptotic one.
  struct Case {
    int df;
    double chi;
  } cases[] = {{2, 1.0},  {2, 5.99}, {3, 7.81}, {5, 3.0},  {7, 14.07}, {9, 16.92},
               {10, 40.0}, {4, 27.0}, {6, 30.0}, {11, 30.0}, {1, 3.84}, {20, 31.41},
               {15, 60.0}, {30, 40.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.df << " " << c.chi);
    const double want = chi_tail(c.df, c.chi);
    EXPECT_NEAR(CHIPRB(c.df, c.chi), want, 2e-6 * std::max(want, 1e-3));
  }
}

TEST(Chiprb, CutsAndEdges) {
  EXPECT_EQ(CHIPRB(3.0, 30.01), 0.0);  // above 10 df: exactly 0
  EXPECT_GT(CHIPRB(3.0, 30.0), 0.0);
  EXPECT_EQ(CHIPRB(0.0, 5.0), 1.0);
  EXPECT_EQ(CHIPRB(-1.0, 5.0), 1.0);
  EXPECT_EQ(CHIPRB(4.0, 0.0), 1.0);
}

TEST(MergedChisquare, SmallTableByHand) {
  // Three intervals, one group.  Interval 1 alone has 1 right: it is
  // carried into interval 2; the merged cell (n 10, r 4, e 5) counts, then
  // interval 3 (n 10, r 7, e 6) counts.  Interval 4 never reaches 2 right
  // and is dropped.
  std::vector<double> n = {4, 6, 10, 3}, r = {1, 3, 7, 1}, e = {2, 3, 6, 1.5};
  const FitValue fv = merged_chisquare(n, r, e, 4, 1);
  const double c1 = 2.0 * (6.0 * std::log(6.0 / 5.0) + 4.0 * std::log(4.0 / 5.0));
  const double c2 = 2.0 * (3.0 * std::log(3.0 / 4.0) + 7.0 * std::log(7.0 / 6.0));
  EXPECT_NEAR(fv.chi, c1 + c2, 1e-5);
  EXPECT_EQ(fv.df, 2.0f);
  EXPECT_NEAR(fv.prob, chi_tail(2, c1 + c2), 1e-6);
}

TEST(MergedChisquare, GroupsSumIntoOneCellAndOneCellHasNoDegrees) {
  // Two groups whose counts only together reach 2 in every cell: one merged
  // cell, so df and prob are 0 while the chi-square stays.
  std::vector<double> n = {3, 3}, r = {1, 2}, e = {1.5, 1.0};  // [j + nchi*g], nchi 1
  const FitValue fv = merged_chisquare(n, r, e, 1, 2);
  const double want = 2.0 * (3.0 * std::log(3.0 / 3.5) + 3.0 * std::log(3.0 / 2.5));
  EXPECT_NEAR(fv.chi, want, 1e-5);
  EXPECT_EQ(fv.df, 0.0f);
  EXPECT_EQ(fv.prob, 0.0f);
  // No counts at all: nothing.
  std::vector<double> z(3, 0.0);
  const FitValue none = merged_chisquare(z, z, z, 3, 1);
  EXPECT_EQ(none.chi, 0.0f);
  EXPECT_EQ(none.df, 0.0f);
  EXPECT_EQ(none.prob, 0.0f);
}

TEST(ItemInformation, ClosedForm) {
  // The curve carries 1E-9 / (P (1 - P)) beside the information proper.
  const double kTiny = static_cast<double>(1.0e-9f);
  std::vector<double> info(61);
  // Logistic 2PL, threshold 0: maximum a^2 d^2 / 4 at the threshold (+1E-9/W).
  item_information(1.0, 1.0, 0.0, 0.0, info);
  EXPECT_NEAR(info[30], 0.25 + 4.0e-9, 1e-12);
  item_information(1.7, 1.3, 0.5, 0.0, info);
  for (int k = 0; k < 61; ++k) {
    const double th = info_theta(k);
    const double p = 1.0 / (1.0 + std::exp(-1.7 * 1.3 * (th - 0.5)));
    EXPECT_NEAR(info[k], 1.7 * 1.7 * 1.3 * 1.3 * p * (1 - p) + kTiny / (p * (1 - p)), 1e-10);
  }
  EXPECT_NEAR(info[35], 1.7 * 1.7 * 1.3 * 1.3 / 4.0, 1e-7);  // theta 0.5: the maximum
  // 3PL: I = D^2 a^2 (P - c)^2 (1 - P) / ((1 - c)^2 P).
  item_information(1.0, 1.5, -0.5, 0.2, info);
  for (int k = 0; k < 61; k += 6) {
    const double th = info_theta(k);
    const double ps = 1.0 / (1.0 + std::exp(-1.5 * (th + 0.5)));
    const double p = 0.2 + 0.8 * ps;
    EXPECT_NEAR(info[k], 1.5 * 1.5 * (p - 0.2) * (p - 0.2) * (1 - p) / (0.64 * p) + kTiny / (p * (1 - p)), 1e-10);
  }
  // Far away: W at or below 1E-10 gives -1.
  item_information(1.7, 3.0, -2.0, 0.0, info);
  EXPECT_EQ(info[60], -1.0);  // theta 3: 5 above the threshold
  EXPECT_NEAR(info_theta(60), 3.0, 1e-12);
  EXPECT_EQ(info_theta(0), -3.0);
}

// An item far off the scale with a lower asymptote (an intercept beyond
// 709 / (a D) of the points, as an item nobody got right leaves it) has a
// flat curve at its asymptote there: its information is the floor term
// alone, never a value that is no number (the plot files hold numbers).
TEST(ItemInformation, FarOffTheScaleWithGuessingIsANumber) {
  const double kTiny = static_cast<double>(1.0e-9f);
  std::vector<double> info(61);
  for (const double b : {500.0, 1.0e5}) {
    SCOPED_TRACE(b);
    item_information(1.7, 1.0, b, 0.2, info);
    for (int k = 0; k < 61; ++k) {
      ASSERT_TRUE(std::isfinite(info[k])) << k;
      EXPECT_NEAR(info[k], kTiny / (0.2 * 0.8), 1e-12) << k;
    }
  }
}

}  // namespace
}  // namespace kvq::p2
