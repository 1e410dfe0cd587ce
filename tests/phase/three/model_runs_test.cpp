// The whole analysis, one job per model: responses drawn here with a fixed
// seed from known item parameters and abilities, then the three phase
// programs run on them in a test folder (phases 1 and 2 only for the DIF and
// DRIFT models, whose jobs end with phase 2), and the files they
// leave compared with what generated the data.
//
// Tolerances.  With N examinees the sampling S.D. of a two-parameter slope
// is about a / sqrt(N p q) times a factor of 1.5 to 2 for the threshold's
// correlation, i.e. 0.05 to 0.15 for our slopes (0.7 to 1.7) at N = 2000, and
// that of a threshold 0.04 to 0.15 (largest for the outer thresholds of the
// flattest items); the item files of these runs report standard errors in
// the same ranges.  The slope prior of the calibration (log-normal, S.D. 0.5)
// pulls the steepest slopes down by a few hundredths more.  So each single
// item is held to two sampling S.D.s of the worst-determined item (three
// or more for most items) and the root mean square error over the items,
// which averages the sampling error, to about one.  Every run uses fixed seeds, so the checks are deterministic;
// the margins keep them honest against a change of generator or grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "common/formats/item_param_file.h"
#include "phase_programs.h"
#include "run_harness.h"

namespace kvq::testing {
namespace {

using common::ItemRecord;

struct GenItem {
  double a, b, c = 0.0;  // slope, threshold, lower asymptote (logistic, D = 1)
};

// Uniform and normal numbers from the standard's fully specified 64-bit
// Mersenne twister, so every platform draws the same data.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : g_(seed) {}
  double uniform() { return (static_cast<double>(g_() >> 11) + 0.5) * 0x1.0p-53; }
  double normal() {  // Box-Muller
    const double u = uniform(), v = uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
  }

 private:
  std::mt19937_64 g_;
};

struct Group {
  double mean;
  int n;
  std::vector<double> shift = {};  // per item, added to the threshold in this group
};

struct Simulation {
  std::vector<double> theta;
  std::vector<int> group;  // from 0
  int count() const { return static_cast<int>(theta.size()); }
  // Mean and S.D. of the generated abilities of group g.
  std::pair<double, double> moments(int g) const {
    double s = 0, ss = 0;
    int n = 0;
    for (std::size_t e = 0; e < theta.size(); ++e) {
      if (group[e] != g) continue;
      s += theta[e];
      ss += theta[e] * theta[e];
      ++n;
    }
    const double m = s / n;
    return {m, std::sqrt(ss / n - m * m)};
  }
};

// Writes job.dat (identification in columns 1-5; with `group_field` the
// group number in column 7; then one answer per item, '1' right and '0'
// wrong) and job.key (the answers all '1', laid like a response record).
Simulation simulate(const TempDir& dir, const std::vector<GenItem>& items, const std::vector<Group>& groups,
                    std::uint64_t seed, bool group_field) {
  Rng rng(seed);
  Simulation sim;
  std::string data;
  char id[16];
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (int k = 0; k < groups[g].n; ++k) {
      const double th = groups[g].mean + rng.normal();
      sim.theta.push_back(th);
      sim.group.push_back(static_cast<int>(g));
      std::snprintf(id, sizeof id, "%05d ", sim.count());
      data += id;
      if (group_field) data += std::to_string(g + 1) + " ";
      for (std::size_t i = 0; i < items.size(); ++i) {
        const GenItem& it = items[i];
        const double b = it.b + (i < groups[g].shift.size() ? groups[g].shift[i] : 0.0);
        const double p = it.c + (1.0 - it.c) / (1.0 + std::exp(-it.a * (th - b)));
        data += rng.uniform() < p ? '1' : '0';
      }
      data += '\n';
    }
  }
  put_file(dir / "job.dat", data);
  put_file(dir / "job.key", std::string(group_field ? 8 : 6, ' ') + std::string(items.size(), '1') + "\n");
  return sim;
}

// Items with slopes rising evenly from a0 to a1 and thresholds from -1.5 to
// 1.5, each with the lower asymptote c.
std::vector<GenItem> spread(int n, double a0, double a1, double c = 0.0) {
  std::vector<GenItem> v;
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / (n - 1);
    v.push_back({a0 + (a1 - a0) * t, -1.5 + 3.0 * t, c});
  }
  return v;
}

void expect_listings(const TempDir& dir, int last) {
  for (int p = 1; p <= last; ++p)
    EXPECT_TRUE(ends_with_workspace_lines(get_file(dir / ("job.PH" + std::to_string(p))), p)) << "phase " << p;
}

struct Tolerance {
  double slope, threshold, asym;           // any one item
  double rms_slope, rms_threshold, rms_asym;  // over the items
};

