/*
 * Moves scores and item parameters to a new scale by the line a * value + b, with one pair of
 * constants for each main test. The constants are either the given scale and location or are
 * derived from the score distribution, and the same pair must serve scores, items and listed
 * statistics for them to agree. The item pass reads the whole parameter file, changes the marked
 * items in memory, lists them with their means and S.D.s, and writes the file back at the end if
 * it is to be kept on the new scale. The score statistics are held on the old scale and are
 * transformed only as they are printed.
 */
#include "three/information/rescale.h"

#include <cmath>
#include <filesystem>
#include <string>

#include "common/files/buffered_file.h"
#include "common/text/stop.h"
#include "three/scoring/scoring_items.h"

namespace kvq::p3 {

using namespace common;

using Opt = std::optional<double>;

// For type 1 the given values become the constants unchanged, replacing what c held; for other
// types c is left as it was.
void LINKRS(int rsctype, std::span<const double> scale, std::span<const double> location,
            RescalingConstants& c) {
  if (rsctype != 1) return;
  c.scale.assign(scale.begin(), scale.end());
  c.location.assign(location.begin(), location.end());
}

// Chooses a and b so that the distribution gets the requested scale as its S.D. and the requested
// location as its mean. With mean 0.5, S.D. 2, scale 10 and location 50, a is 5 and b is 47.5, so
// a score of 0.5 becomes 50 and one of 2.5 becomes 60. The loop runs over the scales, so locations
// and test names must be at least as many.
RescalingConstants rescaling_constants(const StatLines& lines, int rsctype, int method, int model,
                                       int reference, const ScoreStatistics& stats,
                                       std::span<const std::string> test_names,
                                       std::span<const double> scale,
                                       std::span<const double> location) {
  RescalingConstants c;
  c.scale.assign(scale.begin(), scale.end());
  c.location.assign(location.begin(), location.end());
  // The latent distribution is used for type 4 with EAP scores alone; otherwise the distribution
  // of the score estimates is.
  const bool latent = rsctype == 4 && method == static_cast<int>(Method::EAP);
  // Group 0 is asked for when there is no group model or no reference group; otherwise the
  // constants rest on the reference group.
  const int g = model == 0 || reference < 1 ? 0 : reference;
  for (std::size_t k = 0; k < c.scale.size(); ++k) {
    const int t = static_cast<int>(k);
    const Opt m = latent ? stats.latent_mean(t, g) : stats.score_mean(t, g);
    const Opt s = latent ? stats.latent_sd(t, g) : stats.score_sd(t, g);
    // An S.D. that is missing, zero or negative cannot be divided by; the test then keeps the
    // scale and location copied above.
    if (!m || !s || !(*s > 0.0)) {
      lines.lc("(/,' *****  WARNING:  THE DISTRIBUTION OF TEST ',A8,' HAS NO MEAN AND S.D.;',/,"
               "'        ITS SCORES ARE RESCALED WITH SCALE AND LOCATION ONLY  *****')",
               {test_names[k]});
      continue;
    }
    c.scale[k] = scale[k] / *s;
    // Uses the scale just divided by the S.D., so this line must follow the one above.
    c.location[k] = location[k] - *m * c.scale[k];
  }
  return c;
}

// The two marks are tested separately, so a score may be moved while its error stays unscored. An
// error is a spread and takes the factor but not the shift: with a = 10 and b = 50, score 1 with
// error 0.3 becomes 60 with error 3.
void rescale_score(float& theta, float& se, double a, double b) {
  if (theta != kUnscored) theta = static_cast<float>(theta * a + b);
  if (se != kUnscored) se = static_cast<float>(se * a);
}

void rescale_item(std::array<double, kItemValueCount>& v, double a, double b) {
  const double slope = v[kSlope] / a;
  const double se_slope = v[kSeSlope];
  // The slope here is already the new one, which is what the shift of the intercept needs.
  v[kIntercept] -= b * slope;
  v[kSlope] = slope;
  v[kThreshold] = a * v[kThreshold] + b;
  // A standard error that is not available stays so.
  const auto available = [](double se) { return se != kSeNotAvailable; };
  // The new intercept contains the slope times b / a, so the slope's error enters its variance,
  // with no covariance term. Errors of 0.3 and 0.08 with a = 10 and b = 50 give a shift of 0.4 and
  // a new error of 0.5. Without a slope error the intercept's error cannot be formed either.
  const double shift = b * se_slope / a;
  if (available(v[kSeIntercept]))
    v[kSeIntercept] = available(se_slope) ? std::sqrt(v[kSeIntercept] * v[kSeIntercept] + shift * shift)
                                          : kSeNotAvailable;
  if (available(se_slope)) v[kSeSlope] = se_slope / a;
  if (available(v[kSeThreshold])) v[kSeThreshold] = a * v[kSeThreshold];
  // One that the scale widened (or narrowed) past its field is not
  // available, as phase 2 writes one.
  for (int f : {kSeIntercept, kSeSlope, kSeThreshold}) {
    // Must come last, since it judges the errors as they will be written.
    if (!fits_item_field(v[f])) v[f] = kSeNotAvailable;
  }
}

namespace {

void lc(RunContext& cx, LayoutText layout, std::span<const Arg> a = {}) {
  cx.out.write(Route::ListingThenConsole, Layout::get(layout), a);
}
void lc(RunContext& cx, LayoutText layout, std::initializer_list<Arg> a) {
  lc(cx, layout, std::span<const Arg>(a.begin(), a.size()));
}

// Sums and sums of squares of the listed items' parameters, in 4-byte reals
// as the listing has always formed them.
struct ParamSums {
  // One count serves all four sums, so each listed item has to add to every parameter that is
  // printed. The exception is the log slope, whose defined flag blanks its whole line once an item
  // has no logarithm.
  float n = 0.0f;
  struct Sum {
    float s = 0.0f, ss = 0.0f;
    bool defined = true;
    void add(float v) {
      s += v;
      ss += v * v;
    }
  };
  Sum asymptote, slope, log_slope, threshold;
};

// Mean and S.D. of one parameter: an empty field where the count does not
// define them (no item: neither; one item: no S.D.).
std::array<Opt, 2> mean_sd(const ParamSums::Sum& s, float n) {
  if (!s.defined || n < 1.0f) return {std::nullopt, std::nullopt};
  const float mean = s.s / n;
  if (n < 2.0f) return {Opt(mean), std::nullopt};
  // The absolute value keeps rounding in 4-byte sums from giving a small negative variance and an
  // invalid root. Values 1 and 3 give sums 4 and 10, mean 2 and variance (10 - 8) / 1 = 2.
  const float var = std::abs((s.ss - n * mean * mean) / (n - 1.0f));
  return {Opt(mean), Opt(std::sqrt(var))};
}

// `label`: the line's first twelve columns.
void param_line(RunContext& cx, std::string_view label, const ParamSums::Sum& s, float n) {
  // The label becomes a quoted literal inside the layout, so it must not contain an apostrophe.
  const std::array<Opt, 2> v = mean_sd(s, n);
  const OptionalRow r = optional_fields(v, "F9.3", 9);
  lc(cx, runtime_layout("('" + std::string(label) + "'," + r.layout + ")"), r.values);
}

// The model decides the lines: thresholds are listed for any model, slopes for two or three
// parameters, asymptotes for three.
void list_param_sums(RunContext& cx, const ParamSums& p, int nparm) {
  const bool slopes = nparm == 2 || nparm == 3;
  if (slopes && !p.log_slope.defined) {
    lc(cx, "(/,' *****  WARNING:  A SLOPE IS NOT POSITIVE; LOG(SLOPE) IS NOT DEFINED  *****')");
  }
  lc(cx, "(/,/,' PARAMETER       MEAN  STN DEV',/,' -----------------------------')");
  if (nparm == 3) param_line(cx, " ASYMPTOTE  ", p.asymptote, p.n);
  if (slopes) {
    param_line(cx, " SLOPE      ", p.slope, p.n);
    param_line(cx, " LOG(SLOPE) ", p.log_slope, p.n);
  }
  param_line(cx, " THRESHOLD  ", p.threshold, p.n);
}

// A value of the statistics after the transformation, or an empty field.
Opt moved(Opt v, double a, double b) { return v ? Opt(a * *v + b) : std::nullopt; }

// The mean takes both constants, the S.D. just the factor, hence the 0 in its place. The callables
// receive group numbers from 1.
void group_table(RunContext& cx, LayoutText head, int ngroup, double a, double b,
                 auto&& mean, auto&& sd) {
  lc(cx, head);
  for (int g = 1; g <= ngroup; ++g) {
    const std::array<Opt, 2> v = {moved(mean(g), a, b), moved(sd(g), a, 0.0)};
    OptionalRow r = optional_fields(v, "F10.3", 10);
    // The group number goes in front because the layout below starts with its I5 field.
    r.values.insert(r.values.begin(), Arg(g));
    lc(cx, runtime_layout("(I5,2X," + r.layout + ")"), r.values);
  }
  lc(cx, "(' -----------------------------')");
}

void combined_lines(RunContext& cx, std::string_view head_many, std::string_view head_one,
                    Opt mean, Opt sd, double a, double b, int ngroup) {
  const std::array<Opt, 2> v = {moved(mean, a, b), moved(sd, a, 0.0)};
  const OptionalRow r = optional_fields(v, "F10.3", 10);
  if (ngroup != 1) {
    // Splits the row layout at its first comma to put mean and S.D. on separate lines, which
    // relies on there being exactly two fields. The values keep their order, so they still match.
    const std::size_t comma = r.layout.find(',');
    std::string l = "(";
    l.append(head_many).append(",/,/,' MEAN:',T9,").append(r.layout, 0, comma);
    l.append(",/,' SD:',T9,").append(r.layout, comma + 1).append(")");
    lc(cx, runtime_layout(l), r.values);
  } else {
    std::string l = "(";
    l.append(head_one).append(",").append(r.layout).append(")");
    lc(cx, runtime_layout(l), r.values);
  }
}

void list_statistics(RunContext& cx, const ScoreStatistics& st, int k, double a, double b) {
  const int ngroup = cx.RUNPAR.NGROUP;
  const bool eap = cx.SCORE.METHOD == static_cast<int>(Method::EAP);
  if (ngroup > 1) {
    group_table(cx,
                "(/,/,' MEAN & SD OF SCORE ESTIMATES AFTER RESCALING',"
                "/,/,' GROUP       MEAN       SD ',/,' -----------------------------')",
                ngroup, a, b, [&](int g) { return st.score_mean(k, g); },
                [&](int g) { return st.score_sd(k, g); });
    if (eap) {
      group_table(cx,
                  "(/,/,' MEAN & SD OF LATENT DISTRIBUTIONS AFTER RESCALING',"
                  "/,/,' GROUP       MEAN       SD ',/,' -----------------------------')",
                  ngroup, a, b, [&](int g) { return st.latent_mean(k, g); },
                  [&](int g) { return st.latent_sd(k, g); });
    }
  }
  // The combined distribution is listed when no reference group is set, or when the single group
  // is all there is.
  if (cx.SCORE.REFGRP == 0 || ngroup == 1) {
    combined_lines(cx,
                   "/,/,/,' MEAN & SD OF SCORE ESTIMATES OF COMBINED GROUPS',' AFTER RESCALING:'",
                   "/,/,' MEAN & SD OF SCORE ESTIMATES AFTER RESCALING:'", st.score_mean(k),
                   st.score_sd(k), a, b, ngroup);
    if (eap) {
      combined_lines(
          cx, "/,/,/,' MEAN & SD OF LATENT DISTRIBUTION OF COMBINED ','GROUPS AFTER RESCALING:'",
          "/,/,' MEAN & SD OF LATENT DISTRIBUTION AFTER RESCALING:'", st.latent_mean(k),
          st.latent_sd(k), a, b, ngroup);
    }
  }
}

[[noreturn]] void file_fault(RunContext& cx, const std::string& what) {
  lc(cx, "(/,' ***** ',A,' *****')", {what});
  stop_phase("");
}

// The unit is connected anew to write: a new file that replaces the item
// parameter file when the phase ends, so that a phase stopped on the way
// leaves the file as phase 2 wrote it (and a new run of phase 3 rescales
// the same values).
void rewrite_item_file(RunContext& cx, const ItemParamFile& file) {
  std::string text;
  // The text is formed in full before the unit is touched, so a formatting fault stops the phase
  // with the file still as it was.
  if (auto err = format_item_file(file, text)) file_fault(cx, err->text());
  const int unit = cx.RUNPAR.IFUNIT;
  const std::string name(cx.units.name(unit));
  cx.units.open_text(unit, name, How::Update);
  cx.units.rewind(unit);
  TextUnit& out = cx.units.text(unit);
  out.put_lines(text);
  out.flush();
}

}  // namespace

// Three positions advance differently: t counts all tests, k main tests only, and pos the items in
// file order. With main, variant and main tests, k is 0 for the first and 1 for the third. Lengths
// go by t, constants and names by k.
void RESCPR(RunContext& cx, const RescaleInputs& in) {
  const RUNPAR3& rp = cx.RUNPAR;
  const int unit = rp.IFUNIT;
  cx.units.rewind(unit);
  ItemFileOptions opt;
  opt.items = rp.NTOTAL;
  ItemFileRead read = read_item_file(cx.units.text(unit), opt);
  if (!read.ok()) file_fault(cx, read.error->text());
  ItemParamFile& file = read.file;

  std::size_t pos = 0;
  int k = -1;
  for (int t = 0; t < rp.NTEST; ++t) {
    const auto ti = static_cast<std::size_t>(t);
    // The first test counts as main without a look at its flag, which also keeps ti - 1 from
    // wrapping below 0.
    const bool main = t == 0 || rp.VARFLAG[ti - 1] != 1;
    const int length = rp.TESTLEN[ti];
    if (!main) {
      // Variant items are stepped over so that pos stays on the next test's first item; they go
      // back to the file with the values read.
      pos += static_cast<std::size_t>(length);
      continue;
    }
    ++k;
    const auto ki = static_cast<std::size_t>(k);
    // A test the constants do not reach is left as it is (scale 1, location 0).
    const double a = ki < in.constants.scale.size() ? in.constants.scale[ki] : 1.0;
    const double b = ki < in.constants.location.size() ? in.constants.location[ki] : 0.0;
    lc(cx, "('1',/,/,/,' TEST    ',A8,';  RESCALED ITEM PARAMETERS ',/,/,"
           "' ITEM       INTERCEPT   SLOPE    THRESHOLD  ',' LOADING    ASYMPTOTE',/,"
           "'               S.E.      S.E.       ','S.E.       S.E.        S.E.',/,' ',63('-'))",
       {rp.TESTNAME[ki]});
    ParamSums sums;
    for (int i = 0; i < length; ++i, ++pos) {
      ItemRecord& rec = file.items[pos];
      // An item without a calibration mark keeps its values as they are.
      if (rec.mark == ' ') continue;
      // A reference, so the rescaled values are stored in the file image that is written at the
      // end.
      auto& v = rec.values;
      rescale_item(v, a, b);
      lc(cx, "(1X,A8,5(1X,'|',F8.3,1X),/,9X,5(1X,'|',F8.3,'*'))",
         {rec.name, v[kIntercept], v[kSlope], v[kThreshold], v[kLoading], v[kAsymptote],
          v[kSeIntercept], v[kSeSlope], v[kSeThreshold], v[kSeLoading], v[kSeAsymptote]});
      if (i + 1 < length) lc(cx, "(9X,5(1X,'|',9X))");
      sums.n += 1.0f;
      const auto slope = static_cast<float>(v[kSlope]);
      if (rp.NPARM == 3) sums.asymptote.add(static_cast<float>(v[kAsymptote]));
      if (rp.NPARM == 2 || rp.NPARM == 3) {
        sums.slope.add(slope);
        // The logarithm exists for positive slopes only; a single other slope leaves the test's
        // whole log line undefined.
        if (slope > 0.0f) {
          sums.log_slope.add(std::log(slope));
        } else {
          sums.log_slope.defined = false;
        }
      }
      sums.threshold.add(static_cast<float>(v[kThreshold]));
    }
    lc(cx, "(' ',63('-'))");
    list_param_sums(cx, sums, rp.NPARM);
    // The statistics may be absent, so the pointer is tested before it is dereferenced.
    if (in.examinees >= 1 && in.stats) list_statistics(cx, *in.stats, k, a, b);
  }

  // With this setting the rescaled values appear in the listing alone, and the item file keeps
  // those it was read with.
  if (rp.IFDISP == 1) return;
  file.lengths.assign(rp.TESTLEN.begin(), rp.TESTLEN.begin() + rp.NTEST);
  rewrite_item_file(cx, file);
}

}  // namespace kvq::p3
