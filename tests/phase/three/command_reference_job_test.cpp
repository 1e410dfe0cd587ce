// The job that docs/commands.md writes from its own reference, run through the
// three phase programs exactly as the page gives it: its command file and
// answer key are taken from the page's blocks, the data drawn here from a
// two-parameter model in the layout the page states (the page's own first
// records included).  A reference that drifts from what the phases read
// fails here.
#include <gtest/gtest.h>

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
  ASSERT_EQ(blocks.size(), 3u) << "the command file, the key and the first data records";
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

}  // namespace
}  // namespace kvq::testing
