// Whole phase-2 runs of several groups with normal latent distributions
// (NORMAL, REFERENCE=1) on short tests generated here (fixed seeds): at the
// usual criterion the groups' moments settle where a run to a tight
// criterion puts them and recover the generating values; a three-parameter
// job whose unguarded EM steps reach values that are no number ends
// normally with numbers everywhere; the S.E.s of the items and the moments
// come from their joint information, on one form and on two.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <regex>

#include "calib_fixture.h"
#include "job2_harness.h"

namespace kvq::testing {
namespace {

struct GroupJob {
  p2::CalibData data;
  std::vector<double> thetas;
  // Forms: group g takes `length` items from item first[g - 1] on (0-based);
  // length 0: every group takes every item.
  std::array<int, 2> first{};
  int length = 0;
};

// Four groups of 190 to 200 (776 in all) take four items.
GroupJob four_groups(const std::vector<p2::testing::TrueItem>& items, unsigned seed) {
  GroupJob g;
  p2::testing::generate(g.data, items, {{0.0, 1.0, 200}, {-0.5, 0.8, 190}, {0.4, 1.2, 196}, {1.0, 0.7, 190}},
                        p2::Metric::Logistic, seed, &g.thetas);
  return g;
}

Run2 run_groups(const TempDir& dir, const GroupJob& g, int nparm, const std::string& calib, int nitems = 4) {
  Job2 job;
  job.engine = true;
  job.normal = false;
  job.nparm = nparm;
  job.nalt = 5;
  job.ngroup = *std::max_element(g.data.group.begin(), g.data.group.end());
  job.model = job.ngroup > 1 ? 1 : 0;
  job.group_names.clear();
  for (int k = 1; k <= job.ngroup; ++k) job.group_names.push_back("GROUP" + std::to_string(k) + "  ");
  job.tests = {{"FOUR", nitems}};
  job.examinees = g.data.count();
  job.group_of = [&g](int e) { return g.data.group[static_cast<std::size_t>(e)]; };
  job.response = [&g](int e, int j) {
    if (g.length > 0) {
      const int from = g.first[static_cast<std::size_t>(g.data.group[static_cast<std::size_t>(e)] - 1)];
      if (j - 1 < from || j - 1 >= from + g.length) return -1;
    }
    return g.data.right(e, j - 1) > 0.5f ? 1 : 0;
  };
  job.command = calib;
  return run_job2(dir, job);
}

std::vector<double> values_of(const std::string& text, const std::regex& re) {
  std::vector<double> v;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    v.push_back(std::stod((*it)[1]));
  return v;
}

// The S.E.s of the groups' means and S.D.s in the final latent report.
struct GroupLine {
  double mean, mean_se, sd, sd_se;
};
std::vector<GroupLine> group_lines(const std::string& listing) {
  const std::regex re(R"(\n MEAN +(-?\d+\.\d+)\n S\.E\. +(\d+\.\d+)\n\n S\.D\. +(\d+\.\d+)\n S\.E\. +(\d+\.\d+)\n)");
  std::vector<GroupLine> v;
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), re); it != std::sregex_iterator(); ++it)
    v.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  return v;
}

const std::vector<p2::testing::TrueItem> kItems = {
    {1.3, -0.8, 0.0}, {1.0, -0.2, 0.0}, {1.6, 0.3, 0.0}, {1.1, 0.9, 0.0}};

