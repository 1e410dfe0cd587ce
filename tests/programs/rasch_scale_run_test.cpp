// A job under RASch and the same job without it, run as a user runs the
// programs.  RASch puts the items on the Rasch scale: slope 1, thresholds
// GM (b - MB), with GM the geometric mean of the plain run's slopes and MB
// the mean of its thresholds, so an ability x of the calibration stands at
// GM (x - MB).  Scored with the Rasch items, an examinee must get the plain
// run's score moved the same way: here the plain run's items (read from its
// item parameter file) and the priors of the calibration's scale give EAP
// and MAP scores computed in the test (sums of the posterior over the
// points, Newton's method on the log posterior), which are then mapped.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "program_run.h"

using namespace kvq::testing;

namespace {

constexpr int kItems = 15, kPoints = 30;
constexpr double kD = 1.7;  // the normal metric

struct Item {
  double slope = 1.0, threshold = 0.0;
};

struct Examinee {
  int group = 1;
  std::vector<char> right;
};

// 1PL responses: thresholds from -1.8 to 1.9, a common slope 0.9;
// abilities N(0.3, 1.2) in group 1, N(-0.4, 0.8) in group 2.
std::vector<Examinee> generate(int n, int groups) {
  SplitMixUniform u(89);
  std::vector<Examinee> people;
  for (int i = 0; i < n; ++i) {
    Examinee e;
    e.group = groups == 1 || i % 2 == 0 ? 1 : 2;
    const double z = std::sqrt(-2.0 * std::log(u())) * std::cos(6.283185307179586 * u());
    const double theta = e.group == 1 ? 0.3 + 1.2 * z : -0.4 + 0.8 * z;
    for (int j = 0; j < kItems; ++j) {
      const double b = -1.8 + 3.7 * j / (kItems - 1);
      e.right.push_back(u() < 1.0 / (1.0 + std::exp(-kD * 0.9 * (theta - b))) ? 1 : 0);
    }
    people.push_back(e);
  }
  return people;
}

void write_job(const std::filesystem::path& dir, const std::string& stem,
               const std::vector<Examinee>& people, int groups, const std::string& calib,
               const std::string& score) {
  std::string dat;
  for (std::size_t i = 0; i < people.size(); ++i) {
    dat += std::to_string(10000 + i).substr(1, 4) + " " + std::to_string(people[i].group) + " ";
    for (char r : people[i].right) dat += r ? '1' : '0';
    dat += "\n";
  }
  put_file((dir / "rs.dat").string(), dat);
  std::string job = "RASCH SCALE\nGENERATED 1PL\n>GLOBAL DFName = 'rs.dat', NPArm = 1, SAVe;\n"
                    ">SAVE PARm = '" + stem + ".PAR', SCOre = '" + stem + ".SCO';\n"
                    ">LENGTH NITems = (15);\n>INPUT NTOtal = 15, NIDchar = 4" +
                    (groups > 1 ? ", NGRoup = 2" : "") +
                    ";\n>ITEMS INAmes = (R01(1)R15);\n>TEST1 TNAme = 'RS', INUmber = (1(1)15);\n";
  if (groups > 1)
    job += ">GROUP1 GNAme = 'ONE', LENgth = 15, INUmbers = (1(1)15);\n"
           ">GROUP2 GNAme = 'TWO', LENgth = 15, INUmbers = (1(1)15);\n";
  job += std::string(groups > 1 ? "(4A1,1X,I1,1X,15A1)" : "(4A1,3X,15A1)") + "\n>CALIB NQPt = 21, CYCles = 50, NEWton = 20, CRIt = 0.001" + calib +
         ";\n>SCORE " + score + ";\n";
  put_file((dir / (stem + ".KVQ")).string(), job);
}

// The items of an item parameter file: slope and threshold (the third and
// fifth numbers after the item's and the test's names).
std::vector<Item> read_items(const std::string& par) {
  std::vector<Item> items;
  std::istringstream in(par);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string name, test;
    std::vector<double> v(6);
    f >> name >> test;
    for (double& x : v) f >> x;
    if (f && test == "RS") items.push_back({v[2], v[4]});
  }
  return items;
}

// GM, the geometric mean of the slopes, and MB, the mean threshold.
std::pair<double, double> rasch_constants(const std::vector<Item>& items) {
  double log_a = 0.0, b = 0.0;
  for (const Item& i : items) log_a += std::log(i.slope), b += i.threshold;
  const auto n = static_cast<double>(items.size());
  return {std::exp(log_a / n), b / n};
}

struct Score {
  double theta = 0.0, se = 0.0;
};

// The scores of a score file: two lines per examinee, the second with the
// weight, the test, the counts and percentage, then the score and its S.E.
std::vector<Score> read_scores(const std::string& sco) {
  std::vector<Score> s;
  std::istringstream in(sco);
  std::string line;
  for (int n = 0; std::getline(in, line); ++n) {
    if (n < 2 || n % 2 == 0) continue;
    std::istringstream f(line);
    std::string w, test, tried, right, percent;
    Score x;
    f >> w >> test >> tried >> right >> percent >> x.theta >> x.se;
    if (f) s.push_back(x);
  }
  return s;
}

