// The note on the scale of an estimated histogram with a lump at an end
// reads the weights that the final table prints.  Without the final
// adjustment (NOADJUST) the table prints the histogram's weights and the
// note read the last pass's posteriors: its lump, its S.D.s and its factor
// were not the table's (0.136 of the weight at the low end against the
// table's 0.173 at both ends).  Checked by the test's own sums over the
// printed table, by the rule the docs give.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "program_run.h"

using namespace kvq::testing;

namespace {

constexpr int kItems = 15, kExaminees = 1000;

// One group of 2PL answers, a tenth of the examinees far below the rest
// (ability -3.5): the estimated histogram holds them in a lump.
void write_job(const std::filesystem::path& dir, std::uint64_t seed) {
  SplitMixUniform u(seed);
  std::vector<std::vector<char>> right;
  for (int e = 0; e < kExaminees; ++e) {
    const double z = std::sqrt(-2.0 * std::log(u())) * std::cos(6.283185307179586 * u());
    const double theta = u() < 0.1 ? -3.5 + 0.2 * z : z;
    std::vector<char> r;
    for (int j = 0; j < kItems; ++j) {
      const double a = 0.8 + 0.1 * (j % 8), b = -1.5 + 3.0 * ((j * 7) % kItems) / (kItems - 1);
      r.push_back(u() < 1.0 / (1.0 + std::exp(-1.7 * a * (theta - b))) ? 1 : 0);
    }
    right.push_back(r);
  }
  put_file(dir / "lump.dat", response_lines(right));
  put_file(dir / "lump.KVQ",
           "A LUMP AT THE LOW END\nGENERATED DATA\n"
           ">GLOBAL DFName = 'lump.dat', NPArm = 2, SAVe;\n>SAVE PARm = 'lump.PAR';\n"
           ">LENGTH NITems = (15);\n>INPUT NTOtal = 15, NIDchar = 5;\n>ITEMS INUmbers = (1(1)15);\n"
           ">TEST1 TNAme = 'LUMP', INUmber = (1(1)15);\n(5A1,1X,15A1)\n"
           ">CALIB NQPt = 21, CYCles = 300, NEWton = 20, CRIt = 0.0001,\n"
           "       EMPirical, NOAdjust, NOFloat;\n");
}

// The values of the listing's lines that start with `label` in the last
// table of the final latent distribution (E12.4, the E left out below
// 1E-99).
std::vector<double> table_row(const std::string& listing, const std::string& label) {
  const std::size_t at = listing.rfind("QUADRATURE POINTS, POSTERIOR WEIGHTS, MEAN AND S.D.:");
  const std::string table = listing.substr(at, listing.find("\n MEAN", at) - at);
  std::vector<double> v;
  std::istringstream in(table);
  std::string line;
  static const std::regex number(R"(([-0-9.]+)(E?)([-+][0-9]+))");
  while (std::getline(in, line)) {
    if (line.rfind(" " + label, 0) != 0) continue;
    const std::string values = line.substr(label.size() + 1);
    for (std::sregex_iterator it(values.begin(), values.end(), number), end; it != end; ++it)
      v.push_back(std::stod((*it)[1].str()) * std::pow(10.0, std::stod((*it)[3].str())));
  }
  return v;
}

// The lump at the end of w that `top` names, by the docs' rule: end points
// that hold nothing (1e-9 of the weight or less) skipped, then the run up
// to the first local minimum, when that is below a fifth of the run's
// largest weight and the run holds 1% to 25% of the weight.  Its points,
// counted from the end; 0 for none.
std::size_t lump(const std::vector<double>& w, bool top) {
  const std::size_t n = w.size();
  auto at = [&](std::size_t k) { return w[top ? n - 1 - k : k]; };
  std::size_t first = 0;
  while (first + 1 < n && at(first) <= 1e-9) ++first;
  double most = at(first);
  for (std::size_t k = first + 1; k + 1 < n; ++k) {
    if (at(k) < at(k - 1) && at(k) <= at(k + 1)) {
      if (!(at(k) < 0.2 * most)) return 0;
      double share = 0.0;
      for (std::size_t i = 0; i < k; ++i) share += at(i);
      return share >= 0.01 && share <= 0.25 ? k : 0;
    }
    most = std::max(most, at(k));
  }
  return 0;
}

// The S.D. of weights w on x, without the spacing's h^2/12.
double table_sd(const std::vector<double>& w, const std::vector<double>& x) {
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
  for (std::size_t k = 0; k < w.size(); ++k) {
    s0 += w[k];
    s1 += w[k] * x[k];
    s2 += w[k] * x[k] * x[k];
  }
  const double h = x[1] - x[0];
  return std::sqrt(s2 / s0 - (s1 / s0) * (s1 / s0) - h * h / 12.0);
}

// The S.D. of the standard normal without its lowest `below` and highest
// `above` shares, by numerical integration.
double cut_normal_sd(double below, double above) {
  const double dz = 1e-4;
  auto density = [](double z) { return std::exp(-0.5 * z * z) / std::sqrt(2.0 * 3.141592653589793); };
  double cum = 0.0, lo = -12.0, hi = 12.0;
  while (cum < below) cum += density(lo + 0.5 * dz) * dz, lo += dz;
  cum = 0.0;
  while (cum < above) cum += density(hi - 0.5 * dz) * dz, hi -= dz;
  double m0 = 0.0, m1 = 0.0, m2 = 0.0;
  for (double t = lo + 0.5 * dz; t < hi; t += dz) {
    m0 += density(t);
    m1 += density(t) * t;
    m2 += density(t) * t * t;
  }
  return std::sqrt(m2 / m0 - (m1 / m0) * (m1 / m0));
}

TEST(LumpNoteRun, WithoutTheAdjustmentTheNoteReadsTheTablesWeights) {
  TempDir dir;
  write_job(dir.path(), 4100);
  ASSERT_TRUE(phases_end_normally(dir.path(), "lump"));
  const std::string listing = get_file(dir / "lump.PH2");
  const std::vector<double> x = table_row(listing, "POINT"), p = table_row(listing, "POSTERIOR");
  ASSERT_EQ(x.size(), 21u);
  ASSERT_EQ(p.size(), 21u);
  double sum = 0.0;
  for (double v : p) sum += v;
  std::vector<double> w = p;
  for (double& v : w) v /= sum;
  const std::size_t lo = lump(w, false), hi = lump(w, true);
  double below = 0.0, above = 0.0;
  std::vector<double> rest = w;
  for (std::size_t k = 0; k < lo; ++k) below += w[k], rest[k] = 0.0;
  for (std::size_t k = 0; k < hi; ++k) above += w[w.size() - 1 - k], rest[w.size() - 1 - k] = 0.0;
  ASSERT_GT(below + above, 0.0);
  const double rest_sd = table_sd(rest, x), normal_sd = table_sd(w, x) * cut_normal_sd(below, above);
  static const std::regex note(
      R"(WHICH HOLDS ([0-9.]+) OF ITS WEIGHT IN A LUMP (AT [A-Z ]+), APART\n +FROM THE REST\. WITHOUT IT THE S\.D\. IS +([0-9.]+), WHERE A NORMAL CURVE CUT BY\n +THE SAME SHARE KEEPS +([0-9.]+): THE LUMP WIDENS THE SCALE BY A FACTOR +([0-9.]+))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(listing, m, note)) << listing;
  EXPECT_NEAR(std::stod(m[1].str()), below + above, 2e-4);
  EXPECT_EQ(m[2].str(), below > 0.0 && above > 0.0 ? "AT BOTH ENDS" : below > 0.0 ? "AT THE LOW END" : "AT THE HIGH END");
  EXPECT_NEAR(std::stod(m[3].str()), rest_sd, 2e-3);
  EXPECT_NEAR(std::stod(m[4].str()), normal_sd, 2e-3);
  EXPECT_NEAR(std::stod(m[5].str()), normal_sd / rest_sd, 0.011);
}

}  // namespace