// The EM cycles stop only when the groups' moments have settled with the
// items: at CRIT=0.001 the moments, the items and -2 log L are those of the
// same job run to CRIT=0.000001 (four items leave a small group's S.D. to
// move by less than the criterion per cycle for many cycles).
TEST(SeveralGroupsRun, UsualCriterionSettlesTheGroups) {
  const GroupJob g = four_groups(kItems, 776u);
  const std::string calib = "  REFERENCE=1, NOSPRIOR, NOFLOAT, NORMAL;\n";
  TempDir loose_dir, tight_dir;
  const Run2 loose = run_groups(loose_dir, g, 2, ">CALIB NQPT=41, CYCLES=500, NEWTON=0, CRIT=0.001,\n" + calib);
  const Run2 tight = run_groups(tight_dir, g, 2, ">CALIB NQPT=41, CYCLES=2000, NEWTON=0, CRIT=0.000001,\n" + calib);
  ASSERT_EQ(loose.status, 0) << loose.console;
  ASSERT_EQ(tight.status, 0) << tight.console;
  EXPECT_FALSE(contains(loose.listing, "CONVERGENCE HAS NOT BEEN REACHED"));

  const LatentDump l = read_latent(loose_dir), t = read_latent(tight_dir);
  ASSERT_EQ(l.sets.size(), 4u);
  ASSERT_EQ(t.sets.size(), 4u);
  for (std::size_t k = 1; k < 4; ++k) {
    EXPECT_NEAR(l.sets[k].mean, t.sets[k].mean, 0.005) << "group " << k + 1;
    EXPECT_NEAR(l.sets[k].sd, t.sets[k].sd, 0.005) << "group " << k + 1;
  }
  const common::ItemParamFile lf = read_items(loose_dir), tf = read_items(tight_dir);
  for (std::size_t j = 0; j < 4; ++j) {
    EXPECT_NEAR(lf.items[j].values[common::kSlope], tf.items[j].values[common::kSlope], 0.005) << "item " << j + 1;
    EXPECT_NEAR(lf.items[j].values[common::kThreshold], tf.items[j].values[common::kThreshold], 0.005)
        << "item " << j + 1;
  }
  const std::regex m2ll(R"(-2 LOG LIKELIHOOD = +(\d+\.\d+))");
  const std::vector<double> lv = values_of(loose.listing, m2ll), tv = values_of(tight.listing, m2ll);
  ASSERT_FALSE(lv.empty());
  ASSERT_FALSE(tv.empty());
  EXPECT_NEAR(lv.back(), tv.back(), 0.01);
}

// Sixteen items, four groups of 300: at CRIT=0.001 the groups' means and
// S.D.s lie within two of their standard errors of the generating values
// (the sample's own, on the scale of the reference group's sample).  The
// EM cycles leave a mean 0.03 from its solution; the Newton cycles move
// the moments with the items and need more than two cycles to reach the
// criterion.
TEST(SeveralGroupsRun, UsualCriterionRecoversTheGroups) {
  std::vector<p2::testing::TrueItem> items;
  for (int j = 0; j < 16; ++j) items.push_back({0.8 + 0.06 * ((j * 5) % 16), -1.6 + 0.2 * j, 0.0});
  GroupJob g;
  p2::testing::generate(g.data, items, {{0.0, 1.0, 300}, {-0.5, 0.8, 300}, {0.4, 1.2, 300}, {1.0, 0.7, 300}},
                        p2::Metric::Logistic, 1234u, &g.thetas);
  TempDir dir;
  const Run2 r = run_groups(dir, g, 2, ">CALIB NQPT=41, CYCLES=500, NEWTON=8, CRIT=0.001,\n"
                                       "  REFERENCE=1, NOSPRIOR, NOFLOAT, NORMAL;\n", 16);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_FALSE(contains(r.listing, "CONVERGENCE HAS NOT BEEN REACHED"));
  // The generating values on the reference group's scale.
  std::vector<double> mean(4), sd(4);
  std::size_t at = 0;
  for (int k = 0; k < 4; ++k) {
    const int n = static_cast<int>(std::count(g.data.group.begin(), g.data.group.end(), k + 1));
    double s1 = 0.0, s2 = 0.0;
    for (int e = 0; e < n; ++e, ++at) {
      s1 += g.thetas[at];
      s2 += g.thetas[at] * g.thetas[at];
    }
    mean[static_cast<std::size_t>(k)] = s1 / n;
    sd[static_cast<std::size_t>(k)] = std::sqrt(s2 / n - (s1 / n) * (s1 / n));
  }
  const std::vector<GroupLine> lines = group_lines(r.listing);
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t k = 1; k < 4; ++k) {
    const double m = (mean[k] - mean[0]) / sd[0], s = sd[k] / sd[0];
    EXPECT_NEAR(lines[k].mean, m, 2.0 * lines[k].mean_se) << "group " << k + 1;
    EXPECT_NEAR(lines[k].sd, s, 2.0 * lines[k].sd_se) << "group " << k + 1;
  }
}

// The largest changes of the Newton cycles in the listing.
std::vector<double> newton_changes(const std::string& listing) {
  const std::size_t at = listing.find("[NEWTON CYCLES]");
  if (at == std::string::npos) return {};
  return values_of(listing.substr(at), std::regex(R"(CYCLE +\d+;   LARGEST CHANGE= +(\d+\.\d+))"));
}