// The item records [first, first + want.size()) of the item parameter file
// against the generating parameters.
void expect_recovered(const std::vector<ItemRecord>& got, std::size_t first, const std::vector<GenItem>& want,
                      const Tolerance& tol) {
  ASSERT_GE(got.size(), first + want.size());
  double sa = 0, sb = 0, sc = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    const ItemRecord& r = got[first + i];
    SCOPED_TRACE(r.name);
    const double da = r.values[common::kSlope] - want[i].a;
    const double db = r.values[common::kThreshold] - want[i].b;
    const double dc = r.values[common::kAsymptote] - want[i].c;
    EXPECT_LT(std::fabs(da), tol.slope);
    EXPECT_LT(std::fabs(db), tol.threshold);
    EXPECT_LT(std::fabs(dc), tol.asym);
    EXPECT_EQ(r.mark, '1');
    sa += da * da;
    sb += db * db;
    sc += dc * dc;
  }
  const double n = static_cast<double>(want.size());
  EXPECT_LT(std::sqrt(sa / n), tol.rms_slope);
  EXPECT_LT(std::sqrt(sb / n), tol.rms_threshold);
  EXPECT_LT(std::sqrt(sc / n), tol.rms_asym);
}

double correlation(const std::vector<double>& x, const std::vector<double>& y) {
  const double n = static_cast<double>(x.size());
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    mx += x[i] / n;
    my += y[i] / n;
  }
  double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxy += (x[i] - mx) * (y[i] - my);
    sxx += (x[i] - mx) * (x[i] - mx);
    syy += (y[i] - my) * (y[i] - my);
  }
  return sxy / std::sqrt(sxx * syy);
}

// One score per examinee, finite, following the generating abilities.
void expect_scores(const TempDir& dir, const Simulation& sim) {
  const std::vector<SavedScore> s = read_saved_scores(dir / "job.SCO", "MAIN");
  ASSERT_EQ(static_cast<int>(s.size()), sim.count());
  std::vector<double> theta;
  for (const SavedScore& x : s) {
    EXPECT_TRUE(std::isfinite(x.theta) && std::isfinite(x.se) && x.se > 0.0) << x.theta << " " << x.se;
    theta.push_back(x.theta);
  }
  // 15 or more items of these slopes measure with a reliability near 0.85,
  // so the EAP scores correlate about 0.92 with the true abilities.
  EXPECT_GT(correlation(theta, sim.theta), 0.8);
}

// The numbers in the lines after the line matching `head` that match `row`
// (its first group: the key; the rest: values), up to the first line that
// matches `stop`.
struct Row {
  std::string key;
  std::vector<double> v;
};
std::vector<Row> table_after(const std::string& text, const std::string& head, const std::regex& row,
                             const std::regex& stop) {
  std::vector<Row> rows;
  bool in = false;
  for (const std::string& l : split_lines(text)) {
    if (!in) {
      in = l.find(head) != std::string::npos;
      continue;
    }
    std::smatch m;
    if (std::regex_search(l, m, row)) {
      Row r{m[1], {}};
      for (std::size_t k = 2; k < m.size(); ++k) r.v.push_back(std::stod(m[k]));
      rows.push_back(r);
    } else if (std::regex_search(l, stop)) {
      break;
    }
  }
  return rows;
}

const char* const kHead =
    "GENERATED RESPONSES, KNOWN ITEM PARAMETERS\n"
    "AN END-TO-END JOB\n";
const char* const kCalib = ">CALIB NQPt = 21, CYCles = 50, NEWton = 5, CRIt = 0.001";

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A job of n items I01, I02, ... in one subtest MAIN.  With several groups
// (`groups`: their names) every group takes every item and the group number
// stands in column 7; `model` is the >INPUT keyword of the model ("DIF",
// "DRIft" or empty), `save` the files kept besides the item parameter file
// and `more` the commands after the >GROUP commands.  Without `score` the
// job ends with >CALIB and its options `calib`.
std::string job(int nparm, int n, const std::vector<std::string>& groups, const std::string& model,
                const std::string& save, const std::string& more = "", const std::string& calib = ";",
                bool score = true) {
  const std::string ns = std::to_string(n), last = "I" + two_digits(n);
  std::string t = ">GLOBAL DFName = 'job.dat', NPArm = " + std::to_string(nparm) + ", LOGistic, SAVe;\n";
  t += ">SAVE PARm = 'job.PAR', " + save + ";\n";
  t += ">LENGTH NITems = (" + ns + ");\n";
  t += ">INPUT NTOtal = " + ns + ", NIDchar = 5, ";
  if (!groups.empty()) t += "NGRoup = " + std::to_string(groups.size()) + ", ";
  if (!model.empty()) t += model + ", ";
  t += "KFName = 'job.key';\n";
  t += ">ITEMS INAmes = (I01(1)" + last + ");\n";
  t += ">TEST1 TNAme = 'MAIN', INUmber = (1(1)" + ns + ");\n";
  for (std::size_t g = 0; g < groups.size(); ++g)
    t += ">GROUP" + std::to_string(g + 1) + " GNAme = '" + groups[g] + "', LENgth = " + ns + ", INUmbers = (1(1)" +
         ns + ");\n";
  t += more;
  t += groups.empty() ? "(5A1,1X," + ns + "A1)\n" : "(5A1,1X,I1,1X," + ns + "A1)\n";
  t += std::string(kCalib) + calib + "\n";
  if (score) t += ">SCORE METhod = 2;\n";
  return t;
}

// The names of the files in `dir`.
std::set<std::string> files_in(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) names.insert(f.path().filename().string());
  return names;
}

