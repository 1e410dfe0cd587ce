// Bad input met as a user meets it: each case edits our example job (or the
// interface file between two phases), runs the real programs, and expects a
// clear stop: the message, status 1, the job's own files unchanged, and a
// listing that is not empty.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "model/kvq_def.h"
#include "model/ui_services.h"
#include "program_run.h"

using namespace kvq::testing;
namespace fs = std::filesystem;

namespace {

// Writes `value` over the 4-byte integer `offset` bytes into record `record`
// (from 1) of the interface file, or of another record file of the job; the
// record is sealed anew, so that the value itself meets the phase's checks.
void patch_record(const fs::path& dir, const std::string& file, int record, std::size_t offset,
                  std::int32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  patch_sealed((dir / file).string(), record, offset, bytes);  // sealed anew
}
void patch_t99(const fs::path& dir, int record, std::size_t offset, std::int32_t value) {
  patch_record(dir, "lsat7.T99", record, offset, value);
}

void cut_t99(const fs::path& dir) {
  const std::string name = (dir / "lsat7.T99").string();
  const std::string bytes = get_file(name);
  put_file(name, bytes.substr(0, bytes.size() / 2));
}

// The item parameter file of a job of six items in lsat7's place: its
// counts, its length and a sixth record (the fifth again).
void one_item_more(const fs::path& d) {
  const std::string name = (d / "lsat7.PAR").string();
  std::string text = get_file(name);
  const std::size_t counts = text.find("\n   1   5") + 1;
  ASSERT_NE(counts, 0u);
  text.replace(counts, 8, "   1   6");
  const std::size_t length = text.find("\n   5", counts) + 1;
  ASSERT_NE(length, 0u);
  text.replace(length, 4, "   6");
  const std::size_t last = text.rfind('\n', text.size() - 2) + 1;
  text += text.substr(last);
  put_file(name, text);
}

struct StopCase {
  const char* what;
  std::string from, to;  // the command file's text `from` becomes `to`
  int stop_phase;        // the phase that stops; the phases before end normally
  std::string message;   // a line of the stop's message on the console and the listing
  std::function<void(const fs::path&)> before_stop = {};
  std::string stem = "lsat7";  // the example job
};

// Offsets within the interface file's records, as phase 1 and phase 2 write
// them: record 3 of phase 1 starts with two counters, then the subtest
// lengths; record 1 of phase 2 starts with ten units and dispositions, then
// the subtest and item counts.
const std::vector<StopCase>& cases() {
  const std::string save = "SCOre = 'lsat7.SCO'";
  const std::string crit = "CRIt = 0.001";
  const std::string inumber = "INUmber = (1(1)5)";
  const std::string empirical = "CRIt = 0.001;\n>SCORE METhod = 2;";
  const std::string empirical_eap = "CRIt = 0.001, EMPirical;\n>SCORE METhod = 2, IDIst = 3;";
  // One calibration >QUAD command (lsat7: one group), one of scoring.
  const std::string calib = "NQPt = 21, CYCles = 50, NEWton = 5, CRIt = 0.001;";
  const std::string twoforms_calib = "NQPt = 21, CYCles = 50, NEWton = 30, CRIt = 0.001;";
  auto quad = [](const std::string& weights) {
    return ">QUAD POInts = (-4(1)4),\n  WEIghts = (" + weights + ");";
  };
  const std::string normal9 = "0.0001, 0.004, 0.054, 0.242, 0.399, 0.242, 0.054, 0.004, 0.0001";
  auto calib_quad = [&](const std::string& weights) {
    return "NQPt = 9, CYCles = 50, NEWton = 5, CRIt = 0.001, IDIst = 1;\n" + quad(weights);
  };
  static const std::vector<StopCase> c = {
      {"score file named as the command file", save, "SCOre = 'lsat7.KVQ'", 1,
       "IS ALREADY USED AS COMMAND FILE"},
      {"item statistics file named as the command file", save, "ISTat = 'lsat7.KVQ'", 1,
       "IS ALREADY USED AS COMMAND FILE"},
      {"item parameter file named as the command file", "PARm = 'lsat7.PAR'",
       "PARm = 'lsat7.KVQ'", 1, "IS ALREADY USED AS COMMAND FILE"},
      {"score file named as the phase-1 listing", save, "SCOre = 'lsat7.PH1'", 1,
       "IS ALREADY USED AS PHASE-1 LISTING FILE"},
      {"item parameter file named as the phase-3 listing, other case", "PARm = 'lsat7.PAR'",
       "PARm = 'LSAT7.PH3'", 1, "IS ALREADY USED AS PHASE-3 LISTING FILE"},
      {"subtest length in the interface file far too large", "", "", 2, "IS DAMAGED",
       [](const fs::path& d) { patch_t99(d, 3, 8, 100000); }},
      {"subtest length in the interface file negative", "", "", 2, "IS DAMAGED",
       [](const fs::path& d) { patch_t99(d, 3, 8, -1); }},
      {"item count in phase 2's interface file far too large", "", "", 3, "DAMAGED",
       [](const fs::path& d) { patch_t99(d, 1, 44, 2147483647); }},
      // More groups or forms than the fields of the results hold: refused
      // before any table is sized by them.
      // Commands >INPUT does not ask for, named as such where phase 1 meets
      // them (where it looks for >GROUP, or for the data format).
      {">FORM commands without NFOrm", " NFOrm = 2,", "", 1,
       "A >FORM COMMAND IS GIVEN, BUT THE JOB HAS ONE FORM: >INPUT GIVES NO NFORM;\n"
       "       GIVE IT, OR LEAVE THE >FORM COMMANDS OUT",
       {}, "twoforms"},
      {">GROUP commands with one group", " NGRoup = 2,", "", 1,
       "A >GROUP COMMAND IS GIVEN, BUT THE JOB HAS ONE GROUP: >INPUT GIVES NO NGROUP;",
       {}, "twoforms"},
      {"one group more than a group number's three columns hold", ">INPUT ",
       ">INPUT NGRoup = 1000, ", 1,
       "NUMBER OF GROUPS,       1000, IS ABOVE 999,\n"
       "       THE LARGEST GROUP NUMBER THE SCORE FILE AND THE LISTINGS HOLD"},
      {"groups beyond any workspace", ">INPUT ", ">INPUT NGRoup = 99999, ", 1,
       "NUMBER OF GROUPS,      99999, IS ABOVE 999,"},
      {"one form more than a form number's four columns hold", ">INPUT ",
       ">INPUT NFOrm = 10000, ", 1,
       "NUMBER OF TEST FORMS,      10000, IS ABOVE 9999,\n"
       "       THE LARGEST FORM NUMBER THE LISTINGS HOLD"},
      {"forms beyond any workspace", ">INPUT ", ">INPUT NFOrm = 2147483647, ", 1,
       "NUMBER OF TEST FORMS, 2147483647, IS ABOVE 9999,"},
      {"subtests beyond any workspace", ">GLOBAL ", ">GLOBAL NTEst = 2147483647, ", 1,
       "NOT ENOUGH NUMERICAL SPACE"},
      {"EM cycles beyond 32 bits when added", "CYCles = 50", "CYCles = 2147483647", 2,
       "CYCLES MUST BE 0 TO 9999"},
      {"Newton cycles beyond 32 bits when added", "NEWton = 5", "NEWton = 2147483647", 2,
       "NEWTON MUST BE 0 TO 9999"},
      {"interface file cut short", "", "", 2, "IS DAMAGED", cut_t99},
      {"no parameters", "NPArm = 2", "NPArm = 0", 1, "NUMBER OF ITEM PARAMETERS IS OUTSIDE"},
      {"seven parameters", "NPArm = 2", "NPArm = 7", 1, "NUMBER OF ITEM PARAMETERS IS OUTSIDE"},
      {"99999 parameters", "NPArm = 2", "NPArm = 99999", 1,
       "NUMBER OF ITEM PARAMETERS IS OUTSIDE"},
      {"criterion NaN", crit, "CRIt = NaN", 2, "NAN IS NO NUMBER FOR KEYWORD CRI"},
      {"criterion inf", crit, "CRIt = inf", 2, "INF IS NO NUMBER FOR KEYWORD CRI"},
      {"criterion beyond the reals", crit, "CRIt = 1E999", 2, "NUMBER OUT OF RANGE IN COL"},
      {"an item five times in a subtest", inumber, "INUmber = (1,1,1,1,1)", 1,
       "(NUMBER 1) IS LISTED MORE THAN ONCE"},
      {"an item number of 99999", inumber, "INUmber = (1,2,3,4,99999)", 1,
       "ITEM NUMBER: 99999 NOT FOUND IN >ITEMS INUM LIST"},
      // The calibration's latent distributions, handed to scoring on .T03:
      // its first record holds the groups and the points of every pair.
      {"points of the latent distributions far too many", empirical, empirical_eap, 3,
       "THE FILE lsat7.T03 IS DAMAGED",
       [](const fs::path& d) {
         patch_record(d, "lsat7.T03", 1, 4, 2147483647);
         patch_record(d, "lsat7.T03", 2, 0, 2147483647);
       }},
      {"groups of the latent distributions not the run's", empirical, empirical_eap, 3,
       "ITS FIRST RECORD GIVES 21 POINTS FOR 7 GROUPS",
       [](const fs::path& d) { patch_record(d, "lsat7.T03", 1, 0, 7); }},
      {"an item twice in a form", "INUmbers = (1(1)20)", "INUmbers = (1(1)19,5)", 1,
       "ITEM SC05 (NUMBER 5) IS LISTED MORE THAN ONCE", {}, "twoforms"},
      {"an item twice in a group", "INUmbers = (11(1)30);\n(", "INUmbers = (11(1)29,12);\n(", 1,
       "IS LISTED MORE THAN ONCE", {}, "twoforms"},
      // Values outside their ranges, from the command file and the interface
      // file (record 3 of phase 1: two counters, the lengths, the model
      // codes, the names of 8 characters, the variant flags; record 5: the
      // model, then the powers of the DRIFT terms).
      {"acceleration negative", crit, "CRIt = 0.001, ACCel = -1", 2,
       "ACCELERATION MUST BE 0 TO 1"},
      {"acceleration far below", crit, "CRIt = 0.001, ACCel = -1E38", 2,
       "ACCELERATION MUST BE 0 TO 1"},
      {"acceleration far above", crit, "CRIt = 0.001, ACCel = 99999", 2,
       "ACCELERATION MUST BE 0 TO 1"},
      {"criterion negative", crit, "CRIt = -1", 2, "CRITERION MUST BE 0 OR MORE"},
      {"S.D.s of the quadrature beyond the reals", crit, "CRIt = 0.001, NSD = 2147483647", 2,
       "NSD MUST BE 50 OR LESS"},
      {"prior mean of scoring beyond the 4-byte reals", ">SCORE METhod = 2;",
       ">SCORE METhod = 2, PMN = 1E39;", 3,
       " ****  PMN AND PSD OF TEST   1 GROUP   1: THE SCORES' BOUNDS PMN +/- 4 PSD"},
      {"score file disposition beyond 32 bits when added", ">GLOBAL ",
       ">GLOBAL SFDisp = 2147483647, ", 1, "SFDISP MUST BE 0, 1 OR 2"},
      {"variant flag of the last test set in the interface file", "", "", 2, "IS DAMAGED",
       [](const fs::path& d) { patch_t99(d, 3, 8 + 4 + 4 + 8, 1); }},
      {"powers of the DRIFT terms below zero in the interface file", "", "", 2, "IS DAMAGED",
       [](const fs::path& d) { patch_t99(d, 5, 4, -2147483647 - 1); }},
      // Records without an end: refused at 1 MB with the file and the record.
      {"data file that never ends a line", "'lsat7.dat'", "'/dev/zero'", 1,
       "RECORD LONGER THAN 1048576 CHARACTERS"},
      {"answer key that never ends a line", "KFName = 'lsat7.key'", "KFName = '/dev/zero'", 1,
       "RECORD LONGER THAN 1048576 CHARACTERS"},
      {"data file with a third record of 2 MB", "'lsat7.dat'", "'long.dat'", 1, "AT RECORD 3",
       [](const fs::path& d) {
         put_file((d / "long.dat").string(),
                  "000001 11111\n000002 00000\n" + std::string(2 << 20, '1') + "\n");
       }},
      {"Gauss-Hermite points beyond 150", "NQPt = 21", "NQPt = 151, IDIst = 3", 2,
       "NQPT MUST NOT EXCEED 150 WITH GAUSS-HERMITE POINTS"},
      // Scoring with an item parameter file that is not this job's.
      {"another job's item parameter file before phase 3", "", "", 3,
       "THE ITEM PARAMETER FILE HOLDS    1 SUBTESTS AND     6 ITEMS;", one_item_more},
      {"an item of the item parameter file named otherwise before phase 3", "", "", 3,
       "ITEM     3 OF THE ITEM PARAMETER FILE IS Q3;",
       [](const fs::path& d) {
         std::string text = get_file((d / "lsat7.PAR").string());
         const std::size_t at = text.find("\nI3 ");
         ASSERT_NE(at, std::string::npos);
         text[at + 1] = 'Q';
         put_file((d / "lsat7.PAR").string(), text);
       }},
      {"a file name running past column 80", save,
       "SCOre = '" + std::string(50, 's') + "/lsat7.SCO'", 1,
       "CHARACTER STRING WITHIN APOSTROPHES NOT CLOSED BY COLUMN  80"},
      // The reference group of rescaling: 0 or one of the run's groups.
      {"reference group of rescaling beyond the groups", ">SCORE METhod = 2;",
       ">SCORE METhod = 2, RSCtype = 4, REFerence = 3;", 3, "REFERENCE VALUE OUT OF BOUNDS",
       {}, "twoforms"},
      {"reference group of sample rescaling beyond the groups", ">SCORE METhod = 2;",
       ">SCORE METhod = 2, RSCtype = 3, REFerence = 3;", 3, "REFERENCE VALUE OUT OF BOUNDS",
       {}, "twoforms"},
      // The plot files, which the phases reset and rewrite.
      {"item statistics file named as a plot file", save, save + ", ISTat = 'kqxinfo_file'", 1,
       "IS ALREADY USED AS PLOT FILE"},
      {"score file named as a plot file", save, "SCOre = 'kqxscore_file'", 1,
       "IS ALREADY USED AS PLOT FILE"},
      {"covariance file named as a plot file", save, save + ", COVariance = 'kqxtmp_file'", 1,
       "IS ALREADY USED AS PLOT FILE"},
      {"expected frequency file named as a plot file", save, save + ", EXPected = 'kqxicc_file'",
       1, "IS ALREADY USED AS PLOT FILE"},
      {"item parameter file named as a plot file", "PARm = 'lsat7.PAR'",
       "PARm = 'KQXTOTINFO_FILE'", 1, "IS ALREADY USED AS PLOT FILE"},
      // Names that differ from the job's own files in case alone: opening one
      // finds the other.
      {"item parameter file named as a scratch file, other case", "PARm = 'lsat7.PAR'",
       "PARm = 'Lsat7.T97'", 1, "IS ALREADY USED AS SCRATCH FILE"},
      {"item parameter file named as a scratch file, lower case", "PARm = 'lsat7.PAR'",
       "PARm = 'lsat7.t14'", 1, "IS ALREADY USED AS SCRATCH FILE"},
      {"item parameter file named as the interface file, other case", "PARm = 'lsat7.PAR'",
       "PARm = 'LSAT7.T99'", 1, "IS ALREADY USED AS INTERFACE FILE"},
      // The calibration's >QUAD commands, one per group, before >SCORE.
      {"fewer calibration >QUAD commands than groups", twoforms_calib + "\n>SCORE METhod = 2;",
       calib_quad(normal9) + "\n>SCORE METhod = 2, IDIst = 1, NQPt = 9;\n" + quad(normal9),
       2, "QUAD COMMAND FOR GROUP   2 EXPECTED BEFORE >SCORE BUT NOT FOUND", {}, "twoforms"},
      {"calibration weight inf", calib,
       calib_quad("0.0001, 0.004, 0.054, 0.242, inf, 0.242, 0.054, 0.004, 0.0001"), 2,
       "INF IS NO NUMBER FOR KEYWORD WEI"},
      {"calibration point NaN", calib,
       "NQPt = 9, CYCles = 50, NEWton = 5, CRIt = 0.001, IDIst = 1;\n"
       ">QUAD POInts = (-4, -3, -2, -1, NaN, 1, 2, 3, 4),\n  WEIghts = (" + normal9 + ");",
       2, "NAN IS NO NUMBER FOR KEYWORD POI"},
      {"calibration weights fewer than points", calib,
       calib_quad("0.004, 0.054, 0.242, 0.399, 0.242, 0.054, 0.004"), 2,
       "QUAD COMMAND FOR GROUP   1:   9 POINTS BUT   7 WEIGHTS"},
      {"scoring weights fewer than points", ">SCORE METhod = 2;",
       ">SCORE METhod = 2, IDIst = 1, NQPt = 9;\n" +
           quad("0.004, 0.054, 0.242, 0.399, 0.242, 0.054, 0.004"),
       3, "QUAD COMMAND FOR GROUP   1:   9 POINTS BUT   7 WEIGHTS"},
      {"threshold prior mean NaN", "CRIt = 0.001;",
       "CRIt = 0.001, TPRior, READprior;\n>PRIORS TMU = (0, 0, NaN, 0, 0);", 2,
       "NAN IS NO NUMBER FOR KEYWORD TMU"},
      // A prior S.D. so wide that the scores' bounds are no 4-byte reals
      // (any narrower one is scored).
      {"prior S.D. of scoring too wide for the scores' bounds", ">SCORE METhod = 2;",
       ">SCORE METhod = 2, PSD = (1E38);", 3, "       ARE NO 4-BYTE REALS: PHASE 3 ABORTED."},
  };
  return c;
}

class StopCases : public ::testing::TestWithParam<std::size_t> {};

TEST_P(StopCases, StopsClearlyAndKeepsTheJobsFiles) {
  const StopCase& c = cases()[GetParam()];
  SCOPED_TRACE(c.what);
  TempDir dir;
  copy_example(c.stem, dir.path());
  const std::string command = c.stem + ".KVQ";
  if (!c.from.empty()) {
    std::string cmd = get_file(dir / command);
    const std::size_t at = cmd.find(c.from);
    ASSERT_NE(at, std::string::npos);
    put_file(dir / command, cmd.replace(at, c.from.size(), c.to));
  }
  std::vector<std::string> inputs;
  for (const char* ext : {".KVQ", ".dat", ".key", ".omt"}) {
    if (fs::exists(dir.path() / (c.stem + ext))) inputs.push_back(c.stem + ext);
  }
  const auto before = snapshot(dir.path(), inputs);
  const double limit = kSanitized ? 120 : 30;
  for (int p = 1; p < c.stop_phase; ++p) {
    const RunEnd e = run_program(dir.path(), c.stem, p, limit);
    ASSERT_EQ(e.status, 0) << "KVQ" << p << ": " << e.what() << "\n" << e.console;
  }
  if (c.before_stop) c.before_stop(dir.path());
  const RunEnd e = run_program(dir.path(), c.stem, c.stop_phase, limit);
  EXPECT_TRUE(e.clean()) << e.what() << "\n" << e.console;
  EXPECT_EQ(e.status, 1) << e.console;
  EXPECT_NE(e.console.find(c.message), std::string::npos) << e.console;
  const std::string listing = get_file(dir / (c.stem + ".PH" + std::to_string(c.stop_phase)));
  EXPECT_NE(listing.find(c.message), std::string::npos) << listing;
  const auto after = snapshot(dir.path(), inputs);
  for (const std::string& n : inputs) {
    EXPECT_EQ(checksum(after.at(n)), checksum(before.at(n))) << n << " changed";
  }
}

INSTANTIATE_TEST_SUITE_P(BadInput, StopCases, ::testing::Range<std::size_t>(0, cases().size()));

// Phase 2 run a second time ("Calibration Only" after phase 2 ended) is
// refused on the console and changes no file: the complete listing of the
// phase 2 that ran stays, as a refused phase 3 leaves its own.
TEST(RefusedPhases, ASecondPhase2ChangesNoFile) {
  TempDir dir;
  copy_example("lsat7", dir.path());
  const double limit = kSanitized ? 120 : 30;
  for (int p = 1; p <= 2; ++p) ASSERT_EQ(run_program(dir.path(), "lsat7", p, limit).status, 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    const std::string n = e.path().filename().string();
    if (n.rfind("console", 0) != 0) names.push_back(n);
  }
  const auto before = snapshot(dir.path(), names);
  ASSERT_GT(before.at("lsat7.PH2").size(), 5000u);
  const RunEnd e = run_program(dir.path(), "lsat7", 2, limit);
  EXPECT_EQ(e.status, 1) << e.console;
  EXPECT_NE(e.console.find("ALREADY HOLDS THE HAND-OVER OF PHASE 2"), std::string::npos) << e.console;
  const auto after = snapshot(dir.path(), names);
  for (const std::string& n : names) EXPECT_TRUE(after.at(n) == before.at(n)) << n << " changed";
}

// Text where a number is due is not a stop: the keyword keeps its default,
// and the listing says so.
TEST(BadInputText, TextForANumberKeepsTheDefaultAndSaysSo) {
  TempDir dir;
  copy_example("lsat7", dir.path());
  std::string cmd = get_file(dir / "lsat7.KVQ");
  cmd.replace(cmd.find("CRIt = 0.001"), 12, "CRIt = abc");
  put_file(dir / "lsat7.KVQ", cmd);
  ASSERT_EQ(run_program(dir.path(), "lsat7", 1, 60).status, 0);
  const RunEnd e = run_program(dir.path(), "lsat7", 2, 60);
  EXPECT_EQ(e.status, 0) << e.console;
  EXPECT_NE(get_file(dir / "lsat7.PH2")
                .find("TEXT ABC WHERE KEYWORD CRI TAKES A NUMBER; ITS DEFAULT IS USED"),
            std::string::npos);
}

// An identification that the format lays out wider or narrower than
// NIDchar shifts the responses: phase 1 says so in the listing.
TEST(BadInputText, IdentificationWidthNotTheFormatsIsTold) {
  for (const char* nid : {"NIDchar = 5", "NIDchar = 7"}) {
    SCOPED_TRACE(nid);
    TempDir dir;
    copy_example("lsat7", dir.path());
    std::string cmd = get_file(dir / "lsat7.KVQ");
    cmd.replace(cmd.find("NIDchar = 6"), 11, nid);
    put_file(dir / "lsat7.KVQ", cmd);
    const RunEnd e = run_program(dir.path(), "lsat7", 1, 60);
    EXPECT_TRUE(e.clean()) << e.console;
    const std::string note = "NOTE: THE FORMAT READS     6 CHARACTERS BEFORE ITS FIRST SKIP, BUT NIDCHAR =";
    EXPECT_NE(get_file(dir / "lsat7.PH1").find(note), std::string::npos);
    EXPECT_NE(e.console.find(note), std::string::npos) << e.console;
  }
}

// Gauss-Hermite points for every count up to 150: 120 of them give the
// estimates of 120 equally spaced points within 0.01.
TEST(BadInputText, GaussHermitePointsUpTo150Calibrate) {
  std::vector<std::string> slopes;
  for (const char* points : {"NQPt = 120", "NQPt = 120, IDIst = 3"}) {
    TempDir dir;
    copy_example("lsat7", dir.path());
    std::string cmd = get_file(dir / "lsat7.KVQ");
    cmd.replace(cmd.find("NQPt = 21"), 9, points);
    put_file(dir / "lsat7.KVQ", cmd);
    for (int p = 1; p <= 2; ++p) {
      const RunEnd e = run_program(dir.path(), "lsat7", p, 60);
      ASSERT_EQ(e.status, 0) << points << "\n" << e.console;
      EXPECT_EQ(e.console.find("GAMMA"), std::string::npos) << e.console;
    }
    slopes.push_back(get_file(dir / "lsat7.PAR"));
  }
  // The slopes (columns 37-46) of the five item lines after the head.
  auto slope = [](const std::string& file, int item) {
    std::size_t at = 0;
    for (int l = 0; l < 4 + item; ++l) at = file.find('\n', at) + 1;
    return std::stod(file.substr(at + 36, 10));
  };
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(slope(slopes[1], i), slope(slopes[0], i), 0.01) << "item " << i + 1;
  }
}

