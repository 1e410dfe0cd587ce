// >CALIB CYCLES = 0: no cycle moves the items, which keep phase 1's
// values; the latent distribution the listing prints, and phase 3 scores
// with (IDIst = 3), is the posterior of the examinees under those items.
// Here it is formed directly from the item parameter file's values over the
// 21 points on [-4, 4] with the normal weights, and phase 3's EAP scores on
// it must reach every examinee.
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

constexpr int kItems = 12, kExaminees = 600, kPoints = 21;
constexpr double kD = 1.7;

// Abilities N(0.3, 1.2^2), so the posterior differs visibly from the
// normal weights; slopes 0.7 to 1.8, thresholds -1.5 to 1.5.
std::vector<std::vector<char>> generate() {
  SplitMixUniform u(860);
  std::vector<std::vector<char>> right(kExaminees, std::vector<char>(kItems));
  for (auto& r : right) {
    const double theta = 0.3 + 1.2 * std::sqrt(-2.0 * std::log(u())) * std::cos(6.283185307179586 * u());
    for (int j = 0; j < kItems; ++j) {
      const double a = 0.7 + 0.1 * j, b = -1.5 + 3.0 * ((j * 5) % kItems) / (kItems - 1);
      r[static_cast<std::size_t>(j)] = u() < 1.0 / (1.0 + std::exp(-kD * a * (theta - b))) ? 1 : 0;
    }
  }
  return right;
}

void write_job(const std::filesystem::path& dir, const std::vector<std::vector<char>>& right) {
  put_file(dir / "given.dat", response_lines(right));
  put_file(dir / "given.KVQ",
           "2PL, NO CYCLE\nTHE ITEMS AS GIVEN AND THEIR POSTERIOR\n"
           ">GLOBAL DFName = 'given.dat', NPArm = 2, SAVe;\n>SAVE PARm = 'given.PAR';\n"
           ">LENGTH NITems = (12);\n>INPUT NTOtal = 12, NIDchar = 5;\n>ITEMS INUmbers = (1(1)12);\n"
           ">TEST1 TNAme = 'GIVEN', INUmber = (1(1)12);\n(5A1,1X,12A1)\n"
           ">CALIB NQPt = 21, CYCles = 0, NEWton = 0;\n>SCORE METhod = 2, IDIst = 3;\n");
}

// The numbers of the last kPoints of the listing's rows that start with
// `label` (" POINT", " POSTERIOR"): the table after the cycles.
std::vector<double> listed_row(const std::string& listing, const std::string& label) {
  const std::regex row("\n" + label + R"(((?: +-?[0-9.]+E[-+][0-9]+)+))");
  std::vector<double> v;
  for (std::sregex_iterator it(listing.begin(), listing.end(), row), end; it != end; ++it) {
    if (v.size() == static_cast<std::size_t>(kPoints)) v.clear();
    std::istringstream in((*it)[1].str());
    for (double x = 0.0; in >> x;) v.push_back(x);
  }
  return v;
}

// The examinees' mean posterior over the points x_k = -4 .. 4 with the
// normal density's weights, under items of intercept p[j][0], slope p[j][1].
std::vector<double> posterior(const std::vector<std::vector<char>>& right,
                              const std::vector<std::array<double, 3>>& p) {
  std::vector<double> A(kPoints), X(kPoints), post(kPoints, 0.0);
  for (int k = 0; k < kPoints; ++k) {
    X[k] = -4.0 + 8.0 * k / (kPoints - 1);
    A[k] = std::exp(-0.5 * X[k] * X[k]);
  }
  for (const std::vector<char>& r : right) {
    std::vector<double> l(kPoints);
    double sum = 0.0;
    for (int k = 0; k < kPoints; ++k) {
      l[k] = A[k];
      for (int j = 0; j < kItems; ++j) {
        const double pr = 1.0 / (1.0 + std::exp(-kD * (p[j][1] * X[k] + p[j][0])));
        l[k] *= r[static_cast<std::size_t>(j)] ? pr : 1.0 - pr;
      }
      sum += l[k];
    }
    for (int k = 0; k < kPoints; ++k) post[k] += l[k] / sum / kExaminees;
  }
  return post;
}

TEST(GivenItemsRun, TheLatentDistributionIsThePosteriorOfTheItemsAsGiven) {
  TempDir dir;
  const auto right = generate();
  write_job(dir.path(), right);
  ASSERT_TRUE(phases_end_normally(dir.path(), "given"));
  const std::string listing = get_file(dir / "given.PH2");
  const auto items = par_intercept_slope_asymptote(get_file(dir / "given.PAR"));
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kItems));
  const std::vector<double> x = listed_row(listing, " POINT"), w = listed_row(listing, " POSTERIOR");
  ASSERT_EQ(x.size(), static_cast<std::size_t>(kPoints));
  ASSERT_EQ(w.size(), static_cast<std::size_t>(kPoints));
  const std::vector<double> direct = posterior(right, items);
  for (int k = 0; k < kPoints; ++k) {
    EXPECT_NEAR(x[k], -4.0 + 8.0 * k / (kPoints - 1), 1e-4) << k;
    // Four figures printed; the E-step leaves out the points where an
    // examinee's posterior is next to nothing, which moves the tails' weights
    // by up to 1e-5.
    EXPECT_NEAR(w[k], direct[k], 6e-4 * direct[k] + 1e-5) << "point " << k;
  }
  EXPECT_EQ(listing.find("TOO NARROW FOR ITS MOMENTS"), std::string::npos);

  const RunEnd three = run_program(dir.path(), "given", 3, kSanitized ? 240 : 60);
  ASSERT_EQ(three.status, 0) << three.console;
  const std::string scored = get_file(dir / "given.PH3");
  EXPECT_EQ(scored.find("NO EXAMINEE WAS SCORED"), std::string::npos);
  EXPECT_EQ(scored.find("HAS NO WEIGHT"), std::string::npos);
}

}  // namespace
