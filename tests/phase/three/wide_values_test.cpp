// Scoring values of any size that can be computed are scored: a nearly flat
// MAP prior runs as any other, its scores those of the posterior computed
// here; a score or standard error that its field cannot hold is written as
// not available (999.0 and the mark), never as asterisks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "phase_programs.h"
#include "textbook.h"

namespace kvq::testing {
namespace {

struct Scored {
  std::string pattern;
  std::string line;  // the score line of the score file
};

// lsat7 in `dir` with `score` for its >SCORE command, run through the three
// phases; false when a phase did not end normally.
bool run_lsat7(const TempDir& dir, const std::string& score) {
  for (const char* f : {"lsat7.dat", "lsat7.key"})
    put_file(dir / f, get_file(std::string(KVQ_SOURCE_DIR) + "/examples/lsat7/" + f));
  std::string job = get_file(std::string(KVQ_SOURCE_DIR) + "/examples/lsat7/lsat7.KVQ");
  const std::size_t at = job.find(">SCORE");
  EXPECT_NE(at, std::string::npos);
  put_file(dir / "lsat7.KVQ", job.substr(0, at) + score + "\n");
  return run_phases(dir, "lsat7");
}

// The score lines of the score file, with the answers of each examinee from
// the data file (one test, the examinees in file order).
std::vector<Scored> scored(const TempDir& dir) {
  const std::vector<std::string> data = split_lines(get_file(dir / "lsat7.dat"));
  std::vector<Scored> s;
  for (const std::string& l : split_lines(get_file(dir / "lsat7.SCO"))) {
    if (l.size() < 60 || l.substr(7, 8) != "LSAT7   ") continue;
    const std::size_t k = s.size();
    EXPECT_LT(k, data.size());
    if (k >= data.size()) break;
    s.push_back({data[k].substr(7, 5), l});
  }
  EXPECT_EQ(s.size(), 1000u);
  return s;
}

std::vector<textbook::Item> items(const TempDir& dir) {
  std::vector<textbook::Item> it;
  for (const common::ItemRecord& r : read_item_params(dir / "lsat7.PAR").items)
    it.push_back({r.values[common::kSlope], r.values[common::kIntercept], 0.0});
  return it;
}

// The MAP score of a pattern under N(0, sigma^2), computed here (logistic
// metric, as the job asks).
textbook::Estimate map_score(const std::vector<textbook::Item>& it, const std::string& pattern,
                             double sigma) {
  std::vector<double> u;
  for (char c : pattern) u.push_back(c == '1' ? 1.0 : 0.0);
  return textbook::newton(it, u, 1.0, true, 0.0, sigma);
}

// A prior S.D. of 1000 ran before a limit of 100 refused it: it runs, and
// every examinee's MAP score and S.E. are the posterior's mode and 1/sqrt of
// its information as computed here.
TEST(WideValues, NearlyFlatMapPriorIsScored) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  ASSERT_TRUE(run_lsat7(dir, ">SCORE METhod = 3, PSD = (1000.0), ITErations = 60;"));
  const std::vector<textbook::Item> it = items(dir);
  ASSERT_EQ(it.size(), 5u);
  for (const Scored& s : scored(dir)) {
    SCOPED_TRACE(s.pattern + ": " + s.line);
    const textbook::Estimate want = map_score(it, s.pattern, 1000.0);
    EXPECT_NEAR(std::stod(s.line.substr(35, 12)), want.theta, 2e-3 * std::max(1.0, std::fabs(want.theta)));
    EXPECT_NEAR(std::stod(s.line.substr(47, 12)), want.se, 2e-3 * want.se);
    EXPECT_EQ(s.line[59], ' ');
  }
}

// The MAP score of a two-parameter pattern under N(mu, sigma^2) by Newton
// steps on the log posterior in the form that stays a number far off the
// items (gradient sum a (u - P), information sum a^2 P Q; logistic metric).
double map_far_out(const std::vector<textbook::Item>& it, const std::string& pattern, double mu,
                   double sigma) {
  double theta = mu;
  for (int k = 0; k < 200; ++k) {
    double grad = (mu - theta) / (sigma * sigma), info = 1.0 / (sigma * sigma);
    for (std::size_t i = 0; i < it.size(); ++i) {
      const double p = 1.0 / (1.0 + std::exp(-(it[i].a * theta + it[i].c)));
      grad += it[i].a * ((pattern[i] == '1' ? 1.0 : 0.0) - p);
      info += it[i].a * it[i].a * p * (1.0 - p);
    }
    theta += grad / info;
  }
  return theta;
}

// Scores past the listing's field (-999.9 to 9999.9; here a prior mean far
// out) are written as not available, 999.0 with the S.E. 999.0 and the mark,
// in the score file and the listing, never as asterisks; those that fit are
// the MAP scores computed here.
TEST(WideValues, ScoresBeyondTheirFieldAreNotAvailable) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  ASSERT_TRUE(run_lsat7(dir, ">SCORE METhod = 3, PMN = (-1001.0), PSD = (0.5), ITErations = 60;"));
  const std::vector<textbook::Item> it = items(dir);
  int beyond = 0, within = 0;
  for (const Scored& s : scored(dir)) {
    SCOPED_TRACE(s.pattern + ": " + s.line);
    EXPECT_EQ(s.line.find("**"), std::string::npos);
    const double want = map_far_out(it, s.pattern, -1001.0, 0.5);
    if (want < -1000.0) {
      ++beyond;
      EXPECT_EQ(s.line.substr(35, 25), "  999.000000  999.000000*");
    } else if (want > -999.8) {
      ++within;
      EXPECT_NEAR(std::stod(s.line.substr(35, 12)), want, 2e-3);
      EXPECT_EQ(s.line[59], ' ');
    }
  }
  EXPECT_GT(beyond, 10);
  EXPECT_GT(within, 10);
  int listed = 0;
  for (const std::string& l : split_lines(get_file(dir / "lsat7.PH3"))) {
    if (l.find(" LSAT7 ") == std::string::npos || l.find('|') == std::string::npos) continue;
    EXPECT_EQ(l.find("**"), std::string::npos) << l;
    listed += l.find("|  999.0000  999.0000*|") != std::string::npos ? 1 : 0;
  }
  EXPECT_GE(listed, beyond);
}

}  // namespace
}  // namespace kvq::testing