// Phase 3 on a job of a model that it does not score, which phase 2 ended:
// a >SCORE command added, with the model still named or taken out of the
// command file (the ending is phase 2's, from the model phase 1 handed on),
// the run ends normally under its banner with the line that says the model
// is not scored, as `KVQ1 && KVQ2 && KVQ3` expects; the folder keeps the
// files `left`, phase 3's listing and its console lines.
void expect_phase3_after_ended_job(const TempDir& dir, const std::string& model, std::set<std::string> left) {
  const std::string job = get_file(dir / "job.KVQ") + ">SCORE METhod = 2;\n";
  std::string without = job;
  const std::string named = model + ", KFName";
  ASSERT_NE(without.find(named), std::string::npos);
  without.erase(without.find(named), model.size() + 2);
  const std::string line = model == "DIF" ? "               *****THE DIF MODEL CANNOT BE SCORED*****\n"
                                          : "               *****SCORING OF THE DRIFT MODEL IS NOT YET AVAILABLE*****\n";
  for (const std::string& text : {job, without}) {
    put_file(dir / "job.KVQ", text);
    EXPECT_EQ(run_phase(dir, "job", 3), 0);
    const std::string out = get_file(dir / "out3");
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(out.find("NORMAL TERMINATION OF PHASE 3"), std::string::npos) << out;
    EXPECT_EQ(out.find("Sorry, cannot find"), std::string::npos) << out;
    const std::string listing = get_file(dir / "job.PH3");
    EXPECT_NE(listing.find("SCORING            \n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(line), std::string::npos) << listing;
    EXPECT_TRUE(ends_with_workspace_lines(listing, 3)) << listing;
    left.insert("out3");
    left.insert("job.PH3");
    EXPECT_EQ(files_in(dir), left);
  }
}

// The values of the " MEAN" lines of a listing, in order.
std::vector<double> listed_means(const std::string& listing) {
  std::vector<double> means;
  const std::regex mean(R"(^ MEAN +(-?\d+\.\d+)$)");
  std::smatch m;
  for (const std::string& l : split_lines(listing))
    if (std::regex_match(l, m, mean)) means.push_back(std::stod(m[1]));
  return means;
}

class ModelRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  }
  void command(const std::string& body) { put_file(dir / "job.KVQ", std::string(kHead) + body); }
  std::vector<ItemRecord> items() { return read_item_params(dir / "job.PAR").items; }
  TempDir dir;
};

TEST_F(ModelRuns, OneGroupOneParameter) {
  // One common slope: the 1PL estimates it with the thresholds.
  std::vector<GenItem> gen = spread(15, 1.0, 1.0);
  const Simulation sim = simulate(dir, gen, {{0.0, 2000}}, 101, false);
  command(job(1, 15, {}, "", "SCOre = 'job.SCO'"));
  ASSERT_TRUE(run_phases(dir, "job"));
  expect_listings(dir, 3);
  const std::vector<ItemRecord> got = items();
  ASSERT_EQ(got.size(), 15u);
  // The common slope pools 30000 responses: its S.D. is about 0.02.
  for (const ItemRecord& r : got) EXPECT_DOUBLE_EQ(r.values[common::kSlope], got[0].values[common::kSlope]);
  expect_recovered(got, 0, gen, {0.08, 0.2, 1e-9, 0.08, 0.08, 1e-9});
  expect_scores(dir, sim);
}

TEST_F(ModelRuns, OneGroupTwoParameters) {
  const std::vector<GenItem> gen = spread(15, 0.7, 1.7);
  const Simulation sim = simulate(dir, gen, {{0.0, 2000}}, 102, false);
  command(job(2, 15, {}, "", "SCOre = 'job.SCO'"));
  ASSERT_TRUE(run_phases(dir, "job"));
  expect_listings(dir, 3);
  expect_recovered(items(), 0, gen, {0.3, 0.25, 1e-9, 0.12, 0.1, 1e-9});
  expect_scores(dir, sim);
}

TEST_F(ModelRuns, OneGroupThreeParametersWithTheAsymptotePrior) {
  // The default prior on the lower asymptote centres on 1/5 (five
  // alternatives), the value that generated the data.  The asymptote and
  // the slope of the hardest items are the least determined (only the
  // abler examinees inform them): with 5000 examinees their S.D.s run to
  // about 0.04 and 0.13, the thresholds' to about 0.1.
  const std::vector<GenItem> gen = spread(20, 0.9, 1.8, 0.2);
  const Simulation sim = simulate(dir, gen, {{0.0, 5000}}, 103, false);
  command(job(3, 20, {}, "", "SCOre = 'job.SCO'"));
  ASSERT_TRUE(run_phases(dir, "job"));
  expect_listings(dir, 3);
  expect_recovered(items(), 0, gen, {0.4, 0.35, 0.1, 0.18, 0.15, 0.05});
  expect_scores(dir, sim);
}

