// The three phase programs on LSAT section 7 with settings as close as ours
// go to those of an independent IRT package, whose results we hold: the
// two-parameter logistic fit by marginal maximum likelihood with the latent
// N(0, 1) on 61 equally spaced points over [-6, 6], no slope prior, a tight
// criterion and no final rescaling of the latent scale; then EAP scoring of
// every examinee with the N(0, 1) prior on the same 61 points.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "common/formats/item_param_file.h"
#include "lsat7_reference.h"
#include "phase_programs.h"
#include "run_harness.h"

namespace kvq::testing {
namespace {

namespace fs = std::filesystem;

const std::string kExample = std::string(KVQ_SOURCE_DIR) + "/examples/lsat7";

// The package's estimates at its tight settings (201 points over [-8, 8],
// criterion 1e-7), i.e. the maximum of the marginal likelihood itself.
constexpr std::array<lsat7::Item, 5> kTight = {{
    {0.987546273834533, -1.87925963363997},
    {1.08083718862377, -0.74754052543809},
    {1.70747595254976, -1.05723608953425},
    {0.764990070260323, -0.635302107612287},
    {0.735672838664004, -2.52076405113046},
}};

// "  KEY=(v1,v2,...)" over lines of at most 76 columns, continued by
// lines that start with blanks.
std::string vector_keyword(const std::string& key, const std::vector<double>& v, const char* fmt) {
  std::string text, line = key + "=(";
  char cell[32];
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::snprintf(cell, sizeof cell, fmt, v[i]);
    const std::string s = std::string(cell) + (i + 1 < v.size() ? "," : ")");
    if (line.size() + s.size() > 76) {
      text += line + "\n";
      line = "    ";
    }
    line += s;
  }
  return text + line;
}

std::string command_file() {
  std::vector<double> x, w;
  for (int k = 0; k < 61; ++k) {
    x.push_back(-6.0 + 0.2 * k);
    w.push_back(std::exp(-x.back() * x.back() / 2.0));  // the program normalises the weights
  }
  return "LSAT SECTION 7: FIVE ITEMS, 1000 EXAMINEES\n"
         "TWO-PARAMETER LOGISTIC CALIBRATION AT TIGHT SETTINGS, EAP SCORING\n"
         ">GLOBAL DFName = 'lsat7.dat', NPArm = 2, LOGistic, SAVe;\n"
         ">SAVE PARm = 'lsat7.PAR', SCOre = 'lsat7.SCO';\n"
         ">LENGTH NITems = (5);\n"
         ">INPUT NTOtal = 5, NIDchar = 6, KFName = 'lsat7.key';\n"
         ">ITEMS INAmes = (I01(1)I05);\n"
         ">TEST1 TNAme = 'LSAT7', INUmber = (1(1)5);\n"
         "(6A1,1X,5A1)\n"
         // NSD is the width of the range of the points in S.D.s: 12 gives
         // [-6, 6]; NOADJUST keeps the latent N(0, 1) as the reference's.
         ">CALIB NQPt = 61, NSD = 12, CYCles = 500, NEWton = 10, CRIt = 0.00001,\n"
         "  NOSprior, NOAdjust;\n"
         // IDIST 1: the prior's points and weights from the >QUAD command.
         ">SCORE METhod = 2, IDIst = 1, NQPt = 61;\n"
         ">QUAD " +
         vector_keyword("POInts", x, "%.1f") + ",\n" + vector_keyword("  WEIghts", w, "%.10f") + ";\n";
}

TEST(Lsat7Reference, CalibrationAndEapScoresAgreeWithTheReference) {
  if (!have_programs()) GTEST_SKIP() << "the phase programs are not built";
  TempDir dir;
  for (const char* f : {"lsat7.dat", "lsat7.key"})
    fs::copy_file(kExample + "/" + f, dir / f, fs::copy_options::overwrite_existing);
  put_file(dir / "lsat7.KVQ", command_file());
  ASSERT_TRUE(run_phases(dir, "lsat7"));
  for (int p = 1; p <= 3; ++p)
    EXPECT_TRUE(ends_with_workspace_lines(get_file(dir / ("lsat7.PH" + std::to_string(p))), p)) << p;

  // Our grid (61 points over [-6, 6]) is coarser than the tight fit's, but
  // the integrands are smooth and the N(0, 1) mass beyond 6 is 1e-9: both
  // locate the same maximum to well within 0.01.
  const common::ItemParamFile items = read_item_params(dir / "lsat7.PAR");
  ASSERT_EQ(items.items.size(), 5u);
  for (std::size_t j = 0; j < 5; ++j) {
    SCOPED_TRACE(j + 1);
    EXPECT_NEAR(items.items[j].values[common::kSlope], kTight[j].a, 0.01);
    EXPECT_NEAR(items.items[j].values[common::kThreshold], kTight[j].b, 0.01);
  }

  // The reference's EAP scores are those of its default fit, whose
  // parameters differ from the tight ones by at most 0.002 (slope of item 3)
  // and ours from the tight ones by a few thousandths.  An EAP score moves
  // with the parameters by less than the change itself, summed over the
  // five items (its derivatives in a and b are below 1 in size for these
  // items on [-3, 3]), so the two scorings agree within 0.01; the posterior
  // S.D.s, second moments of the same posterior, likewise.
  std::map<std::string, std::pair<double, double>> reference;
  for (const lsat7::Score& s : lsat7::kScores)
    if (s.model == 2 && s.method == lsat7::Method::EAP) reference[std::string(s.pattern)] = {s.theta, s.se};
  ASSERT_EQ(reference.size(), 32u);
  std::vector<std::string> patterns;
  for (const std::string& l : split_lines(get_file(kExample + "/lsat7.dat")))
    if (l.size() >= 12) patterns.push_back(l.substr(7, 5));
  const std::vector<SavedScore> got = read_saved_scores(dir / "lsat7.SCO", "LSAT7");
  ASSERT_EQ(got.size(), patterns.size());
  ASSERT_EQ(got.size(), 1000u);
  std::map<std::string, int> seen;
  for (std::size_t e = 0; e < got.size(); ++e) {
    SCOPED_TRACE(patterns[e]);
    const auto it = reference.find(patterns[e]);
    ASSERT_NE(it, reference.end());
    EXPECT_NEAR(got[e].theta, it->second.first, 0.01);
    EXPECT_NEAR(got[e].se, it->second.second, 0.01);
    ++seen[patterns[e]];
  }
  // LSAT7's 1000 examinees show every one of the 32 patterns.
  EXPECT_EQ(seen.size(), 32u);
}

}  // namespace
}  // namespace kvq::testing
