#include "one/commands/item_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kvq::p1;

namespace {

double normal_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }
double normal_pdf(double x) { return std::exp(-x * x / 2.0) / std::sqrt(2.0 * M_PI); }

// The inverse normal by bisection on erfc, to the last bits of a double.
double inverse_normal(double p) {
  double lo = -40.0, hi = 40.0;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2.0;
    (normal_cdf(mid) < p ? lo : hi) = mid;
  }
  return (lo + hi) / 2.0;
}

}  // namespace

// ---- the inverse normal --------------------------------------------------

TEST(HGAUSI, AgreesWithAnIndependentInverseNormal) {
  // The polynomial for Φ carries shortened constants: its error is about
  // 2.2E-6 in probability near the centre (5.5E-6 in the deviate), far less in
  // the tails.  The check: within 2.5E-6 in probability, from p = 1E-6 to
  // 1 - 1E-6, both tails.
  double worst = 0.0;
  for (int decade = 1; decade <= 6; ++decade) {
    for (double m = 1.0; m < 10.0; m += 0.05) {
      const double p = m * std::pow(10.0, -decade);
      if (p >= 0.5) continue;
      for (double pp : {p, 1.0 - p}) {
        const auto got = HGAUSI(pp);
        ASSERT_TRUE(got.has_value());
        const double want = inverse_normal(static_cast<float>(pp));
        const double miss = std::fabs(got->deviate - want) * normal_pdf(want);
        worst = std::max(worst, miss);
        ASSERT_LE(miss, 2.5e-6) << "p " << pp << " deviate " << got->deviate << " want " << want;
        EXPECT_NEAR(got->density, normal_pdf(got->deviate), 1e-7 * normal_pdf(got->deviate));
      }
    }
  }
  EXPECT_GT(worst, 1e-6);  // the polynomial's own error is there: not an exact inverse
}

TEST(HGAUSI, FixedPointsAndTheLimits) {
  struct Case {
    double p, deviate, density, tol;
  };
  for (Case c : {Case{0.5, 0.0, 0.3989423, 0.0},
                 Case{0.0, -7.0, 0.3989423 * std::exp(-24.5), 0.0},
                 Case{1.0, 7.0, 0.3989423 * std::exp(-24.5), 0.0},
                 Case{0.975, 1.959964, 0.05844, 6e-6},
                 Case{0.025, -1.959964, 0.05844, 6e-6},
                 Case{0.84134474606854, 1.0, 0.2419707, 6e-6}}) {
    SCOPED_TRACE(c.p);
    const auto got = HGAUSI(c.p);
    ASSERT_TRUE(got.has_value());
    EXPECT_NEAR(got->deviate, c.deviate, c.tol);
    EXPECT_NEAR(got->density, c.density, c.tol == 0.0 ? 1e-15 : 1e-5);
  }
  // A tail probability below 1E-10: ±6.41 (single precision) without Newton steps.
  EXPECT_EQ(HGAUSI(1e-11)->deviate, -static_cast<double>(6.41f));
  EXPECT_EQ(HGAUSI(1.0 - 1e-12)->deviate, static_cast<double>(6.41f));
  // The deviate is a single-precision value.
  const double d = HGAUSI(0.3)->deviate;
  EXPECT_EQ(d, static_cast<double>(static_cast<float>(d)));

  for (double p : {-0.1, 1.1, -1e-6, std::nan("")}) EXPECT_FALSE(HGAUSI(p).has_value()) << p;
  EXPECT_EQ(hgausi_illegal_line(1.5), " ILLEGAL ARGUMENT IN HGAUSI.P=     0.1500000000E+01");
}

// ---- one item's statistics ---------------------------------------------