TEST_F(ModelRuns, TwoGroupsWithDifferentMeans) {
  const std::vector<GenItem> gen = spread(15, 0.7, 1.7);
  const Simulation sim = simulate(dir, gen, {{0.0, 1500}, {0.5, 1500}}, 104, true);
  command(job(2, 15, {"LOW", "HIGH"}, "", "SCOre = 'job.SCO'", "", ",\n  EMPirical, REFerence = 1;"));
  ASSERT_TRUE(run_phases(dir, "job"));
  expect_listings(dir, 3);
  // The scale is the reference group's, set to mean 0 and S.D. 1: the
  // generating values on that scale differ from the population's by the
  // sample's own mean and S.D. (about 0.03 each), well inside the margins.
  expect_recovered(items(), 0, gen, {0.3, 0.25, 1e-9, 0.12, 0.1, 1e-9});
  expect_scores(dir, sim);
  // The latent distributions' means, group 1 then group 2, at the end of
  // the calibration listing; on the reference group's scale the second is
  // the generated samples' difference in group-1 S.D.s, known to about
  // 0.035 (two samples of 1500).
  const std::vector<double> means = listed_means(get_file(dir / "job.PH2"));
  ASSERT_GE(means.size(), 2u);
  const auto [m1, s1] = sim.moments(0);
  EXPECT_NEAR(means[means.size() - 2], 0.0, 1e-5);
  EXPECT_NEAR(means.back(), (sim.moments(1).first - m1) / s1, 0.12);
  // EAP without PMN and PSD scores each group on the normal prior of the
  // calibration's mean and S.D. for it, and lists them: the mean of a
  // group's posterior means is then its latent mean.  One N(0, 1) prior
  // for both groups pulled group 2's towards 0 by 0.15 x 0.5 (15 items
  // measure with a reliability near 0.85).
  const std::vector<SavedScore> scores = read_saved_scores(dir / "job.SCO", "MAIN");
  ASSERT_EQ(static_cast<int>(scores.size()), sim.count());
  double sum[2] = {0.0, 0.0};
  int n[2] = {0, 0};
  for (std::size_t e = 0; e < scores.size(); ++e) {
    sum[sim.group[e]] += scores[e].theta;
    ++n[sim.group[e]];
  }
  EXPECT_NEAR(sum[0] / n[0], means[means.size() - 2], 0.02);
  EXPECT_NEAR(sum[1] / n[1], means.back(), 0.02);
  const std::string ph3 = get_file(dir / "job.PH3");
  EXPECT_NE(ph3.find(" PRIOR MEANS AND STANDARD DEVIATIONS FOR EAP ESTIMATES\n"
                     " (THE LATENT DISTRIBUTIONS OF THE CALIBRATION)\n"),
            std::string::npos);
}

// A >QUAD command of the 21 points -4 + 0.4 k + shift with normal weights
// around `shift` (unnormalised), seven values a line.
std::string quad_command(double shift) {
  std::string points, weights;
  char v[32];
  for (int k = 0; k < 21; ++k) {
    const double z = -4.0 + 0.4 * k;
    const char* sep = k == 0 ? "" : k % 7 == 0 ? ",\n    " : ",";
    std::snprintf(v, sizeof v, "%s%.4f", sep, z + shift);
    points += v;
    std::snprintf(v, sizeof v, "%s%.6f", sep, std::exp(-0.5 * z * z));
    weights += v;
  }
  return ">QUAD POInts = (\n    " + points + "),\n  WEIghts = (\n    " + weights + ");\n";
}

TEST_F(ModelRuns, TwoGroupsOnFixedDistributionsOfTheirOwnPoints) {
  // Each group's latent distribution is held at its true one on points of
  // its own: N(0, 1) on 21 points over [-4, 4] and N(0.5, 1) on the same
  // points moved by 0.5.  The final adjustment puts the scale on both
  // groups together, the mixture of the two in equal parts: mean 0.25,
  // S.D. sqrt(1 + 0.25^2/4) = 1.0308.  On that scale the generating slopes
  // are a x 1.0308 and the thresholds (b - 0.25)/1.0308, and the groups'
  // means -/+ 0.243 (each known to about 0.03 from its sample of 1500).
  const std::vector<GenItem> gen = spread(15, 0.7, 1.7);
  const Simulation sim = simulate(dir, gen, {{0.0, 1500}, {0.5, 1500}}, 107, true);
  command(job(2, 15, {"LOW", "HIGH"}, "", "SCOre = 'job.SCO'", "",
              ",\n  IDIst = 2, FIXed;\n" + quad_command(0.0) + quad_command(0.5)));
  ASSERT_TRUE(run_phases(dir, "job"));
  expect_listings(dir, 3);
  const double sd = std::sqrt(1.0 + 0.25 * 0.25 / 4.0);
  std::vector<GenItem> want = gen;
  for (GenItem& it : want) {
    it.a *= sd;
    it.b = (it.b - 0.25) / sd;
  }
  expect_recovered(items(), 0, want, {0.3, 0.25, 1e-9, 0.12, 0.1, 1e-9});
  expect_scores(dir, sim);
  // The final latent report: group 1, group 2, then both groups together.
  // The combined table adds the groups' weights point by point on the first
  // group's points, and its mean is that table's own: both groups' weights
  // centre on the same point numbers, so it lies where group 1's does (the
  // mixture's mean, which the adjustment set to 0, needs each group's own
  // points).
  const std::vector<double> means = listed_means(get_file(dir / "job.PH2"));
  ASSERT_GE(means.size(), 3u);
  EXPECT_NEAR(means.back(), -0.25 / sd, 0.06);
  EXPECT_NEAR(means[means.size() - 3], -0.25 / sd, 0.06);
  EXPECT_NEAR(means[means.size() - 2], 0.25 / sd, 0.06);
}

