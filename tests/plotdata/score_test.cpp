// kvrhist2 and kvroplot over score files of our own.
#include <algorithm>
#include <array>
#include <cmath>

#include "core/plot_readers.h"
#include "support/plot_files.h"

namespace kvq::plotdata {
namespace {

using namespace testing;

// Takes all N characters instead of stopping at the NUL, so that comparisons also check the blank
// padding and the terminator.
template <std::size_t N>
std::string field(const Text<N>& t) {
  return std::string(t.data(), N);
}

// Owns the bars that io.Freq refers to: the reader fills them through io and the tests read them
// from freq. A copy of this struct would have an io that still refers to the bars of the original.
struct HistCall {
  std::array<float, kHistogramBars> freq;
  ScoreHistogram io;
  explicit HistCall(int group) {
    // A bar is a sum of weights and cannot be negative here, so -1 shows a bar that was never
    // written.
    freq.fill(-1.0f);
    io.next_grp = group;
    io.Freq = freq;
  }
  bool all_finite() const {
    bool ok = std::isfinite(io.rMean) && std::isfinite(io.Std_dev) && std::isfinite(io.rArea);
    for (float f : freq) ok = ok && std::isfinite(f);
    return ok;
  }
};

// Scores of one group spread without a pattern: none lands on a bar bound.
std::vector<Score> spread_group(int group, int n, double weight) {
  // The scores stay within 1.3 of 0.3, that is between -1.0 and 1.6, and are the same in each run.
  // The percents rise from 40 in steps of 2.
  std::vector<Score> s;
  for (int k = 0; k < n; ++k)
    s.push_back({group, weight, 0.3 + 1.1 * std::sin(1.7 * k + 0.4) + 0.2 * std::cos(5.3 * k),
                 40.0 + 2.0 * k});
  return s;
}

class Histogram : public PlotFolder {};

TEST_F(Histogram, StatisticsAndBarsAgainstAnIndependentComputation) {
  auto scores = spread_group(2, 40, 1.5);
  // Group 2 now weighs 40 * 1.5 + 0.5 = 60.5, the W behind the figures expected below.
  scores.push_back({2, 0.5, -4.2, 10.0});    // far below the others
  append(scores, spread_group(1, 10, 1.0));  // another group: read, not counted
  const auto p = write("kqxscore_file", score_file(scores, "   TITLE ONE", "TITLE TWO"));
  HistCall call(2);
  read_score_histogram(p, call.io);
  ASSERT_EQ(call.io.iError, 0);

  // Two passes in double: the mean, then the squares about it.
  double w = 0, wx = 0;
  double lo = 1e9, hi = -1e9;
  for (const auto& s : scores)
    if (s.group == 2)
      w += s.weight, wx += s.weight * s.score, lo = std::min(lo, s.score),
                                               hi = std::max(hi, s.score);
  const double mean = wx / w;
  double ss = 0;
  for (const auto& s : scores)
    if (s.group == 2) ss += s.weight * (s.score - mean) * (s.score - mean);
  // The sum of the weights takes the place of a count, so the divisor is W - 1 = 59.5 and not 41 -
  // 1.
  const double sd = std::sqrt(ss / (w - 1));
  // nRec is the rounded weight and not the number of records: 60.5 gives 61, as lround rounds
  // halves away from zero.
  EXPECT_EQ(call.io.nRec, std::lround(w));
  EXPECT_NEAR(call.io.rMean, mean, 1e-5);
  EXPECT_NEAR(call.io.Std_dev, sd, 1e-5);
  EXPECT_FLOAT_EQ(call.io.rMin, -4.2f);
  EXPECT_NEAR(call.io.rMax, hi, 1e-6);
  // The area is the bar width 0.3 times the total of the bars, here 0.3 * 60.5 = 18.15. A score
  // dropped for lying beyond the outer bars would make it smaller.
  EXPECT_NEAR(call.io.rArea, 0.3 * w, 1e-5);  // every record lands in one bar

  std::array<double, kHistogramBars> bars{};
  for (const auto& s : scores) {
    if (s.group != 2) continue;
    const double z = (s.score - mean) / sd;
    // Twenty bars of 0.3 S.D. cover -3 to 3. For z = 0.1, 3.1 / 0.3 = 10.33 rounds up to 11, which
    // is bar 10. A z on a bound goes to the bar below it, and the clamp moves anything outside
    // into the first or last bar.
    bars[std::clamp(static_cast<int>(std::ceil((z + 3.0) / 0.3)) - 1, 0, 19)] += s.weight;
  }
  for (int i = 0; i < kHistogramBars; ++i) EXPECT_NEAR(call.freq[i], bars[i], 1e-6) << "bar " << i;
  EXPECT_NEAR(call.freq[0], 0.5, 1e-6);  // the low score, more than 3 S.D. below the mean

  // The title was written with leading blanks and is expected without them, padded to 80
  // characters and closed by a NUL.
  EXPECT_EQ(field(call.io.chHistoString1), A("TITLE ONE", 80) + '\0');
  EXPECT_EQ(field(call.io.chHistoString2), A("TITLE TWO", 80) + '\0');
}

TEST_F(Histogram, TooLittleWeight) {
  struct Case {
    int n;
    double weight;
    int group;
    std::int32_t nRec, iError;
  };
  const Case cases[] = {
      {5, 1.0, 1, 5, 0},
      {4, 1.0, 1, 4, 1},
      {4, 1.2, 1, 5, 0},
      {5, 1.0, 7, 0, 1},
  };
  for (const auto& c : cases) {
    HistCall call(c.group);
    read_score_histogram(write("kqxscore_file", score_file(spread_group(1, c.n, c.weight))),
                         call.io);
    EXPECT_EQ(call.io.nRec, c.nRec) << c.n << " x " << c.weight;
    EXPECT_EQ(call.io.iError, c.iError);
  }
  HistCall blank(1);
  read_score_histogram("", blank.io);
  EXPECT_EQ(blank.io.iError, 1);
}

TEST_F(Histogram, NoSpreadGivesErrorAndZeroNeverNaN) {
  // Equal scores, and scores so close together that single-precision sums
  // leave a variance at or below zero (error) or a little above (no error):
  // never a NaN.
  struct Case {
    std::vector<double> scores;
    int error;  // -1: either
  };
  // Around 3000 neighbouring floats lie about 0.000244 apart, so the second and third cases hold
  // scores a single step apart. Whether any variance is left there depends on rounding, hence -1.
  const Case cases[] = {
      {{1.234567, 1.234567, 1.234567, 1.234567, 1.234567, 1.234567}, 1},
      {{3000.0, 3000.000244, 3000.0, 3000.000244, 3000.0, 3000.000244, 3000.0}, -1},
      {{-2999.999756, -3000.0, -3000.0, -3000.0, -3000.0, -3000.0, -3000.0, -3000.0}, -1},
      {{2.5, 2.5, 2.5, 2.5, 2.5, 2.500001}, 1},  // min and max differ, the variance does not
  };
  for (const auto& c : cases) {
    std::vector<Score> s;
    for (double x : c.scores) s.push_back({1, 1.3, x, 50.0});
    HistCall call(1);
    read_score_histogram(write("kqxscore_file", score_file(s)), call.io);
    SCOPED_TRACE(c.scores.back());
    EXPECT_TRUE(call.all_finite());
    if (c.error >= 0) {
      EXPECT_EQ(call.io.iError, c.error);
    }
    // Whichever way a case goes, the results must agree with each other: the error comes with zero
    // spread and area, success with a spread above zero.
    if (call.io.iError == 1) {
      EXPECT_EQ(call.io.Std_dev, 0.0f);
      EXPECT_EQ(call.io.rArea, 0.0f);
    } else {
      EXPECT_GT(call.io.Std_dev, 0.0f);
    }
  }
  // All equal: always the error.
  std::vector<Score> equal(6, Score{1, 1.0, 0.75, 50.0});
  HistCall call(1);
  read_score_histogram(write("equal", score_file(equal)), call.io);
  // Six examinees of weight 1 are enough, so the error here comes from the missing spread alone.
  // The mean is still delivered.
  EXPECT_EQ(call.io.iError, 1);
  EXPECT_EQ(call.io.Std_dev, 0.0f);
  EXPECT_FLOAT_EQ(call.io.rMean, 0.75f);
}

// ---- regression -----------------------------------------------------------

struct PlotCall {
  // Marks elements the reader did not write, so that a failed call can be shown to have left the
  // arrays alone.
  static constexpr float kUntouched = -777.0f;
  std::array<float, 100> score, fit, low, upp;
  ScoreRegression io;
  // The arrays keep 100 elements whatever n is. The spans handed to the reader cover the first n,
  // so n must not exceed 100.
  explicit PlotCall(int group, std::size_t n = 100) {
    for (auto* a : {&score, &fit, &low, &upp}) a->fill(kUntouched);
    io.next_grp = group;
    io.arrayScore = std::span(score).first(n);
    io.arrayFit = std::span(fit).first(n);
    io.arrayLow = std::span(low).first(n);
    io.arrayUpp = std::span(upp).first(n);
    for (auto* t : {&io.Par1Str, &io.Par2Str, &io.Par3Str}) t->fill('#');
  }
  // kUntouched is finite too, so this finds NaN and infinity but not an element that was left
  // unfilled.
  bool all_finite() const {
    for (const auto* a : {&score, &fit, &low, &upp})
      for (float v : *a)
        if (!std::isfinite(v)) return false;
    return true;
  }
};

// The weighted least-squares line, its residual S.D. and the correlation,
// in double from deviations about the means.
struct Line {
  // xbar, sxx and w are kept because the width of the band at a percent depends on them.
  double slope, intercept, s, r, xbar, sxx, w;
};
// Nothing is checked here: the group needs a weight above 2, percents that differ and scores that
// differ, or the divisions below break down. Call it only for groups that can be fitted.
Line fit_line(const std::vector<Score>& scores, int group) {
  double w = 0, wx = 0, wy = 0;
  for (const auto& s : scores)
    if (s.group == group) w += s.weight, wx += s.weight * s.percent, wy += s.weight * s.score;
  const double xb = wx / w, yb = wy / w;
  double sxx = 0, sxy = 0, syy = 0;
  for (const auto& s : scores) {
    if (s.group != group) continue;
    sxx += s.weight * (s.percent - xb) * (s.percent - xb);
    sxy += s.weight * (s.percent - xb) * (s.score - yb);
    syy += s.weight * (s.score - yb) * (s.score - yb);
  }
  const double b = sxy / sxx;
  double res = 0;
  for (const auto& s : scores)
    if (s.group == group) res += s.weight * std::pow(s.score - (yb + b * (s.percent - xb)), 2);
  // The line passes through both means, which gives the intercept. Slope and intercept are both
  // estimated from the data, so the residual sum is divided by W - 2.
  return {b, yb - b * xb, std::sqrt(res / (w - 2)), sxy / std::sqrt(sxx * syy), xb, sxx, w};
}

class Regression : public PlotFolder {};

TEST_F(Regression, LineBandAndTextsAgainstAnIndependentComputation) {
  std::vector<Score> scores;
  for (int k = 0; k < 30; ++k) {
    const double x = 20.0 + 2.5 * k;
    // The weights cycle through 1, 1.25 and 1.5, so an unweighted fit would give another line. The
    // sine keeps the scores off the line and gives the band a width.
    scores.push_back({1, 1.0 + 0.25 * (k % 3), -2.2 + 0.045 * x + 0.3 * std::sin(2.1 * k), x});
  }
  // Group 2 falls steeply where group 1 rises, so counting it by mistake would tilt the line.
  append(scores, std::vector<Score>{{2, 1.0, 3.0, 5.0}, {2, 1.0, -3.0, 95.0}});
  const auto p = write("kqxscore_file", score_file(scores, "RUN", "  SECOND"));
  const Line line = fit_line(scores, 1);
  PlotCall call(1);
  read_score_regression(p, call.io);
  ASSERT_EQ(call.io.iError, 0);
  double narrowest = 1e9;
  int at = 0;
  for (int i = 1; i <= 100; ++i) {
    const double fit = line.intercept + line.slope * i;
    // This is the error for a single new examinee, not for the line: the 1 under the root is that
    // examinee's own scatter, and the last term grows with the distance from the mean percent.
    const double se =
        line.s * std::sqrt(1 / line.w + 1 + (i - line.xbar) * (i - line.xbar) / line.sxx);
    // Element i - 1 belongs to percent i, so the arrays run from 1 to 100 and have no entry for 0.
    EXPECT_EQ(call.score[i - 1], float(i));
    EXPECT_NEAR(call.fit[i - 1], fit, 2e-4) << i;
    EXPECT_NEAR(call.low[i - 1], fit - 1.96 * se, 5e-4) << i;
    EXPECT_NEAR(call.upp[i - 1], fit + 1.96 * se, 5e-4) << i;
    if (call.upp[i - 1] - call.low[i - 1] < narrowest)
      narrowest = call.upp[i - 1] - call.low[i - 1], at = i;
  }
  // The band is narrowest at the percent nearest the mean and widens
  // evenly on both sides.
  EXPECT_EQ(at, std::lround(line.xbar));
  // The weighted mean percent is about 56.58, so the narrowest place is 57. Ten steps away lie 67
  // and 47, at distances 10.42 and 9.58, so the widths agree only roughly and the tolerance is
  // wide.
  EXPECT_NEAR(call.upp[at - 1 + 10] - call.low[at - 1 + 10],
              call.upp[at - 1 - 10] - call.low[at - 1 - 10], 2e-2);
  char buf[3][64];
  // snprintf widens a number that needs more than six characters, so this comparison holds only
  // while the values fit, as -2.200 does.
  std::snprintf(buf[0], 64, "Intercept= %6.3f", line.intercept);
  std::snprintf(buf[1], 64, "Slope= %6.3f", line.slope);
  std::snprintf(buf[2], 64, "Correlation= %6.3f", line.r);
  EXPECT_EQ(field(call.io.Par1Str), A(buf[0], 23) + '\0');
  EXPECT_EQ(field(call.io.Par2Str), A(buf[1], 23) + '\0');
  EXPECT_EQ(field(call.io.Par3Str), A(buf[2], 23) + '\0');
  EXPECT_EQ(field(call.io.chPlotString1), A("RUN", 80) + '\0');
  EXPECT_EQ(field(call.io.chPlotString2), A("SECOND", 80) + '\0');
}

// Abilities y on lines of known shape over percents x = 10, 15, ..., 90.
std::vector<Score> on_line(double (*y)(int)) {
  std::vector<Score> s;
  // Seventeen examinees of weight 1, placed evenly about percent 50.
  for (int x = 10; x <= 90; x += 5) s.push_back({1, 1.0, y(x), double(x)});
  return s;
}

TEST_F(Regression, TextsAndBandsOfLinesOfKnownShape) {
  struct Case {
    const char* what;
    std::vector<Score> scores;
    std::string par1, par2, par3;
    float widest_band;  // below 0: not checked
  };
  // The bump in "steep" falls on 20, 40, 60 and 80, evenly about 50, so it leaves the slope at
  // 0.100 and lifts the intercept only to about -12.488. That is still seven characters, and a
  // number too wide for its six places becomes asterisks. In "flat" the scores have no variance,
  // so the correlation would be 0 / 0 and is expected as 0.
  const Case cases[] = {
      // exactly on y = -2 + 0.04 x: no spread about the line (single-
      // precision sums leave a trace of width)
      {"exact line", on_line([](int x) { return -2.0 + 0.04 * x; }), "Intercept= -2.000",
       "Slope=  0.040", "Correlation=  1.000", 2e-3f},
      // the intercept -12.5 needs 7 characters
      {"steep", on_line([](int x) { return -12.5 + 0.1 * x + 0.05 * (x % 20 == 0); }),
       "Intercept= ******", "Slope=  0.100", "Correlation=  1.000", -1},
      // equal abilities: a flat line, no spread, correlation 0
      {"flat", on_line([](int) { return 0.5; }), "Intercept=  0.500", "Slope=  0.000",
       "Correlation=  0.000", 2e-3f},
  };
  for (const auto& c : cases) {
    PlotCall call(1);
    read_score_regression(write("kqxscore_file", score_file(c.scores)), call.io);
    SCOPED_TRACE(c.what);
    ASSERT_EQ(call.io.iError, 0);
    EXPECT_TRUE(call.all_finite());
    EXPECT_EQ(field(call.io.Par1Str), A(c.par1, 23) + '\0');
    EXPECT_EQ(field(call.io.Par2Str), A(c.par2, 23) + '\0');
    EXPECT_EQ(field(call.io.Par3Str), A(c.par3, 23) + '\0');
    // A negative widest_band ends the loop before its first step, which is how "steep" skips the
    // check.
    for (int i = 0; c.widest_band >= 0 && i < 100; ++i)
      EXPECT_LT(call.upp[i] - call.low[i], c.widest_band) << i;
  }
}

TEST_F(Regression, HalfWeightsAndGroupsThatCannotBeFitted) {
  // Ten examinees of weight 0.5: W = 5 passes, and s divides by W - 2 = 3.
  std::vector<Score> half;
  for (int k = 0; k < 10; ++k)
    half.push_back({1, 0.5, -1.0 + 0.03 * (10 * k) + 0.1 * (k % 2), 10.0 * k});
  const Line line = fit_line(half, 1);
  EXPECT_DOUBLE_EQ(line.w, 5.0);
  PlotCall call(1);
  read_score_regression(write("half", score_file(half)), call.io);
  ASSERT_EQ(call.io.iError, 0);
  const double se50 = line.s * std::sqrt(1 / 5.0 + 1 + std::pow(50 - line.xbar, 2) / line.sxx);
  // Element 49 is percent 50, and the distance from the line to the upper limit is half the band.
  EXPECT_NEAR(call.upp[49] - call.fit[49], 1.96 * se50, 5e-4);

  // Too little weight, a group that does not occur, all percents equal.
  std::vector<Score> four(4, Score{1, 1.0, 0.2, 50.0});
  std::vector<Score> same_percent;
  // The weight of 8 is enough and the scores differ, but with equal percents sxx is 0 and no slope
  // exists.
  for (int k = 0; k < 8; ++k) same_percent.push_back({1, 1.0, -1.0 + 0.25 * k, 62.5});
  struct Case {
    std::vector<Score> scores;
    int group;
  };
  const Case cases[] = {{half, 3}, {four, 1}, {same_percent, 1}};
  for (const auto& c : cases) {
    PlotCall out(c.group);
    read_score_regression(write("bad", score_file(c.scores)), out.io);
    EXPECT_EQ(out.io.iError, 1);
    // On an error the caller's arrays and texts keep what they held, so iError has to be looked at
    // before they are used.
    EXPECT_EQ(out.fit[0], PlotCall::kUntouched);  // nothing filled
    EXPECT_EQ(out.io.Par2Str[0], '#');
  }
  PlotCall blank(1);
  read_score_regression("", blank.io);
  EXPECT_EQ(blank.io.iError, 1);
}

}  // namespace
}  // namespace kvq::plotdata