double log_likelihood(const std::vector<Item>& items, const Examinee& e, double x) {
  double l = 0.0;
  for (std::size_t j = 0; j < items.size(); ++j) {
    const double p = 1.0 / (1.0 + std::exp(-kD * items[j].slope * (x - items[j].threshold)));
    l += std::log(e.right[j] ? p : 1.0 - p);
  }
  return l;
}

// EAP on the calibration's scale: the prior N(mean, sd) on kPoints points.
// One group: the standard points over [-4, 4] stretched to the prior;
// several: the points stay, the weights are the prior's.
Score eap(const std::vector<Item>& items, const Examinee& e, double mean, double sd, bool moved) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
  for (int k = 0; k < kPoints; ++k) {
    const double z = -4.0 + 8.0 * k / (kPoints - 1);
    const double x = moved ? mean + sd * z : z;
    const double w = moved ? std::exp(-0.5 * z * z)
                           : std::exp(-0.5 * (x - mean) * (x - mean) / (sd * sd));
    const double p = w * std::exp(log_likelihood(items, e, x));
    s0 += p, s1 += p * x, s2 += p * x * x;
  }
  const double m = s1 / s0;
  return {m, std::sqrt(s2 / s0 - m * m)};
}

// MAP under N(mean, sd): Newton's method on the log posterior.
Score map(const std::vector<Item>& items, const Examinee& e, double mean, double sd) {
  double x = mean, info = 0.0;
  for (int it = 0; it < 100; ++it) {
    double g = -(x - mean) / (sd * sd);
    info = 1.0 / (sd * sd);
    for (std::size_t j = 0; j < items.size(); ++j) {
      const double a = kD * items[j].slope;
      const double p = 1.0 / (1.0 + std::exp(-a * (x - items[j].threshold)));
      g += a * ((e.right[j] ? 1.0 : 0.0) - p);
      info += a * a * p * (1.0 - p);
    }
    x += g / info;
    if (std::fabs(g / info) < 1e-10) break;
  }
  return {x, 1.0 / std::sqrt(info)};
}

// The numbers of the lines of a listing that match `re` (one group each).
std::vector<double> listed(const std::string& listing, const std::string& re) {
  std::vector<double> v;
  const std::regex r(re);
  for (std::sregex_iterator it(listing.begin(), listing.end(), r), end; it != end; ++it)
    v.push_back(std::stod((*it)[1].str()));
  return v;
}