TEST_F(ModelRuns, DifferentialItemFunctioningEndsWithPhaseTwo) {
  // Item 3 is 0.6 harder in the focal group, which is also 0.3 abler.  The
  // model aligns the groups by their mean thresholds, so the shift of the
  // one item shows as 0.6 - 0.6/15 = 0.56 and every other item as -0.04.
  // With 2500 examinees a group the S.E. of a difference is 0.07 to 0.2.
  const std::vector<GenItem> gen = spread(15, 0.7, 1.7);
  std::vector<double> shift(15, 0.0);
  shift[2] = 0.6;
  const Simulation sim = simulate(dir, gen, {{0.0, 2500}, {0.3, 2500, shift}}, 105, true);
  command(job(2, 15, {"REF", "FOCAL"}, "DIF", "DIF = 'job.DIF'", "", ";", false));
  ASSERT_TRUE(run_phases(dir, "job", 1));
  // Phase 2 ends the job normally, and its exit status says so.
  ASSERT_TRUE(ended_the_job(dir, "job", run_phase(dir, "job", 2))) << get_file(dir / "out2");
  expect_listings(dir, 2);
  // Phase 2 ends the job as phase 3 ends others: the folder keeps what the
  // user gave, the two listings, the files >SAVE named and the plot files.
  // The empty phase-3 listing, the interface file, the scratch files and
  // the master data file are gone.
  const std::set<std::string> left = files_in(dir);
  EXPECT_EQ(left, (std::set<std::string>{"job.KVQ", "job.dat", "job.key", "job.PH1", "job.PH2", "job.PAR",
                                         "job.DIF", "kqxicc_file", "kqxinfo_file", "kqxscore_file",
                                         "kqxtotinfo_file", "out1", "out2"}));
  EXPECT_NE(get_file(dir / "job.PH2").find("\n THE DIF MODEL IS NOT SCORED: THIS JOB ENDS WITH PHASE 2"),
            std::string::npos);
  // The item file: the common slopes and the reference group's thresholds.
  expect_recovered(items(), 0, gen, {0.3, 0.25, 1e-9, 0.12, 0.1, 1e-9});
  const std::string listing = get_file(dir / "job.PH2");
  EXPECT_NE(listing.find(" ADJUSTED THRESHOLD VALUES"), std::string::npos);
  EXPECT_NE(listing.find(" GROUP THRESHOLD DIFFERENCES"), std::string::npos);

  // The adjustment of the focal group's thresholds: minus its mean shift
  // from the reference group, i.e. -(0.3 - 0.04) in the population, the
  // sample's own difference (about 0.03) and the item sampling error aside.
  const std::vector<Row> adj = table_after(listing, "GROUP       ADJUSTMENT", std::regex(R"(^ +(\d) +(-?\d+\.\d+)$)"),
                                           std::regex("DIFFERENTIAL"));
  ASSERT_EQ(adj.size(), 2u);
  const double mean_gap = (sim.moments(1).first - sim.moments(0).first) / sim.moments(0).second;
  EXPECT_NEAR(adj[1].v[0], -(mean_gap - 0.04), 0.12);

  // The DIF file: its last block holds each item's focal-minus-reference
  // difference, a value record and a standard-error record per item.
  const Lines f = split_lines(get_file(dir / "job.DIF"));
  std::size_t last_blank = 0;
  for (std::size_t k = 2; k < f.size(); ++k)
    if (f[k].find_first_not_of(' ') == std::string::npos) last_blank = k;
  ASSERT_GT(last_blank, 0u);
  std::vector<std::pair<std::string, double>> diff;
  for (std::size_t k = last_blank + 1; k + 1 < f.size(); k += 2) {
    ASSERT_GE(f[k].size(), 30u) << f[k];
    diff.emplace_back(f[k].substr(10, 8), std::stod(f[k].substr(20, 10)));
  }
  ASSERT_EQ(diff.size(), 15u);
  for (const auto& [name, d] : diff) {
    SCOPED_TRACE(name);
    if (name == "I03     ")
      EXPECT_NEAR(d, 0.56, 0.3);
    else
      EXPECT_NEAR(d, -0.04, 0.3);
  }
  // Phase 3 run all the same, the model named or not, asks for phase 1.
  expect_phase3_after_ended_job(dir, "DIF", left);
}

