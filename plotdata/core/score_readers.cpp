// The score file: kvrhist2 (histogram of one group's abilities) and kvroplot
// (regression of ability on percent correct).  The file holds two title
// records, then one record per examinee and test: group (columns 1-3),
// case weight (4-9, two decimals), ability (10-21, six decimals), percent
// correct (22-33, six decimals).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/plot_readers.h"
#include "core/plot_records.h"

namespace kvq::plotdata {

namespace {

// The viewer needs at least this much weight in a group (after rounding).
constexpr long kMinWeight = 5;

struct ScoreRecord {
  int group = 0;
  double weight = 0;
  double score = 0;
  double percent = 0;
};

// One examinee record; nothing when a field does not read as a number.
std::optional<ScoreRecord> score_record(std::string_view rec, bool with_percent) {
  const auto g = fixed_int(rec, 1, 3);
  const auto w = fixed_real(rec, 4, 6, 2);
  const auto x = fixed_real(rec, 10, 12, 6);
  const auto p = with_percent ? fixed_real(rec, 22, 12, 6) : std::optional<double>(0.0);
  if (!g || !w || !x || !p) return std::nullopt;
  return ScoreRecord{*g, *w, *x, *p};
}

// The two title records, left-adjusted, with a NUL in position 81.
void read_titles(PlotRecords& recs, Text<81>& t1, Text<81>& t2) {
  for (Text<81>* t : {&t1, &t2}) {
    std::string rec;
    recs.text(rec, 81);  // an absent title stays blank
    set_text(*t, rec);
    adjust_left(*t);
    put_nul(*t);
  }
}

// Calls `f` for every examinee record of `group`, up to the end of the file
// or the first record that does not read.
template <class F>
void for_group(PlotRecords& recs, int group, bool with_percent, F f) {
  while (const auto rec = recs.next()) {
    const auto r = score_record(*rec, with_percent);
    if (!r) break;
    if (r->group == group) f(*r);
  }
}

}  // namespace

void read_score_histogram(std::string_view path, ScoreHistogram& io) {
  auto recs = PlotRecords::load(path);
  read_score_histogram(recs ? &*recs : nullptr, io);
}

void read_score_histogram(PlotRecords* recs, ScoreHistogram& io) {
  io.iError = 0;
  if (!recs || io.Freq.size() < kHistogramBars) {
    io.iError = 1;
    return;
  }
  recs->rewind();
  io.rMean = 0.0f;
  io.Std_dev = 0.0f;
  io.rMax = -1.0e20f;
  io.rMin = 1.0e20f;
  // The bars on the standardised scale: from -3.0 in steps of 0.3, added up
  // in single precision; a value on a bound belongs to the bar below it.
  std::array<float, kHistogramBars> lower{}, upper{};
  lower[0] = -3.0f;
  for (int i = 1; i < kHistogramBars; ++i) lower[i] = lower[i - 1] + 0.3f;
  for (int i = 0; i + 1 < kHistogramBars; ++i) upper[i] = lower[i + 1];
  upper[kHistogramBars - 1] = lower[kHistogramBars - 1] + 0.3f;

  read_titles(*recs, io.chHistoString1, io.chHistoString2);
  float w_sum = 0.0f;
  for_group(*recs, io.next_grp, false, [&](const ScoreRecord& r) {
    const float w = static_cast<float>(r.weight);
    const float x = static_cast<float>(r.score);
    w_sum += w;
    io.rMax = std::max(io.rMax, x);
    io.rMin = std::min(io.rMin, x);
    io.rMean += x * w;
    io.Std_dev += x * x * w;
  });
  io.nRec = static_cast<std::int32_t>(std::lround(w_sum));
  if (io.nRec < kMinWeight) {
    io.iError = 1;
    return;
  }
  io.rMean /= w_sum;
  const float variance = (io.Std_dev - io.rMean * io.rMean * w_sum) / (w_sum - 1.0f);
  std::fill_n(io.Freq.begin(), kHistogramBars, 0.0f);
  if (io.rMax == io.rMin || !(variance > 0.0f)) {
    // All scores equal (or a variance that single-precision sums leave at
    // or below zero): there is no spread to standardise by.
    io.Std_dev = 0.0f;
    io.rArea = 0.0f;
    io.iError = 1;
    return;
  }
  io.Std_dev = std::sqrt(variance);
  const float z1 = (io.rMin - io.rMean) / io.Std_dev;
  const float z2 = (io.rMax - io.rMean) / io.Std_dev;
  lower[0] = std::min(-3.0f, z1) - 0.15f;
  upper[kHistogramBars - 1] = std::max(3.0f, z2) + 0.15f;

  recs->rewind();
  recs->next();
  recs->next();
  for_group(*recs, io.next_grp, false, [&](const ScoreRecord& r) {
    const float z = (static_cast<float>(r.score) - io.rMean) / io.Std_dev;
    for (int i = 0; i < kHistogramBars; ++i)
      if (lower[i] < z && z <= upper[i]) io.Freq[i] += static_cast<float>(r.weight);
  });
  float total = 0.0f;
  for (int i = 0; i < kHistogramBars; ++i) total += io.Freq[i];
  io.rArea = 0.3f * total;
}

namespace {
// A number in 6 columns with 3 decimals, right-adjusted; 6 asterisks when it
// does not fit (the leading zero goes first).
std::string f6_3(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  std::string s = buf;
  if (s.size() > 6 && (s.rfind("0.", 0) == 0 || s.rfind("-0.", 0) == 0))
    s.erase(s[0] == '-' ? 1 : 0, 1);
  if (s.size() > 6) return "******";
  return std::string(6 - s.size(), ' ') + s;
}

void label(Text<24>& t, std::string_view name, double v) {
  set_text(t, std::string(name) + f6_3(v));
  put_nul(t);
}
}  // namespace

void read_score_regression(std::string_view path, ScoreRegression& io) {
  auto recs = PlotRecords::load(path);
  read_score_regression(recs ? &*recs : nullptr, io);
}

void read_score_regression(PlotRecords* recs, ScoreRegression& io) {
  io.iError = 0;
  const std::size_t n_fit = io.arrayScore.size();
  if (!recs || io.arrayFit.size() < n_fit || io.arrayLow.size() < n_fit ||
      io.arrayUpp.size() < n_fit) {
    io.iError = 1;
    return;
  }
  recs->rewind();
  read_titles(*recs, io.chPlotString1, io.chPlotString2);

  // The weight in double precision, the weighted sums in single precision
  // (each term formed in double first).
  double w_sum = 0.0;
  float swx = 0.0f, swy = 0.0f, sxxw = 0.0f, syyw = 0.0f, swxy = 0.0f;
  double x_min = 1.0e300, x_max = -1.0e300, y_min = 1.0e300, y_max = -1.0e300;
  for_group(*recs, io.next_grp, true, [&](const ScoreRecord& r) {
    const double w = r.weight, x = r.percent, y = r.score;
    w_sum += w;
    swx = static_cast<float>(swx + w * x);
    swy = static_cast<float>(swy + w * y);
    sxxw = static_cast<float>(sxxw + x * x * w);
    syyw = static_cast<float>(syyw + y * y * w);
    swxy = static_cast<float>(swxy + w * x * y);
    x_min = std::min(x_min, x);
    x_max = std::max(x_max, x);
    y_min = std::min(y_min, y);
    y_max = std::max(y_max, y);
  });
  if (std::lround(w_sum) < kMinWeight) {
    io.iError = 1;
    return;
  }
  const double xbar = swx / w_sum;
  const double ybar = swy / w_sum;
  const double sxy = swxy - xbar * w_sum * ybar;
  const double sxx = sxxw - xbar * w_sum * xbar;
  const double syy = syyw - ybar * w_sum * ybar;
  if (x_min == x_max || !(sxx > 0.0)) {
    // All percents equal: no line through them has a slope.
    io.iError = 1;
    return;
  }
  const double slope = sxy / sxx;
  const double intercept = ybar - slope * xbar;
  // The standard error of estimate; abilities on an exact line leave a
  // residual sum that rounding may push just below zero.
  const double residual = std::max(0.0, syy - slope * sxy);
  const double s = std::sqrt(residual / (w_sum - 2.0));
  for (std::size_t k = 0; k < n_fit; ++k) {
    const double i = static_cast<double>(k + 1);
    const double fit = slope * i + intercept;
    // The band of a new examinee's ability (the 1 under the root), not of
    // the line.
    const double se = s * std::sqrt(1.0 / w_sum + 1.0 + (i - xbar) * (i - xbar) / sxx);
    io.arrayScore[k] = static_cast<float>(i);
    io.arrayFit[k] = static_cast<float>(fit);
    io.arrayLow[k] = static_cast<float>(fit - 1.96 * se);
    io.arrayUpp[k] = static_cast<float>(fit + 1.96 * se);
  }
  // Abilities that are all equal correlate with nothing: 0.
  const double r = y_min == y_max || !(syy > 0.0) ? 0.0 : sxy / (std::sqrt(syy) * std::sqrt(sxx));
  label(io.Par1Str, "Intercept= ", intercept);
  label(io.Par2Str, "Slope= ", slope);
  label(io.Par3Str, "Correlation= ", r);
}

}  // namespace kvq::plotdata
