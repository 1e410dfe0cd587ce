// The notes after the final latent distributions: the share of a group's
// normal distribution that the quadrature points leave out (against the
// closed form of the normal tail, and on generated several-group jobs
// against the generating distribution), and the widening of the scale by a
// lump at the end of an estimated histogram (against a direct computation,
// and on a generated three-parameter two-form job against the slopes'
// inflation over their generating values).
#include <algorithm>
#include <cmath>
#include <random>
#include <regex>

#include "calib_fixture.h"
#include "job2_harness.h"
#include "two/run/latent_notes.h"

namespace kvq::testing {
namespace {

double upper_tail(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

std::vector<double> spaced(int n, double lo, double hi) {
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) x[static_cast<std::size_t>(k)] = lo + (hi - lo) * k / (n - 1);
  return x;
}

// A normal curve's weights on the points (its density there, normalised).
std::vector<double> normal_weights(const std::vector<double>& x, double m, double s) {
  std::vector<double> w;
  double sum = 0.0;
  for (double v : x) {
    w.push_back(std::exp(-0.5 * (v - m) * (v - m) / (s * s)));
    sum += w.back();
  }
  for (double& v : w) v /= sum;
  return w;
}

// The weights w at points from .. to - 1: their sum, and their S.D. as the
// latent table gives it, without the spread of the points' spacing h
// (h^2/12 off the variance).
double points_sum(const std::vector<double>& w, std::size_t from, std::size_t to) {
  double s = 0.0;
  for (std::size_t k = from; k < to; ++k) s += w[k];
  return s;
}
double points_sd(const std::vector<double>& w, const std::vector<double>& x, std::size_t from, std::size_t to) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
  for (std::size_t k = from; k < to; ++k) {
    s0 += w[k];
    s1 += w[k] * x[k];
    s2 += w[k] * x[k] * x[k];
  }
  const double h = x[1] - x[0];
  return std::sqrt(s2 / s0 - (s1 / s0) * (s1 / s0) - h * h / 12.0);
}

// The S.D. of the standard normal above its `share` quantile (by symmetry,
// below its 1 - share quantile), by numerical integration.
double cut_normal_sd(double share) {
  const double dz = 1e-4;
  double cum = 0.0, z = -12.0;
  while (cum < share) {
    cum += std::exp(-0.5 * (z + 0.5 * dz) * (z + 0.5 * dz)) / std::sqrt(2.0 * 3.141592653589793) * dz;
    z += dz;
  }
  double m0 = 0.0, m1 = 0.0, m2 = 0.0;
  for (double t = z + 0.5 * dz; t < 12.0; t += dz) {
    const double d = std::exp(-0.5 * t * t);
    m0 += d;
    m1 += d * t;
    m2 += d * t * t;
  }
  return std::sqrt(m2 / m0 - (m1 / m0) * (m1 / m0));
}

// The share beyond the points is the normal tail past the end points'
// cells, whatever part of the curve the points cut off.
TEST(LatentNotes, ShareBeyondThePointsIsTheNormalTail) {
  struct Case {
    double mean, sd;
    int n;
    double lo, hi;
  };
  for (const Case c : {Case{1.92, 1.63, 121, -6.0, 6.0}, Case{0.0, 1.0, 41, -4.0, 4.0}, Case{-1.5, 1.4, 31, -4.0, 4.0},
                       Case{2.0, 0.8, 61, -3.0, 3.0}}) {
    const std::vector<double> x = spaced(c.n, c.lo, c.hi);
    const double h = (c.hi - c.lo) / (c.n - 1);
    const p2::BeyondPoints b = p2::normal_beyond_points(normal_weights(x, c.mean, c.sd), x);
    EXPECT_NEAR(b.below, upper_tail((c.mean - (c.lo - 0.5 * h)) / c.sd), 1e-9) << c.mean << " " << c.sd;
    EXPECT_NEAR(b.above, upper_tail((c.hi + 0.5 * h - c.mean) / c.sd), 1e-9) << c.mean << " " << c.sd;
  }
}

// A normal curve has no lump.  A histogram whose lowest two points hold 5%
// of the weight, apart from the rest, widens the scale by the S.D. that a
// normal curve keeps without its lowest 5% over the S.D. of the rest, both
// taken here directly (the normal curve's by numerical integration).
TEST(LatentNotes, LumpAtTheEndWidensTheScale) {
  const std::vector<double> x = spaced(30, -4.0, 4.0);
  const p2::EndLumps normal = p2::end_lumps(normal_weights(x, 0.0, 1.0), x);
  EXPECT_EQ(normal.below, 0.0);
  EXPECT_EQ(normal.above, 0.0);
  EXPECT_EQ(normal.widening, 1.0);

  std::vector<double> w = normal_weights(x, 0.2, 0.85);
  for (double& v : w) v *= 0.95;
  w[0] += 0.03;
  w[1] += 0.02;
  const double sd = points_sd(w, x, 0, x.size()), rest = points_sd(w, x, 2, x.size());
  const double share = (w[0] + w[1]) / points_sum(w, 0, x.size());
  const double cut_sd = cut_normal_sd(share);
  const p2::EndLumps l = p2::end_lumps(w, x);
  EXPECT_NEAR(l.below, share, 1e-12);
  EXPECT_EQ(l.above, 0.0);
  EXPECT_NEAR(l.rest_sd, rest, 1e-12);
  EXPECT_NEAR(l.normal_sd, sd * cut_sd, 1e-3);
  EXPECT_NEAR(l.widening, sd * cut_sd / rest, 1e-3);
  EXPECT_GT(l.widening, 1.05);
}

// End points that hold nothing come before a lump: the run from the end
// starts at the first point that holds weight.  The top four points hold
// about 1e-12 each, up and down by rounding's size, the next two 6% of the
// weight, apart from the rest; the run used to stop at the first of those
// ups and downs and see no lump.  The figures by the test's own sums.
TEST(LatentNotes, LumpBeyondEmptyEndPointsWidensTheScale) {
  const std::vector<double> x = spaced(30, -4.0, 4.0);
  std::vector<double> w = normal_weights(x, -0.2, 0.8);
  for (double& v : w) v *= 0.94;
  w[29] = 1.0e-12;
  w[28] = 0.8e-12;
  w[27] = 1.1e-12;
  w[26] = 0.9e-12;
  w[25] += 0.035;
  w[24] += 0.025;
  const double sd = points_sd(w, x, 0, x.size()), rest = points_sd(w, x, 0, 24);
  const double share = 1.0 - points_sum(w, 0, 24) / points_sum(w, 0, x.size());
  const p2::EndLumps l = p2::end_lumps(w, x);
  EXPECT_EQ(l.below, 0.0);
  EXPECT_NEAR(l.above, share, 1e-12);
  EXPECT_NEAR(l.rest_sd, rest, 1e-12);
  EXPECT_NEAR(l.normal_sd, sd * cut_normal_sd(share), 1e-3);
  EXPECT_NEAR(l.widening, sd * cut_normal_sd(share) / rest, 1e-3);
  EXPECT_GT(l.widening, 1.05);
}

struct FormsJob {
  p2::CalibData data;
  std::vector<double> thetas;
  int first2 = 0, length = 0;  // group 2 takes items first2 .. first2 + length - 1; 0: all
  double missing = 0.0;        // share of the responses not presented, at random
};

Run2 run_forms(const TempDir& dir, const FormsJob& g, int nparm, int nitems, const std::string& calib,
               p2::Metric metric = p2::Metric::Logistic) {
  Job2 job;
  job.engine = true;
  job.normal = metric == p2::Metric::Normal;
  job.nparm = nparm;
  job.nalt = 4;
  job.ngroup = *std::max_element(g.data.group.begin(), g.data.group.end());
  job.model = 1;
  job.group_names.clear();
  for (int k = 1; k <= job.ngroup; ++k) job.group_names.push_back("GROUP" + std::to_string(k) + "  ");
  job.tests = {{"NOTES", nitems}};
  job.examinees = g.data.count();
  job.group_of = [&g](int e) { return g.data.group[static_cast<std::size_t>(e)]; };
  job.response = [&g](int e, int j) {
    const int group = g.data.group[static_cast<std::size_t>(e)];
    if (g.length > 0) {
      const int from = group == 1 ? 0 : g.first2;
      if (j - 1 < from || j - 1 >= from + g.length) return -1;
    }
    const unsigned h = static_cast<unsigned>(e) * 2654435761u ^ static_cast<unsigned>(j) * 40503u;
    if ((h % 10000u) < static_cast<unsigned>(g.missing * 10000.0)) return -1;
    return g.data.right(e, j - 1) > 0.5f ? 1 : 0;
  };
  job.command = calib;
  return run_job2(dir, job);
}

// Three groups of 400 on 41 points over -4..4 (NORMAL, REFERENCE=1): a last
// group at mean 1.5, S.D. 1.3 has about 2% of its distribution above the
// highest point, and the note says so (with the share of the generating
// distribution past the highest point's cell, on the reference sample's
// scale, within half of itself) and names NSD; at mean 0.5, S.D. 0.8 no
// group gets the note.
TEST(LatentNotes, GroupNearTheEndOfThePointsGetsTheNote) {
  std::vector<p2::testing::TrueItem> items;
  for (int j = 0; j < 12; ++j) items.push_back({0.8 + 0.1 * (j % 5), -1.5 + 0.3 * j, 0.0});
  struct Case {
    double mean, sd;
    bool note;
  };
  for (const Case c : {Case{1.5, 1.3, true}, Case{0.5, 0.8, false}}) {
    FormsJob g;
    p2::testing::generate(g.data, items, {{0.0, 1.0, 400}, {0.3, 1.0, 400}, {c.mean, c.sd, 400}},
                          p2::Metric::Logistic, 6101u, &g.thetas);
    TempDir dir;
    const Run2 r = run_forms(dir, g, 2, 12,
                             ">CALIB NQPT=41, NSD=8, CYCLES=200, NEWTON=5, CRIT=0.001,\n"
                             "  REFERENCE=1, NOSPRIOR, NORMAL;\n");
    ASSERT_EQ(r.status, 0) << r.console;
    const std::regex note(
        R"(NOTE: GROUP +(\d) GROUP\d +: (\d\.\d+) OF ITS NORMAL DISTRIBUTION LIES\n)"
        R"( +ABOVE THE HIGHEST POINT \( *(-?\d+\.\d+)\))");
    std::smatch m;
    if (!c.note) {
      EXPECT_FALSE(contains(r.listing, "====> NOTE: GROUP")) << r.listing;
      EXPECT_FALSE(contains(r.console, "====> NOTE: GROUP"));
      continue;
    }
    ASSERT_TRUE(std::regex_search(r.listing, m, note)) << r.listing;
    EXPECT_EQ(m[1].str(), "3");
    EXPECT_TRUE(contains(r.console, "ABOVE THE HIGHEST POINT ("));
    EXPECT_TRUE(contains(r.listing.substr(static_cast<std::size_t>(m.position(0))), ">CALIB NSD (NOW 8)"));
    // The generating distribution on the reference group's sample scale.
    double s1 = 0.0, s2 = 0.0;
    for (int e = 0; e < 400; ++e) {
      s1 += g.thetas[static_cast<std::size_t>(e)];
      s2 += g.thetas[static_cast<std::size_t>(e)] * g.thetas[static_cast<std::size_t>(e)];
    }
    const double m0 = s1 / 400, s0 = std::sqrt(s2 / 400 - m0 * m0);
    const double top = std::stod(m[3].str()), h = 8.0 / 40.0 / s0;
    const double expected = upper_tail((top + 0.5 * h - (c.mean - m0) / s0) / (c.sd / s0));
    EXPECT_NEAR(std::stod(m[2].str()), expected, 0.5 * expected);
  }
}

// Two forms of 25 three-parameter items with 10 in common, 2 x 1,500, 3% of
// the responses not presented, estimated histograms: the reference group's
// histogram sets about 8% of its weight apart at the low end (examinees
// near the guessing level, whom the likelihood hardly places) and the
// slopes come out 0.17 too large on average.  The scale note gives the
// factor, which is the slopes' inflation over their generating values (the
// ratio of the mean slopes) within 0.05; NORMAL on the same data recovers
// the slopes (mean bias below 0.1) and has no note.
TEST(LatentNotes, HistogramLumpExplainsTheSlopes) {
  std::mt19937_64 rng(4u);
  std::uniform_real_distribution<double> ua(0.7, 2.0), ub(-1.5, 2.0), uc(0.12, 0.28);
  std::vector<p2::testing::TrueItem> items;
  for (int j = 0; j < 40; ++j) {
    const double a = ua(rng), b = ub(rng), c = uc(rng);
    items.push_back({a, b, c});
  }
  FormsJob g;
  g.first2 = 15;
  g.length = 25;
  g.missing = 0.03;
  p2::testing::generate(g.data, items, {{0.0, 1.0, 1500}, {0.4, 1.1, 1500}}, p2::Metric::Normal, 4u,
                        &g.thetas);
  const std::regex factor(R"(THE SCALE BY A FACTOR +(\d+\.\d+))");
  double mean_a = 0.0;
  for (const auto& it : items) mean_a += it.a / 40.0;
  struct Case {
    const char* latent;
    bool note;
  };
  for (const Case c : {Case{"", true}, Case{", NORMAL", false}}) {
    TempDir dir;
    const Run2 r = run_forms(dir, g, 3, 40,
                             std::string(">CALIB CYCLES=100, NEWTON=10, CRIT=0.001, REFERENCE=1") + c.latent +
                                 ";\n",
                             p2::Metric::Normal);
    ASSERT_EQ(r.status, 0) << r.console;
    const common::ItemParamFile f = read_items(dir);
    ASSERT_EQ(f.items.size(), 40u);
    double est_a = 0.0;
    for (const auto& it : f.items) est_a += it.values[common::kSlope] / 40.0;
    std::smatch m;
    if (!c.note) {
      EXPECT_FALSE(std::regex_search(r.listing, m, factor));
      EXPECT_LT(std::fabs(est_a - mean_a), 0.1) << est_a << " " << mean_a;
      continue;
    }
    ASSERT_TRUE(std::regex_search(r.listing, m, factor)) << est_a << " " << mean_a;
    EXPECT_GT(est_a - mean_a, 0.1);
    EXPECT_NEAR(std::stod(m[1].str()), est_a / mean_a, 0.05) << est_a << " " << mean_a;
  }
}

// Every three-parameter run with estimated histograms says how they trade off
// with the slopes (the lump's note, or else the general one); with two
// parameters neither note is given, nor with NORMAL.
TEST(LatentNotes, ThreeParameterHistogramsExplainThemselves) {
  std::vector<p2::testing::TrueItem> items;
  for (int j = 0; j < 15; ++j) items.push_back({0.8 + 0.08 * (j % 6), -1.4 + 0.2 * j, 0.2});
  FormsJob g;
  p2::testing::generate(g.data, items, {{0.0, 1.0, 600}, {0.3, 1.0, 600}}, p2::Metric::Normal, 6107u, &g.thetas);
  struct Case {
    int nparm;
    const char* latent;
    bool note;
  };
  for (const Case c : {Case{3, "", true}, Case{2, "", false}, Case{3, ", NORMAL", false}}) {
    TempDir dir;
    const Run2 r = run_forms(dir, g, c.nparm, 15,
                             std::string(">CALIB CYCLES=50, NEWTON=2, CRIT=0.001, REFERENCE=1") + c.latent + ";\n",
                             p2::Metric::Normal);
    ASSERT_EQ(r.status, 0) << r.console;
    const bool general = contains(r.listing, "WITH 3 PARAMETERS THE ESTIMATED HISTOGRAMS AND THE SLOPES TRADE");
    const bool lump = contains(r.listing, "THE LUMP WIDENS THE SCALE BY A FACTOR");
    EXPECT_EQ(general || lump, c.note) << c.nparm << c.latent;
    EXPECT_EQ(contains(r.console, "WITH 3 PARAMETERS THE ESTIMATED HISTOGRAMS"), general);
    if (c.nparm == 2) {
      EXPECT_FALSE(general);
    }
  }
}

// One group's latent distribution is normal without EMPIRICAL: its notes
// on an estimated histogram name that way, not NORMAL (which is for several
// groups and does nothing here).
TEST(LatentNotes, OneGroupNotesNameTheNormalPriorItHas) {
  std::vector<p2::testing::TrueItem> items;
  for (int j = 0; j < 15; ++j) items.push_back({0.8 + 0.08 * (j % 6), -1.4 + 0.2 * j, 0.2});
  FormsJob g;
  p2::testing::generate(g.data, items, {{0.0, 1.0, 1200}}, p2::Metric::Normal, 6107u, &g.thetas);
  TempDir dir;
  const Run2 r = run_forms(dir, g, 3, 15, ">CALIB CYCLES=50, NEWTON=2, CRIT=0.001, EMPIRICAL;\n", p2::Metric::Normal);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_TRUE(contains(r.listing, "WITH 3 PARAMETERS THE ESTIMATED HISTOGRAM AND THE SLOPES TRADE") ||
              contains(r.listing, "THE LUMP WIDENS THE SCALE BY A FACTOR"))
      << r.listing;
  EXPECT_TRUE(contains(r.listing, "WITHOUT EMPIRICAL")) << r.listing;
  EXPECT_FALSE(contains(r.listing, ">CALIB NORMAL")) << r.listing;
  EXPECT_FALSE(contains(r.listing, "OR NORMAL\n")) << r.listing;
}

}  // namespace
}  // namespace kvq::testing