TEST_F(ModelRuns, DriftEndsWithPhaseTwo) {
  // Three occasions with abilities 0, 0.25 and 0.5; item 3's threshold
  // rises by 0.4 an occasion.  The items' linear drifts are centred on
  // zero, so item 3 drifts by 0.4 - 0.4/15 = 0.37 an occasion and each other
  // item by -0.03: over the two steps 0.75 and -0.05, each known to about
  // 0.1 with 2000 a group.
  const std::vector<GenItem> gen = spread(15, 0.7, 1.7);
  std::vector<double> step1(15, 0.0), step2(15, 0.0);
  step1[2] = 0.4;
  step2[2] = 0.8;
  simulate(dir, gen, {{0.0, 2000}, {0.25, 2000, step1}, {0.5, 2000, step2}}, 106, true);
  command(job(2, 15, {"YEAR1", "YEAR2", "YEAR3"}, "DRIft", "DRIft = 'job.DRI'",
              ">DRIFT MAXpower = 1, MIDpoints = (1.0, 2.0, 3.0);\n", ";", false));
  ASSERT_TRUE(run_phases(dir, "job", 1));
  ASSERT_TRUE(ended_the_job(dir, "job", run_phase(dir, "job", 2))) << get_file(dir / "out2");
  expect_listings(dir, 2);
  // Phase 3 does not score the DRIFT model either: phase 2 ends the job as
  // it ends a DIF job, and the folder keeps what the user gave, the two
  // listings, the files >SAVE named and the plot files.
  const std::set<std::string> left = files_in(dir);
  EXPECT_EQ(left, (std::set<std::string>{"job.KVQ", "job.dat", "job.key", "job.PH1", "job.PH2", "job.PAR",
                                         "job.DRI", "kqxicc_file", "kqxinfo_file", "kqxscore_file",
                                         "kqxtotinfo_file", "out1", "out2"}));
  EXPECT_NE(get_file(dir / "job.PH2").find("\n THE DRIFT MODEL IS NOT SCORED: THIS JOB ENDS WITH PHASE 2, WHICH NOW "
                                           "REMOVES\n ITS INTERFACE AND SCRATCH FILES (PHASE 3 DOES NOT APPLY).\n"),
            std::string::npos);
  // The item file: the slopes, and each threshold's constant term, the
  // threshold at midpoint 0: one drift step below the first occasion's.
  std::vector<GenItem> at0 = gen;
  for (std::size_t i = 0; i < at0.size(); ++i) at0[i].b -= step1[i] - 0.4 / 15;
  expect_recovered(items(), 0, at0, {0.3, 0.25, 1e-9, 0.12, 0.1, 1e-9});
  const std::string listing = get_file(dir / "job.PH2");
  EXPECT_NE(listing.find(" ADJUSTED DRIFT PARAMETER"), std::string::npos);
  const std::vector<Row> rows =
      table_after(listing, " DRIFT MODEL:", std::regex(R"(^ +\d+ (I\d\d) +(-?\d+\.\d+) +(-?\d+\.\d+) +(-?\d+\.\d+)$)"),
                  std::regex("GROUP:"));
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[2].key, "I03");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    // Linear in the occasion.
    EXPECT_NEAR(r.v[1] - r.v[0], r.v[2] - r.v[1], 0.003);
    EXPECT_NEAR(r.v[2] - r.v[0], r.key == "I03" ? 0.75 : -0.05, 0.25);
  }
  // The DRIFT parameter file: a value record and a standard-error record
  // for each item with a drift term.
  const Lines dri = split_lines(get_file(dir / "job.DRI"));
  EXPECT_EQ(dri.size(), 2u + 2u * rows.size());
  // Phase 3 run all the same, the model named or not, asks for phase 1.
  expect_phase3_after_ended_job(dir, "DRIft", left);
}

std::string variant_job() {
  return ">GLOBAL DFName = 'job.dat', NPArm = 2, LOGistic, NTEst = 1, NVTest = 1, SAVe;\n"
         ">SAVE PARm = 'job.PAR', SCOre = 'job.SCO';\n"
         ">LENGTH NITems = (18), NVAriant = (3);\n"
         ">INPUT NTOtal = 18, NIDchar = 5, KFName = 'job.key';\n"
         ">ITEMS INAmes = (I01(1)I18);\n"
         ">TEST1 TNAme = 'MAIN', INUmber = (1(1)15);\n"
         ">TEST2 TNAme = 'MAINV', INUmber = (16, 17, 18);\n"
         "(5A1,1X,18A1)\n" +
         std::string(kCalib) + ", NOSprior;\n>SCORE METhod = 2;\n";
}

// 15 main items and 3 variant items after them.
std::vector<GenItem> variant_items() {
  std::vector<GenItem> gen = spread(15, 0.7, 1.7);
  for (const GenItem& v : {GenItem{1.0, -0.5}, GenItem{1.5, 0.0}, GenItem{0.8, 0.8}}) gen.push_back(v);
  return gen;
}

// The variant items' calibration as our own computation: the posterior of
// each examinee on the calibration's 21 points over [-4, 4] (normal
// weights) given the main items of the item file, the expected numbers
// right and tried of each variant item at each point, and the maximum of
// the expected log likelihood sum r log P + (n - r) log(1 - P) in slope a
// and intercept c, P = 1/(1 + exp(-(a x + c))), by Newton's method.
std::vector<std::pair<double, double>> one_pass_estimates(const std::string& data,
                                                          const std::vector<ItemRecord>& main, int nvariant) {
  constexpr int kPoints = 21;
  std::vector<double> x(kPoints), w(kPoints);
  for (int k = 0; k < kPoints; ++k) {
    x[k] = -4.0 + 8.0 * k / (kPoints - 1);
    w[k] = std::exp(-x[k] * x[k] / 2.0);
  }
  const std::size_t nmain = main.size(), nv = static_cast<std::size_t>(nvariant);
  std::vector<double> n(kPoints, 0.0), r(nv * kPoints, 0.0), post(kPoints);
  for (const std::string& l : split_lines(data)) {
    double sum = 0.0;
    for (int k = 0; k < kPoints; ++k) {
      double lk = w[k];
      for (std::size_t i = 0; i < nmain; ++i) {
        const double p = 1.0 / (1.0 + std::exp(-(main[i].values[common::kSlope] * x[k] +
                                                 main[i].values[common::kIntercept])));
        lk *= l[6 + i] == '1' ? p : 1.0 - p;
      }
      post[k] = lk;
      sum += lk;
    }
    for (int k = 0; k < kPoints; ++k) {
      n[k] += post[k] / sum;
      for (std::size_t j = 0; j < nv; ++j)
        if (l[6 + nmain + j] == '1') r[j * kPoints + k] += post[k] / sum;
    }
  }
  std::vector<std::pair<double, double>> est;
  for (std::size_t j = 0; j < nv; ++j) {
    double a = 1.0, c = 0.0;
    for (int it = 0; it < 50; ++it) {
      double ga = 0, gc = 0, haa = 0, hac = 0, hcc = 0;
      for (int k = 0; k < kPoints; ++k) {
        const double p = 1.0 / (1.0 + std::exp(-(a * x[k] + c)));
        const double res = r[j * kPoints + k] - n[k] * p, v = n[k] * p * (1.0 - p);
        ga += res * x[k];
        gc += res;
        haa += v * x[k] * x[k];
        hac += v * x[k];
        hcc += v;
      }
      const double det = haa * hcc - hac * hac;
      a += (hcc * ga - hac * gc) / det;
      c += (haa * gc - hac * ga) / det;
    }
    est.emplace_back(a, c);
  }
  return est;
}