// A data file in a folder below the job's, named by its full path: written
// by hand the name runs past column 80 and phase 1 stops; written by the
// command-file model it goes relative to the job's folder and every phase
// ends normally.
TEST(BadInputNames, TheModelWritesALongDataFileNameThatThePhasesRead) {
  TempDir dir;
  copy_example("lsat7", dir.path());
  const fs::path sub = dir.path() / "responses_of_the_lsat_section_seven_examinees";
  fs::create_directory(sub);
  fs::rename(dir / "lsat7.dat", sub / "lsat7.dat");
  const std::string full = (sub / "lsat7.dat").string();
  ASSERT_GT(full.size(), 60u);
  std::string cmd = get_file(dir / "lsat7.KVQ");
  cmd.replace(cmd.find("'lsat7.dat'"), 11, "'" + full + "'");
  put_file(dir / "lsat7.KVQ", cmd);
  RunEnd e = run_program(dir.path(), "lsat7", 1, 60);
  EXPECT_EQ(e.status, 1) << e.console;
  EXPECT_NE(e.console.find("NOT CLOSED BY COLUMN  80"), std::string::npos) << e.console;

  kvq::model::ScopedMessageRecorder boxes;
  kvq::model::CKVQDef def;
  def.Parse(cmd);
  def.SetFolder(dir.path().string());
  const bool built = def.BuildSyntax("lsat7");
  ASSERT_TRUE(built) << (boxes.boxes.empty() ? "" : boxes.boxes[0].text);
  ASSERT_NE(def.strSyntax.find("DFName = 'responses_of_the_lsat_section_seven_examinees/lsat7.dat'"),
            std::string::npos)
      << def.strSyntax;
  put_file(dir / "lsat7.KVQ", def.strSyntax);
  for (int p = 1; p <= 3; ++p) {
    e = run_program(dir.path(), "lsat7", p, 60);
    ASSERT_EQ(e.status, 0) << "KVQ" << p << "\n" << def.strSyntax << "\n" << e.console;
  }
}

}  // namespace

