#include "three/ml_scoring.h"

#include <gtest/gtest.h>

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
