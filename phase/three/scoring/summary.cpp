/*
 * Reduces accumulated sums to printed statistics and keeps means and S.D.s in a ScoreStatistics.
 * SUMSTC and SUMSTG pass combined or per-group sums through test_stats and print_stats; MARGDC and
 * MARGDG cut one distribution at a time out of the marginal sums and pass it through
 * latent_summary and print_latent. A value that is not defined travels as an empty optional from
 * the computation to a blank field. The four routines write separate parts of the ScoreStatistics
 * by index, so it must already be sized for the same tests and groups.
 */
#include "three/scoring/summary.h"

#include <algorithm>
#include <cmath>

namespace kvq::p3 {

using common::Arg;
using common::LayoutText;
using common::runtime_layout;

using Opt = std::optional<double>;

// Expands the central moments in the raw ones. Three observations of 0 and one of 1 give sums of 1
// and w = 4, so each raw moment is 0.25: v = 0.1875, mu3 = 0.09375, mu4 = 0.0820, hence skewness
// 1.155 and kurtosis -0.667.
Moments MOMNTS(double s1, double s2, double s3, double s4, double w) {
  Moments r;
  if (!(w > 0.0)) return r;
  const double m1 = s1 / w, m2 = s2 / w, m3 = s3 / w, m4 = s4 / w;
  const double v = m2 - m1 * m1;
  const double mu3 = m3 - 3.0 * m1 * m2 + 2.0 * m1 * m1 * m1;
  const double mu4 = m4 - 4.0 * m1 * m3 + 6.0 * m1 * m1 * m2 - 3.0 * m1 * m1 * m1 * m1;
  r.mean = m1;
  // Nearly equal scores can leave v slightly below 0 by rounding, which the square root could not
  // take.
  r.sd = v < 0.0 ? 0.0 : std::sqrt(v);
  if (v >= static_cast<double>(0.001f)) {
    r.skewness = mu3 / std::pow(v, 1.5);
    r.kurtosis = mu4 > 0.0 ? mu4 / (v * v) - 3.0 : 0.0;
  }
  return r;
}

// Each vector has a score half followed by a latent half, and all entries start empty. A part that
// is never stored therefore reads as not defined.
ScoreStatistics::ScoreStatistics(int nt, int ngroup)
    : nt(nt),
      ngroup(ngroup),
      mean(static_cast<std::size_t>(2 * nt)),
      sd(static_cast<std::size_t>(2 * nt)),
      group_mean(static_cast<std::size_t>(2 * nt * ngroup)),
      group_sd(static_cast<std::size_t>(2 * nt * ngroup)) {}

namespace {

// With nt = 3 and ngroup = 2, the latent value of t = 1 is at 3 + 1 = 4 for the combined groups
// and at 6 + 3 + 1 = 10 for group 2. SUMSTG and MARGDG compute the same positions themselves, so a
// change of layout must be made there too.
std::size_t stat_index(int nt, int ngroup, int t, int g, bool latent) {
  if (g == 0) return static_cast<std::size_t>((latent ? nt : 0) + t);
  return static_cast<std::size_t>((latent ? nt * ngroup : 0) + (g - 1) * nt + t);
}

}  // namespace

Opt ScoreStatistics::score_mean(int t, int g) const {
  return (g == 0 ? mean : group_mean)[stat_index(nt, ngroup, t, g, false)];
}
Opt ScoreStatistics::score_sd(int t, int g) const {
  return (g == 0 ? sd : group_sd)[stat_index(nt, ngroup, t, g, false)];
}
// For g = 0 this is filled by MARGDC only when there is one group or no reference group.
Opt ScoreStatistics::latent_mean(int t, int g) const {
  return (g == 0 ? mean : group_mean)[stat_index(nt, ngroup, t, g, true)];
}
Opt ScoreStatistics::latent_sd(int t, int g) const {
  return (g == 0 ? sd : group_sd)[stat_index(nt, ngroup, t, g, true)];
}

namespace {

// The statistics of one set of sums (the groups combined, or one group).
struct TestStats {
  std::vector<Opt> mean, sd, var, rms, reliability;
  std::vector<Opt> corr;  // packed lower triangle by rows
};

Opt squared(Opt v) { return v ? Opt(*v * *v) : std::nullopt; }

// `guarded`: the combined statistics, whose S.D. is at least 1.0E-7 and whose
// harmonic mean error is 100000 when its term is 1.0E-25 or less; the group
// statistics have neither guard, so a negative rounding of the variance
// gives S.D. 0 and an empty error term an undefined value.
TestStats test_stats(int nt, std::span<const double> score, std::span<const double> error,
                     std::span<const double> weight, std::span<const double> cross, Method method,
                     bool guarded) {
  TestStats s;
  const auto n = static_cast<std::size_t>(nt);
  s.mean.resize(n);
  s.sd.resize(n);
  s.var.resize(n);
  s.rms.resize(n);
  s.reliability.resize(n);
  s.corr.resize(n * (n + 1) / 2);
  // The last entry of row t in the packed triangle: 0, 2, 5 for t = 0, 1, 2. In weight it holds
  // the test's own sum of weights.
  auto diag = [](std::size_t t) { return (t + 1) * (t + 2) / 2 - 1; };
  for (std::size_t t = 0; t < n; ++t) {
    const double w = weight[diag(t)];
    // Mean and error stay empty, and the later loops skip the test because of that.
    if (!(w > 0.0)) continue;
    s.mean[t] = score[t] / w;
    const double e = error[t] / w;
    // The averaged error term is a variance under EAP and a reciprocal variance under the other
    // methods: e = 4 gives 2 for EAP and 0.5 otherwise.
    if (method == Method::EAP) {
      if (e >= 0.0) s.rms[t] = std::sqrt(e);
    } else if (guarded) {
      s.rms[t] = e > 1.0e-25 ? std::sqrt(1.0 / e) : 100000.0;
    } else if (e > 0.0) {
      s.rms[t] = std::sqrt(1.0 / e);
    }
  }
  // A separate pass, since a covariance needs the means of both tests. k steps through the
  // triangle in the order in which weight and cross are packed.
  std::vector<Opt> cov(s.corr.size());
  std::size_t k = 0;
  for (std::size_t t1 = 0; t1 < n; ++t1) {
    for (std::size_t t2 = 0; t2 <= t1; ++t2, ++k) {
      const double w12 = weight[k];
      if (!(w12 > 0.0) || !s.mean[t1] || !s.mean[t2]) continue;
      // Each mean is over all examinees weighted into its own test, whereas cross and w12 belong
      // to the pair. With cross 50, w12 10 and both means 2, the covariance is (50 - 40) / 10 = 1.
      cov[k] = (cross[k] - *s.mean[t1] * *s.mean[t2] * w12) / w12;
    }
  }
  for (std::size_t t = 0; t < n; ++t) {
    const Opt v = cov[diag(t)];
    if (!v) continue;
    if (guarded) {
      s.sd[t] = *v > 1.0e-49 ? std::sqrt(*v) : 1.0e-7;
    } else {
      s.sd[t] = std::sqrt(std::max(*v, 0.0));
    }
    // Squared from the S.D. after its lower limit was applied, so the two printed rows agree.
    s.var[t] = squared(s.sd[t]);
    const double sd2 = *s.var[t];
    if (!s.rms[t]) continue;
    const double r2 = *s.rms[t] * *s.rms[t];
    // The variance of ML scores includes their error, so the error is taken off; for EAP and MAP
    // it is added to the total instead. With sd2 = 0.8 and r2 = 0.2 the result is 0.75 for ML and
    // 0.8 for the others. The ML value is negative when the error exceeds the variance.
    if (method == Method::ML) {
      if (sd2 > 0.0) s.reliability[t] = (sd2 - r2) / sd2;
    } else if (sd2 + r2 > 0.0) {
      s.reliability[t] = sd2 / (sd2 + r2);
    }
  }
  k = 0;
  for (std::size_t t1 = 0; t1 < n; ++t1) {
    for (std::size_t t2 = 0; t2 <= t1; ++t2, ++k) {
      // The S.D.s of all tests must be ready before this loop, because each entry uses two of
      // them.
      if (!cov[k] || !s.sd[t1] || !s.sd[t2]) continue;
      // A zero S.D. counts as a zero reciprocal.
      const double r1 = *s.sd[t1] > 0.0 ? 1.0 / *s.sd[t1] : 0.0;
      const double r2 = *s.sd[t2] > 0.0 ? 1.0 / *s.sd[t2] : 0.0;
      s.corr[k] = *cov[k] * r1 * r2;
    }
  }
  return s;
}

// A row of a prefix and up to five values, some perhaps not defined.
std::string value_row(std::string_view prefix, std::span<const Opt> v, std::string_view edit,
                      std::vector<Arg>& args) {
  // The width 10 has to match the F10.3 and F10.4 edits of the callers. Blank fields take no
  // argument, so the layout and args must come from the same call to stay in step.
  OptionalRow r = optional_fields(v, edit, 10);
  args.insert(args.end(), r.values.begin(), r.values.end());
  std::string l = "(";
  l.append(prefix);
  if (!v.empty()) l.append(",").append(r.layout);
  return l.append(")");
}

// The mean is empty just when the test's own weight sum is not positive, so it serves as the sign
// that no one was scored.
void undefined_warnings(const StatLines& lines, const SummarySetup& setup, const TestStats& s) {
  for (std::size_t t = 0; t < s.mean.size(); ++t) {
    if (s.mean[t]) continue;
    lines.lc("(/,' *****  WARNING:  NO EXAMINEE WAS SCORED ON TEST ',A8,'; ITS',/,"
             "'        STATISTICS ARE NOT DEFINED  *****')",
             {setup.test_names[t]});
  }
}

// Steps 3 to 7 of the report on one set of statistics.
void print_stats(const StatLines& lines, const SummarySetup& setup, const TestStats& s,
                 bool group) {
  const int nt = static_cast<int>(s.mean.size());
  undefined_warnings(lines, setup, s);
  const std::string_view corr_edit = group ? "F10.3" : "F10.4";
  // The triangle is cut into blocks of five columns. Rows above `first` have no entry in these
  // columns, so with 7 tests the first block prints rows 1 to 7 and the second only rows 6 and 7.
  for (int first = 0; first < nt; first += 5) {
    const int last = std::min(first + 5, nt);
    std::vector<Arg> names;
    for (int t = first; t < last; ++t) names.emplace_back(setup.test_names[static_cast<std::size_t>(t)]);
    for (int i = first; i < nt; ++i) {
      // Heading and column names come again after every 20 rows; the first row of a block gets
      // them as well, since i = first.
      if ((i - first) % 20 == 0) {
        lines.lct(group ? LayoutText("(' CORRELATIONS AMONG TEST SCORES',/,/,15X,5(2X,A8))")
                        : LayoutText("(/,/,' CORRELATIONS AMONG TEST SCORES',/,/,15X,5(2X,A8))"),
                  names);
      }
      std::vector<Opt> row;
      // Row i ends at its diagonal, so j stops at i or at the block's edge. Entry i = 3, j = 1 is
      // at 6 + 1 = 7.
      for (int j = first; j <= std::min(i, last - 1); ++j)
        row.push_back(s.corr[static_cast<std::size_t>(i * (i + 1) / 2 + j)]);
      std::vector<Arg> args = {setup.test_names[static_cast<std::size_t>(i)]};
      const std::string layout = value_row("1X,A8,3X", row, corr_edit, args);
      lines.lct(runtime_layout(layout), args);
    }
  }

  lines.lct("(/,/,' MEANS, STANDARD DEVIATIONS, AND VARIANCES OF SCORE ESTIMATES')");
  // The last block may be short: with 7 tests, first = 5 gives the pair (5, 2).
  auto block = [&](int first) {
    const auto f = static_cast<std::size_t>(first);
    const std::size_t n = std::min<std::size_t>(5, static_cast<std::size_t>(nt) - f);
    return std::pair(f, n);
  };
  auto names_line = [&](std::size_t f, std::size_t n) {
    std::vector<Arg> a;
    for (std::size_t t = f; t < f + n; ++t) a.emplace_back(setup.test_names[t]);
    return a;
  };
  // `put` chooses where the row goes, which lets the same code serve rows with and without the
  // test information file.
  auto row = [&](std::string_view prefix, const std::vector<Opt>& v, std::size_t f,
                 std::size_t n, auto&& put) {
    std::vector<Arg> a;
    const std::string l = value_row(prefix, std::span(v).subspan(f, n), "F10.4", a);
    put(l, a);
  };
  // The rows leave a blank field for a value not defined: put together here.
  auto lct = [&](const std::string& l, std::span<const Arg> a) { lines.lct(runtime_layout(l), a); };
  auto lc = [&](const std::string& l, std::span<const Arg> a) { lines.lc(runtime_layout(l), a); };
  for (int first = 0; first < nt; first += 5) {
    const auto [f, n] = block(first);
    lines.lct("(/,' TEST:          ',3X,5(2X,A8))", names_line(f, n));
    row("' MEAN:          '", s.mean, f, n, lct);
    row("' S.D.:          '", s.sd, f, n, lct);
    row("' VARIANCE:      '", s.var, f, n, lct);
  }

  // From here on lc replaces lct: the error block does not go to the test information file. EAP
  // and MAP share the second title.
  lines.lc(setup.method == Method::ML
               ? LayoutText("(/,/,' HARMONIC ROOT-MEAN-SQUARE STANDARD ERRORS OF THE ML ESTIMATES')")
               : LayoutText("(/,/,' ROOT-MEAN-SQUARE POSTERIOR STANDARD DEVIATIONS')"));
  std::vector<Opt> rms2(s.rms.size());
  std::transform(s.rms.begin(), s.rms.end(), rms2.begin(), squared);
  for (int first = 0; first < nt; first += 5) {
    const auto [f, n] = block(first);
    lines.lc("(/,' TEST:          ',3X,5(2X,A8))", names_line(f, n));
    row("' RMS:           '", s.rms, f, n, lc);
    row("' VARIANCE:      '", rms2, f, n, lc);
    // The reliability goes to the listing alone, not to the console.
    row("/,' EMPIRICAL ',/,'   RELIABILITY: '", s.reliability, f, n,
        [&](const std::string& l, std::span<const Arg> a) { lines.listing(runtime_layout(l), a); });
  }
}

void forms_line(const StatLines& lines, const SummarySetup& setup) {
  if (setup.forms >= 2) lines.lc("('    AVERAGE OF ALL FORMS',/,'    ====================')");
}

}  // namespace

// Uses the guarded form of test_stats and fills only the score half of stats.mean and stats.sd;
// the latent half is left to MARGDC.
void SUMSTC(const StatLines& lines, const SummarySetup& setup, const ScoringSums& sums,
            ScoreStatistics& stats) {
  const TestStats s =
      test_stats(sums.nt, sums.score, sums.error, sums.weight, sums.cross, setup.method, true);
  if (setup.ngroup == 1) {
    lines.lc("(/,/,/,/,' SUMMARY STATISTICS FOR SCORE ESTIMATES',/,"
             "' ======================================')");
  } else {
    lines.lc("(/,/,/,/,' SUMMARY STATISTICS FOR SCORE ESTIMATES OF COMBINED GROUPS',/,"
             "' =========================================================')");
  }
  forms_line(lines, setup);
  print_stats(lines, setup, s, false);
  for (int t = 0; t < sums.nt; ++t) {
    stats.mean[static_cast<std::size_t>(t)] = s.mean[static_cast<std::size_t>(t)];
    stats.sd[static_cast<std::size_t>(t)] = s.sd[static_cast<std::size_t>(t)];
  }
}

// Calls the unguarded form of test_stats once per group on slices of the group sums. With nt = 3 a
// packed triangle has 6 entries, so group 2 starts at 3 in the score and error sums and at 6 in
// the weight and cross sums.
void SUMSTG(const StatLines& lines, const SummarySetup& setup, const ScoringSums& sums,
            ScoreStatistics& stats) {
  lines.lc("(/,/,/,/,' SUMMARY STATISTICS FOR SCORE ESTIMATES BY GROUP',/,"
           "' ================================================')");
  forms_line(lines, setup);
  const auto nt = static_cast<std::size_t>(sums.nt);
  const std::size_t tri = nt * (nt + 1) / 2;
  for (int g = 1; g <= sums.ngroup; ++g) {
    const auto gi = static_cast<std::size_t>(g - 1);
    const TestStats s = test_stats(
        sums.nt, std::span(sums.group_score).subspan(gi * nt, nt),
        std::span(sums.group_error).subspan(gi * nt, nt),
        std::span(sums.group_weight).subspan(gi * tri, tri),
        std::span(sums.group_cross).subspan(gi * tri, tri), setup.method, false);
    lines.lc("(/,/,/,' STATISTICS FOR GROUP: ',I5,/,' ---------------------------------')", {g});
    print_stats(lines, setup, s, true);
    for (std::size_t t = 0; t < nt; ++t) {
      stats.group_mean[gi * nt + t] = s.mean[t];
      stats.group_sd[gi * nt + t] = s.sd[t];
    }
  }
}

// For points -1, 0, 1 with weights 1, 2, 1 the variance is 0.5 and the spacing 1, so sd is
// sqrt(0.5 - 1/12) = 0.645. The S.D. inside moments stays uncorrected at 0.707.
LatentSummary latent_summary(std::span<const double> x, std::span<const double> m) {
  LatentSummary r;
  r.weights.assign(m.begin(), m.end());
  double s[4] = {0, 0, 0, 0}, w = 0.0;
  for (std::size_t k = 0; k < m.size(); ++k) {
    double p = m[k];
    // p starts as the weight and gains one factor x per step, so s collects the sums for x to x^4
    // in turn.
    for (double& sr : s) sr += (p *= x[k]);
    w += m[k];
  }
  if (!(w > 0.0)) return r;
  r.moments = MOMNTS(s[0], s[1], s[2], s[3], w);
  for (double& v : r.weights) v /= w;
  const double mean = r.moments->mean;
  double var = 0.0;
  for (std::size_t k = 0; k < m.size(); ++k) var += r.weights[k] * (x[k] - mean) * (x[k] - mean);
  const std::size_t n = x.size();
  // The spacing is taken from the end points alone, so it relies on equal steps. A single point
  // has no spacing and gets S.D. 0.
  const double h = n > 1 ? (x[n - 1] - x[0]) / static_cast<double>(n - 1) : 0.0;
  var -= h * h / 12.0;
  // When the correction is too large only sd stays empty; the moments and the normalised weights
  // remain usable.
  if (var >= 0.0) r.sd = std::sqrt(var);
  return r;
}

namespace {

// The mean, S.D. (and moments) lines of one distribution, then its points.
// `what` names the distribution in a warning.
void print_latent(const StatLines& lines, const SummarySetup& setup, std::string_view head,
                  std::vector<Arg> args, std::span<const double> x, const LatentSummary& s,
                  const std::string& what) {
  // With weight present, a missing S.D. can only come from the grouping correction, which is how
  // the text is chosen.
  if (!s.moments || !s.sd) {
    lines.lc("(/,' *****  WARNING:  THE MARGINAL LATENT DISTRIBUTION FOR ',A,/,"
             "'        HAS ',A,'; ITS S.D. IS NOT DEFINED  *****')",
             {what, s.moments ? "A GROUPING CORRECTION LARGER THAN ITS VARIANCE" : "NO WEIGHT"});
  }
  // Adds the value to args as well as returning its edit, so it must be called in the order of the
  // fields: first the mean, then the S.D.
  auto edit = [&](Opt v) {
    if (!v) return std::string("10X");
    args.emplace_back(*v);
    return std::string("F10.3");
  };
  std::string layout = "(";
  layout.append(head).append(",/,'    MEAN     =',");
  layout.append(edit(s.moments ? Opt(s.moments->mean) : std::nullopt));
  layout.append(",/,'    S.D.     =',").append(edit(s.sd)).append(")");
  lines.listing(runtime_layout(layout), args);
  // These two rest on the variance before the grouping correction, unlike the S.D. printed above
  // them.
  if (setup.moments && s.moments) {
    lines.listing("('    SKEWNESS =',F10.3,/,'    KURTOSIS =',F10.3)",
                  {s.moments->skewness, s.moments->kurtosis});
  }
  for (std::size_t first = 0; first < x.size(); first += 5) {
    const std::size_t n = std::min<std::size_t>(5, x.size() - first);
    std::vector<Arg> num, pts, wts;
    for (std::size_t k = first; k < first + n; ++k) {
      // Point numbers are 1-based and run on across the blocks of five.
      num.emplace_back(static_cast<int>(k + 1));
      pts.emplace_back(x[k]);
      wts.emplace_back(s.weights[k]);
    }
    lines.lc("(/,'         ',5(I8,4X))", num);
    lines.lc("(' POINT   ',5E12.4)", pts);
    lines.lc("(' WEIGHT  ',5E12.4)", wts);
  }
}

// Takes the S.D. corrected for grouping, not the one in moments. An undefined result overwrites an
// earlier value with an empty one.
void keep_latent(const LatentSummary& s, Opt& mean, Opt& sd) {
  mean = s.moments ? Opt(s.moments->mean) : std::nullopt;
  sd = s.sd;
}

// Compares number and values of the points exactly, without a tolerance. With one group the loop
// does not run and the answer is true.
bool same_points(const EapTables& tab, int t) {
  const std::span<const double> x1 = tab.points(t, 1);
  for (int g = 2; g <= tab.ngroup; ++g) {
    const std::span<const double> xg = tab.points(t, g);
    if (!std::equal(x1.begin(), x1.end(), xg.begin(), xg.end())) return false;
  }
  return true;
}

}  // namespace

void MARGDC(const StatLines& lines, const SummarySetup& setup, const EapTables& tab,
            const MarginalSums& sums, ScoreStatistics& stats) {
  if (setup.ngroup == 1) {
    lines.lc("(/,/,/,' MARGINAL LATENT DISTRIBUTION(S)',/,' ===============================')");
  } else {
    lines.lc("(/,/,/,' MARGINAL LATENT DISTRIBUTION(S) OF COMBINED GROUPS',/,"
             "' ==================================================')");
  }
  const int nt = static_cast<int>(tab.nq.size());
  for (int t = 0; t < nt; ++t) {
    const std::string& name = setup.test_names[static_cast<std::size_t>(t)];
    if (!same_points(tab, t + 1)) {
      lines.lc("(/,' *****  WARNING:  THE GROUPS OF TEST ',A8,' HAVE DIFFERENT QUADRATURE',/,"
               "'        POINTS; NO MARGINAL DISTRIBUTION OF THE COMBINED GROUPS  *****')",
               {name});
      // The test's latent entries in stats are left as they were.
      continue;
    }
    const auto nq = static_cast<std::size_t>(tab.nq[static_cast<std::size_t>(t)]);
    // same_points has just shown that all groups share these points, so those of group 1 stand for
    // the combined groups.
    const std::span<const double> x = tab.points(t + 1, 1);
    const LatentSummary s =
        latent_summary(x, std::span(sums.combined).subspan(tab.marginal_start[static_cast<std::size_t>(t)], nq));
    print_latent(lines, setup, "/,/,' MARGINAL LATENT DISTRIBUTION FOR TEST ',A8", {name}, x, s,
                 "TEST " + name);
    // With several groups and a reference group the combined distribution is printed but not
    // stored.
    if (setup.ngroup == 1 || setup.reference == 0) {
      keep_latent(s, stats.mean[static_cast<std::size_t>(nt + t)],
                  stats.sd[static_cast<std::size_t>(nt + t)]);
    }
  }
}

// Unlike MARGDC, it needs no common points, because each group is summarised on its own, and it
// stores every result whatever the reference group is.
void MARGDG(const StatLines& lines, const SummarySetup& setup, const EapTables& tab,
            const MarginalSums& sums, ScoreStatistics& stats) {
  lines.lc("(/,/,/,/,/,' MARGINAL LATENT DISTRIBUTIONS BY TEST AND GROUP',/,"
           "' ==================================================')");
  const int nt = static_cast<int>(tab.nq.size());
  for (int t = 0; t < nt; ++t) {
    const std::string& name = setup.test_names[static_cast<std::size_t>(t)];
    const auto nq = static_cast<std::size_t>(tab.nq[static_cast<std::size_t>(t)]);
    for (int g = 1; g <= tab.ngroup; ++g) {
      const std::span<const double> x = tab.points(t + 1, g);
      // The groups of a test follow one another in blocks of nq weights from the test's start, so
      // group 3 begins 2 nq further on.
      const std::size_t at = tab.prior_start[static_cast<std::size_t>(t)] + static_cast<std::size_t>(g - 1) * nq;
      const LatentSummary s = latent_summary(x, std::span(sums.by_group).subspan(at, nq));
      const std::string& gname = setup.group_names[static_cast<std::size_t>(g - 1)];
      print_latent(lines, setup,
                   "/,/,/,' MARGINAL LATENT DISTRIBUTION FOR TEST ',A8,' GROUP',I3,4X,A8",
                   {name, g, gname}, x, s, "TEST " + name + " GROUP " + std::to_string(g));
      // The latent position that stat_index gives for a 1-based group: nt = 2, two groups, t = 1
      // and g = 2 lead to 4 + 2 + 1 = 7, the last of 8 entries.
      const std::size_t k = static_cast<std::size_t>(nt * tab.ngroup + (g - 1) * nt + t);
      keep_latent(s, stats.group_mean[k], stats.group_sd[k]);
    }
  }
}

}  // namespace kvq::p3
