// The command-file model and the phases read a command file alike. Each job
// (the examples, and a table of odd ones made from the lsat7 example) is
// given to the phase programs and to the model:
//  - the phases stop on it (or read a command with a scanner's warning)
//    exactly when the model refuses it;
//  - when both take it, the job Build Syntax writes is read by the phases as
//    the job itself: every file the phases write (the item parameter file,
//    the interface and scratch files, the data files, the plot files, the
//    scores) holds the same bytes; only the command file and the listings,
//    which echo it, differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "model/kvq_def.h"
#include "model/ui_services.h"
#include "program_run.h"
#include "support/command_sum.h"
#include "support/temp_dir.h"

namespace kvq::testing {
namespace {

namespace fs = std::filesystem;

// How far the phases run on a job: to the phase that reads what the case
// is about.
struct Job {
  std::string label;
  std::string example;  // the example folder the job's files come from
  std::string text;     // the command file; empty: the example's own
  int phases = 1;
};

// Runs phases 1 to `phases` in `dir` on the job `stem`, as long as each
// ends normally; the number of the phase that stopped, or 0.
int run_phases(const fs::path& dir, const std::string& stem, int phases, std::string& listing) {
  for (int p = 1; p <= phases; ++p) {
    const RunEnd e = run_program(dir, stem, p, kSanitized ? 240 : 60);
    EXPECT_TRUE(e.clean()) << "KVQ" << p << ": " << e.what() << "\n" << e.console;
    listing += get_file((dir / (stem + ".PH" + std::to_string(p))).string());
    if (e.status != 0) return p;
  }
  return 0;
}

// Every file of a folder but the command file and the listings.
std::map<std::string, std::string> results(const fs::path& dir, const std::string& stem) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name == stem + ".KVQ" || name.rfind("console", 0) == 0 ||
        std::regex_match(name, std::regex(".*\\.PH[123]")))
      continue;
    out[name] = get_file(e.path().string());
    if (name == stem + ".T99") out[name] = test::without_command_sum(out[name], dir / (stem + ".KVQ"));
  }
  return out;
}

std::string captions(const model::ScopedMessageRecorder& rec) {
  std::string out;
  for (const auto& b : rec.boxes) out += "[" + b.caption + "] " + b.text + "\n";
  return out;
}

void check(const Job& job) {
  SCOPED_TRACE(job.label);
  TempDir as_written, as_built;
  copy_example(job.example, as_written.path());
  copy_example(job.example, as_built.path());
  const std::string stem = job.example;
  const std::string kvq = stem + ".KVQ";
  const std::string text = job.text.empty() ? get_file(as_written / kvq) : job.text;
  put_file(as_written / kvq, text);

  std::string listing;
  const int stopped = run_phases(as_written.path(), stem, job.phases, listing);
  const bool warned = listing.find("SCAN WARNING") != std::string::npos ||
                      listing.find("IS GIVEN A NUMBER, NOT A NAME") != std::string::npos;

  model::ScopedMessageRecorder rec;
  model::CKVQDef def;
  def.SetFileName((as_written.path() / kvq).string());
  const bool taken = def.Parse(text);
  if (stopped != 0 || warned) {
    EXPECT_FALSE(taken) << "phase " << stopped << " stops (or warns) on the job, the model takes it"
                        << "\n" << text;
    return;
  }
  ASSERT_TRUE(taken) << "the phases take the job, the model refuses it:\n" << captions(rec);

  ASSERT_TRUE(def.BuildSyntax(stem));
  put_file(as_built / kvq, def.strSyntax);
  std::string built_listing;
  ASSERT_EQ(run_phases(as_built.path(), stem, job.phases, built_listing), 0)
      << "the phases stop on the job Build Syntax wrote:\n" << def.strSyntax;
  const auto written = results(as_written.path(), stem);
  const auto built = results(as_built.path(), stem);
  for (const auto& [name, bytes] : written) {
    const auto other = built.find(name);
    ASSERT_NE(other, built.end()) << name << " is not written for the built job";
    EXPECT_TRUE(other->second == bytes)
        << name << " differs; the built job:\n" << def.strSyntax;
  }
  EXPECT_EQ(built.size(), written.size());
}

TEST(ReadsAlike, TheExamples) {
  for (const char* example : {"lsat7", "sat12", "twoforms", "variant", "dif"})
    check({example, example, "", 1});
}

// The example job `example` with `from` replaced by `to` (each must be there).
std::string example_with(const std::string& example,
                         const std::vector<std::pair<std::string, std::string>>& edits) {
  std::string text = get_file(kExamples + "/" + example + "/" + example + ".KVQ");
  for (const auto& [from, to] : edits) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) ADD_FAILURE() << "not in " << example << ".KVQ: " << from;
    else text.replace(at, from.size(), to);
  }
  return text;
}

std::string lsat7_with(const std::vector<std::pair<std::string, std::string>>& edits) {
  return example_with("lsat7", edits);
}

