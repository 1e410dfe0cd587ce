// Whole phase-2 runs of several groups with normal latent distributions
// (NORMAL, REFERENCE=1) on short tests generated here (fixed seeds): at the
// usual criterion the groups' moments settle where a run to a tight
// criterion puts them and recover the generating values; a three-parameter
// job whose unguarded EM steps reach values that are no number ends
// normally with numbers everywhere.
#include <algorithm>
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
  job.ngroup = 4;
  job.model = 1;
  job.group_names = {"GROUP1  ", "GROUP2  ", "GROUP3  ", "GROUP4  "};
  job.tests = {{"FOUR", nitems}};
  job.examinees = g.data.count();
  job.group_of = [&g](int e) { return g.data.group[static_cast<std::size_t>(e)]; };
  job.response = [&g, nitems](int e, int j) {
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
// (the sample's own, on the scale of the reference group's sample).
TEST(SeveralGroupsRun, UsualCriterionRecoversTheGroups) {
  std::vector<p2::testing::TrueItem> items;
  for (int j = 0; j < 16; ++j) items.push_back({0.8 + 0.06 * ((j * 5) % 16), -1.6 + 0.2 * j, 0.0});
  GroupJob g;
  p2::testing::generate(g.data, items, {{0.0, 1.0, 300}, {-0.5, 0.8, 300}, {0.4, 1.2, 300}, {1.0, 0.7, 300}},
                        p2::Metric::Logistic, 1234u, &g.thetas);
  TempDir dir;
  const Run2 r = run_groups(dir, g, 2, ">CALIB NQPT=41, CYCLES=500, NEWTON=2, CRIT=0.001,\n"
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

}  // namespace
}  // namespace kvq::testing