struct Case {
  const char* what;
  int groups;
  const char* score;
  bool map;
  double tolerance;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class RaschScaleRun : public ::testing::TestWithParam<Case> {};

TEST_P(RaschScaleRun, ScoresAreThePlainRunsMovedToTheRaschScale) {
  const Case& c = GetParam();
  const std::vector<Examinee> people = generate(800, c.groups);
  TempDir dir;
  write_job(dir.path(), "ras", people, c.groups, ", RASch", c.score);
  write_job(dir.path(), "pln", people, c.groups, "", c.score);
  for (const char* stem : {"pln", "ras"}) {
    ASSERT_TRUE(phases_end_normally(dir.path(), stem));
    ASSERT_EQ(run_program(dir.path(), stem, 3, kSanitized ? 240 : 60).status, 0) << stem;
  }
  const std::vector<Item> plain = read_items(get_file(dir / "pln.PAR"));
  ASSERT_EQ(plain.size(), static_cast<std::size_t>(kItems));
  const auto [gm, mb] = rasch_constants(plain);
  ASSERT_GT(std::fabs(gm - 1.0), 0.05);  // the scales differ
  ASSERT_GT(std::fabs(mb), 0.05);

  // The latent distributions of the plain run: the priors of several
  // groups; one group scores under N(0, 1).
  const std::string plain_listing = get_file(dir / "pln.PH2");
  std::vector<double> means = listed(plain_listing, R"(\n MEAN +(-?[0-9.]+)\n)");
  std::vector<double> sds = listed(plain_listing, R"(\n S\.D\. +([0-9.]+)\n)");
  ASSERT_GE(means.size(), static_cast<std::size_t>(c.groups));
  means.erase(means.begin(), means.end() - c.groups);
  sds.erase(sds.begin(), sds.end() - c.groups);
  if (c.groups == 1) means = {0.0}, sds = {1.0};

  const std::vector<Score> pln = read_scores(get_file(dir / "pln.SCO"));
  const std::vector<Score> ras = read_scores(get_file(dir / "ras.SCO"));
  ASSERT_EQ(pln.size(), people.size());
  ASSERT_EQ(ras.size(), people.size());
  double worst = 0.0, worst_plain = 0.0;
  for (std::size_t i = 0; i < people.size(); ++i) {
    const auto g = static_cast<std::size_t>(people[i].group - 1);
    const Score s = c.map ? map(plain, people[i], means[g], sds[g])
                          : eap(plain, people[i], means[g], sds[g], c.groups == 1);
    // The computation is the plain run's own scoring.
    worst_plain = std::max({worst_plain, std::fabs(pln[i].theta - s.theta), std::fabs(pln[i].se - s.se)});
    worst = std::max({worst, std::fabs(ras[i].theta - gm * (s.theta - mb)),
                      std::fabs(ras[i].se - gm * s.se)});
  }
  EXPECT_LT(worst_plain, c.tolerance);
  EXPECT_LT(worst, c.tolerance) << "GM " << gm << ", MB " << mb;

  // The listing of the calibration says where its distribution lies on the
  // Rasch scale: GM (m - MB) and GM s.
  const std::string listing = get_file(dir / "ras.PH2");
  const std::vector<double> note_gm = listed(listing, R"(SLOPE DIVISOR GM = +(-?[0-9.]+))");
  const std::vector<double> note_mb = listed(listing, R"(THRESHOLD SHIFT MB = +(-?[0-9.]+))");
  const std::vector<double> note_m = listed(listing, R"(DISTRIBUTION HAS MEAN +(-?[0-9.]+))");
  const std::vector<double> note_s = listed(listing, R"(MEAN +-?[0-9.]+ AND S\.D\. +([0-9.]+))");
  ASSERT_EQ(note_m.size(), static_cast<std::size_t>(c.groups));
  ASSERT_EQ(note_s.size(), note_m.size());
  for (std::size_t g = 0; g < note_m.size(); ++g) {
    EXPECT_NEAR(note_gm[g], gm, 2e-5);
    EXPECT_NEAR(note_mb[g], mb, 2e-5);
    EXPECT_NEAR(note_m[g], gm * (means[g] - mb), 5e-5);
    EXPECT_NEAR(note_s[g], gm * sds[g], 5e-5);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Priors, RaschScaleRun,
    ::testing::Values(Case{"OneGroupEap", 1, "METhod = 2, NQPt = 30", false, 1e-4},
                      Case{"OneGroupMap", 1, "METhod = 3", true, 2e-3},
                      Case{"TwoGroupsEap", 2, "METhod = 2, NQPt = 30", false, 1e-4}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.what); });

// The test information file gives the population the curve is drawn over:
// the calibration's N(0, 1), at GM (0 - MB) and S.D. GM on the Rasch scale.
TEST(RaschScaleRun, TheTestInformationCurveStandsOnTheRaschScale) {
  const std::vector<Examinee> people = generate(800, 1);
  TempDir dir;
  write_job(dir.path(), "pln", people, 1, "", "METhod = 2, INFo = 1");
  ASSERT_TRUE(phases_end_normally(dir.path(), "pln"));
  ASSERT_EQ(run_program(dir.path(), "pln", 3, kSanitized ? 240 : 60).status, 0);
  const std::string plain_curve = get_file(dir / "kqxtotinfo_file");
  write_job(dir.path(), "ras", people, 1, ", RASch", "METhod = 2, INFo = 1");
  ASSERT_TRUE(phases_end_normally(dir.path(), "ras"));
  ASSERT_EQ(run_program(dir.path(), "ras", 3, kSanitized ? 240 : 60).status, 0);
  const std::string rasch_curve = get_file(dir / "kqxtotinfo_file");

  const std::vector<Item> plain = read_items(get_file(dir / "pln.PAR"));
  ASSERT_EQ(plain.size(), static_cast<std::size_t>(kItems));
  const auto [gm, mb] = rasch_constants(plain);
  // The header's mean and S.D., then the information at mean + S.D. (k/8 - 4)
  // and its standard error: at the same abilities, so the plain run's
  // information over GM^2 and standard error times GM.
  auto curve = [](const std::string& file, double& mean, double& sd) {
    std::istringstream in(file);
    std::string head;
    std::getline(in, head);
    std::istringstream h(head.substr(36));
    int flag = 0;
    h >> flag >> mean >> sd;
    std::vector<double> v;
    for (double x; in >> x;) v.push_back(x);
    return v;
  };
  double pm = 0.0, ps = 0.0, rm = 0.0, rs = 0.0;
  const std::vector<double> pc = curve(plain_curve, pm, ps), rc = curve(rasch_curve, rm, rs);
  EXPECT_NEAR(pm, 0.0, 1e-9);
  EXPECT_NEAR(ps, 1.0, 1e-9);
  EXPECT_NEAR(rm, gm * (0.0 - mb), 2e-5);
  EXPECT_NEAR(rs, gm, 2e-5);
  ASSERT_EQ(pc.size(), rc.size());
  ASSERT_EQ(pc.size(), 128u);  // the information, then its standard error
  double worst = 0.0;  // relative to the plain run's (4 decimals written)
  for (std::size_t k = 0; k < 64; ++k) {
    worst = std::max(worst, std::fabs(rc[k] * gm * gm - pc[k]) / (pc[k] + 0.05));
    worst = std::max(worst, std::fabs(rc[64 + k] - gm * pc[64 + k]) / (pc[64 + k] + 0.05));
  }
  EXPECT_LT(worst, 2e-3);
}

}  // namespace
