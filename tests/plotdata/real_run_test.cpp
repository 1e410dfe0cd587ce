// The plot files of a real run, read back by the plot-data readers: the three
// phase programs run on our LSAT7 example, and what the viewer would draw is
// checked against the item parameter file that the same run wrote and
// against the scores in the score file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/plot_readers.h"

namespace kvq::plotdata {
namespace {

namespace fs = std::filesystem;

// Runs the three phase programs once on a copy of the LSAT7 example and checks the plot files they
// leave behind. The fixture keeps the folder and the success flag in static members, so all tests
// read the output of the same run and are skipped when it did not complete. Expected item curves
// and informations are worked out from the parameter file, and the expected mean score from the
// score file's own columns.
struct Item {
  std::string name;
  double a, b, c;
};

// Slope, threshold and asymptote of every item (columns 37-46, 57-66,
// 97-106 of the item records).
std::vector<Item> read_item_file(const fs::path& p) {
  // A file that cannot be opened yields no lines and so an empty list, which the callers catch by
  // asserting five items.
  std::ifstream in(p);
  std::string line;
  std::vector<Item> items;
  for (int k = 0; std::getline(in, line); ++k) {
    // Passes over the first four lines, and over any line too short to reach column 106, where
    // substr or stod could throw.
    if (k < 4 || line.size() < 106) continue;
    items.push_back({line.substr(0, 8), std::stod(line.substr(36, 10)),
                     std::stod(line.substr(56, 10)), std::stod(line.substr(96, 10))});
  }
  return items;
}

class RealRun : public ::testing::Test {
 protected:
  // Each early return leaves ran_ false, which turns the tests into skips instead of failures.
  static void SetUpTestSuite() {
    const fs::path bin = KVQ_BIN_DIR;
    // This check comes before dir_ is set, so with a program absent there is no folder to remove
    // afterwards.
    for (const char* p : {"KVQ1", "KVQ2", "KVQ3"})
      if (!fs::exists(bin / p)) return;
    // The process number keeps test processes running at the same time out of each other's folder;
    // a leftover under the same name is cleared first.
    dir_ = fs::temp_directory_path() / ("kvq_plot_real_run_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The programs work inside the copy, so their output does not land in the source tree.
    for (const auto& e : fs::directory_iterator(fs::path(KVQ_SOURCE_DIR) / "examples" / "lsat7"))
      fs::copy_file(e.path(), dir_ / e.path().filename());
    // The phases run in this order, and the first nonzero exit status ends the run.
    for (const char* p : {"KVQ1", "KVQ2", "KVQ3"}) {
      const std::string cmd = "cd '" + dir_.string() + "' && '" + (bin / p).string() +
                              "' lsat7 CHAR=500 NUM=2000 > /dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) return;
    }
    ran_ = true;
  }
  static void TearDownTestSuite() {
    // Tests dir_ and not ran_, so the folder of a failed run is removed too.
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  void SetUp() override {
    if (!ran_) GTEST_SKIP() << "the phase programs are not built or did not run";
  }
  static std::string path(const char* name) { return (dir_ / name).string(); }

  static inline fs::path dir_;
  static inline bool ran_ = false;
};

TEST_F(RealRun, EveryPlotFileHoldsItsRecords) {
  for (const char* f : {"kqxicc_file", "kqxinfo_file", "kqxtotinfo_file", "kqxscore_file"})
    EXPECT_EQ(check_plot_file(path(f)), 0) << f;
}

TEST_F(RealRun, ItemCurvesAreThoseOfTheCalibratedItems) {
  const std::vector<Item> items = read_item_file(dir_ / "lsat7.PAR");
  ASSERT_EQ(items.size(), 5u);
  // The block count and type found here are handed on to each read_icc_item call, which needs them
  // in its input fields.
  IccBlockCount count;
  count_icc_blocks(path("kqxicc_file"), count);
  ASSERT_EQ(count.nItems, 5);
  for (int i = 0; i < 5; ++i) {
    std::array<float, 61> curve{};
    std::array<float, 3> pars{};
    std::array<float, 60> t{}, e{}, ci{}, o{};
    IccItem io;
    io.nItems = count.nItems;
    io.next_rec = i + 1;
    io.lType = count.lType;
    io.icc_curves = curve;
    io.icc_pars = pars;
    io.Theta = t;
    io.Expected = e;
    io.CIlength = ci;
    io.Observed = o;
    read_icc_item(path("kqxicc_file"), io);
    ASSERT_EQ(io.iError, 0) << "item " << i + 1;
    // Relies on the plot blocks and the parameter file listing the items in the same order.
    const Item& it = items[static_cast<std::size_t>(i)];
    EXPECT_NEAR(pars[0], it.a, 1e-4);
    EXPECT_NEAR(pars[1], it.b, 1e-4);
    EXPECT_NEAR(pars[2], it.c, 1e-4);
    // The logistic metric: P = c + (1 - c) / (1 + exp(-a (theta - b))).
    for (int k : {0, 30, 60}) {
      const double theta = -3.0 + 0.1 * k;
      // At theta = b this gives c + (1 - c) / 2, so 0.5 for an item without an asymptote. There is
      // no factor 1.7, which belongs to the normal metric.
      const double p = it.c + (1.0 - it.c) / (1.0 + std::exp(-it.a * (theta - it.b)));
      EXPECT_NEAR(curve[static_cast<std::size_t>(k)], p, 1e-3) << "item " << i + 1 << " at " << theta;
    }
  }
}

TEST_F(RealRun, ItemInformationIsThatOfTheCalibratedItems) {
  const std::vector<Item> items = read_item_file(dir_ / "lsat7.PAR");
  ASSERT_EQ(items.size(), 5u);
  InfoFileHeader head;
  read_info_header(path("kqxinfo_file"), head);
  ASSERT_EQ(head.iErr, 0);
  ASSERT_GE(head.nItems, 5);
  for (int i = 0; i < 5; ++i) {
    std::array<float, 64> curve{};
    InfoCurve io;
    io.next_rec = i + 1;
    io.nCurveType = 0;
    io.inf_curves = curve;
    read_info_curve(path("kqxinfo_file"), io);
    ASSERT_EQ(io.iError, 0);
    const Item& it = items[static_cast<std::size_t>(i)];
    // Two-parameter information a^2 P (1 - P) at theta = 0 (point 31).
    const double p = 1.0 / (1.0 + std::exp(-it.a * (0.0 - it.b)));
    EXPECT_NEAR(curve[30], it.a * it.a * p * (1.0 - p), 2e-3) << "item " << i + 1;
  }
}

TEST_F(RealRun, ScoreHistogramAgreesWithTheScoreFile) {
  ScoreGroupCount groups;
  count_score_groups(path("kqxscore_file"), groups);
  ASSERT_EQ(groups.iError, 0);
  ASSERT_EQ(groups.nGroups, 1);

  // The weighted mean of the scores, straight from the file's columns.
  std::ifstream in(path("kqxscore_file"));
  std::string line;
  double sw = 0.0, sws = 0.0;
  int n = 0;
  for (int k = 0; std::getline(in, line); ++k) {
    // The first two lines are not score records. After them the weight is read from columns 4-9
    // and the score from columns 10-21.
    if (k < 2) continue;
    const double w = std::stod(line.substr(3, 6)), s = std::stod(line.substr(9, 12));
    sw += w;
    // Weights 3 and 1 with scores 1 and -1 give sws / sw = 2 / 4 = 0.5.
    sws += w * s;
    ++n;
  }
  // Stops before the division below if records are absent, and fixes the count that nRec must
  // match.
  ASSERT_EQ(n, 1000);

  std::array<float, 20> freq{};
  ScoreHistogram h;
  // Groups count from 1, and the assertion above makes this the only one, so the mean over the
  // whole file is the right comparison.
  h.next_grp = 1;
  h.Freq = freq;
  read_score_histogram(path("kqxscore_file"), h);
  ASSERT_EQ(h.iError, 0);
  EXPECT_EQ(h.nRec, 1000);
  EXPECT_NEAR(h.rMean, sws / sw, 1e-4);
  EXPECT_GT(h.Std_dev, 0.0f);
}

}  // namespace
}  // namespace kvq::plotdata