// Two groups of 1,000 take twenty items (a block-step test); the EM cycles
// stop at 15, short of the answer.  The Newton cycles step the second
// group's mean and S.D. with the items: they reach a criterion of 0.00001
// within twelve cycles, each largest change (while above 0.0001) at most
// 0.6 of the one before (it fell by 3% a cycle, 20 cycles not converged,
// when the moments were updated beside the items), and end where EM cycles
// run to 0.000001 end, with the moments near the generating ones.
TEST(SeveralGroupsRun, NewtonCyclesStepTheGroupsMoments) {
  std::vector<p2::testing::TrueItem> items;
  for (int j = 0; j < 20; ++j) items.push_back({0.7 + 0.07 * ((j * 7) % 20), -1.8 + 0.19 * j, 0.0});
  GroupJob g;
  p2::testing::generate(g.data, items, {{0.0, 1.0, 1000}, {0.5, 0.8, 1000}}, p2::Metric::Logistic, 4602u,
                        &g.thetas);
  const std::string calib = "  REFERENCE=1, NOSPRIOR, NOFLOAT, NORMAL;\n";
  TempDir newton_dir, em_dir;
  const Run2 r = run_groups(newton_dir, g, 2, ">CALIB NQPT=41, CYCLES=15, NEWTON=20, CRIT=0.00001,\n" + calib, 20);
  const Run2 em = run_groups(em_dir, g, 2, ">CALIB NQPT=41, CYCLES=3000, NEWTON=0, CRIT=0.000001,\n" + calib, 20);
  ASSERT_EQ(r.status, 0) << r.console;
  ASSERT_EQ(em.status, 0) << em.console;
  const std::vector<double> c = newton_changes(r.listing);
  ASSERT_GE(c.size(), 2u) << r.listing;
  EXPECT_LE(c.size(), 12u);
  EXPECT_LE(c.back(), 0.00001);
  for (std::size_t k = 1; k < c.size(); ++k)
    if (c[k - 1] >= 0.0001) EXPECT_LE(c[k], 0.6 * c[k - 1]) << "Newton cycle " << k + 1;
  const std::size_t tail = r.listing.find("[NEWTON CYCLES]");
  ASSERT_NE(tail, std::string::npos);
  EXPECT_FALSE(contains(r.listing.substr(tail), "CONVERGENCE HAS NOT BEEN REACHED"));

  const LatentDump n = read_latent(newton_dir), e = read_latent(em_dir);
  ASSERT_EQ(n.sets.size(), 2u);
  ASSERT_EQ(e.sets.size(), 2u);
  EXPECT_NEAR(n.sets[1].mean, e.sets[1].mean, 0.002);
  EXPECT_NEAR(n.sets[1].sd, e.sets[1].sd, 0.002);
  const common::ItemParamFile nf = read_items(newton_dir), ef = read_items(em_dir);
  for (std::size_t j = 0; j < items.size(); ++j) {
    EXPECT_NEAR(nf.items[j].values[common::kSlope], ef.items[j].values[common::kSlope], 0.003) << "item " << j + 1;
    EXPECT_NEAR(nf.items[j].values[common::kThreshold], ef.items[j].values[common::kThreshold], 0.003)
        << "item " << j + 1;
  }
  const std::vector<double> nv = values_of(r.listing, std::regex(R"(-2 LOG LIKELIHOOD: +(\d+\.\d+))"));
  const std::vector<double> ev = values_of(em.listing, std::regex(R"(-2 LOG LIKELIHOOD = +(\d+\.\d+))"));
  ASSERT_FALSE(nv.empty());
  ASSERT_FALSE(ev.empty());
  EXPECT_LE(nv.back(), ev.back() + 0.01);
  // The generating moments of the second group on the first group's scale,
  // within sampling error (two S.E.s of the listing).
  double s1[2] = {0.0, 0.0}, s2[2] = {0.0, 0.0};
  for (std::size_t e2 = 0; e2 < g.thetas.size(); ++e2) {
    const auto k = static_cast<std::size_t>(g.data.group[e2] - 1);
    s1[k] += g.thetas[e2];
    s2[k] += g.thetas[e2] * g.thetas[e2];
  }
  const double m0 = s1[0] / 1000.0, m1 = s1[1] / 1000.0;
  const double sd0 = std::sqrt(s2[0] / 1000.0 - m0 * m0), sd1 = std::sqrt(s2[1] / 1000.0 - m1 * m1);
  const std::vector<GroupLine> lines = group_lines(r.listing);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(lines[1].mean, (m1 - m0) / sd0, 2.0 * lines[1].mean_se);
  EXPECT_NEAR(lines[1].sd, sd1 / sd0, 2.0 * lines[1].sd_se);
}

