#include "three/scoring/ml_scoring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lsat7_reference.h"
#include "responses.h"
#include "textbook.h"

namespace {

using kvq::common::Metric;
using kvq::p3::ItemParams;
using kvq::p3::kUnscored;
using kvq::p3::NewtonOptions;
using kvq::p3::NEWTSC;
using test3::Responses;

const std::vector<textbook::Item> kTen = {
    {0.8, 1.2, 0.0},  {1.3, 0.4, 0.0},  {0.6, -0.3, 0.0}, {1.9, -0.2, 0.0}, {1.1, -1.0, 0.0},
    {0.7, 0.9, 0.0},  {1.5, -1.6, 0.0}, {0.9, 0.1, 0.0},  {1.2, -0.6, 0.0}, {1.0, 2.0, 0.0}};

TEST(Newtsc, AgreesWithTextbookNewtonForMlAndMap) {
  struct Case {
    const char* pattern;
    bool three;
    Metric metric;
    bool map;
    double mu, sigma;
  };
  const Case cases[] = {
      {"1101100110", false, Metric::Logistic, false, 0.0, 1.0},
      {"1000000010", false, Metric::Logistic, false, 0.0, 1.0},
      {"1111011111", false, Metric::Normal, false, 0.0, 1.0},
      {"0101010101", false, Metric::Normal, false, 0.0, 1.0},
      {"1101100110", false, Metric::Logistic, true, 0.5, 1.5},
      {"0000000000", false, Metric::Logistic, true, 0.0, 1.0},
      {"1111111111", false, Metric::Normal, true, -0.3, 0.8},
      {"1101100110", true, Metric::Logistic, false, 0.0, 1.0},
      {"1100110011", true, Metric::Normal, false, 0.0, 1.0},
      {"0110100111", true, Metric::Normal, true, 0.2, 1.2},
  };
  for (const Case& k : cases) {
    std::vector<textbook::Item> items = kTen;
    if (k.three)
      for (std::size_t i = 0; i < items.size(); ++i) items[i].g = 0.1 + 0.02 * i;
    Responses t(items);
    t.answer(k.pattern);
    NewtonOptions opt;
    opt.map = k.map;
    opt.mu = k.mu;
    opt.sigma = k.sigma;
    opt.metric = k.metric;
    opt.iteration_limit = 30;
    const double d = k.metric == Metric::Normal ? 1.7 : 1.0;
    const textbook::Estimate want = textbook::newton(items, t.u(), d, k.map, k.mu, k.sigma);
    const auto got = NEWTSC(t.params(), k.three, t.tried, t.right, opt, t.count());
    SCOPED_TRACE(k.pattern);
    EXPECT_FALSE(got.flag);
    EXPECT_NEAR(got.theta, want.theta, 1e-4);
    EXPECT_NEAR(got.se, want.se, 1e-4);
  }
}

// ML and MAP scores of every LSAT7 response pattern under the one- and
// two-parameter fits, against the independent package.
TEST(Newtsc, AgreesWithReferenceScoresOfLsat7) {
  int compared = 0;
  for (const lsat7::Score& ref : lsat7::kScores) {
    if (ref.method == lsat7::Method::EAP) continue;
    const auto& fit = ref.model == 1 ? lsat7::k1pl : lsat7::k2pl;
    Responses t(test3::intercept_form(fit));
    t.answer(ref.pattern);
    NewtonOptions opt;
    opt.map = ref.method == lsat7::Method::MAP;
    opt.iteration_limit = 30;
    const auto got = NEWTSC(t.params(), false, t.tried, t.right, opt, t.count());
    SCOPED_TRACE(::testing::Message() << ref.model << "PL " << ref.pattern);
    EXPECT_NEAR(got.theta, ref.theta, 1e-4);
    EXPECT_NEAR(got.se, ref.se, 1e-4);
    ++compared;
  }
  EXPECT_EQ(compared, 2 * 32 + 2 * 30);
}

TEST(Newtsc, NothingTriedIsUnscored) {
  Responses t(kTen);
  const auto got = NEWTSC(t.params(), false, t.tried, t.right, NewtonOptions{}, 0);
  EXPECT_EQ(got.theta, kUnscored);
  EXPECT_EQ(got.se, kUnscored);
  EXPECT_TRUE(got.flag);
}

// A perfect ML score has no finite maximum: the score runs off the scale and
// is held at mu + 4 sigma, without a standard error and with the mark.
TEST(Newtsc, ScoreRunningOffTheScaleIsHeldAtTheBoundAndMarked) {
  struct Case {
    const char* pattern;
    double mu, sigma;
    float bound;
  };
  const Case cases[] = {{"1111111111", 0.0, 1.0, 4.0f},
                        {"0000000000", 0.0, 1.0, -4.0f},
                        {"1111111111", 1.0, 0.5, 3.0f},
                        {"0000000000", -1.0, 0.25, -2.0f}};
  for (const Case& k : cases) {
    Responses t(kTen);
    t.answer(k.pattern);
    NewtonOptions opt;
    opt.mu = k.mu;
    opt.sigma = k.sigma;
    opt.iteration_limit = 50;
    const auto got = NEWTSC(t.params(), false, t.tried, t.right, opt, t.count());
    SCOPED_TRACE(k.pattern);
    EXPECT_EQ(got.theta, k.bound);
    EXPECT_EQ(got.se, kUnscored);
    EXPECT_TRUE(got.flag);
  }
}

TEST(Newtsc, NoInformationOrNoIterationLeavesTheTestUnscored) {
  Responses t(kTen);
  t.answer("1101100110");
  NewtonOptions opt;
  opt.iteration_limit = 0;
  auto got = NEWTSC(t.params(), false, t.tried, t.right, opt, t.count());
  EXPECT_EQ(got.theta, 0.0f);
  EXPECT_EQ(got.se, kUnscored);
  EXPECT_TRUE(got.flag);

  // Under the biweight, items with |a theta + c| >= 4 count for nothing: at
  // theta = 0 none of these is near enough.
  std::vector<textbook::Item> far = {{1.0, 5.0, 0.0}, {1.0, -4.5, 0.0}, {2.0, 4.0, 0.0}};
  Responses f(far);
  f.answer("101");
  opt.iteration_limit = 10;
  opt.biweight = true;
  got = NEWTSC(f.params(), false, f.tried, f.right, opt, f.count());
  EXPECT_EQ(got.theta, 0.0f);
  EXPECT_EQ(got.se, kUnscored);
  EXPECT_TRUE(got.flag);
}

TEST(Newtsc, BiweightIgnoresItemsFarFromTheAbility) {
  Responses near(kTen);
  near.answer("1101100110");
  std::vector<textbook::Item> with_far = kTen;
  with_far.push_back({1.0, 9.0, 0.0});  // |a theta + c| >= 4 near the score
  Responses far(with_far);
  far.answer("11011001100");
  NewtonOptions opt;
  opt.biweight = true;
  opt.iteration_limit = 30;
  const auto a = NEWTSC(near.params(), false, near.tried, near.right, opt, near.count());
  const auto b = NEWTSC(far.params(), false, far.tried, far.right, opt, far.count());
  EXPECT_EQ(a.theta, b.theta);
  EXPECT_EQ(a.se, b.se);
  // Without the biweight the far item pulls the score down.
  opt.biweight = false;
  const auto c = NEWTSC(far.params(), false, far.tried, far.right, opt, far.count());
  EXPECT_LT(c.theta, b.theta - 0.01f);
}

TEST(Newtsc, MlUnderGuessingRaisesAScoreAtOrBelowChance) {
  std::vector<textbook::Item> items = {{1.0, 0.5, 0.25}, {1.2, -0.5, 0.25}, {0.8, 0.0, 0.2}};
  Responses t(items);
  t.answer("100");  // R = 1 <= C = 0.7?  No: above chance, nothing changes
  auto got = NEWTSC(t.params(), true, t.tried, t.right, NewtonOptions{}, 3);
  EXPECT_EQ(t.right, (std::vector<float>{1.0f, 0.0f, 0.0f}));
  (void)got;

  t.right = {0.5f, 0.0f, 0.0f};  // R = 0.5 <= C = 0.7
  got = NEWTSC(t.params(), true, t.tried, t.right, NewtonOptions{}, 3);
  const float c = 0.25f + 0.25f + 0.2f;
  EXPECT_FLOAT_EQ(t.right[0], static_cast<float>(0.25 + 0.5f / c));
  EXPECT_FLOAT_EQ(t.right[1], 0.25f);
  EXPECT_FLOAT_EQ(t.right[2], 0.2f);

  // MAP keeps the right values.
  t.right = {0.5f, 0.0f, 0.0f};
  NewtonOptions map;
  map.map = true;
  got = NEWTSC(t.params(), true, t.tried, t.right, map, 3);
  EXPECT_EQ(t.right, (std::vector<float>{0.5f, 0.0f, 0.0f}));
}

}  // namespace