TEST(ReadsAlike, OddJobs) {
  const std::string test = "TNAme = 'LSAT7', INUmber = (1(1)5)";
  const std::vector<Job> jobs = {
      // Names phase 1 gives: no TNAme, a bare number.
      {"no TNAme", "lsat7", lsat7_with({{test, "INUmber = (1(1)5)"}}), 1},
      {"a number as TNAme", "lsat7", lsat7_with({{"'LSAT7'", "123"}}), 1},
      {"a word as TNAme", "lsat7", lsat7_with({{"'LSAT7'", "LSAT"}}), 1},
      // A step far beyond the items, a list in another order.
      {"a step beyond an integer", "lsat7",
       lsat7_with({{"(1(1)5)", "(1(4294967297)5)"}}), 1},
      {"numbers backwards", "lsat7", lsat7_with({{"(1(1)5)", "(5, 4, 3, 2, 1)"}}), 1},
      // The keyword scanner's refusals and warnings.
      {"a keyword split over two lines", "lsat7", lsat7_with({{"NPArm = 2", "NPA\nrm = 2"}}), 1},
      {"an unknown keyword", "lsat7", lsat7_with({{"NPArm = 2", "NPArm = 2, COLOUR = 3"}}), 1},
      {"a lost opening parenthesis in INAmes", "lsat7",
       lsat7_with({{"INAmes = (I01(1)I05)", "INAmes = I01(1)I05)"}}), 1},
      {"a lost closing parenthesis in INAmes", "lsat7",
       lsat7_with({{"INAmes = (I01(1)I05)", "INAmes = (I01(1)I05"}}), 1},
      {"test items by name without their parentheses", "lsat7",
       lsat7_with({{test, "TNAme = 'LSAT7', INAmes = I1, I2, I3, I4, I5)"}}), 1},
      {"test items by name", "lsat7",
       lsat7_with({{test, "TNAme = 'LSAT7', INAmes = (I5, I4, I3, I2, I1)"}}), 1},
      // Values written in other ways.
      {"a real where a count is due", "lsat7", lsat7_with({{"NIDchar = 6", "NIDchar = 6.7"}}), 1},
      {"an exponent", "lsat7", lsat7_with({{"NIDchar = 6", "NIDchar = 0.6E1"}}), 1},
      {"items by numbers with a point", "lsat7",
       lsat7_with({{"(1(1)5)", "(1.0, 2.9, 3, +4, 5E0)"}}), 1},
      {"keywords of three letters, lower case", "lsat7",
       lsat7_with({{"NTOtal = 5, NIDchar = 6", "nto = 5, nid = 6"}}), 1},
      {"a command in lower case", "lsat7", lsat7_with({{">LENGTH", ">length"}}), 1},
      {"a slash ends the command", "lsat7",
       lsat7_with({{"NITems = (5);", "NITems = (5)/ NITems = (4);"}}), 1},
      {"tabs between the values", "lsat7", lsat7_with({{"NTOtal = 5, ", "NTOtal\t=\t5,\t"}}), 1},
      {"a name with an apostrophe in it", "lsat7", lsat7_with({{"'LSAT7'", "Z'SAT12'"}}), 1},
      {"a quoted name ending in a word", "lsat7", lsat7_with({{"'LSAT7'", "'Z'SAT12"}}), 1},
      {"fewer items listed than the test has", "lsat7", lsat7_with({{"(1(1)5)", "(1(1)4)"}}), 1},
      {"an item listed twice", "lsat7", lsat7_with({{"(1(1)5)", "(1, 2, 3, 4, 4)"}}), 1},
      {"a comment before >GLOBAL", "lsat7",
       lsat7_with({{">GLOBAL", ">COMMENT\nA NOTE OF THE JOB\n>GLOBAL"}}), 1},
      {"starting values in >TEST", "lsat7",
       lsat7_with({{test, test + ", SLOpe = (1.2(0)5), THReshld = (-1(0.5)1)"}}), 1},
      {"a fixed item", "lsat7", lsat7_with({{test, test + ", FIX = (0, 1, 0, 0, 0)"}}), 1},
      // A keyword given more than once: a switch again changes nothing; a
      // count, a list in two parts, a file name and a text again are read
      // with the scanner's note, which the model gives too.
      {"a switch given twice", "lsat7",
       lsat7_with({{"NQPt = 21, CYCles = 50", "NOAdjust, NQPt = 21, CYCles = 50, NOAdjust"}}), 2},
      {"a switch given twice in >GLOBAL", "lsat7", lsat7_with({{"LOGistic,", "LOGistic, LOGistic,"}}), 1},
      {"a count given twice", "lsat7",
       lsat7_with({{"NQPt = 21, CYCles = 50", "NQPt = 21, CYCles = 50, NQPt = 150"}}), 2},
      {"a list given in two parts", "lsat7", lsat7_with({{"INUmber = (1(1)5)", "INUmber = (1, 2), INUmber = (3(1)5)"}}), 1},
      {"a file name given twice", "lsat7",
       lsat7_with({{"PARm = 'lsat7.PAR'", "PARm = 'lsat7.PAR', PARm = 'other.PAR'"}}), 1},
      {"a test name given twice", "lsat7", lsat7_with({{"TNAme = 'LSAT7'", "TNAme = 'LSAT7', TNAme = 'OTHER'"}}), 1},
      // Commands in another order, >SAVE not asked for.
      {">INPUT before >LENGTH", "lsat7",
       lsat7_with({{">LENGTH NITems = (5);\n", ""},
                   {">ITEMS", ">LENGTH NITems = (5);\n>ITEMS"}}),
       1},
      {">SAVE not asked for", "lsat7", lsat7_with({{", SAVe;", ";"}}), 1},
      // Phase 2's and phase 3's commands.
      {"a >CALIB keyword split", "lsat7", lsat7_with({{"CYCles = 50", "CYC\nles = 50"}}), 2},
      {"a >CALIB of other values", "lsat7",
       lsat7_with({{"NQPt = 21, CYCles = 50", "NQPt = 15, CYCles = 30, NOAdjust"}}), 2},
      {"rescaled by the user's constants", "lsat7",
       lsat7_with({{"METhod = 2;", "METhod = 2, RSCtype = 1, SCAle = (2), LOCation = (50);"}}), 3},
  };
  for (const Job& job : jobs) check(job);
}

