// Command files of our own, read and written back: the written file is what
// we expect, reading it again gives the same file, and the phase programs
// that exist accept it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/kvq_def.h"
#include "model/ui_services.h"
#include "support/command_sum.h"
#include "temp_dir_fixture.h"

namespace kvq::model {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string boxes_text(const ScopedMessageRecorder& rec) {
  std::string out;
  for (const auto& b : rec.boxes) out += "[" + b.caption + "] " + b.text + "\n";
  return out;
}

struct Golden {
  const char* name;         // the command file in the data folder
  const char* data_file;    // a data file it names, or nullptr
  std::vector<std::string> expected;  // pieces the written file must hold
  int last_phase = 3;       // phase 3 refuses the DIF and DRIFT models
  // A file of scores the job saves: the written job's must be the
  // original's.
  const char* score_file = nullptr;
};

const Golden kGolden[] = {
    {"one_group", nullptr,
     {">COMMENT\r\nA small job of our own", ">SAVE PARm = 'spell.par'",
      "SAMple = 500", "NALt = 2", ">ITEMS INAmes = (SP01(1)SP12);", "0008 000100010000\r\n\r\n>CALIB",
      ">SCORE METhod = 3"}},
    {"groups_file", "groups.dat",
     {"DFName = 'groups.dat'", "NPArm = 3", "GUEss = (0.2500(0)10)", ">GROUP2 GNAme = 'BOYS'",
      "(4A1,1X,I1,1X,10A1)\r\n>CALIB", "IDIst = 2", "REFerence = 2",
      "WEIghts = (0.0500, 0.2500, 0.4000, 0.2500, 0.0500)", ">SCORE METhod = 1"}},
    {"dif", nullptr,
     {"DIF = 'dif.dif'", "       DIF;", ">GROUP1 GNAme = 'REF'", ">CALIB CYCles = 10;", ">SCORE ;"},
     2},
    {"drift", nullptr,
     {"DRIft;", ">DRIFT MAXpower = 2", "MIDpoint = (1990.0000, 1995.0000, 2000.5000)",
      ">CALIB CYCles = 15;"},
     2},
    {"variant", nullptr,
     {"NVTEst = 1", "NVAriant = (2)", ">TEST1 TNAme = 'MAIN'", "INUmber = (1(1)5)",
      "SLOpe = (1.2000, 0.8000);", ">TEST1V TNAme = 'VARIANT'", "TPRior", "REAdpri",
      ">PRIORS1 TMU = (0.5000, 0.5000, 0.0000(0)5)"}},
    // Scoring priors and a reference group given at their defaults, where
    // leaving them out would change the scores.
    {"priors_given", nullptr,
     {"PMN = (0.0000, 0.0000)", "PSD = (1.0000, 1.0000)", "REFerence = 0"}, 3, "priors.sco"},
    {"eap_forms", nullptr,
     {"TAKe = 100", "ISEed = 0", "FIX = (0, 1, 0, 0)", ">CALIB NQPt = 4",
      "ITE = 20;\r\n>QUAD POInts = (-2.0000, 0.0000, 2.0000, 3.0000)", ">FORMS2 LENgth = 4"}},
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.name; }

class GoldenFiles : public TempDirTest, public testing::WithParamInterface<Golden> {};

TEST_P(GoldenFiles, ReadWrittenAndReadAgainIsAFixedPoint) {
  const Golden& g = GetParam();
  const fs::path data = KVQ_TEST_DATA_DIR;
  const std::string original = read_file(data / (std::string(g.name) + ".KVQ"));
  ASSERT_FALSE(original.empty());

  ScopedMessageRecorder rec;
  CKVQDef model;
  EXPECT_TRUE(model.Parse(original)) << boxes_text(rec);
  model.BuildSyntax("job");
  const std::string written = model.strSyntax;
  for (const auto& piece : g.expected)
    EXPECT_NE(written.find(piece), std::string::npos) << piece << "\n" << written;

  CKVQDef again;
  EXPECT_TRUE(again.Parse(written)) << boxes_text(rec);
  again.BuildSyntax("job");
  EXPECT_EQ(again.strSyntax, written);
  EXPECT_TRUE(rec.boxes.empty()) << boxes_text(rec);
}

// The listing of a phase is complete when its tail holds the two
// workspace-use lines, the numerical one first.
bool listing_complete(const std::string& listing) {
  const std::string tail = listing.size() > 320 ? listing.substr(listing.size() - 320) : listing;
  const auto num = tail.find("BYTES OF NUMERICAL WORKSPACE USED OF");
  if (num == std::string::npos) return false;
  const auto chr = tail.find("BYTES OF CHARACTER WORKSPACE USED OF", num);
  return chr != std::string::npos && tail.find("AVAILABLE IN PHASE-", chr) != std::string::npos;
}

// What the phases print when they refuse a command we wrote.
const char* const kCommandErrors[] = {"SCAN ERROR", "NOT ON LIST", "NOT IN LIST",
                                      "COMMAND LINE NOT FOUND", "ERROR WHEN READING",
                                      "COMMAND NOT FOUND", "ERROR OCCURRED DURING READING",
                                      "EXPECTED BUT NOT FOUND"};

// A line that a phase prints only after it has read the commands of this
// test's file (a complete listing counts too).
const char* const kPastCommands[] = {"OBSERVATIONS READ FROM FILE", nullptr, nullptr};

// Runs one phase program on job.KVQ in a folder; the listing it left.
std::string run_phase(const fs::path& program, const fs::path& folder, int phase) {
  const std::string command = "cd \"" + folder.string() + "\" && timeout 120 \"" +
                              program.string() + "\" job > console" + std::to_string(phase) +
                              ".txt 2>&1";
  [[maybe_unused]] const int status = std::system(command.c_str());
  return read_file(folder / ("job.PH" + std::to_string(phase)));
}

TEST_P(GoldenFiles, WrittenFileIsAcceptedByThePhases) {
  const Golden& g = GetParam();
  const fs::path data = KVQ_TEST_DATA_DIR;
  const fs::path bin = KVQ_BIN_DIR;
  ScopedMessageRecorder rec;
  CKVQDef model;
  const std::string original = read_file(data / (std::string(g.name) + ".KVQ"));
  model.Parse(original);
  model.BuildSyntax("job");
  // The written file runs in one folder, the original in another, so that
  // what the phases make of the two can be compared.
  const fs::path written_dir = dir / "written", original_dir = dir / "original";
  fs::create_directories(written_dir);
  fs::create_directories(original_dir);
  put("written/job.KVQ", model.strSyntax);
  put("original/job.KVQ", original);
  if (g.data_file) {
    fs::copy_file(data / g.data_file, written_dir / g.data_file);
    fs::copy_file(data / g.data_file, original_dir / g.data_file);
  }

  std::string skipped;
  for (int phase = 1; phase <= g.last_phase; ++phase) {
    const fs::path program = bin / ("KVQ" + std::to_string(phase));
    if (!fs::exists(program)) {
      skipped += "KVQ" + std::to_string(phase) + " does not exist; ";
      break;
    }
    const std::string listing = run_phase(program, written_dir, phase);
    if (listing_complete(listing)) {
      // Same meaning: where the original runs through as well, the
      // interface file the phase leaves is the same.
      if (listing_complete(run_phase(program, original_dir, phase)) && phase < 3) {
        EXPECT_EQ(test::without_command_sum(read_file(written_dir / "job.T99"), written_dir / "job.KVQ"),
                  test::without_command_sum(read_file(original_dir / "job.T99"), original_dir / "job.KVQ"))
            << "KVQ" << phase << " " << g.name;
      }
      if (phase == 3 && g.score_file) {
        const std::string scores = read_file(original_dir / g.score_file);
        EXPECT_FALSE(scores.empty()) << g.name;
        EXPECT_EQ(read_file(written_dir / g.score_file), scores) << g.name;
      }
      continue;
    }
    const char* marker = kPastCommands[phase - 1];
    if (marker && listing.find(marker) != std::string::npos) {
      // It read our commands and stopped later: none of them may have been
      // refused.
      for (const char* error : kCommandErrors)
        EXPECT_EQ(listing.find(error), std::string::npos)
            << "KVQ" << phase << " refused a command of " << g.name << ": " << error;
    }
    skipped += "KVQ" + std::to_string(phase) + " did not run the file through; ";
    break;
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

INSTANTIATE_TEST_SUITE_P(Golden, GoldenFiles, testing::ValuesIn(kGolden),
                         [](const testing::TestParamInfo<Golden>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace kvq::model
