// File names of a command file that are names the programs own (locks, new
// files of results, listings, work and plot files, ./run's files) are
// refused by phase 1 before it writes a result, naming the file's role:
// the real phase programs on the example job lsat7.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/files/owned_names.h"
#include "program_run.h"
#include "support/temp_dir.h"

namespace kvq::testing {
namespace {

namespace fs = std::filesystem;

// lsat7 with `line` in place of its >SAVE command (and the >GLOBAL and
// >INPUT commands as given).
void write_lsat7(const fs::path& dir, const std::string& global, const std::string& save,
                 const std::string& input) {
  copy_example("lsat7", dir);
  put_file((dir / "lsat7.KVQ").string(),
           "LSAT SECTION 7: FIVE ITEMS, 1000 EXAMINEES\n"
           "TWO-PARAMETER LOGISTIC CALIBRATION AND EAP SCORING\n" +
               global + "\n" + save + "\n>LENGTH NITems = (5);\n" + input +
               "\n>ITEMS INAmes = (I01(1)I05);\n"
               ">TEST1 TNAme = 'LSAT7', INUmber = (1(1)5);\n"
               "(6A1,1X,5A1)\n"
               ">CALIB NQPt = 21, CYCles = 50, NEWton = 5, CRIt = 0.001;\n"
               ">SCORE METhod = 2;\n");
}

constexpr const char* kGlobal = ">GLOBAL DFName = 'lsat7.dat', NPArm = 2, LOGistic, SAVe;";
constexpr const char* kInput = ">INPUT NTOtal = 5, NIDchar = 6, KFName = 'lsat7.key';";

struct Refusal {
  std::string keyword, name;
  friend void PrintTo(const Refusal& r, std::ostream* os) { *os << r.keyword << " = '" << r.name << "'"; }
};

class OwnedSaveName : public ::testing::TestWithParam<Refusal> {};

// Every >SAVE keyword with a file name, by every kind of name the programs
// own: phase 1 stops, names the file and its role, and saves nothing there.
TEST_P(OwnedSaveName, IsRefusedNamingItsRole) {
  const Refusal& r = GetParam();
  TempDir tmp;
  write_lsat7(tmp.path(), kGlobal, ">SAVE " + r.keyword + " = '" + r.name + "';", kInput);
  const RunEnd end = run_program(tmp.path(), "lsat7", 1, kSanitized ? 120 : 30);
  ASSERT_TRUE(end.clean()) << end.what();
  EXPECT_EQ(end.status, 1) << end.console;
  const std::string label(common::owned_role(r.name).label);
  ASSERT_FALSE(label.empty()) << r.name;
  EXPECT_NE(end.console.find("***** FILE " + r.name + " NAMED AS"), std::string::npos) << end.console;
  // This job's own listings, work and plot files are named as the job's
  // file they are; every other name by its role in the table.
  const std::string role = end.console.find("IS ALREADY USED AS ") != std::string::npos
                               ? "IS ALREADY USED AS "
                               : "IS " + label + ",";
  EXPECT_NE(end.console.find(role), std::string::npos) << end.console;
  EXPECT_NE(get_file(tmp / "lsat7.PH1").find(role), std::string::npos);
  if (role != "IS " + label + ",") {
    const common::OwnedKind kind = common::owned_kind(r.name);
    EXPECT_TRUE(kind == common::OwnedKind::Listing || kind == common::OwnedKind::Scratch ||
                kind == common::OwnedKind::Interface || kind == common::OwnedKind::PlotFile)
        << end.console;
  }
  // No interface file: the later phases do not run on it.
  EXPECT_FALSE(fs::exists(tmp.path() / "lsat7.T99"));
}

std::vector<Refusal> save_cases() {
  std::vector<Refusal> cases;
  for (const char* keyword : {"MASter", "CALib", "PARm", "SCOre", "COVariance", "POSt", "EXPected",
                              "ISTat", "TSTat", "GRAphics", "DRIft", "DIF", "PDIstribution"}) {
    for (const std::string& name : common::owned_name_samples("lsat7")) cases.push_back({keyword, name});
  }
  return cases;
}

std::string case_name(const ::testing::TestParamInfo<Refusal>& info) {
  std::string out = info.param.keyword + "_";
  for (char c : info.param.name) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(EveryKeywordAndKind, OwnedSaveName, ::testing::ValuesIn(save_cases()),
                         case_name);

// The files a run reads are refused there as well: the data, key and item
// parameter files of >GLOBAL and >INPUT.
TEST(OwnedInputName, IsRefusedNamingItsRole) {
  struct Input {
    std::string global, input, name;
  } inputs[] = {
      {">GLOBAL DFName = 'lsat7.T02', NPArm = 2, LOGistic, SAVe;", kInput, "lsat7.T02"},
      {">GLOBAL DFName = 'lsat7.dat', NPArm = 2, LOGistic, SAVe, IFName = 'kqxrun.lock';", kInput,
       "kqxrun.lock"},
      {kGlobal, ">INPUT NTOtal = 5, NIDchar = 6, KFName = 'lsat7.console1';", "lsat7.console1"},
  };
  for (const Input& in : inputs) {
    TempDir tmp;
    write_lsat7(tmp.path(), in.global, ">SAVE SCOre = 'lsat7.SCO';", in.input);
    put_file(tmp / in.name, "000001 11111\n");
    const RunEnd end = run_program(tmp.path(), "lsat7", 1, kSanitized ? 120 : 30);
    EXPECT_EQ(end.status, 1) << end.console;
    EXPECT_NE(end.console.find("***** FILE " + in.name + " NAMED AS"), std::string::npos)
        << end.console;
  }
}

// Every entry of a folder: its bytes, or where it leads for a link.
std::map<std::string, std::string> folder_bytes(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    out[name] = e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : get_file(e.path().string());
  }
  return out;
}

// A run refused for a file name changes nothing in the folder but its own
// listing: the earlier run's later listings, the plot files, the results and
// every other file stay as they were, and no work file is made. The names
// are read in >GLOBAL, >SAVE and, last of the files, >INPUT; a link to a
// name the programs keep is refused as that name.
TEST(OwnedNameRefusal, ChangesNothingButItsOwnListing) {
  struct Case {
    std::string save, input, refused;
  } cases[] = {
      {">SAVE PARm = 'kqxrun.lock';", kInput, "kqxrun.lock"},
      {">SAVE SCOre = 'lsat7.LCK';", kInput, "lsat7.LCK"},
      {">SAVE SCOre = 'lsat7.SCO';", ">INPUT NTOtal = 5, NIDchar = 6, KFName = 'other.console1';",
       "other.console1"},
      {">SAVE SCOre = 'mine.SCO';", kInput, "mine.SCO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.save + " " + c.input);
    TempDir tmp;
    write_lsat7(tmp.path(), kGlobal, c.save, c.input);
    // An earlier run's files, and another job's.
    for (const char* name : {"lsat7.PH2", "lsat7.PH3", "lsat7.SCO", "lsat7.PAR", "other.PH1"})
      put_file(tmp / name, std::string("EARLIER ") + name + "\n");
    for (std::string_view plot : common::kPlotFileNames)
      put_file(tmp / std::string(plot), "EARLIER PLOT " + std::string(plot) + "\n");
    put_file(tmp / "other.console1", "000001 11111\n");
    fs::create_symlink("other.PH1", tmp.path() / "mine.SCO");
    std::map<std::string, std::string> before = folder_bytes(tmp.path());
    const RunEnd end = run_program(tmp.path(), "lsat7", 1, kSanitized ? 120 : 30);
    ASSERT_TRUE(end.clean()) << end.what();
    EXPECT_EQ(end.status, 1) << end.console;
    EXPECT_NE(end.console.find("***** FILE " + c.refused + " NAMED AS"), std::string::npos)
        << end.console;
    EXPECT_NE(end.console.find("A NAME THE KAVRO-QX PROGRAMS KEEP FOR THEMSELVES"), std::string::npos)
        << end.console;
    std::map<std::string, std::string> after = folder_bytes(tmp.path());
    for (auto* files : {&before, &after}) {
      files->erase("lsat7.PH1");
      files->erase("console1");  // the test's own record of the console
    }
    EXPECT_EQ(after, before);
  }
}

// Phases 2 and 3 open a file of the job only when it is no name the
// programs keep: a link at a result's name made since phase 1 (to the job's
// lock, another job's listing) is refused on the console before the phase
// writes anything, naming where it leads; no file of the folder changes.
TEST(OwnedNameRefusal, LaterPhasesRefuseALinkMadeSincePhaseOne) {
  struct Case {
    int phase;
    std::string link, to;  // the result's name made a link to `to`
  } cases[] = {{2, "mine.PAR", "other.PH2"}, {3, "mine.SCO", "lsat7.LCK"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    TempDir tmp;
    write_lsat7(tmp.path(), kGlobal, ">SAVE PARm = 'mine.PAR', SCOre = 'mine.SCO';", kInput);
    for (int phase = 1; phase < c.phase; ++phase) {
      const RunEnd end = run_program(tmp.path(), "lsat7", phase, kSanitized ? 120 : 30);
      ASSERT_EQ(end.status, 0) << end.console;
    }
    put_file(tmp / "other.PH2", "ANOTHER JOB'S LISTING\n");
    fs::remove(tmp.path() / c.link);
    fs::create_symlink(c.to, tmp.path() / c.link);
    const std::map<std::string, std::string> before = folder_bytes(tmp.path());
    const RunEnd end = run_program(tmp.path(), "lsat7", c.phase, kSanitized ? 120 : 30);
    ASSERT_TRUE(end.clean()) << end.what();
    EXPECT_EQ(end.status, 1) << end.console;
    EXPECT_NE(end.console.find("***** FILE " + c.link + " NAMED AS"), std::string::npos)
        << end.console;
    EXPECT_NE(end.console.find("IS A LINK TO " + c.to + ","), std::string::npos) << end.console;
    std::map<std::string, std::string> after = folder_bytes(tmp.path());
    after.erase("console" + std::to_string(c.phase));  // the test's own record of the console
    EXPECT_EQ(after, before);
  }
}

}  // namespace
}  // namespace kvq::testing
