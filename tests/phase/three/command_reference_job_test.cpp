// The job that docs/commands.md writes from its own reference, run through the
// three phase programs exactly as the page gives it: its command file and
// answer key are taken from the page's blocks, the data drawn here from a
// two-parameter model in the layout the page states (the page's own first
// records included).  A reference that drifts from what the phases read
// fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "phase_programs.h"
#include "run_harness.h"

namespace kvq::testing {
namespace {

// The fenced blocks of a Markdown text, in order.
std::vector<std::string> fenced_blocks(const std::string& text) {
  std::vector<std::string> blocks;
  std::string block;
  bool in = false;
  for (const std::string& l : split_lines(text)) {
    if (l.starts_with("```")) {
      if (in) blocks.push_back(block);
      block.clear();
      in = !in;
    } else if (in) {
      block += l + "\n";
    }
  }
  return blocks;
}

TEST(CommandReference, ItsJobRunsThroughTheThreePhases) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  const std::vector<std::string> blocks =
      fenced_blocks(get_file(std::string(KVQ_SOURCE_DIR) + "/docs/commands.md"));
  ASSERT_EQ(blocks.size(), 4u) << "the command file, the key, the first data records and the scoring job";
  const std::string& command = blocks[0];
  const std::string key = split_lines(blocks[1]).at(0);
  ASSERT_EQ(key.size(), 15u);
  const std::string answers = key.substr(5);

  // 300 examinees: the page's two records, then records drawn from slopes
  // 0.8 to 1.6 and thresholds -1.2 to 1.2, a wrong answer being the next
  // letter after the key.
  TempDir dir;
  std::string data = blocks[2];
  std::mt19937_64 rng(20);
  std::normal_distribution<double> ability;
  std::uniform_real_distribution<double> u;
  for (int e = 3; e <= 300; ++e) {
    char id[8];
    std::snprintf(id, sizeof id, "%04d ", e);
    std::string line = id;
    const double theta = ability(rng);
    for (int i = 0; i < 10; ++i) {
      const double p = 1.0 / (1.0 + std::exp(-(0.8 + 0.08 * i) * (theta - (-1.2 + 0.24 * i))));
      const char k = answers[static_cast<std::size_t>(i)];
      line += u(rng) < p ? k : static_cast<char>(k == 'D' ? 'A' : k + 1);
    }
    data += line + "\n";
  }
  put_file(dir / "small.KVQ", command);
  put_file(dir / "small.key", blocks[1]);
  put_file(dir / "small.dat", data);
  ASSERT_TRUE(run_phases(dir, "small"));
  for (int p = 1; p <= 3; ++p) {
    EXPECT_TRUE(ends_with_workspace_lines(get_file(dir / ("small.PH" + std::to_string(p))), p)) << p;
  }

  // Every item calibrated, with a positive slope, and every examinee scored.
  const common::ItemParamFile items = read_item_params(dir / "small.PAR");
  ASSERT_EQ(items.items.size(), 10u);
  for (const common::ItemRecord& r : items.items) {
    EXPECT_EQ(r.mark, '1') << r.name;
    EXPECT_GT(r.values[common::kSlope], 0.3) << r.name;
  }
  const std::vector<SavedScore> scores = read_saved_scores(dir / "small.SCO", "SMALL");
  ASSERT_EQ(scores.size(), 300u);
  for (const SavedScore& s : scores) EXPECT_LT(std::fabs(s.theta), 5.0);
}

// The page's recipe for scoring new examinees with the saved items, run as
// written after its first job: the saved items stay as they are, the
// scores carry no mark, the information analysis runs, and each MAP score
// (and, with the page's EAP variant, each EAP score) is the one computed
// here from small.PAR's values, on the reporting scale.
TEST(CommandReference, ItsScoringRecipeScoresNewExamineesWithTheSavedItems) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  const std::vector<std::string> blocks =
      fenced_blocks(get_file(std::string(KVQ_SOURCE_DIR) + "/docs/commands.md"));
  ASSERT_EQ(blocks.size(), 4u);
  const std::string answers = split_lines(blocks[1]).at(0).substr(5);
  TempDir dir;
  std::mt19937_64 rng(21);
  std::normal_distribution<double> ability;
  std::uniform_real_distribution<double> u;
  // Responses of `n` examinees whose abilities are shifted by `shift`.
  const auto draw = [&](int n, double shift, std::string data) {
    for (int e = static_cast<int>(split_lines(data).size()) + 1; e <= n; ++e) {
      char id[8];
      std::snprintf(id, sizeof id, "%04d ", e);
      std::string line = id;
      const double theta = ability(rng) + shift;
      for (int i = 0; i < 10; ++i) {
        const double p = 1.0 / (1.0 + std::exp(-(0.8 + 0.08 * i) * (theta - (-1.2 + 0.24 * i))));
        const char k = answers[static_cast<std::size_t>(i)];
        line += u(rng) < p ? k : static_cast<char>(k == 'D' ? 'A' : k + 1);
      }
      data += line + "\n";
    }
    return data;
  };
  put_file(dir / "small.KVQ", blocks[0]);
  put_file(dir / "small.key", blocks[1]);
  put_file(dir / "small.dat", draw(300, 0.0, blocks[2]));
  ASSERT_TRUE(run_phases(dir, "small"));
  const std::string saved = get_file(dir / "small.PAR");
  const common::ItemParamFile items = read_item_params(dir / "small.PAR");
  ASSERT_EQ(items.items.size(), 10u);
  const std::string data = draw(200, 0.5, "");
  put_file(dir / "new.dat", data);