// The EM cycles' largest changes in the listing.
std::vector<double> em_changes(const std::string& listing) {
  const std::size_t from = listing.find("[E-M CYCLES]"), to = listing.find("NEWTON CYCLES]");
  if (from == std::string::npos) return {};
  return values_of(listing.substr(from, to == std::string::npos ? std::string::npos : to - from),
                   std::regex(R"(CYCLE +\d+;   LARGEST CHANGE= +(\d+\.\d+))"));
}

// Three groups of 1,000 (the second the reference) take twenty items: the
// EM cycles reach CRIT=0.0005, moments included, within the cycles of the
// same job of one group of 1,000 (the reference group's distribution)
// plus five, where they took about ten times as many when the scale came
// to the groups' moments only through the items; the moments are those of
// a run to 0.000001 and near the generating ones.
TEST(SeveralGroupsRun, EmCyclesAsFewAsForOneGroup) {
  std::vector<p2::testing::TrueItem> items;
  for (int j = 0; j < 20; ++j) items.push_back({0.7 + 0.07 * ((j * 7) % 20), -1.8 + 0.19 * j, 0.0});
  GroupJob g, one;
  p2::testing::generate(g.data, items, {{0.3, 1.1, 1000}, {0.0, 1.0, 1000}, {-0.4, 0.9, 1000}},
                        p2::Metric::Logistic, 4603u, &g.thetas);
  p2::testing::generate(one.data, items, {{0.0, 1.0, 1000}}, p2::Metric::Logistic, 4603u, &one.thetas);
  const std::string calib = "  REFERENCE=2, NOSPRIOR, NOFLOAT, NORMAL;\n";
  TempDir dir, tight_dir, one_dir;
  const Run2 r = run_groups(dir, g, 2, ">CALIB NQPT=31, CYCLES=500, NEWTON=0, CRIT=0.0005,\n" + calib, 20);
  const Run2 t = run_groups(tight_dir, g, 2, ">CALIB NQPT=31, CYCLES=3000, NEWTON=0, CRIT=0.000001,\n" + calib, 20);
  const Run2 o = run_groups(one_dir, one, 2, ">CALIB NQPT=31, CYCLES=500, NEWTON=0, CRIT=0.0005, NOSPRIOR;\n", 20);
  ASSERT_EQ(r.status, 0) << r.console;
  ASSERT_EQ(t.status, 0) << t.console;
  ASSERT_EQ(o.status, 0) << o.console;
  EXPECT_FALSE(contains(r.listing, "CONVERGENCE HAS NOT BEEN REACHED"));
  EXPECT_FALSE(contains(o.listing, "CONVERGENCE HAS NOT BEEN REACHED"));
  const std::size_t several = em_changes(r.listing).size(), single = em_changes(o.listing).size();
  ASSERT_GT(single, 0u);
  EXPECT_LE(several, single + 5) << "one group: " << single;

  const LatentDump l = read_latent(dir), lt = read_latent(tight_dir);
  ASSERT_EQ(l.sets.size(), 3u);
  ASSERT_EQ(lt.sets.size(), 3u);
  for (std::size_t k : {0u, 2u}) {
    EXPECT_NEAR(l.sets[k].mean, lt.sets[k].mean, 0.002) << "group " << k + 1;
    EXPECT_NEAR(l.sets[k].sd, lt.sets[k].sd, 0.002) << "group " << k + 1;
  }
  // The generating moments on the reference group's scale, within two
  // S.E.s of the listing.
  double s1[3] = {0.0, 0.0, 0.0}, s2[3] = {0.0, 0.0, 0.0};
  for (std::size_t e = 0; e < g.thetas.size(); ++e) {
    const auto k = static_cast<std::size_t>(g.data.group[e] - 1);
    s1[k] += g.thetas[e];
    s2[k] += g.thetas[e] * g.thetas[e];
  }
  double m[3], sd[3];
  for (int k = 0; k < 3; ++k) {
    m[k] = s1[k] / 1000.0;
    sd[k] = std::sqrt(s2[k] / 1000.0 - m[k] * m[k]);
  }
  const std::vector<GroupLine> lines = group_lines(r.listing);
  ASSERT_EQ(lines.size(), 3u);
  for (std::size_t k : {0u, 2u}) {
    EXPECT_NEAR(lines[k].mean, (m[k] - m[1]) / sd[1], 2.0 * lines[k].mean_se) << "group " << k + 1;
    EXPECT_NEAR(lines[k].sd, sd[k] / sd[1], 2.0 * lines[k].sd_se) << "group " << k + 1;
  }
}

