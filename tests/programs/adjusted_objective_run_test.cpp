// Three-parameter items with the default priors (one group, 1,500
// examinees, 15 items), run as a user runs the programs.  The final
// adjustment re-expresses the items on the scale of the posterior's mean
// and S.D. after the cycles: the slopes move against the slope prior's
// fixed mean, so the penalised -2 log L of the estimates written differs
// from the last cycle's.  The listing gives the figure of the estimates
// written; here it is formed directly from the item parameter file's
// estimates, over the listing's points after the adjustment with the
// normal weights the cycles took, and the note says by how much the
// adjustment alone raised -2 log prior.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

using namespace kvq::testing;

namespace {

constexpr int kItems = 15, kExaminees = 1500, kPoints = 21;
constexpr double kD = 1.7;
constexpr double kSlopeSd = 0.5;                   // log a ~ N(0, log 1.649)
constexpr double kAlpha = 6.0, kBeta = 16.0;       // asymptotes ~ Beta: NALt 4

// Responses of examinees of abilities N(0, 1.15^2) (wider than the scale
// the cycles start on, so that the adjustment moves the slopes by a
// visible amount) to items of slopes 1.2 to 2.6, thresholds -1.6 to 1.6
// and asymptotes 0.12 to 0.24.
std::vector<std::vector<char>> generate() {
  SplitMixUniform u(85);
  std::vector<std::vector<char>> right(kExaminees, std::vector<char>(kItems));
  for (auto& r : right) {
    const double theta = 1.15 * std::sqrt(-2.0 * std::log(u())) * std::cos(6.283185307179586 * u());
    for (int j = 0; j < kItems; ++j) {
      const double a = 1.2 + 0.1 * j, b = -1.6 + 3.2 * j / (kItems - 1), c = 0.12 + 0.12 * ((j * 7) % kItems) / kItems;
      const double p = c + (1.0 - c) / (1.0 + std::exp(-kD * a * (theta - b)));
      r[static_cast<std::size_t>(j)] = u() < p ? 1 : 0;
    }
  }
  return right;
}

void write_job(const std::filesystem::path& dir, const std::vector<std::vector<char>>& right,
               const std::string& calib_extra = "") {
  put_file(dir / "adj.dat", response_lines(right));
  put_file(dir / "adj.KVQ",
           "3PL, DEFAULT PRIORS\nTHE ADJUSTED ESTIMATES' FIGURES\n"
           ">GLOBAL DFName = 'adj.dat', NPArm = 3, SAVe;\n>SAVE PARm = 'adj.PAR';\n"
           ">LENGTH NITems = (15);\n>INPUT NTOtal = 15, NIDchar = 5, NALt = 4;\n>ITEMS INUmbers = (1(1)15);\n"
           ">TEST1 TNAme = 'ADJ', INUmber = (1(1)15);\n(5A1,1X,15A1)\n"
           ">CALIB NQPt = 21, CYCles = 50, NEWton = 10, CRIt = 0.001" + calib_extra + ";\n");
}

// The item parameter file's intercept, slope and asymptote per item.
std::vector<double> written_estimates(const std::string& par) {
  std::vector<double> p;
  for (const auto& item : par_intercept_slope_asymptote(par)) p.insert(p.end(), item.begin(), item.end());
  return p;
}

// The last kPoints points the listing prints (those after the adjustment).
std::vector<double> listed_points(const std::string& listing) {
  static const std::regex row(R"(\n POINT((?: +-?[0-9.]+E[-+][0-9]+)+))");
  std::vector<double> x;
  for (std::sregex_iterator it(listing.begin(), listing.end(), row), end; it != end; ++it) {
    if (x.size() == static_cast<std::size_t>(kPoints)) x.clear();
    std::istringstream in((*it)[1].str());
    for (double v = 0.0; in >> v;) x.push_back(v);
  }
  return x;
}

// The penalised -2 log L of `p` (intercept, slope, asymptote per item) over
// the points x_k = (z_k - m) / s, z_k the 21 points on [-4, 4] and weights
// the normal density at z_k: m and s fitted by least squares to `listed`
// (printed to four figures).
double penalised(const std::vector<std::vector<char>>& right, const std::vector<double>& p,
                 const std::vector<double>& listed) {
  const std::size_t nq = kPoints, ni = kItems;
  std::vector<double> z(nq), A(nq), X(nq), P(nq * ni);
  double sz = 0.0, sx = 0.0, szz = 0.0, szx = 0.0, sum_a = 0.0;
  for (std::size_t k = 0; k < nq; ++k) {
    z[k] = -4.0 + 8.0 * static_cast<double>(k) / (nq - 1);
    sum_a += A[k] = std::exp(-0.5 * z[k] * z[k]);
    sz += z[k], sx += listed[k], szz += z[k] * z[k], szx += z[k] * listed[k];
  }
  const double slope = (nq * szx - sz * sx) / (nq * szz - sz * sz), offset = (sx - slope * sz) / nq;
  for (std::size_t k = 0; k < nq; ++k) {
    A[k] /= sum_a;
    X[k] = offset + slope * z[k];
    for (std::size_t j = 0; j < ni; ++j) {
      const double c = p[3 * j + 2];
      P[k * ni + j] = c + (1.0 - c) / (1.0 + std::exp(-kD * (p[3 * j + 1] * X[k] + p[3 * j])));
    }
  }
  double f = 0.0;
  for (const std::vector<char>& r : right) {
    double l_sum = 0.0;
    for (std::size_t k = 0; k < nq; ++k) {
      double l = A[k];
      for (std::size_t j = 0; j < ni; ++j) l *= r[j] ? P[k * ni + j] : 1.0 - P[k * ni + j];
      l_sum += l;
    }
    f -= 2.0 * std::log(l_sum);
  }
  for (std::size_t j = 0; j < ni; ++j) {
    const double la = std::log(p[3 * j + 1]), c = p[3 * j + 2];
    f += la * la / (kSlopeSd * kSlopeSd);
    f -= 2.0 * ((kAlpha - 1.0) * std::log(c) + (kBeta - 1.0) * std::log1p(-c));
  }
  return f;
}

// The figure the listing gives for the estimates written: the line after
// the adjustment, where there is one, else the cycles' last.
double written_figure(const std::string& listing) {
  static const std::regex adjusted(R"(-2 LOG L - 2 LOG PRIOR AT THE ADJUSTED ESTIMATES: +([0-9.]+))");
  static const std::regex cycles(R"(-2 LOG L - 2 LOG PRIOR: +([0-9.]+))");
  std::smatch m;
  if (std::regex_search(listing, m, adjusted)) return std::stod(m[1].str());
  double last = 0.0;
  for (std::sregex_iterator it(listing.begin(), listing.end(), cycles), end; it != end; ++it)
    last = std::stod((*it)[1].str());
  return last;
}

TEST(AdjustedObjectiveRun, TheListingGivesTheFigureOfTheEstimatesWritten) {
  TempDir dir;
  const auto right = generate();
  write_job(dir.path(), right);
  ASSERT_TRUE(phases_end_normally(dir.path(), "adj"));
  const std::string listing = get_file(dir / "adj.PH2");
  const std::vector<double> p = written_estimates(get_file(dir / "adj.PAR"));
  ASSERT_EQ(p.size(), 3u * kItems);
  const std::vector<double> x = listed_points(listing);
  ASSERT_EQ(x.size(), static_cast<std::size_t>(kPoints));
  const double direct = penalised(right, p, x);
  EXPECT_NEAR(written_figure(listing), direct, 0.005);
}

// -2 log of the slope prior's density at the slopes of `p` (constants left
// out): the only prior the adjustment moves (it keeps the asymptotes).
double slope_prior_m2l(const std::vector<double>& p) {
  double f = 0.0;
  for (std::size_t j = 0; j < kItems; ++j) {
    const double la = std::log(p[3 * j + 1]);
    f += la * la / (kSlopeSd * kSlopeSd);
  }
  return f;
}

// The note's figure: by how much the adjustment raised -2 log prior.
double noted_prior_rise(const std::string& listing) {
  static const std::regex note(R"(WEIGH THEM OTHERWISE \(-2 LOG PRIOR +([0-9.]+) HIGHER\))");
  std::smatch m;
  return std::regex_search(listing, m, note) ? std::stod(m[1].str()) : -1.0;
}

// The priors weigh the slopes on the cycles' scale: the estimates written
// with NOADJUST are the cycles' own, those written after the adjustment
// are re-expressed and weighed otherwise.  The listing says by how much,
// against the slope prior of the two item files by the test's own sums.
TEST(AdjustedObjectiveRun, TheListingSaysHowMuchTheAdjustmentMovedThePriors) {
  const auto right = generate();
  TempDir kept, adjusted;
  write_job(kept.path(), right, ", NOAdjust");
  write_job(adjusted.path(), right);
  ASSERT_TRUE(phases_end_normally(kept.path(), "adj"));
  ASSERT_TRUE(phases_end_normally(adjusted.path(), "adj"));
  const std::vector<double> before = written_estimates(get_file(kept / "adj.PAR"));
  const std::vector<double> after = written_estimates(get_file(adjusted / "adj.PAR"));
  ASSERT_EQ(before.size(), 3u * kItems);
  ASSERT_EQ(after.size(), 3u * kItems);
  const double rise = slope_prior_m2l(after) - slope_prior_m2l(before);
  ASSERT_GT(rise, 0.015) << "the adjustment should move the slopes against their prior here";
  EXPECT_NEAR(noted_prior_rise(get_file(adjusted / "adj.PH2")), rise, 0.002);
  EXPECT_EQ(get_file(kept / "adj.PH2").find("WEIGH THEM OTHERWISE"), std::string::npos);
}

}  // namespace