namespace {

// Under the sanitizers, where the independent searches of the steep
// three-parameter cases take minutes, they run on a share of their
// examinees and item sets: there they check the memory and arithmetic of the
// same paths; the release run keeps the full sizes.
#ifdef KVQ_SANITIZED
constexpr int kSanitizedShare = 5;  // 400 and 800 examinees stay whole lane groups of eight
#else
constexpr int kSanitizedShare = 1;
#endif

// A generated three-parameter test under the normal metric: 30 items with
// slopes 0.7 .. 2.2 (or as asked), thresholds -2.2 .. 2.2 and asymptotes 0.1 .. 0.3, and
// the responses of examinees drawn from N(0, 1).
struct Generated3pl {
  std::vector<textbook::Item> items;
  std::vector<std::string> patterns;
};

Generated3pl generate_3pl(int nitems, int nexaminees, double lowest_slope = 0.7,
                          double slope_range = 1.5, unsigned seed = 20261215,
                          double ability_mean = 0.0, double guessing = 0.0) {
  std::mt19937 gen(seed);
  auto uniform = [&gen] { return (static_cast<double>(gen()) + 0.5) / 4294967296.0; };
  Generated3pl g;
  for (int i = 0; i < nitems; ++i) {
    const double a = lowest_slope + slope_range * uniform();
    const double b = -2.2 + 4.4 * uniform();
    g.items.push_back({a, -a * b, 0.1 + 0.2 * uniform()});
  }
  for (int e = 0; e < nexaminees; ++e) {
    const double theta = ability_mean + std::sqrt(-2.0 * std::log(uniform())) * std::cos(2.0 * M_PI * uniform());
    std::string p;
    // Every so often an examinee who guesses at every item, right at the
    // rate `guessing` whatever the item.
    const bool guesser = e % 4 == 1 && guessing > 0.0;
    for (const auto& it : g.items) {
      p += uniform() < (guesser ? guessing : textbook::prob(it, theta, 1.7)) ? '1' : '0';
    }
    g.patterns.push_back(p);
  }
  return g;
}

// The slope of the log likelihood (plus the log of the N(mu, sigma^2) prior
// when sigma > 0) at theta, in plain 8-byte arithmetic.
double log_slope(const std::vector<textbook::Item>& items, const std::vector<float>& right,
                 double theta, double mu, double sigma) {
  double s = sigma > 0.0 ? (mu - theta) / (sigma * sigma) : 0.0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const textbook::Item& it = items[i];
    const double p = textbook::prob(it, theta, 1.7);
    const double dp = 1.7 * it.a * (p - it.g) * (1.0 - p) / (1.0 - it.g);
    s += dp * (right[i] - p) / (p * (1.0 - p));
  }
  return s;
}