// Three-parameter items, one of them steep, whose first item's slope the
// unguarded EM steps drive on until a step leaves no number (at cycle 62
// before): the run ends normally, the steps that would raise -2 log L or
// leave no number are not taken, and no listing line, no item record and
// no latent record holds anything but numbers.
TEST(SeveralGroupsRun, ThreeParameterStepsStayNumbers) {
  std::mt19937_64 rng(106u);
  std::uniform_real_distribution<double> ua(0.8, 2.8), ub(-1.2, 1.2), uc(0.1, 0.3);
  std::vector<p2::testing::TrueItem> items;
  for (int j = 0; j < 4; ++j) items.push_back({ua(rng), ub(rng), uc(rng)});
  const GroupJob g = four_groups(items, 106u);
  TempDir dir;
  const Run2 r = run_groups(dir, g, 3,
                            ">CALIB NQPT=61, NSD=12, CYCLES=100, NEWTON=0, CRIT=0.001, REFERENCE=1,\n"
                            "  NOSPRIOR, NOFLOAT, NORMAL;\n");
  ASSERT_EQ(r.status, 0) << r.console;
  for (const std::string* text : {&r.listing, &r.console}) {
    EXPECT_FALSE(std::regex_search(*text, std::regex(R"((^|[^A-Za-z])(nan|NAN|NaN|inf|INF|Inf)([^A-Za-z]|$))")));
    EXPECT_FALSE(contains(*text, "TYPICAL SLOPE NOT POSITIVE"));
    EXPECT_FALSE(contains(*text, "TOO NARROW"));
  }
  // Each E-step's -2 log L is at or below the one before, within what the
  // trimmed sums can tell apart.
  const std::vector<double> v = values_of(r.listing, std::regex(R"(-2 LOG LIKELIHOOD = +(-?\d+\.\d+))"));
  ASSERT_GE(v.size(), 2u);
  p2::testing::expect_never_rises(v.front(), v, 0.02);
  const common::ItemParamFile f = read_items(dir);
  for (const common::ItemRecord& it : f.items) {
    EXPECT_EQ(it.mark, '1') << it.name;
    for (double x : it.values) EXPECT_TRUE(std::isfinite(x)) << it.name;
  }
  const LatentDump lat = read_latent(dir);
  ASSERT_EQ(lat.sets.size(), 4u);
  for (const common::LatentDistribution& d : lat.sets) {
    EXPECT_TRUE(std::isfinite(d.mean));
    EXPECT_GT(d.sd, 0.3);
    EXPECT_LT(d.sd, 2.0);
  }
}

// -log L of two groups' response patterns under the logistic 2PL
// (intercepts d and slopes a of all n items), each group taking a form of
// `length` items from item first[g] on (counts per pattern of its form),
// the first group N(0, 1) and the second N(mu, sd), on the run's points (41
// from -4 to 4) with each group's normal curve as its weights: the run's
// model, whose curves are cut at the ends of the points (that tells the
// second group's S.D. a little less well than a whole normal curve: its
// S.E. is 2 to 3% larger on these tests); theta = (d, a, mu, sd).
struct FormsLikelihood {
  int n = 0, length = 0;
  std::array<int, 2> first{};
  std::vector<std::vector<double>> count;  // per group, 2^length patterns

