// Notes on the estimated latent distributions after the cycles.
//
// The quadrature points are the only abilities the calibration knows: a
// group whose distribution reaches past them is estimated as if its tail
// sat on the end points, which moves its mean and S.D. and, through the
// group's posteriors, the items.  The estimation stays on the points given;
// the note says how much of the group lies beyond them and which keyword
// widens them.
//
// An estimated histogram takes whatever shape raises the likelihood, and
// where the likelihood hardly tells abilities apart (nearly every item right
// or wrong; with three parameters, below the guessing level, where every
// response function is flat at its asymptote) its weight moves apart from
// the rest, into a lump at an end.  The scale's S.D. of 1 then includes the
// lump: the bulk of the distribution is squeezed, and the slopes grow to
// match.  The scale note gives the factor; three-parameter runs without
// such a lump get the note on the trade-off without a figure.
#include "two/run/latent_notes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "common/kernels/quadrature.h"
#include "two/run/routines2.h"
#include "two/run/run_context2.h"

namespace kvq::p2 {

// Named, not anonymous: the sources of this folder compile in batches.
namespace latent_notes_detail {

double normal_below(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// The standard normal density; at an infinite z, 0.
double normal_density(double z) {
  return std::isfinite(z) ? std::exp(-0.5 * z * z) / std::sqrt(2.0 * std::numbers::pi) : 0.0;
}

// The standard normal quantile of p (by bisection; -inf and +inf at 0 and 1).
double normal_quantile(double p) {
  if (!(p > 0.0)) return -HUGE_VAL;
  if (!(p < 1.0)) return HUGE_VAL;
  double lo = -40.0, hi = 40.0;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (normal_below(mid) < p ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

// Mean and raw variance of weights w on points x (0 and 0 without weight).
void raw_moments(std::span<const double> w, std::span<const double> x, double& sum, double& mean, double& var) {
  sum = mean = var = 0.0;
  for (std::size_t k = 0; k < w.size(); ++k) {
    sum += w[k];
    mean += w[k] * x[k];
  }
  if (!(sum > 0.0)) return;
  mean /= sum;
  for (std::size_t k = 0; k < w.size(); ++k) var += w[k] * (x[k] - mean) * (x[k] - mean);
  var /= sum;
}

// The keyword that widens the points, with the values that would hold a
// normal distribution of mean m and S.D. s to within 3.5 S.D. on either
// side at the same spacing (default points only).
std::string widen_advice(const RunContext& cx, const CalibProblem& pb, std::span<const double> x, double m,
                         double s) {
  const int idi = cx.CALPAR.IDI;
  if (idi == 1 || idi == 2) return "WIDEN THE POINTS OF THE GROUP'S >QUAD COMMAND (POINTS, WEIGHTS).";
  if (idi == 3) {
    return "GAUSS-HERMITE POINTS REACH FURTHER THE MORE THERE ARE: RAISE >CALIB NQPT (NOW " +
           std::to_string(pb.nqpt) + ").";
  }
  const int nq = pb.nqpt, nsd = cx.CALPAR.NSD;
  const double lo = x[0], hi = x[x.size() - 1], c = 0.5 * (lo + hi), half = 0.5 * (hi - lo);
  std::string text = "WIDEN THEM WITH >CALIB NSD (NOW " + std::to_string(nsd) + ")";
  if (!(half > 0.0) || !(s > 0.0)) return text + ".";
  const double need = std::max({half, m + 3.5 * s - c, c - (m - 3.5 * s)}) / half;
  const int new_nsd = std::min(50, static_cast<int>(std::ceil(nsd * need - 1e-9)));
  const int new_nq = std::min(common::kMaxQuadPoints, static_cast<int>(std::ceil((nq - 1) * need - 1e-9)) + 1);
  if (new_nsd <= nsd) return text + ".";
  return text + ": NSD = " + std::to_string(new_nsd) + " WITH NQPT = " + std::to_string(new_nq) +
         " KEEPS THEIR SPACING.";
}

// The advice in lines of at most 72 characters, each indented under the note.
void say_advice(RunContext& cx, const std::string& advice) {
  std::string line, word;
  auto flush = [&] {
    if (!line.empty()) say(cx, "('       ',A)", {line});
    line.clear();
  };
  for (std::size_t k = 0; k <= advice.size(); ++k) {
    if (k < advice.size() && advice[k] != ' ') {
      word += advice[k];
      continue;
    }
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > 72) flush();
    line += (line.empty() ? "" : " ") + word;
    word.clear();
  }
  flush();
}

// A group with a normal distribution: the share that lies past each end.
void normal_notes(RunContext& cx, const CalibProblem& pb, int g, std::span<const double> x,
                  std::span<const double> p) {
  const BeyondPoints b = normal_beyond_points(p, x);
  const double shares[2] = {b.below, b.above};
  const char* side[2] = {"BELOW THE LOWEST", "ABOVE THE HIGHEST"};
  const double end[2] = {x[0], x[x.size() - 1]};
  for (int e = 0; e < 2; ++e) {
    if (!(shares[e] > kBeyondPointsNote)) continue;
    say(cx, "(/,' ====> NOTE: GROUP',I3,1X,A8,': ',F6.4,' OF ITS NORMAL DISTRIBUTION LIES',/,"
            "'       ',A,' POINT (',F8.3,'): THE CALIBRATION PUTS THAT SHARE',/,"
            "'       ON THE END POINTS, WHICH MOVES THE GROUP''S MEAN AND S.D. AND THE ITEMS.')",
        {g + 1, cx.tab.GROUPNAME[static_cast<std::size_t>(g)], shares[e], std::string(side[e]), end[e]});
    say_advice(cx, widen_advice(cx, pb, x, b.mean, b.sd));
  }
}

// A group with an estimated histogram: weight gathered at an end point.
void histogram_notes(RunContext& cx, const CalibProblem& pb, int g, std::span<const double> x,
                     std::span<const double> p) {
  double sum = 0.0;
  for (double w : p) sum += w;
  if (!(sum > 0.0) || p.size() < 2) return;
  const std::size_t n = p.size();
  const double ends[2] = {p[0] / sum, p[n - 1] / sum}, next[2] = {p[1] / sum, p[n - 2] / sum};
  const char* side[2] = {"LOWEST", "HIGHEST"};
  const double end[2] = {x[0], x[n - 1]};
  for (int e = 0; e < 2; ++e) {
    if (!(ends[e] > kBeyondPointsNote) || !(ends[e] > next[e])) continue;
    say(cx, "(/,' ====> NOTE: GROUP',I3,1X,A8,': ',F6.4,' OF ITS ESTIMATED HISTOGRAM HAS GATHERED',/,"
            "'       AT THE ',A,' POINT (',F8.3,'), MORE THAN AT THE POINT NEXT TO IT. EITHER',/,"
            "'       THE POINTS CUT THE DISTRIBUTION OFF, OR THE DATA HARDLY TELL THOSE',/,"
            "'       EXAMINEES APART AND THEIR WEIGHT FOLLOWS THE END WHEREVER IT IS',/,"
            "'       (EVERY ITEM RIGHT; WITH 3 PARAMETERS, BELOW THE GUESSING LEVEL):',/,"
            "'       ',A)",
        {g + 1, cx.tab.GROUPNAME[static_cast<std::size_t>(g)], ends[e], std::string(side[e]), end[e],
         std::string(pb.ngroup > 1 ? ">CALIB NORMAL KEEPS THE TAILS WITH THE REST OF THE DISTRIBUTION."
                                   : "A NORMAL PRIOR (>CALIB WITHOUT EMPIRICAL) KEEPS THE TAILS WITH THE REST.")});
    say_advice(cx, "TO SEE WHICH: " + widen_advice(cx, pb, x, 0.0, 0.0));
  }
}

}  // namespace latent_notes_detail

BeyondPoints normal_beyond_points(std::span<const double> w, std::span<const double> x) {
  using namespace latent_notes_detail;
  BeyondPoints b;
  const std::size_t n = x.size();
  if (n < 2 || w.size() != n) return b;
  double sum = 0.0, mean = 0.0, var = 0.0;
  raw_moments(w, x, sum, mean, var);
  if (!(sum > 0.0) || !(var > 0.0) || !std::isfinite(var)) return b;
  std::vector<double> curve(n);
  double m = mean, v = var;
  if (!match_normal_curve(curve, x, mean, var, 0.0, m, v, 2000)) return b;
  const double h = (x[n - 1] - x[0]) / static_cast<double>(n - 1), s = std::sqrt(v);
  b.mean = m;
  b.sd = s;
  b.below = normal_below((x[0] - 0.5 * h - m) / s);
  b.above = normal_below(-(x[n - 1] + 0.5 * h - m) / s);
  return b;
}

EndLumps end_lumps(std::span<const double> w, std::span<const double> x) {
  using namespace latent_notes_detail;
  EndLumps l;
  const std::size_t n = w.size();
  double sum = 0.0, mean = 0.0, var = 0.0;
  raw_moments(w, x, sum, mean, var);
  if (n < 4 || x.size() != n || !(sum > 0.0) || !(var > 0.0)) return l;
  // The points of the lump at one end (counted from that end, with the
  // points before it that hold nothing), 0 for none.
  auto lump = [&](bool top) -> std::size_t {
    auto at = [&](std::size_t k) { return w[top ? n - 1 - k : k] / sum; };
    std::size_t first = 0;
    while (first + 1 < n && !(at(first) > kNoWeight)) ++first;
    double most = at(first);
    for (std::size_t k = first + 1; k + 1 < n; ++k) {
      if (at(k) < at(k - 1) && at(k) <= at(k + 1)) return at(k) < 0.2 * most ? k : 0;
      most = std::max(most, at(k));
    }
    return 0;
  };
  // A lump holds at least kLeastLump of the weight and at most kMostLump.
  auto share = [&](std::size_t count, bool top) {
    double v = 0.0;
    for (std::size_t k = 0; k < count; ++k) v += w[top ? n - 1 - k : k] / sum;
    return v >= kLeastLump && v <= kMostLump ? v : 0.0;
  };
  const std::size_t lo = lump(false), hi = lump(true);
  l.below = share(lo, false);
  l.above = share(hi, true);
  if (l.below == 0.0 && l.above == 0.0) return l;
  std::vector<double> rest(w.begin(), w.end());
  if (l.below > 0.0) std::fill_n(rest.begin(), lo, 0.0);
  if (l.above > 0.0) std::fill_n(rest.end() - static_cast<std::ptrdiff_t>(hi), hi, 0.0);
  // Both S.D.s as the latent table takes them (the points' spacing
  // corrected for), the footing on which the scale's S.D. is 1.
  const common::PointMoments whole = common::point_moments(w, x), part = common::point_moments(rest, x);
  if (!whole.defined || !part.defined) return l;
  // The standard normal cut at its l.below and 1 - l.above quantiles.
  const double a = normal_quantile(l.below), b = normal_quantile(1.0 - l.above);
  const double z = normal_below(b) - normal_below(a), pa = normal_density(a), pb = normal_density(b);
  auto moment = [](double c, double density) { return std::isfinite(c) ? c * density : 0.0; };
  const double tv = 1.0 + (moment(a, pa) - moment(b, pb)) / z - ((pa - pb) / z) * ((pa - pb) / z);
  l.rest_sd = part.sd;
  l.normal_sd = whole.sd * std::sqrt(tv);
  l.widening = l.normal_sd / l.rest_sd;
  return l;
}

void group_latent_notes(RunContext& cx, const CalibOptions& opt, const CalibProblem& pb, int g,
                        std::span<const double> x, std::span<const double> p) {
  using namespace latent_notes_detail;
  if (x.size() < 2) return;
  if (opt.normal_latent)
    normal_notes(cx, pb, g, x, p);
  else if (opt.empirical)
    histogram_notes(cx, pb, g, x, p);
}

void scale_latent_note(RunContext& cx, const CalibOptions& opt, const CalibProblem& pb,
                       const std::vector<double>& points, const std::vector<double>& weights) {
  if (!opt.empirical || opt.normal_latent) return;
  EndLumps l;
  if (opt.ref >= 1 && opt.ref <= pb.ngroup)
    l = end_lumps(pb.col(weights, opt.ref - 1), pb.col(points, opt.ref - 1));
  if (l.widening > kTailWideningNote) {
    const std::string where = l.below > 0.0 && l.above > 0.0 ? "AT BOTH ENDS"
                              : l.below > 0.0                ? "AT THE LOW END"
                                                             : "AT THE HIGH END";
    say(cx, "(/,' ====> NOTE: THE SCALE (MEAN 0, S.D. 1) IS THAT OF THE ESTIMATED HISTOGRAM OF',/,"
            "'       GROUP',I3,', WHICH HOLDS ',F6.4,' OF ITS WEIGHT IN A LUMP ',A,', APART',/,"
            "'       FROM THE REST. WITHOUT IT THE S.D. IS ',F6.3,', WHERE A NORMAL CURVE CUT BY',/,"
            "'       THE SAME SHARE KEEPS ',F6.3,': THE LUMP WIDENS THE SCALE BY A FACTOR ',F5.2,/,"
            "'       AND THE SLOPES ARE LARGER BY ABOUT THAT FACTOR THAN ON THE SCALE OF',/,"
            "'       THE REST. THE LIKELIHOOD HARDLY TELLS WHERE SUCH EXAMINEES LIE (MOST',/,"
            "'       ITEMS RIGHT OR WRONG; WITH 3 PARAMETERS, NEAR THE GUESSING LEVEL),',/,"
            "'       AND WIDER POINTS DO NOT CHANGE THIS. ',A,/,"
            "'       ',A)",
        {opt.ref, l.below + l.above, where, l.rest_sd, l.normal_sd, l.widening,
         std::string(pb.ngroup > 1 ? ">CALIB NORMAL TIES THE TAILS TO" : "A NORMAL PRIOR (>CALIB WITHOUT"),
         std::string(pb.ngroup > 1 ? "THE REST OF THE DISTRIBUTION." : "EMPIRICAL) TIES THE TAILS TO THE REST OF THE DISTRIBUTION.")});
    return;
  }
  if (pb.nparm < 3) return;
  // One group's latent distribution is normal without EMPIRICAL (NORMAL is
  // for several groups).
  if (pb.ngroup > 1)
    say(cx, "(/,' ====> NOTE: WITH 3 PARAMETERS THE ESTIMATED HISTOGRAMS AND THE SLOPES TRADE',/,"
            "'       OFF: NEAR AND BELOW THE GUESSING LEVEL THE LIKELIHOOD HARDLY PLACES AN',/,"
            "'       EXAMINEE, AND THE HISTOGRAM THAT SETS THE SCALE (S.D. 1) BENDS ITS',/,"
            "'       TAILS THERE (WEIGHT SET APART AT THE LOW END; AN EMPTY TOP WHERE NO',/,"
            "'       ONE ANSWERS AS SURELY AS THE ITEMS PREDICT), SQUEEZING THE REST OF THE',/,"
            "'       GROUP: THE SLOPES THEN COME OUT TOO LARGE. >CALIB NORMAL TIES THE TAILS',/,"
            "'       TO THE REST; COMPARE THE SLOPES AND -2 LOG LIKELIHOOD OF THE TWO RUNS.')");
  else
    say(cx, "(/,' ====> NOTE: WITH 3 PARAMETERS THE ESTIMATED HISTOGRAM AND THE SLOPES TRADE',/,"
            "'       OFF: NEAR AND BELOW THE GUESSING LEVEL THE LIKELIHOOD HARDLY PLACES AN',/,"
            "'       EXAMINEE, AND THE HISTOGRAM, WHICH SETS THE SCALE (S.D. 1), BENDS ITS',/,"
            "'       TAILS THERE (WEIGHT SET APART AT THE LOW END; AN EMPTY TOP WHERE NO',/,"
            "'       ONE ANSWERS AS SURELY AS THE ITEMS PREDICT), SQUEEZING THE REST OF THE',/,"
            "'       GROUP: THE SLOPES THEN COME OUT TOO LARGE. A NORMAL PRIOR (>CALIB',/,"
            "'       WITHOUT EMPIRICAL) TIES THE TAILS TO THE REST; COMPARE THE SLOPES',/,"
            "'       AND -2 LOG LIKELIHOOD OF THE TWO RUNS.')");
}

void held_moments_note(RunContext& cx, const CalibOptions& opt, int g, bool mean, bool sd) {
  if (!mean && !sd) return;
  std::string name = cx.tab.GROUPNAME[static_cast<std::size_t>(g)];
  name.erase(name.find_last_not_of(' ') + 1);
  const std::string group = "GROUP " + std::to_string(g + 1) + " (" + name + ")";
  const std::string what = mean && sd ? "THE MEAN AND S.D. OF " + group + " ARE"
                           : mean     ? "THE MEAN OF " + group + " IS"
                                      : "THE S.D. OF " + group + " IS";
  std::string why;
  if (mean && sd && g == opt.ref - 1)
    why = "THE REFERENCE GROUP SETS THE SCALE.";
  else if (mean)
    why = "UNDER DIF THE GROUP'S INTERCEPTS CARRY ITS PLACE ON THE SCALE.";
  else
    why = "UNDER 1PL WITH FIXED ITEMS THE COMMON SLOPE AND THIS S.D. SIZE THE SCALE TOGETHER.";
  say(cx, "(/,' ====> NOTE: ',A,' HELD, NOT ESTIMATED:')", {what});
  latent_notes_detail::say_advice(cx, why + (mean && sd ? " THEIR S.E.S ABOVE ARE 0 FOR THAT." : " ITS S.E. ABOVE IS 0 FOR THAT."));
}

// A group's mean and S.D. under an estimated histogram take their S.E.s
// from the information of the group's EAPs given the items: what
// estimating the items and the scale (the reference group's own sampling
// error among it) adds is left out.  How much that is depends on the
// design (over 30 replications of generated jobs of two groups,
// bench/se_replications.py, the means' S.E.s were 0.11 of the estimates'
// spread with a reference group of 300 beside one of 6,000, 0.58 with two
// of 2,000, 0.80 with a reference group of 3,000 beside one of 300 on 30
// items, 1.04 on a job of that design generated in the tests), so the
// note gives no figure.  Under NORMAL, whose means and S.D.s join the
// items' information, 1.11 to 1.18.
void group_errors_latent_note(RunContext& cx, const CalibOptions& opt, const CalibProblem& pb) {
  if (!opt.empirical || opt.normal_latent || pb.model == kOneGroup || pb.ngroup < 2) return;
  say(cx, "(/,' ====> NOTE: THE S.E.S OF THE GROUPS'' MEANS AND S.D.S ABOVE TAKE THE ITEMS',/,"
          "'       AND THE SCALE AS KNOWN: THEY LEAVE OUT WHAT ESTIMATING THOSE ADDS TO',/,"
          "'       THE ESTIMATES'' SAMPLING ERROR, BY HOW MUCH DEPENDING ON THE DESIGN.',/,"
          "'       NORMAL, WHOSE MEANS AND S.D.S JOIN THE INFORMATION, GIVES STANDARD',/,"
          "'       ERRORS NEAR IT.')");
}

std::vector<std::vector<int>> linked_group_sets(const CalibProblem& pb) {
  const int ng = pb.ngroup;
  if (ng < 1) return {};
  // Union-find over the groups and one node more (ng) for the fixed items.
  std::vector<int> up(static_cast<std::size_t>(ng) + 1);
  for (std::size_t k = 0; k < up.size(); ++k) up[k] = static_cast<int>(k);
  auto root = [&](int a) {
    while (up[static_cast<std::size_t>(a)] != a) a = up[static_cast<std::size_t>(a)] = up[static_cast<std::size_t>(up[static_cast<std::size_t>(a)])];
    return a;
  };
  auto join = [&](int a, int b) {
    a = root(a);
    b = root(b);
    if (a != b) up[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
  };
  const int nmain = std::min(pb.nmain, pb.nitt);
  for (int j = 0; j < nmain; ++j) {
    const bool fixed = static_cast<std::size_t>(j) < pb.fixed.size() && pb.fixed[static_cast<std::size_t>(j)];
    int first = fixed ? ng : -1;
    for (int g = 0; g < ng; ++g) {
      if (static_cast<std::size_t>(g + ng * j) >= pb.taken.size() || !pb.took(j, g)) continue;
      if (first < 0)
        first = g;
      else
        join(first, g);
    }
  }
  std::vector<std::vector<int>> sets;
  std::vector<int> set_of(static_cast<std::size_t>(ng) + 1, -1);
  for (int g = 0; g < ng; ++g) {
    int& s = set_of[static_cast<std::size_t>(root(g))];
    if (s < 0) {
      s = static_cast<int>(sets.size());
      sets.emplace_back();
    }
    sets[static_cast<std::size_t>(s)].push_back(g + 1);
  }
  return sets;
}

// Each set's own scale (its groups' means and S.D.s with its items) can
// move against another's without changing the likelihood, up to the ends
// of the points: the run finds some place for it, and its groups' S.E.s
// come out as zero or without meaning.  Groups that each keep a fixed item
// are placed by it and count as one set.  Under DIF each group holds its own
// mean, and DRIFT ties the groups through the drift terms: no note there.
void unlinked_groups_note(RunContext& cx, const CalibOptions& opt, const CalibProblem& pb) {
  if (!opt.empirical || pb.model != kSeveralGroups || pb.ngroup < 2) return;
  const std::vector<std::vector<int>> sets = linked_group_sets(pb);
  if (sets.size() < 2) return;
  // The sets, "(1 3) (2)", on lines of the listing's width.
  std::vector<std::string> lines(1);
  for (const std::vector<int>& s : sets) {
    std::string one = "(";
    for (std::size_t k = 0; k < s.size(); ++k) one += (k ? " " : "") + std::to_string(s[k]);
    one += ")";
    if (!lines.back().empty() && lines.back().size() + 1 + one.size() > 64) lines.emplace_back();
    lines.back() += (lines.back().empty() ? "" : " ") + one;
  }
  say(cx, "(/,' ====> NOTE: THE GROUPS SHARE NO ITEM OF THE CALIBRATION ACROSS THESE SETS:')");
  for (const std::string& l : lines) say(cx, "('       ',A)", {l});
  say(cx, "('       THE DATA DO NOT PLACE ONE SET''S LATENT DISTRIBUTION AGAINST',/,"
          "'       ANOTHER''S: WHERE THE RUN PUTS ONE SET''S MEANS AND S.D.S (AND ITS',/,"
          "'       ITEMS WITH THEM) AGAINST ANOTHER''S, AND THEIR S.E.S, TELL NOTHING OF',/,"
          "'       THE GROUPS. ITEMS TAKEN BY GROUPS OF BOTH SETS LINK THEM.')");
}

}  // namespace kvq::p2