namespace kvq::testing {
namespace {

// One run, one command text: another program that edits the command file
// after phase 1 read it (here one more EM cycle) makes phases 2 and 3
// refuse, and change no file, until phase 1 has read the new text.
TEST(RefusedPhases, ACommandFileChangedSincePhase1IsRefused) {
  for (int phase : {2, 3}) {
    SCOPED_TRACE(phase);
    TempDir dir;
    copy_example("lsat7", dir.path());
    const double limit = kSanitized ? 120 : 30;
    for (int p = 1; p < phase; ++p) ASSERT_EQ(run_program(dir.path(), "lsat7", p, limit).status, 0);
    std::string cmd = get_file(dir / "lsat7.KVQ");
    const std::size_t at = cmd.find(">CALIB ");
    ASSERT_NE(at, std::string::npos);
    put_file(dir / "lsat7.KVQ", cmd.insert(at + 7, "CYCles = 4, "));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      const std::string n = e.path().filename().string();
      if (n.rfind("console", 0) != 0) names.push_back(n);
    }
    const auto before = snapshot(dir.path(), names);
    const RunEnd e = run_program(dir.path(), "lsat7", phase, limit);
    EXPECT_EQ(e.status, 1) << e.console;
    EXPECT_NE(e.console.find("THE COMMAND FILE lsat7.KVQ HAS CHANGED SINCE PHASE 1 READ IT"),
              std::string::npos)
        << e.console;
    const auto after = snapshot(dir.path(), names);
    for (const std::string& n : names) EXPECT_TRUE(after.at(n) == before.at(n)) << n << " changed";
    // Phase 1 reads the new text, and the run goes on.
    for (int p = 1; p <= 3; ++p) EXPECT_EQ(run_program(dir.path(), "lsat7", p, limit).status, 0) << p;
  }
}

}  // namespace
}  // namespace kvq::testing