  // ln L of each pattern of group g.
  std::vector<double> pattern_logs(const std::vector<double>& th, int g) const {
    const int nq = 41;
    const double mu = g == 0 ? 0.0 : th[2 * n], sd = g == 0 ? 1.0 : th[2 * n + 1];
    std::vector<double> x(nq), w(nq);
    double ws = 0.0;
    for (int k = 0; k < nq; ++k) {
      x[k] = -4.0 + 8.0 * k / (nq - 1);
      w[k] = std::exp(-0.5 * (x[k] - mu) * (x[k] - mu) / (sd * sd));
      ws += w[k];
    }
    std::vector<double> p(static_cast<std::size_t>(length * nq));
    for (int i = 0; i < length; ++i) {
      const int j = first[g] + i;
      for (int k = 0; k < nq; ++k) p[i * nq + k] = 1.0 / (1.0 + std::exp(-(th[n + j] * x[k] + th[j])));
    }
    std::vector<double> v(count[g].size(), 0.0);
    for (std::size_t u = 0; u < v.size(); ++u) {
      double m = 0.0;
      for (int k = 0; k < nq; ++k) {
        double l = w[k] / ws;
        for (int i = 0; i < length; ++i) l *= (u >> i) & 1 ? p[i * nq + k] : 1.0 - p[i * nq + k];
        m += l;
      }
      v[u] = std::log(m);
    }
    return v;
  }
  double operator()(const std::vector<double>& th) const {
    double nll = 0.0;
    for (int g = 0; g < 2; ++g) {
      const std::vector<double> v = pattern_logs(th, g);
      for (std::size_t u = 0; u < v.size(); ++u) nll -= count[g][u] * v[u];
    }
    return nll;
  }
  // The cross-product information: over the examinees, the outer product of
  // each one's gradient of ln L (central differences by pattern).
  std::vector<std::vector<double>> cross_products(const std::vector<double>& th) const {
    const std::size_t np = th.size();
    std::vector<std::vector<double>> X(np, std::vector<double>(np, 0.0));
    const double h = 1.0e-5;
    for (int g = 0; g < 2; ++g) {
      std::vector<std::vector<double>> d(np);
      for (std::size_t i = 0; i < np; ++i) {
        std::vector<double> t = th;
        t[i] = th[i] + h;
        const std::vector<double> up = pattern_logs(t, g);
        t[i] = th[i] - h;
        const std::vector<double> down = pattern_logs(t, g);
        d[i].resize(up.size());
        for (std::size_t u = 0; u < up.size(); ++u) d[i][u] = (up[u] - down[u]) / (2.0 * h);
      }
      for (std::size_t u = 0; u < count[g].size(); ++u)
        for (std::size_t i = 0; i < np; ++i)
          for (std::size_t k = 0; k < np; ++k) X[i][k] += count[g][u] * d[i][u] * d[k][u];
    }
    return X;
  }
};

// The inverse of a symmetric positive definite matrix (Gauss-Jordan).
std::vector<std::vector<double>> inverse(std::vector<std::vector<double>> a) {
  const std::size_t n = a.size();
  std::vector<std::vector<double>> b(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) b[i][i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    const double piv = a[c][c];
    for (std::size_t k = 0; k < n; ++k) {
      a[c][k] /= piv;
      b[c][k] /= piv;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (std::size_t k = 0; k < n; ++k) {
        a[r][k] -= f * a[c][k];
        b[r][k] -= f * b[c][k];
      }
    }
  }
  return b;
}

// Two groups of 2,000 from N(0, 1) and N(0.3, 1.1): either both take one
// form of eight items, or each takes a form of six items of nine, three in
// common.
struct FormsDesign {
  const char* name;
  int length, common;
  std::vector<p2::testing::TrueItem> items;
  unsigned seed;
};

class JointStandardErrors : public ::testing::TestWithParam<FormsDesign> {};