// Lists of numbers and commands of the jobs of several tests, forms and
// groups, read alike.
TEST(ReadsAlike, ListsAndCommandsOfLargerJobs) {
  const std::string forms = ">FORM1 LENgth = 20, INUmbers = (1(1)20);\n"
                            ">FORM2 LENgth = 20, INUmbers = (11(1)30);\n";
  const std::string groups = ">GROUP1 GNAme = 'GRADE8', LENgth = 20, INUmbers = (1(1)20);\n"
                             ">GROUP2 GNAme = 'GRADE9', LENgth = 20, INUmbers = (11(1)30);\n";
  const std::vector<Job> jobs = {
      // A step past a 32-bit integer in a list that does not start at 1.
      {"a step beyond an integer in the second test", "variant",
       example_with("variant", {{"(25(1)28)", "(25(4294967297)28)"}}), 1},
      {"a step of 2**32 in the second test", "variant",
       example_with("variant", {{"(25(1)28)", "(25(4294967296)28)"}}), 1},
      {"a step beyond an integer in a form", "twoforms",
       example_with("twoforms", {{"INUmbers = (11(1)30);\n>GROUP1", "INUmbers = (11(4294967297)30);\n>GROUP1"}}), 1},
      {"a negative step beyond an integer", "variant",
       example_with("variant", {{"(25(1)28)", "(28(-4294967297)25)"}}), 1},
      // Lists shorter than the command's length: the places left keep the
      // numbers phase 1 presets.
      {"a group list shorter than its length", "twoforms",
       example_with("twoforms", {{"GNAme = 'GRADE9', LENgth = 20, INUmbers = (11(1)30)",
                                  "GNAme = 'GRADE9', LENgth = 20, INUmbers = (11(1)29)"}}),
       1},
      {"a test list shorter than its length, in the second test", "variant",
       example_with("variant", {{"(25(1)28)", "(25, 26)"}}), 1},
      // >FORM commands the job does not ask for (no NFOrm).
      {">FORM commands without NFOrm", "twoforms", example_with("twoforms", {{" NFOrm = 2,", ""}}), 1},
      // Commands out of order.
      {">GROUP before >FORM", "twoforms", example_with("twoforms", {{forms + groups, groups + forms}}), 1},
      {">TEST2 before >TEST1", "variant",
       example_with("variant", {{">TEST1 TNAme = 'MAIN', INUmber = (1(1)24);\n", ""},
                                {"INUmber = (25(1)28);\n", "INUmber = (25(1)28);\n>TEST1 TNAme = 'MAIN', INUmber = (1(1)24);\n"}}),
       1},
      {">SCORE before >CALIB", "lsat7",
       lsat7_with({{">CALIB NQPt = 21, CYCles = 50, NEWton = 5, CRIt = 0.001;\n>SCORE METhod = 2;",
                    ">SCORE METhod = 2;\n>CALIB NQPt = 21, CYCles = 50, NEWton = 5, CRIt = 0.001;"}}),
       3},
      {">ITEMS before >INPUT", "lsat7",
       lsat7_with({{">ITEMS INAmes = (I01(1)I05);\n", ""},
                   {">INPUT", ">ITEMS INAmes = (I01(1)I05);\n>INPUT"}}),
       1},
      {">SAVE after >LENGTH", "lsat7",
       lsat7_with({{">SAVE PARm = 'lsat7.PAR', SCOre = 'lsat7.SCO';\n", ""},
                   {">INPUT", ">SAVE PARm = 'lsat7.PAR', SCOre = 'lsat7.SCO';\n>INPUT"}}),
       1},
      {">CALIB before the format", "lsat7",
       lsat7_with({{"(6A1,1X,5A1)\n>CALIB NQPt = 21, CYCles = 50, NEWton = 5, CRIt = 0.001;",
                    ">CALIB NQPt = 21, CYCles = 50, NEWton = 5, CRIt = 0.001;\n(6A1,1X,5A1)"}}),
       2},
  };
  for (const Job& job : jobs) check(job);
}

}  // namespace
}  // namespace kvq::testing