TEST(ITMCOR, AgreesWithTheCorrelationsOfADataTable) {
  // Ten examinees: weight, item right (0/1) and the proportion right on the
  // rest of the test.
  struct Row {
    double w, r, P;
  };
  const std::vector<Row> rows = {{1.0, 1, 0.90}, {2.0, 1, 0.75}, {1.0, 0, 0.40}, {0.5, 1, 0.60},
                                 {1.0, 0, 0.20}, {1.5, 1, 0.55}, {1.0, 0, 0.65}, {1.0, 1, 0.35},
                                 {2.5, 0, 0.30}, {1.0, 1, 0.80}};
  // The six sums in single precision, as the pass over the data forms them.
  float N = 0, R = 0, S = 0, C = 0, Q = 0, V = 0;
  for (const Row& x : rows) {
    const float w = static_cast<float>(x.w), r = static_cast<float>(x.r),
                P = static_cast<float>(x.P);
    N += w;
    R += w * r;
    Q += w * r * r;
    S += w * P;
    C += w * P * r;
    V += w * P * P;
  }
  // The weighted Pearson correlation of r and P from centred values, and the
  // biserial from it at the normal ordinate of p.
  double sw = 0, mr = 0, mP = 0;
  for (const Row& x : rows) sw += x.w, mr += x.w * x.r, mP += x.w * x.P;
  mr /= sw;
  mP /= sw;
  double crp = 0, crr = 0, cpp = 0;
  for (const Row& x : rows) {
    crp += x.w * (x.r - mr) * (x.P - mP);
    crr += x.w * (x.r - mr) * (x.r - mr);
    cpp += x.w * (x.P - mP) * (x.P - mP);
  }
  const double pbis = crp / std::sqrt(crr * cpp);
  const double p = mr;
  const double biserial = pbis * std::sqrt(p * (1 - p)) / normal_pdf(inverse_normal(p));

  for (bool normal : {false, true}) {
    SCOPED_TRACE(normal);
    const ItemCorrelation got = ITMCOR(R, N, S, C, Q, V, false, normal);
    EXPECT_NEAR(got.p, p, 1e-6);
    EXPECT_NEAR(got.logit, std::log((1 - p) / p) * (normal ? 1 / 1.7 : 1.0), 1e-5);
    EXPECT_NEAR(got.pbis, pbis, 1e-5);
    EXPECT_NEAR(got.biserial, biserial, 1e-4);
  }
  // Number-tried data: the same point-biserial, no biserial.
  const ItemCorrelation counts = ITMCOR(R, N, S, C, Q, V, true, false);
  EXPECT_NEAR(counts.pbis, pbis, 1e-5);
  EXPECT_EQ(counts.biserial, 0.0f);
}

