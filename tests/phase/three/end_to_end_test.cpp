// The three phase programs one after the other on our LSAT7 example, then
// every examinee's score in the case scale-score file checked against the
// score computed here, by the textbook formulas, from the item parameters
// that the item parameter file holds and the examinee's responses in the raw
// data file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "common/formats/item_param_file.h"
#include "phase_programs.h"
#include "run_harness.h"
#include "textbook.h"

namespace kvq::p3 {
namespace {

using namespace common;
using namespace kvq::testing;
namespace fs = std::filesystem;

const std::string kExample = std::string(KVQ_SOURCE_DIR) + "/examples/lsat7";

// Copies the example into `dir` with its >SCORE command replaced, and runs
// KVQ1, KVQ2 and KVQ3 there; false when a phase does not end normally.
bool run_lsat7(const TempDir& dir, const std::string& score) {
  for (const char* f : {"lsat7.dat", "lsat7.key"})
    fs::copy_file(kExample + "/" + f, dir / f, fs::copy_options::overwrite_existing);
  std::string cmd;
  for (const std::string& l : split_lines(get_file(kExample + "/lsat7.KVQ")))
    cmd += (l.starts_with(">SCORE") ? score : l) + "\n";
  put_file(dir / "lsat7.KVQ", cmd);
  return kvq::testing::run_phases(dir, "lsat7");
}

// The responses of the raw data file: identification in columns 1-6, five
// answers from column 8, all keyed "1".
std::vector<std::vector<double>> responses() {
  std::vector<std::vector<double>> u;
  for (const std::string& l : split_lines(get_file(kExample + "/lsat7.dat"))) {
    if (l.size() < 12) continue;
    std::vector<double> r;
    for (int i = 0; i < 5; ++i) r.push_back(l[7 + static_cast<std::size_t>(i)] == '1' ? 1.0 : 0.0);
    u.push_back(r);
  }
  return u;
}

std::vector<textbook::Item> file_items(const TempDir& dir) {
  const ItemFileRead f = read_item_file_text(get_file(dir / "lsat7.PAR"));
  EXPECT_TRUE(f.ok());
  std::vector<textbook::Item> items;
  for (const ItemRecord& r : f.file.items)
    items.push_back({r.values[kSlope], r.values[kIntercept], r.values[kAsymptote]});
  return items;
}

TEST(EndToEnd, Lsat7ScoresAgreeWithTheItemFile) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  const auto u = responses();
  ASSERT_EQ(u.size(), 1000u);
  // The job names LOGISTIC: D = 1.
  constexpr double kD = 1.0;
  for (const int method : {1, 2, 3}) {
    SCOPED_TRACE(method);
    TempDir dir;
    ASSERT_TRUE(run_lsat7(dir, ">SCORE METhod = " + std::to_string(method) + ", NQPt = 15, NOPrint;"));
    EXPECT_NE(get_file(dir / "out3").find("NORMAL TERMINATION OF PHASE 3"), std::string::npos);
    const auto items = file_items(dir);
    ASSERT_EQ(items.size(), 5u);
    const std::vector<SavedScore> got = read_saved_scores(dir / "lsat7.SCO", "LSAT7");
    ASSERT_EQ(got.size(), u.size());
    // 15 points evenly over -4 .. 4 with normal weights, for EAP.
    std::vector<double> x, w;
    double sum = 0.0;
    for (int k = 0; k < 15; ++k) {
      x.push_back(-4.0 + 8.0 * k / 14.0);
      w.push_back(std::exp(-x.back() * x.back() / 2.0));
      sum += w.back();
    }
    for (double& v : w) v /= sum;
    int compared = 0;
    for (std::size_t e = 0; e < u.size(); ++e) {
      SCOPED_TRACE(e + 1);
      double right = 0.0;
      for (double v : u[e]) right += v;
      if (method == 2) {
        const textbook::Posterior p = textbook::eap(items, u[e], kD, x, w);
        EXPECT_NEAR(got[e].theta, p.mean, 1e-4);
        EXPECT_NEAR(got[e].se, p.sd, 1e-4);
        ++compared;
        continue;
      }
      // ML gives perfect and zero scores half-right tries: not the textbook's.
      if (method == 1 && (right == 0.0 || right == 5.0)) continue;
      const textbook::Estimate t = textbook::newton(items, u[e], kD, method == 3, 0.0, 1.0);
      if (got[e].se == 999.0) {  // held at a bound of 4 prior S.D.s
        EXPECT_GT(std::fabs(t.theta), 3.9);
        continue;
      }
      EXPECT_NEAR(got[e].theta, t.theta, 1e-4);
      EXPECT_NEAR(got[e].se, t.se, 1e-4);
      ++compared;
    }
    EXPECT_GT(compared, 500);
    // kqxscore_file: the titles and one record per examinee.
    EXPECT_EQ(split_lines(get_file(dir / "kqxscore_file")).size(), u.size() + 2);
  }
}

}  // namespace
}  // namespace kvq::p3