double log_value(const std::vector<textbook::Item>& items, const std::vector<float>& right,
                 double theta, double mu, double sigma) {
  double v = sigma > 0.0 ? -0.5 * (theta - mu) * (theta - mu) / (sigma * sigma) : 0.0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double p = textbook::prob(items[i], theta, 1.7);
    v += right[i] * std::log(p) + (1.0 - right[i]) * std::log(1.0 - p);
  }
  return v;
}

// The highest point of the curve on [mu - 4, mu + 4]: the best of a grid of
// step 0.01, then bisection on the slope between its neighbours.  NaN when
// the best grid point is an end of the range (no mode inside).
double mode_by_grid(const std::vector<textbook::Item>& items, const std::vector<float>& right,
                    double mu, double sigma) {
  const int n = 800;
  int best = 0;
  double top = -1e300;
  for (int k = 0; k <= n; ++k) {
    const double v = log_value(items, right, mu - 4.0 + 0.01 * k, mu, sigma);
    if (v > top) {
      top = v;
      best = k;
    }
  }
  if (best == 0 || best == n) return std::nan("");
  double lo = mu - 4.0 + 0.01 * (best - 1), hi = mu - 4.0 + 0.01 * (best + 1);
  for (int k = 0; k < 60; ++k) {
    const double mid = 0.5 * (lo + hi);
    (log_slope(items, right, mid, mu, sigma) > 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// ML and MAP scores on a generated three-parameter test reach the mode of
// the likelihood (posterior), low scorers included: MAP within the default
// ten steps; ML, whose likelihood is flat far down, within twenty.  (ML
// raises a score at or below chance before its steps: the mode is that of
// the raised values.  A likelihood still rising at -4 or 4 has no mode to
// compare with.)
TEST(Newtsc, ThreeParameterScoresReachTheMode) {
  const Generated3pl g = generate_3pl(30, 2000);
  struct Case {
    bool map;
    int limit;
  };
  for (const Case k : {Case{false, 20}, Case{true, 10}}) {
    SCOPED_TRACE(k.map ? "MAP" : "ML");
    int compared = 0;
    for (const std::string& pattern : g.patterns) {
      Responses t(g.items);
      t.answer(pattern);
      NewtonOptions opt;
      opt.map = k.map;
      opt.metric = Metric::Normal;
      opt.iteration_limit = k.limit;
      const auto got = NEWTSC(t.params(), true, t.tried, t.right, opt, t.count());
      const double mode = mode_by_grid(g.items, t.right, 0.0, k.map ? 1.0 : 0.0);
      if (std::isnan(mode)) continue;
      ++compared;
      EXPECT_TRUE(got.converged) << pattern;
      EXPECT_FALSE(got.flag) << pattern;
      EXPECT_NEAR(got.theta, mode, 1e-4) << pattern;
    }
    EXPECT_GT(compared, 1900);
  }
}

// The expected information of the items at theta.
double information(const std::vector<textbook::Item>& items, double theta) {
  double info = 0.0;
  for (const textbook::Item& it : items) {
    const double p = textbook::prob(it, theta, 1.7);
    const double dp = 1.7 * it.a * (p - it.g) * (1.0 - p) / (1.0 - it.g);
    info += dp * dp / (p * (1.0 - p));
  }
  return info;
}

// Steep three-parameter items (slopes 2.5 .. 4.5) give likelihoods with
// several modes and flat stretches.  ML in its ten steps returns the highest
// point within the bounds -4 .. 4 as a fine grid finds it (within 0.05 in
// the log: two modes closer than the scoring's grid, 1/8, may differ by a
// likelihood ratio of a few per cent), with the standard error at that
// score; a score held at a bound is marked.
TEST(Newtsc, SteepThreeParameterScoresAreTheHighestWithinTheBounds) {
  const Generated3pl g = generate_3pl(20, 3000 / kSanitizedShare, 2.5, 2.0);
  int below = 0, se_off = 0;
  for (const std::string& pattern : g.patterns) {
    Responses t(g.items);
    t.answer(pattern);
    NewtonOptions opt;
    opt.metric = Metric::Normal;
    const auto got = NEWTSC(t.params(), true, t.tried, t.right, opt, t.count());
    double top = -1e300, top_at = 0.0;
    for (int k = 0; k <= 8000; ++k) {
      const double v = log_value(g.items, t.right, -4.0 + 0.001 * k, 0.0, 0.0);
      if (v > top) {
        top = v;
        top_at = -4.0 + 0.001 * k;
      }
    }
    const double reached = log_value(g.items, t.right, got.theta, 0.0, 0.0);
    if (reached < top - 0.05) {
      ++below;
      ADD_FAILURE() << pattern << ": score " << got.theta << " lies " << top - reached
                    << " below the highest point, at " << top_at;
    }
    if (got.flag) {
      EXPECT_EQ(got.se, kUnscored) << pattern;
      continue;
    }
    const double want = 1.0 / std::sqrt(information(g.items, got.theta));
    if (std::fabs(got.se - want) > 1e-4 * want) {
      ++se_off;
      ADD_FAILURE() << pattern << ": S.E. " << got.se << ", at the score " << want;
    }
  }
  EXPECT_EQ(below, 0);
  EXPECT_EQ(se_off, 0);
}

// A standard error too wide for the fields of the listing and the score
// file (F9.4, F12.6) is not available: 999 and the mark.
TEST(Newtsc, StandardErrorTooWideForItsFieldIsNotAvailable) {
  struct Case {
    double slope;
    bool available;
  };
  for (const Case k : {Case{1.0e-4, false}, Case{1.0e-2, true}}) {
    const std::vector<textbook::Item> items = {{k.slope, -1.0, 0.0}, {k.slope, 1.0, 0.0}};
    Responses t(items);
    t.answer("10");
    const auto got = NEWTSC(t.params(), false, t.tried, t.right, NewtonOptions{}, t.count());
    SCOPED_TRACE(k.slope);
    EXPECT_EQ(got.flag, !k.available);
    if (k.available) {
      // P1 + P2 = 1 at theta 0; the information a^2 (P1 Q1 + P2 Q2) there.
      const double p = 1.0 / (1.0 + std::exp(-1.0));
      EXPECT_NEAR(got.se, 1.0 / (k.slope * std::sqrt(2.0 * p * (1.0 - p))), 0.05);
    } else {
      EXPECT_EQ(got.se, kUnscored);
    }
  }
}

// Scores still stepping at the iteration limit say so; those that converge
// or run off the scale do not.
TEST(Newtsc, ScoresStillSteppingAtTheLimitAreNotConverged) {
  struct Case {
    const char* pattern;
    int limit;
    bool converged;
  };
  const Case cases[] = {{"1101100110", 1, false},  {"1101100110", 30, true},
                        {"1111111111", 2, false},  {"1111111111", 50, true},
                        {"1101100110", 0, false}};
  for (const Case& k : cases) {
    Responses t(kTen);
    t.answer(k.pattern);
    NewtonOptions opt;
    opt.iteration_limit = k.limit;
    const auto got = NEWTSC(t.params(), false, t.tried, t.right, opt, t.count());
    SCOPED_TRACE(::testing::Message() << k.pattern << " limit " << k.limit);
    EXPECT_EQ(got.converged, k.converged);
  }
}

// The highest point of the log likelihood (posterior) over [lo, hi], found
// independently of the scoring: the best of a grid of 6000 steps, then a
// golden-section search between its neighbours.
struct Top {
  double at, value;
};
Top highest_point(const std::vector<textbook::Item>& items, const std::vector<float>& right,
                  double mu, double sigma, double lo, double hi) {
  const int n = 6000;
  const double h = (hi - lo) / n;
  Top top{lo, -1e300};
  for (int k = 0; k <= n; ++k) {
    const double x = lo + h * k;
    const double v = log_value(items, right, x, mu, sigma);
    if (v > top.value) top = {x, v};
  }
  double a = std::max(lo, top.at - h), b = std::min(hi, top.at + h);
  const double r = 0.5 * (std::sqrt(5.0) - 1.0);
  for (int k = 0; k < 80; ++k) {
    const double x1 = b - r * (b - a), x2 = a + r * (b - a);
    if (log_value(items, right, x1, mu, sigma) > log_value(items, right, x2, mu, sigma)) {
      b = x2;
    } else {
      a = x1;
    }
  }
  const double x = 0.5 * (a + b), v = log_value(items, right, x, mu, sigma);
  return v > top.value ? Top{x, v} : top;
}

// Very steep items with guessing (slopes 3 .. 7) give likelihoods of many
// hills.  Whatever the hills, ML and MAP scores are the highest point within
// the bounds mu +/- 4 sigma as an independent search finds it, to 0.001 in
// the log, in generated tests of several seeds, prior means and S.D.s, the
// examinees taken eight at a time as the scoring takes them, every other
// lane with its own prior (another group's), some items not tried.
TEST(Newtsc, ScoresAreTheHighestPointWithinTheBoundsOfManyHills) {
  struct Case {
    unsigned seed;
    bool map;
    double mu, sigma;
    int nitems;
    double lowest_slope, slope_range, ability;
    int examinees;
  };
  const Case cases[] = {{11, false, 0.0, 1.0, 25, 5.0, 5.0, 0.0, 400}, {13, false, 0.5, 1.5, 40, 6.0, 4.0, -2.0, 400},
                        {12, true, 0.0, 2.0, 60, 4.0, 6.0, -1.0, 800}, {14, true, -0.5, 1.0, 40, 6.0, 4.0, -2.0, 800}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << "seed " << k.seed << (k.map ? " MAP" : " ML") << " mu "
                                      << k.mu << " sigma " << k.sigma);
    const Generated3pl g = generate_3pl(k.nitems, k.examinees / kSanitizedShare, k.lowest_slope, k.slope_range,
                                        k.seed, k.ability);
    int below = 0;
    for (std::size_t first = 0; first < g.patterns.size(); first += kvq::p3::kNewtonLanes) {
      std::vector<Responses> t;
      std::vector<kvq::p3::NewtonLane> lanes;
      for (std::size_t e = first; e < first + kvq::p3::kNewtonLanes; ++e) {
        t.emplace_back(g.items);
        t.back().answer(g.patterns[e]);
        if (e % 3 == 0) t.back().tried[e % 7] = t.back().right[e % 7] = 0.0f;
      }
      for (std::size_t e = 0; e < t.size(); ++e) {
        NewtonOptions opt;
        opt.map = k.map;
        opt.mu = e % 2 == 0 ? k.mu : k.mu + 0.3;
        opt.sigma = e % 2 == 0 ? k.sigma : 0.8 * k.sigma;
        opt.metric = Metric::Normal;
        lanes.push_back({t[e].tried, t[e].right, opt, t[e].count()});
      }
      std::vector<kvq::p3::NewtonScore> got(lanes.size());
      kvq::p3::NEWTSC_lanes(t[0].params(), true, lanes, got);
      for (std::size_t e = 0; e < t.size(); ++e) {
        const NewtonOptions& opt = lanes[e].opt;
        std::vector<textbook::Item> items;
        std::vector<float> right;
        for (std::size_t i = 0; i < g.items.size(); ++i) {
          if (t[e].tried[i] == 0.0f) continue;
          items.push_back(g.items[i]);
          right.push_back(t[e].right[i]);
        }
        const double prior_sd = k.map ? opt.sigma : 0.0;
        const Top top = highest_point(items, right, opt.mu, prior_sd,
                                      static_cast<float>(opt.mu - 4.0 * opt.sigma),
                                      static_cast<float>(opt.mu + 4.0 * opt.sigma));
        const double reached = log_value(items, right, got[e].theta, opt.mu, prior_sd);
        if (reached < top.value - 2e-3 && below++ < 5) {
          ADD_FAILURE() << g.patterns[first + e] << ": score " << got[e].theta << " (" << reached
                        << ") lies " << top.value - reached << " below the highest point " << top.at
                        << " (" << top.value << ")";
        }
      }
    }
    EXPECT_EQ(below, 0);
  }
}

}  // namespace

namespace {

// Every pattern of eight steep items with guessing (slopes 4 .. 10), a
// dozen item sets: ML and MAP scores are the highest point within the bounds
// -4 .. 4 as an independent search finds it (to 0.002 in the log).
TEST(Newtsc, EveryPatternOfShortSteepTestsScoresAtTheHighestPoint) {
  int below = 0;
  for (unsigned seed = 1; seed <= 12 / kSanitizedShare; ++seed) {
    const Generated3pl g = generate_3pl(8, 1, 4.0, 6.0, seed);
    for (bool map : {false, true}) {
      for (int bits = 0; bits < 256; ++bits) {
        std::string pattern;
        for (int i = 0; i < 8; ++i) pattern += (bits >> i) & 1 ? '1' : '0';
        Responses t(g.items);
        t.answer(pattern);
        NewtonOptions opt;
        opt.map = map;
        opt.metric = Metric::Normal;
        const auto got = NEWTSC(t.params(), true, t.tried, t.right, opt, t.count());
        // ML at or below chance scores raised right values (compared in
        // ThreeParameterScoresReachTheMode).
        if (std::ranges::any_of(t.right, [](float r) { return r != 0.0f && r != 1.0f; })) continue;
        const double sd = map ? 1.0 : 0.0;
        const Top top = highest_point(g.items, t.right, 0.0, sd, -4.0, 4.0);
        const double reached = log_value(g.items, t.right, got.theta, 0.0, sd);
        if (reached < top.value - 2e-3 && below++ < 8) {
          ADD_FAILURE() << "seed " << seed << (map ? " MAP " : " ML ") << pattern << ": score " << got.theta
                        << " lies " << top.value - reached << " below the highest point " << top.at;
        }
      }
    }
  }
  EXPECT_EQ(below, 0);
}

}  // namespace