  const std::string map_job = blocks[3];
  std::string eap_job = map_job;
  const std::string method = "METhod = 3,";
  ASSERT_NE(eap_job.find(method), std::string::npos);
  eap_job.replace(eap_job.find(method), method.size(), "METhod = 2, NQPt = 40,");
  for (const bool eap : {false, true}) {
    SCOPED_TRACE(eap ? "EAP" : "MAP");
    put_file(dir / "new.KVQ", eap ? eap_job : map_job);
    ASSERT_TRUE(run_phases(dir, "new"));
    EXPECT_EQ(get_file(dir / "small.PAR"), saved);
    EXPECT_NE(get_file(dir / "new.PH2").find("NO CYCLE WAS ALLOWED (>CALIB CYCLES = 0)"), std::string::npos);
    const std::string listing = get_file(dir / "new.PH3");
    EXPECT_EQ(listing.find("NOT CALIBRATED"), std::string::npos);
    EXPECT_EQ(listing.find("SUPRESSED"), std::string::npos);
    EXPECT_EQ(listing.find("COVARIANCE FILE IS EMPTY"), std::string::npos);
    EXPECT_NE(listing.find("INFORMATION ANALYSIS"), std::string::npos);
    const std::vector<SavedScore> scores = read_saved_scores(dir / "new.SCO", "SMALL");
    ASSERT_EQ(scores.size(), 200u);
    for (const std::string& l : split_lines(get_file(dir / "new.SCO")))
      if (l.size() > 15 && l.substr(7, 8) == "SMALL   ") EXPECT_EQ(l[6], ' ') << l;
    // Each examinee's score from the saved items: logit a theta + c
    // (logistic metric), prior N(0, 1); the posterior on a fine grid.
    const Lines lines = split_lines(data);
    for (std::size_t e = 0; e < 200; e += 17) {
      std::vector<double> grid, post;
      for (double t = -6.0; t <= 6.0; t += 0.0005) {
        double lp = -0.5 * t * t;
        for (int i = 0; i < 10; ++i) {
          const auto& v = items.items[static_cast<std::size_t>(i)].values;
          const double p = 1.0 / (1.0 + std::exp(-(v[common::kSlope] * t + v[common::kIntercept])));
          lp += lines[e][5 + static_cast<std::size_t>(i)] == answers[static_cast<std::size_t>(i)] ? std::log(p)
                                                                                                : std::log(1.0 - p);
        }
        grid.push_back(t);
        post.push_back(lp);
      }
      double score = 0.0;
      if (eap) {
        double top = *std::max_element(post.begin(), post.end()), w = 0.0;
        for (std::size_t k = 0; k < grid.size(); ++k) {
          w += std::exp(post[k] - top);
          score += grid[k] * std::exp(post[k] - top);
        }
        score /= w;
      } else {
        score = grid[static_cast<std::size_t>(std::max_element(post.begin(), post.end()) - post.begin())];
      }
      // EAP on 40 points over -4 to 4 against the fine grid: within 0.01.
      EXPECT_NEAR(scores[e].theta, 10.0 * score + 50.0, eap ? 0.1 : 0.01) << e;
    }
  }
}

}  // namespace
}  // namespace kvq::testing
