// Groups whose latent distributions are estimated are placed against each
// other only through the items they take in common.  Where the groups fall
// into sets that share no item, nothing in the data places one set against
// another: the run still ends "converged", with the second set anywhere and
// S.E.s of zero.  The listing says which sets the items do not link, and
// says nothing where one common item links them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "program_run.h"

using namespace kvq::testing;

namespace {

constexpr int kPerGroup = 300, kFormLength = 10;

struct Design {
  const char* name;
  int items;                  // items of the test
  std::vector<int> first;     // each group's first item (1-based); it takes ten in a row
  std::vector<double> means;  // each group's mean ability
  const char* model;          // extra >CALIB keywords
  const char* sets;           // the sets the note names, "" for no note
};

// A job of one form per group: group g answers the ten items from first[g],
// 2PL with slopes 0.8 to 1.7 and thresholds -1.5 to 1.5.
void write_job(const std::filesystem::path& dir, const Design& d) {
  const int ng = static_cast<int>(d.first.size());
  SplitMixUniform u(880);
  std::string dat;
  for (int g = 0; g < ng; ++g) {
    for (int e = 0; e < kPerGroup; ++e) {
      const double theta = d.means[static_cast<std::size_t>(g)] +
                           std::sqrt(-2.0 * std::log(u())) * std::cos(6.283185307179586 * u());
      const int id = 10000 + g * kPerGroup + e;
      dat += std::to_string(id).substr(0, 5) + " " + std::to_string(g + 1) + " ";
      for (int k = 0; k < kFormLength; ++k) {
        const int j = d.first[static_cast<std::size_t>(g)] - 1 + k;
        const double a = 0.8 + 0.1 * (j % 10), b = -1.5 + 3.0 * ((j * 7) % d.items) / (d.items - 1);
        dat += u() < 1.0 / (1.0 + std::exp(-1.7 * a * (theta - b))) ? '1' : '0';
      }
      dat += "\n";
    }
  }
  put_file(dir / "link.dat", dat);
  const std::string n = std::to_string(d.items), G = std::to_string(ng);
  std::string job = "GROUPS AND THE ITEMS THEY SHARE\nGENERATED DATA\n"
                    ">GLOBAL DFName = 'link.dat', NPArm = 2, SAVe;\n>SAVE PARm = 'link.PAR';\n"
                    ">LENGTH NITems = (" + n + ");\n>INPUT NTOtal = " + n + ", NIDchar = 5, NGRoup = " + G +
                    ", NFOrm = " + G + ";\n>ITEMS INUmbers = (1(1)" + n + ");\n>TEST1 TNAme = 'LINK', INUmber = (1(1)" +
                    n + ");\n";
  for (int g = 0; g < ng; ++g) {
    const int f = d.first[static_cast<std::size_t>(g)];
    job += ">FORM" + std::to_string(g + 1) + " LENgth = 10, INUmbers = (" + std::to_string(f) + "(1)" +
           std::to_string(f + 9) + ");\n";
  }
  for (int g = 0; g < ng; ++g) {
    const int f = d.first[static_cast<std::size_t>(g)];
    job += ">GROUP" + std::to_string(g + 1) + " GNAme = 'G" + std::to_string(g + 1) +
           "', LENgth = 10, INUmbers = (" + std::to_string(f) + "(1)" + std::to_string(f + 9) + ");\n";
  }
  job += "(5A1,1X,I1,T7,I1,1X,10A1)\n>CALIB NQPt = 21, CYCles = 30, NEWton = 5, CRIt = 0.001" +
         std::string(d.model) + ";\n";
  put_file(dir / "link.KVQ", job);
}

TEST(UnlinkedGroupsRun, TheListingNamesTheSetsOfGroupsThatShareNoItem) {
  const Design designs[] = {
      {"two groups, no common item", 20, {1, 11}, {0.0, 0.5}, "", "(1) (2)"},
      {"two groups, no common item, NORMAL", 20, {1, 11}, {0.0, 0.5}, ", NORmal", "(1) (2)"},
      {"three groups, the first and third alike", 20, {1, 11, 1}, {0.0, 0.5, -0.3}, "", "(1 3) (2)"},
      {"two groups, one common item", 19, {1, 10}, {0.0, 0.5}, "", ""},
      {"three groups linked in a chain", 28, {1, 10, 19}, {0.0, 0.5, -0.3}, "", ""},
  };
  for (const Design& d : designs) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    write_job(dir.path(), d);
    ASSERT_TRUE(phases_end_normally(dir.path(), "link"));
    const std::string listing = get_file(dir / "link.PH2");
    const std::size_t note = listing.find("THE GROUPS SHARE NO ITEM OF THE CALIBRATION ACROSS THESE SETS:");
    if (std::string(d.sets).empty()) {
      EXPECT_EQ(note, std::string::npos) << listing;
      continue;
    }
    ASSERT_NE(note, std::string::npos) << listing;
    const std::string after = listing.substr(note, 400);
    EXPECT_NE(after.find("\n       " + std::string(d.sets) + "\n"), std::string::npos) << after;
    EXPECT_NE(after.find("THE DATA DO NOT PLACE ONE SET'S LATENT DISTRIBUTION AGAINST"), std::string::npos) << after;
  }
}

}  // namespace