// The S.E.s of the items' intercepts and slopes and of the second group's
// mean and S.D. are those of the information of all of them together,
// formed here at the run's estimates: within 2% of the cross products of
// the examinees' gradients (the information the run forms), within 10% of
// the observed information (a finite-difference Hessian of the marginal
// likelihood).  Taking the items' information with the groups' moments
// held fixed left them up to a third too small, most for the items of the
// second group's form alone.
TEST_P(JointStandardErrors, ComeFromTheInformationOfItemsAndMoments) {
  const FormsDesign& d = GetParam();
  const int n = static_cast<int>(d.items.size()), np = 2 * n + 2;
  const std::array<int, 2> first{0, d.length - d.common};
  ASSERT_EQ(n, 2 * d.length - d.common);
  GroupJob g;
  p2::testing::generate(g.data, d.items, {{0.0, 1.0, 2000}, {0.3, 1.1, 2000}}, p2::Metric::Logistic, d.seed,
                        &g.thetas);
  g.first = first;
  g.length = d.length;
  TempDir dir;
  const Run2 r = run_groups(dir, g, 2, ">CALIB NQPT=41, CYCLES=500, NEWTON=10, CRIT=0.0001,\n"
                                       "  REFERENCE=1, NOSPRIOR, NOFLOAT, NORMAL;\n", n);
  ASSERT_EQ(r.status, 0) << r.console;
  const std::vector<GroupLine> lines = group_lines(r.listing);
  ASSERT_EQ(lines.size(), 2u);
  const common::ItemParamFile f = read_items(dir);
  ASSERT_EQ(f.items.size(), static_cast<std::size_t>(n));

  FormsLikelihood L;
  L.n = n;
  L.length = d.length;
  L.first = first;
  L.count.assign(2, std::vector<double>(std::size_t{1} << d.length, 0.0));
  for (int e = 0; e < g.data.count(); ++e) {
    const int k = g.data.group[static_cast<std::size_t>(e)] - 1;
    std::size_t u = 0;
    for (int i = 0; i < d.length; ++i) u |= (g.data.right(e, first[k] + i) > 0.5f ? 1u : 0u) << i;
    L.count[static_cast<std::size_t>(k)][u] += 1.0;
  }
  std::vector<double> th(np);
  for (int j = 0; j < n; ++j) {
    th[j] = f.items[static_cast<std::size_t>(j)].values[common::kIntercept];
    th[n + j] = f.items[static_cast<std::size_t>(j)].values[common::kSlope];
  }
  th[2 * n] = lines[1].mean;
  th[2 * n + 1] = lines[1].sd;
  const double h = 1.0e-3;
  std::vector<std::vector<double>> H(np, std::vector<double>(np, 0.0));
  auto at = [&](int i, double di, int k, double dk) {
    std::vector<double> t = th;
    t[i] += di;
    t[k] += dk;
    return L(t);
  };
  const double f0 = L(th);
  for (int i = 0; i < np; ++i) {
    H[i][i] = (at(i, h, i, h) - 2.0 * f0 + at(i, -h, i, -h)) / (4.0 * h * h);
    for (int k = 0; k < i; ++k)
      H[i][k] = H[k][i] = (at(i, h, k, h) - at(i, h, k, -h) - at(i, -h, k, h) + at(i, -h, k, -h)) / (4.0 * h * h);
  }
  const std::vector<std::vector<double>> C = inverse(H), X = inverse(L.cross_products(th));
  auto expect_se = [&](double se, int p, const std::string& what) {
    EXPECT_NEAR(se / std::sqrt(X[p][p]), 1.0, 0.02) << what << " (cross products)";
    EXPECT_NEAR(se / std::sqrt(C[p][p]), 1.0, 0.1) << what << " (observed information)";
  };
  for (int j = 0; j < n; ++j) {
    const auto& v = f.items[static_cast<std::size_t>(j)].values;
    expect_se(v[common::kIntercept + 1], j, "intercept of item " + std::to_string(j + 1));
    expect_se(v[common::kSlope + 1], n + j, "slope of item " + std::to_string(j + 1));
  }
  expect_se(lines[1].mean_se, 2 * n, "mean of group 2");
  expect_se(lines[1].sd_se, 2 * n + 1, "S.D. of group 2");
}

INSTANTIATE_TEST_SUITE_P(
    SeveralGroupsRun, JointStandardErrors,
    ::testing::Values(FormsDesign{"OneForm", 8, 8,
                                  {{1.0, -1.2, 0.0}, {1.4, -0.7, 0.0}, {0.8, -0.3, 0.0}, {1.7, 0.0, 0.0},
                                   {1.1, 0.3, 0.0}, {0.9, 0.6, 0.0}, {1.5, 1.0, 0.0}, {1.2, 1.4, 0.0}},
                                  5301u},
                      FormsDesign{"TwoForms", 6, 3,
                                  {{1.3, -1.5, 0.0}, {0.9, 0.8, 0.0}, {1.6, -0.4, 0.0}, {1.1, -1.0, 0.0},
                                   {1.8, 0.2, 0.0}, {0.8, 1.2, 0.0}, {1.5, 0.6, 0.0}, {1.0, 1.7, 0.0},
                                   {1.2, -0.2, 0.0}},
                                  5302u}),
    [](const ::testing::TestParamInfo<FormsDesign>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::testing
