// The most groups a job may have, 999, the largest group number the score
// file (columns 1-3), its plot file and the listings hold: a job of 999
// groups runs through the three phases and every file writes group 999 as
// its number, never as asterisks.  One group more is refused before phase
// 1 sizes anything by it (stop_cases_test).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <regex>
#include <string>

#include "program_run.h"

using namespace kvq::testing;

namespace {

TEST(GroupLimitRun, NineHundredNinetyNineGroupsAreWrittenWhole) {
  // Eight examinees per group, abilities N(0, 1), five Rasch items.
  constexpr int kGroups = 999, kPerGroup = 8;
  std::mt19937 rng(3);
  std::normal_distribution<double> ability(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::string data;
  int id = 0;
  for (int g = 1; g <= kGroups; ++g) {
    for (int k = 0; k < kPerGroup; ++k) {
      char head[16];
      std::snprintf(head, sizeof head, "%06d %3d ", ++id, g);
      data += head;
      const double theta = ability(rng);
      for (double b : {-1.0, -0.5, 0.0, 0.5, 1.0}) data += u(rng) < 1.0 / (1.0 + std::exp(b - theta)) ? '1' : '0';
      data += '\n';
    }
  }
  std::string job = "999 GROUPS\nGENERATED RESPONSES\n"
                    ">GLOBAL DFName = 'g.dat', NPArm = 1, SAVe;\n>SAVE PARm = 'g.PAR', SCOre = 'g.SCO';\n"
                    ">LENGTH NITems = (5);\n>INPUT NTOtal = 5, NIDchar = 6, NGRoup = 999;\n"
                    ">ITEMS INUmbers = (1(1)5), INAmes = (I1(1)I5);\n>TEST1 TNAme = 'T', INUmber = (1(1)5);\n";
  for (int g = 1; g <= kGroups; ++g)
    job += ">GROUP" + std::to_string(g) + " GNAme = 'G" + std::to_string(g) + "', LENgth = 5, INUmbers = (1(1)5);\n";
  job += "(6A1,1X,I3,1X,5A1)\n>CALIB NQPt = 8, CYCles = 5, NEWton = 0;\n>SCORE METhod = 2;\n";
  TempDir dir;
  put_file(dir / "g.dat", data);
  put_file(dir / "g.KVQ", job);
  for (int p = 1; p <= 3; ++p) {
    // A workspace for the 999 groups' tables (phase 2 needs about 4.6
    // million locations, more than ./run's NUM=2000 gives).
    const RunEnd e = run_program(dir.path(), "g", p, kSanitized ? 600 : 120, "NUM=8000");
    ASSERT_EQ(e.status, 0) << "KVQ" << p << ": " << e.what() << "\n" << e.console;
  }
  // The score file and its plot file: group 999's examinees under their
  // number, no number field of asterisks.
  const std::string sco = get_file(dir / "g.SCO");
  EXPECT_NE(sco.find("\n999  007985"), std::string::npos);
  EXPECT_EQ(sco.find("***"), std::string::npos);
  const std::string plot = get_file(dir / "kqxscore_file");
  EXPECT_NE(plot.find("\n999"), std::string::npos);
  EXPECT_EQ(plot.find("***"), std::string::npos);
  // The listings: group 999 by its number where a group is named; no
  // number field of asterisks after a word or before a value (the banners'
  // and rules' asterisks stand apart).
  const std::regex number_of_stars(R"([0-9A-Z:#] *\*\*\*+ *[0-9|]|GROUP[:# ]*\*\*\*)");
  for (const char* listing : {"g.PH1", "g.PH2", "g.PH3"}) {
    SCOPED_TRACE(listing);
    const std::string text = get_file(dir / listing);
    EXPECT_FALSE(std::regex_search(text, number_of_stars))
        << std::regex_replace(text, std::regex("\n"), "|").substr(0, 200);
  }
  EXPECT_NE(get_file(dir / "g.PH1").find("GROUP 999"), std::string::npos);
  EXPECT_NE(get_file(dir / "g.PH2").find("GROUP 999"), std::string::npos);
}

}  // namespace