TEST(ITMCOR, UndefinedValuesAreMarksOrZeros) {
  struct Case {
    const char* what;
    float R, N, S, C, Q, V;
    bool normal;
    float p, logit;
    bool correlated;  // whether the point-biserial is defined (not 0)
  };
  const Case cases[] = {
      {"nobody tried", 0, 0, 0, 0, 0, 0, false, 0.0f, 99.99f, false},
      // Everybody right: VR = Q - R²/N = 0.
      {"all right", 4, 4, 2, 2, 4, 1.5f, false, 1.0f, -99.99f, false},
      {"all right, normal metric", 4, 4, 2, 2, 4, 1.5f, true, 1.0f, -99.99f, false},
      {"all wrong", 0, 4, 2, 0, 0, 1.5f, true, 0.0f, 99.99f, false},
      // The rest of the test is the same for everybody: VP = 0.
      {"no test variance", 2, 4, 2, 1, 2, 1, false, 0.5f, 0.0f, false},
      // p = 0.00005: a mark, not ln(19999).
      {"tiny p", 1, 20000, 10000, 0.9f, 1, 6000, false, 0.00005f, 99.99f, true},
      {"p near 1", 19999, 20000, 10000, 9999.9f, 19999, 6000, false, 0.99995f, -99.99f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ItemCorrelation got = ITMCOR(c.R, c.N, c.S, c.C, c.Q, c.V, false, c.normal);
    EXPECT_FLOAT_EQ(got.p, c.p);
    if (c.logit != 0.0f) {
      EXPECT_EQ(got.logit, c.logit);
    }
    EXPECT_EQ(got.pbis != 0.0f, c.correlated);
    if (!c.correlated) {
      EXPECT_EQ(got.biserial, 0.0f);
    }
    EXPECT_TRUE(std::isfinite(got.pbis) && std::isfinite(got.biserial));
  }
  // A negative variance left by rounding counts as none.
  const ItemCorrelation neg = ITMCOR(2, 4, 2, 1, 0.999f, 1.5f, false, false);
  EXPECT_EQ(neg.pbis, 0.0f);
  // Normal metric: a logit of 1.0 becomes 0.588.
  const float p = 1.0f / (1.0f + std::exp(1.0f));
  EXPECT_NEAR(ITMCOR(p * 1000, 1000, 0, 0, 0, 0, false, true).logit, 0.5882352f, 2e-6f);
}

// ---- item starting values ------------------------------------------------

namespace {

struct Start {
  float intercept = kNotGiven, slope = kSlopeNotGiven, threshold = kNotGiven, dispersion = 0;
};

Start derive(float p, float r, float c, const StartRules& rules, Start s = {}) {
  start_item(s.intercept, s.slope, p, r, c, rules);
  finish_item(s.intercept, s.slope, s.threshold, s.dispersion, rules);
  return s;
}

}  // namespace

TEST(StartingValues, ClosedFormOfAnOrdinaryItem) {
  // p = 0.7, point-biserial 0.4; with three parameters and c = 0.2 p becomes
  // (0.7 - 0.2) / 0.8 = 0.625.
  struct Case {
    int nparm;
    bool normal;
    double c;
  };
  for (Case k : {Case{2, false, 0.0}, Case{2, true, 0.0}, Case{3, false, 0.2},
                 Case{3, true, 0.2}}) {
    SCOPED_TRACE(k.nparm * 10 + k.normal);
    const double p = (0.7 - k.c) / (1 - k.c), r = 0.4;
    const double scale = k.normal ? 0.588 : 1.0;        // intercept in the metric
    const double to_normal = k.normal ? 1.0 : 0.588;    // a value onto the normal scale
    const double intercept = scale * std::log(p / (1 - p));
    const double z = to_normal * intercept;
    const double b = r * std::sqrt(p * (1 - p)) / ((1 - k.c) * 0.3989 * std::exp(-z * z / 2));
    const double slope = (k.normal ? 1.0 : 1.7) * b / std::sqrt(1 - b * b);
    const double a = to_normal * slope;
    const double threshold = -intercept / (a / std::sqrt(1 + a * a)) * to_normal;

    const Start s = derive(0.7f, 0.4f, static_cast<float>(k.c), {k.nparm, k.normal});
    EXPECT_NEAR(s.slope, slope, 1e-5 * slope);
    EXPECT_NEAR(s.threshold, threshold, 1e-5);
    EXPECT_NEAR(s.intercept, -threshold * slope, 1e-5);
    EXPECT_NEAR(s.dispersion, 1 / slope, 1e-5);
  }
}

TEST(StartingValues, TheCasesOfTheRules) {
  const StartRules logistic{2, false}, normal{2, true};
  // Everybody right: p is cut to 0.95, so the intercept is ln 19; the
  // biserial estimate 0 is raised to 0.05.
  Start s;
  start_item(s.intercept, s.slope, 1.0f, 0.0f, 0.0f, logistic);
  EXPECT_FLOAT_EQ(s.intercept, std::log(19.0f));
  EXPECT_FLOAT_EQ(s.slope, 1.7f * 0.05f / std::sqrt(1 - 0.0025f));
  s = {};
  start_item(s.intercept, s.slope, 0.5f, 0.01f, 0.0f, normal);
  EXPECT_FLOAT_EQ(s.slope, 0.05f / std::sqrt(1 - 0.0025f));

  // A biserial estimate at or below -0.15 stays negative: a negative slope,
  // then intercept, threshold and dispersion 0.
  s = derive(0.5f, -0.3f, 0.0f, logistic);
  EXPECT_LT(s.slope, 0.0f);
  EXPECT_EQ(s.intercept, 0.0f);
  EXPECT_EQ(s.threshold, 0.0f);
  EXPECT_EQ(s.dispersion, 0.0f);
  // Held at -0.95 and 0.95.
  s = {};
  start_item(s.intercept, s.slope, 0.5f, -5.0f, 0.0f, normal);
  EXPECT_FLOAT_EQ(s.slope, -0.95f / std::sqrt(1 - 0.95f * 0.95f));
  s = {};
  start_item(s.intercept, s.slope, 0.5f, 5.0f, 0.0f, normal);
  EXPECT_FLOAT_EQ(s.slope, 0.95f / std::sqrt(1 - 0.95f * 0.95f));

  // Values given in the command file stay; a given threshold sets the
  // intercept from the slope.
  Start given;
  given.intercept = 0.3f;
  given.slope = 1.2f;
  s = given;
  start_item(s.intercept, s.slope, 0.7f, 0.4f, 0.0f, logistic);
  EXPECT_EQ(s.intercept, 0.3f);
  EXPECT_EQ(s.slope, 1.2f);
  given.threshold = -0.5f;
  s = derive(0.7f, 0.4f, 0.0f, logistic, given);
  EXPECT_EQ(s.slope, 1.2f);
  EXPECT_EQ(s.threshold, -0.5f);
  EXPECT_FLOAT_EQ(s.intercept, 0.6f);
  EXPECT_FLOAT_EQ(s.dispersion, 1 / 1.2f);
  // A slope ending at 0.01 or less clears even given values.
  given.slope = 0.01f;
  s = derive(0.7f, 0.4f, 0.0f, logistic, given);
  EXPECT_EQ(s.intercept, 0.0f);
  EXPECT_EQ(s.threshold, 0.0f);
  EXPECT_EQ(s.dispersion, 0.0f);
  EXPECT_EQ(s.slope, 0.01f);
}

TEST(StartingValues, AnAsymptoteNearOneStaysFinite) {
  // NALT 1 or 0 with three parameters gives c = 1/(1 + 1E-7) or 1E7; a user
  // may give 0.96.  p is kept in [0.05, 0.95] after the correction.
  for (float c : {0.96f, 1.0f / (1.0f + 1e-7f), 1e7f, 0.9999f}) {
    SCOPED_TRACE(c);
    for (float p : {0.0f, 0.5f, 1.0f}) {
      const Start s = derive(p, 0.3f, c, {3, false});
      for (float v : {s.intercept, s.slope, s.threshold, s.dispersion}) EXPECT_TRUE(std::isfinite(v));
    }
  }
  // With c = 0.96 p becomes 0.05 after the correction: intercept ln(1/19).
  Start s;
  start_item(s.intercept, s.slope, 0.7f, 0.3f, 0.96f, {3, false});
  EXPECT_FLOAT_EQ(s.intercept, std::log(0.05f / 0.95f));
}

TEST(StartingValues, CommonSlopeCountsWhatItSums) {
  CommonSlope none;
  EXPECT_FALSE(none.common().has_value());
  none.add_single_group(0.04f, 5, 10);  // below the floor: not counted either
  EXPECT_FALSE(none.common().has_value());

  CommonSlope one;
  one.add_single_group(1.0f, 5, 10);
  one.add_single_group(4.0f, 2, 10);
  one.add_single_group(3.0f, 0, 10);   // nobody right
  one.add_single_group(3.0f, 10, 10);  // everybody right
  one.add_single_group(0.04f, 5, 10);
  EXPECT_EQ(one.count(), 2);
  EXPECT_FLOAT_EQ(*one.common(), 2.0f);  // exp((ln 1 + ln 4) / 2)

  // The floors: the normal-metric slope of the raised estimate 0.05 is
  // 0.0500626; 0.05003 passes the one-group floor but not the combined one.
  CommonSlope single, combined, group;
  for (float a : {0.05003f, 0.0500626f}) {
    single.add_single_group(a, 1, 2);
    combined.add_combined(a, 1, 2);
    group.add_group(a);
  }
  EXPECT_EQ(single.count(), 2);
  EXPECT_EQ(combined.count(), 1);
  EXPECT_EQ(group.count(), 2);
}

TEST(StartingValues, GroupStep) {
  const StartRules logistic{2, false};
  // The item's slope given: it is the group's working slope.
  float gi = kNotGiven;
  EXPECT_EQ(start_group_item(gi, 1.3f, 0.7f, 0.4f, 0.0f, logistic), 1.3f);
  EXPECT_FLOAT_EQ(gi, std::log(0.7f / 0.3f));
  // Not given: from the group's biserial estimate, as for the item.
  float item_intercept = kNotGiven, item_slope = kSlopeNotGiven;
  start_item(item_intercept, item_slope, 0.7f, 0.4f, 0.0f, logistic);
  gi = kNotGiven;
  EXPECT_EQ(start_group_item(gi, kSlopeNotGiven, 0.7f, 0.4f, 0.0f, logistic), item_slope);

  // The threshold from the group intercept, as for the item.
  float gt = kNotGiven, ii = item_intercept, it = kNotGiven, disp = 0;
  finish_group_item(gi, gt, item_slope, logistic);
  finish_item(ii, item_slope, it, disp, logistic);
  EXPECT_EQ(gt, it);
  EXPECT_EQ(gi, ii);
  // A given group threshold stays, and so does the group intercept.
  gi = 0.4f;
  gt = -0.2f;
  finish_group_item(gi, gt, item_slope, logistic);
  EXPECT_EQ(gi, 0.4f);
  EXPECT_EQ(gt, -0.2f);
  // A group slope near 0 gives threshold and intercept 0, not a division by it.
  for (float a : {0.0f, 0.005f, -0.4f}) {
    gi = 0.8f;
    gt = kNotGiven;
    finish_group_item(gi, gt, a, logistic);
    EXPECT_EQ(gi, 0.0f);
    EXPECT_EQ(gt, 0.0f);
  }
}