TEST_F(ModelRuns, MainTestWithVariantItems) {
  const std::vector<GenItem> gen = variant_items();
  const Simulation sim = simulate(dir, gen, {{0.0, 2000}}, 107, false);
  command(variant_job());
  ASSERT_TRUE(run_phases(dir, "job"));
  expect_listings(dir, 3);
  const std::vector<ItemRecord> got = items();
  ASSERT_EQ(got.size(), 18u);
  for (std::size_t i = 15; i < 18; ++i) EXPECT_EQ(got[i].test, "MAINV   ");
  // The main items as in the one-group job; the variant items do not enter
  // the main test's calibration or its scores.
  expect_recovered(got, 0, {gen.begin(), gen.begin() + 15}, {0.3, 0.25, 1e-9, 0.12, 0.1, 1e-9});
  expect_scores(dir, sim);
  // Each variant item's intercept -a b (the logit at the mean ability) is
  // fixed by its proportion right: S.D. about 0.05 with 2000 examinees.
  for (std::size_t i = 15; i < 18; ++i) {
    SCOPED_TRACE(got[i].name);
    EXPECT_NEAR(got[i].values[common::kIntercept], -gen[i].a * gen[i].b, 0.15);
  }
  // The variant items are calibrated in one E-step and one M-step on the
  // posteriors that the main items alone give, not to the maximum of the
  // likelihood: the blur of those posteriors flattens their slopes (0.70,
  // 0.99 and 0.58 for 1.0, 1.5 and 0.8 in the large-sample limit with this
  // main test).  Ours must follow that estimator, computed independently
  // here from the item file's main items.  The job has no slope prior, which
  // the one-pass estimate would carry; what is left between the two is the
  // variant pass's own rescaling of its latent distribution to mean 0 and
  // S.D. 1 (its S.D. is within 1 +- 0.03 for this job, its mean within
  // 0.001, so slopes move by up to 3 per cent and intercepts by 0.001 a)
  // and the M-step's convergence.
  const std::vector<std::pair<double, double>> want =
      one_pass_estimates(get_file(dir / "job.dat"), {got.begin(), got.begin() + 15}, 3);
  for (std::size_t j = 0; j < 3; ++j) {
    const ItemRecord& v = got[15 + j];
    SCOPED_TRACE(v.name);
    EXPECT_NEAR(v.values[common::kSlope], want[j].first, 0.03 * want[j].first);
    EXPECT_NEAR(v.values[common::kIntercept], want[j].second, 0.01);
    EXPECT_LT(v.values[common::kSlope], gen[15 + j].a);
  }
}

// Each examinee's score line in a case scale-score file by the
// identification of the line before it (five characters from column 6),
// with the score mark of column 60.
struct MarkedScore {
  double theta, se;
  char mark;
};
std::map<std::string, MarkedScore> scores_by_id(const std::string& path) {
  std::map<std::string, MarkedScore> out;
  std::string id;
  for (const std::string& l : split_lines(get_file(path))) {
    if (l.size() >= 60 && l[3] == '.') {
      EXPECT_TRUE(out.emplace(id, MarkedScore{std::strtod(l.substr(35, 12).c_str(), nullptr),
                                              std::strtod(l.substr(47, 12).c_str(), nullptr), l[59]})
                      .second)
          << id;
    } else if (l.size() >= 10 && l[3] == ' ') {
      id = l.substr(5, 5);
    }
  }
  return out;
}

// The job of `job()` with its >SCORE command replaced by `score`.
std::string with_score(const std::string& job_text, const std::string& score) {
  return job_text.substr(0, job_text.rfind(">SCORE")) + score + "\n";
}

TEST_F(ModelRuns, AnUnscorableTestKeepsItsNinetyNineUnderRescaling) {
  // Examinee 00001 saw none of the items (every response the not-presented
  // code 9): EAP cannot score him, and his 999.0 must survive a rescaling
  // that moves every other score to 2 theta + 50 and its S.E. to 2 S.E.
  const std::vector<GenItem> gen = spread(10, 0.8, 1.6);
  simulate(dir, gen, {{0.0, 400}}, 108, false);
  std::string data = get_file(dir / "job.dat");
  data.replace(6, 10, std::string(10, '9'));
  put_file(dir / "job.dat", data);
  put_file(dir / "job.npk", std::string(6, ' ') + std::string(10, '9') + "\n");
  std::string text = job(2, 10, {}, "", "SCOre = 'job.SCO'");
  text.replace(text.find("KFName"), 0, "NFName = 'job.npk', ");
  TempDir plain;
  for (const char* f : {"job.dat", "job.key", "job.npk"}) put_file(plain / f, get_file(dir / f));
  put_file(plain / "job.KVQ", std::string(kHead) + text);
  command(with_score(text, ">SCORE METhod = 2, RSCtype = 1, SCAle = 2.0, LOCation = 50.0;"));
  ASSERT_TRUE(run_phases(plain, "job"));
  ASSERT_TRUE(run_phases(dir, "job"));
  expect_listings(dir, 3);

  const auto before = scores_by_id(plain / "job.SCO");
  const auto after = scores_by_id(dir / "job.SCO");
  ASSERT_EQ(before.size(), 400u);
  ASSERT_EQ(after.size(), 400u);
  for (const auto* s : {&before.at("00001"), &after.at("00001")}) {
    EXPECT_EQ(s->theta, 999.0);
    EXPECT_EQ(s->se, 999.0);
    EXPECT_EQ(s->mark, '*');
  }
  for (const auto& [id, b] : before) {
    if (id == "00001") continue;
    SCOPED_TRACE(id);
    const MarkedScore& a = after.at(id);
    // Six decimals in the file, and a single-precision result near 50
    // (half its unit in the last place is 1.9e-6).
    EXPECT_NEAR(a.theta, 2.0 * b.theta + 50.0, 5e-6);
    EXPECT_NEAR(a.se, 2.0 * b.se, 5e-6);
    EXPECT_EQ(a.mark, ' ');
  }
  // The summary statistics leave the unscorable examinee out: their mean is
  // that of the 399 others (999.0 among them would raise it by 2.5).
  double sum = 0.0;
  for (const auto& [id, b] : before)
    if (id != "00001") sum += b.theta;
  std::smatch m;
  const std::regex mean_line(R"(^ MEAN: +(-?\d+\.\d+)$)");
  std::vector<double> means;
  for (const std::string& l : split_lines(get_file(plain / "job.PH3")))
    if (std::regex_match(l, m, mean_line)) means.push_back(std::stod(m[1]));
  ASSERT_FALSE(means.empty());
  EXPECT_NEAR(means[0], sum / 399.0, 1e-3);
}

TEST_F(ModelRuns, ScoringTheCalibrationSample) {
  // CSA scores the calibration data file: the 250 examinees of the sample,
  // each with the score that the same calibration gives him among all 700.
  const std::vector<GenItem> gen = spread(12, 0.8, 1.6);
  simulate(dir, gen, {{0.0, 700}}, 109, false);
  std::string text = job(2, 12, {}, "", "SCOre = 'job.SCO'");
  text.replace(text.find("KFName"), 0, "SAMple = 250, ISEed = 3, ");
  TempDir all;
  for (const char* f : {"job.dat", "job.key"}) put_file(all / f, get_file(dir / f));
  put_file(all / "job.KVQ", std::string(kHead) + text);
  command(with_score(text, ">SCORE METhod = 2, CSAmple;"));
  ASSERT_TRUE(run_phases(all, "job"));
  ASSERT_TRUE(run_phases(dir, "job"));
  expect_listings(dir, 3);
  EXPECT_EQ(get_file(dir / "job.PAR"), get_file(all / "job.PAR"));

  const auto everyone = scores_by_id(all / "job.SCO");
  const auto sample = scores_by_id(dir / "job.SCO");
  ASSERT_EQ(everyone.size(), 700u);
  ASSERT_EQ(sample.size(), 250u);
  for (const auto& [id, s] : sample) {
    SCOPED_TRACE(id);
    ASSERT_TRUE(everyone.contains(id));
    EXPECT_EQ(s.theta, everyone.at(id).theta);
    EXPECT_EQ(s.se, everyone.at(id).se);
  }
}

TEST_F(ModelRuns, ThreeParametersWithACommonAsymptote) {
  // COMmon estimates one lower asymptote for the whole test.  The data have
  // 0.10 for every item, below the prior's mode of 0.20 (five
  // alternatives): pooled over 20 items and 4000 examinees its S.D. is
  // about 0.015, so the estimate lies near 0.10, not at the prior.
  const std::vector<GenItem> gen = spread(20, 0.9, 1.8, 0.10);
  simulate(dir, gen, {{0.0, 4000}}, 110, false);
  command(job(3, 20, {}, "", "SCOre = 'job.SCO'", "", ", COMmon;"));
  ASSERT_TRUE(run_phases(dir, "job"));
  expect_listings(dir, 3);
  const std::vector<ItemRecord> got = items();
  ASSERT_EQ(got.size(), 20u);
  const double c = got[0].values[common::kAsymptote];
  for (const ItemRecord& r : got) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.values[common::kAsymptote], c);
    EXPECT_EQ(r.values[common::kSeAsymptote], got[0].values[common::kSeAsymptote]);
  }
  EXPECT_NEAR(c, 0.10, 0.05);
  expect_recovered(got, 0, gen, {0.45, 0.4, 0.05, 0.2, 0.2, 0.05});
}

}  // namespace
}  // namespace kvq::testing
