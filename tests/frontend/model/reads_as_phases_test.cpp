// The model reads a job as the phase programs read it, refuses what they
// refuse, and writes only lines they read whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "model/kvq_def.h"
#include "model/ui_services.h"
#include "temp_dir_fixture.h"

namespace kvq::model {
namespace {

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

std::string job(const std::vector<std::string>& commands) {
  std::vector<std::string> lines{"Title one", "Title two"};
  lines.insert(lines.end(), commands.begin(), commands.end());
  return crlf(lines);
}

bool shown(const ScopedMessageRecorder& rec, const std::string& caption) {
  return std::any_of(rec.boxes.begin(), rec.boxes.end(),
                     [&](const MessageBoxCall& b) { return b.caption == caption; });
}

std::string all_captions(const ScopedMessageRecorder& rec) {
  std::string out;
  for (const auto& b : rec.boxes) out += "[" + b.caption + "] ";
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t e; (e = text.find("\r\n", at)) != std::string::npos; at = e + 2)
    out.push_back(text.substr(at, e - at));
  return out;
}

// A job of three items, two groups, inline data; `calib` and `after` are put
// after the data.
std::vector<std::string> two_groups(const std::string& calib = ">CALIB ;",
                                    const std::string& score = ">SCORE ;") {
  return {">GLOBAL NPArm = 2;",
          ">LENGTH NITems = (3);",
          ">INPUT NTOtal = 3, NIDchar = 2, NGRoup = 2;",
          ">ITEMS ;",
          ">TEST1 TNAme = 'T', INUmber = (1(1)3);",
          ">GROUP1 GNAme = 'A', LENgth = 3, INUmbers = (1(1)3);",
          ">GROUP2 GNAme = 'B', LENgth = 3, INUmbers = (1(1)3);",
          "(2A1,I1,1X,3A1)",
          "011 101",
          "022 111",
          "",
          calib,
          score};
}

// Every line Build Syntax writes fits the 80 columns the phases read, also a
// >QUAD record whose values take many decimals.
TEST(ModelWrites, EveryLineFitsEightyColumns) {
  // Values of many digits, and a record whose points just fit 76 characters
  // (written unbroken after ">QUAD " they took 84 columns).
  std::vector<std::vector<double>> records = {
      {-3, 2331425.75, -1, 0.68857956, 3, -0.0043179067}};
  for (int n = 2; n <= 14; ++n) {
    records.emplace_back();
    for (int i = 0; i < n; ++i) records.back().push_back(-2.123456789 + 0.3456789 * i);
  }
  for (const auto& values : records) {
    const int n = static_cast<int>(values.size());
    SCOPED_TRACE(n);
    std::string points, weights;
    for (int i = 0; i < n; ++i) {
      char buf[64];
      // One value a line: the job read fits the 80 columns too.
      std::snprintf(buf, sizeof buf, "%s%.10g", i ? ",\r\n  " : "", values[static_cast<std::size_t>(i)]);
      points += buf;
      std::snprintf(buf, sizeof buf, "%s%.9f", i ? ",\r\n  " : "", 0.000436349 + 0.01234567 * i);
      weights += buf;
    }
    ScopedMessageRecorder rec;
    CKVQDef d;
    d.Parse(job({">GLOBAL NPArm = 2;", ">LENGTH NITems = (3);",
                 ">INPUT NTOtal = 3, NIDchar = 2;", ">ITEMS ;",
                 ">TEST1 TNAme = 'T', INUmber = (1(1)3);", "(2A1,1X,3A1)", "01 101", "",
                 ">CALIB IDIst = 2, NQPt = " + std::to_string(n) + ";",
                 ">QUAD POInts = (" + points + "),", "WEIghts = (" + weights + ");",
                 ">SCORE ;"}));
    ASSERT_TRUE(rec.boxes.empty()) << all_captions(rec);
    ASSERT_TRUE(d.BuildSyntax("job"));
    for (const auto& line : lines_of(d.strSyntax)) EXPECT_LE(line.size(), 80u) << line;
    CKVQDef again;
    again.Parse(d.strSyntax);
    EXPECT_TRUE(rec.boxes.empty()) << all_captions(rec);
    EXPECT_EQ(again.arrQuad.at(0).arrPoints, d.arrQuad.at(0).arrPoints);
    EXPECT_EQ(again.arrQuad.at(0).arrWeights, d.arrQuad.at(0).arrWeights);
  }
}

// A keyword given twice: the phases take the first value, and so does the
// model, with a message; Build Syntax keeps the job as the phases read it.
TEST(ModelReads, AKeywordGivenTwiceTakesTheFirst) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  EXPECT_FALSE(d.Parse(job({">GLOBAL NPArm = 2, NPArm = 3;", ">LENGTH NITems = (3);",
                            ">INPUT NTOtal = 3, NIDchar = 2;", ">ITEMS ;",
                            ">TEST1 TNAme = 'T', INUmber = (1(1)3);", "(2A1,1X,3A1)", "01 101", "",
                            ">CALIB NQPt = 11, CYCles = 5, NQPt = 21;", ">SCORE ;"})));
  ASSERT_EQ(rec.boxes.size(), 2u) << all_captions(rec);
  EXPECT_EQ(rec.boxes[0].caption, "Keyword Given Twice");
  EXPECT_NE(rec.boxes[1].text.find("NQPt = 21"), std::string::npos) << rec.boxes[1].text;
  EXPECT_EQ(d.cmdGlobal.iNParm, 2);
  EXPECT_EQ(d.cmdCalib.iNQPt, 11);
  EXPECT_EQ(d.cmdCalib.iCycles, 5);
  ASSERT_TRUE(d.BuildSyntax("job"));
  EXPECT_NE(d.strSyntax.find("NQPt = 11"), std::string::npos);
  EXPECT_EQ(d.strSyntax.find("NQPt = 21"), std::string::npos);
}

// A keyword given again, in any command: the model keeps what the phases
// keep and says so where their listing warns (a box); a switch given again
// is no warning in either.
TEST(ModelReads, AKeywordGivenAgainReadsAsThePhasesReadIt) {
  struct Case {
    std::string label;
    std::vector<std::string> commands;  // GLOBAL, SAVE, TEST1, CALIB
    std::string caption;                // the one box shown; empty: none
    std::function<void(const CKVQDef&)> check;
  };
  const std::vector<Case> cases = {
      {"a switch twice", {">GLOBAL NPArm = 2;", "", ">TEST1 TNAme = 'T', INUmber = (1(1)3);",
                          ">CALIB NOAdjust, CYCles = 5, NOAdjust;"},
       "", [](const CKVQDef& d) {
         EXPECT_TRUE(d.cmdCalib.bNoAdjust);
         EXPECT_EQ(d.cmdCalib.iCycles, 5);
       }},
      {"a count after its keyword alone", {">GLOBAL NPArm = 2;", "", ">TEST1 TNAme = 'T', INUmber = (1(1)3);",
                                           ">CALIB NQPt, NQPt = 21;"},
       "", [](const CKVQDef& d) { EXPECT_EQ(d.cmdCalib.iNQPt, 21); }},
      {"a count twice", {">GLOBAL NPArm = 2;", "", ">TEST1 TNAme = 'T', INUmber = (1(1)3);",
                         ">CALIB NQPt = 21, NSD = 6, NQPt = 150;"},
       "Keyword Given Twice", [](const CKVQDef& d) {
         EXPECT_EQ(d.cmdCalib.iNQPt, 21);
         EXPECT_EQ(d.cmdCalib.iNSD, 6);
       }},
      {"a list in two parts", {">GLOBAL NPArm = 2;", "", ">TEST1 TNAme = 'T', INUmber = (1), INUmber = (2, 3);",
                               ">CALIB ;"},
       "Keyword Given Twice", [](const CKVQDef& d) {
         ASSERT_EQ(d.arrTest.size(), 1u);
         EXPECT_EQ(d.arrTest[0].arrINumber, (std::vector<int>{1, 2, 3}));
       }},
      {"two numbers in two parts", {">GLOBAL NPArm = 2;", "", ">TEST1 TNAme = 'T', INUmber = (1(1)3);",
                                    ">CALIB CHIsquare = 12, CHIsquare = 7;"},
       "Keyword Given Twice", [](const CKVQDef& d) {
         EXPECT_EQ(d.cmdCalib.iChi1, 12);
         EXPECT_EQ(d.cmdCalib.iChi2, 7);
       }},
      {"a file name twice", {">GLOBAL NPArm = 2, SAVe;", ">SAVE PARm = 'one.PAR', PARm = 'two.PAR';",
                             ">TEST1 TNAme = 'T', INUmber = (1(1)3);", ">CALIB ;"},
       "Keyword Given Twice", [](const CKVQDef& d) {
         EXPECT_EQ(d.cmdSave.arrName[CCmdSave::PARM], "one.PAR");
       }},
      {"item names in two lists", {">GLOBAL NPArm = 2;", "", ">TEST1 TNAme = 'T', INAmes = (ITEM0001), INAmes = (ITEM0002, ITEM0003);",
                                   ">CALIB ;"},
       "Keyword Given Twice", [](const CKVQDef& d) {
         ASSERT_EQ(d.arrTest.size(), 1u);
         EXPECT_EQ(d.arrTest[0].arrINumber, (std::vector<int>{1, 2, 3}));
       }},
      {"an empty list, then its values", {">GLOBAL NPArm = 2;", "", ">TEST1 TNAme = 'T', INUmber = (), INUmber = (1(1)3);",
                                          ">CALIB ;"},
       "Command Read With a Warning", [](const CKVQDef& d) {
         ASSERT_EQ(d.arrTest.size(), 1u);
         EXPECT_EQ(d.arrTest[0].arrINumber, (std::vector<int>{1, 2, 3}));
       }},
      {"a test name twice", {">GLOBAL NPArm = 2;", "", ">TEST1 TNAme = 'T', TNAme = 'U', INUmber = (1(1)3);",
                             ">CALIB ;"},
       "Keyword Given Twice", [](const CKVQDef& d) {
         ASSERT_EQ(d.arrTest.size(), 1u);
         EXPECT_EQ(d.arrTest[0].strTName, "T");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> commands{c.commands[0]};
    if (!c.commands[1].empty()) commands.push_back(c.commands[1]);
    for (const std::string& l : {">LENGTH NITems = (3);", ">INPUT NTOtal = 3, NIDchar = 2;", ">ITEMS ;"})
      commands.push_back(l);
    commands.push_back(c.commands[2]);
    for (const std::string& l : {"(2A1,1X,3A1)", "01 101", ""}) commands.push_back(l);
    commands.push_back(c.commands[3]);
    commands.push_back(">SCORE ;");
    const bool taken = d.Parse(job(commands));
    EXPECT_EQ(taken, c.caption.empty()) << all_captions(rec);
    EXPECT_EQ(rec.boxes.size(), c.caption.empty() ? 0u : 1u) << all_captions(rec);
    if (!c.caption.empty()) EXPECT_TRUE(shown(rec, c.caption)) << all_captions(rec);
    c.check(d);
  }
}

// What the phases refuse, the model refuses with their reasons.
TEST(ModelReads, RefusesWhatThePhasesRefuse) {
  struct Case {
    std::string calib, score;
    std::string caption;  // empty: accepted
  };
  const std::string format_line = "(2A1,I1,1X,3A1" + std::string(200, ' ') + ")";
  const std::vector<Case> cases = {
      {">CALIB REFerence = 3;", ">SCORE ;", "Invalid Reference Group"},
      {">CALIB ;", ">SCORE RSCtype = 3, REFerence = 3;", "Invalid Reference Group"},
      {">CALIB REFerence = 0;", ">SCORE RSCtype = 3, REFerence = 2;", ""},
      {">CALIB NQPt = 151;", ">SCORE ;", "Value Out of Range"},
      {">CALIB NQPt = 150;", ">SCORE ;", ""},
      {">CALIB ;", ">SCORE METhod = 2, NQPt = (151);", "Value Out of Range"},
      {">CALIB ;", ">SCORE FILe = 999999;", "Invalid File Name"},
      {">CALIB ;", ">SCORE FILe = (x.dom;", "Invalid File Name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calib + " " + c.score);
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines = two_groups(c.calib, c.score);
    const bool ok = d.Parse(job(lines));
    if (c.caption.empty()) {
      EXPECT_TRUE(ok);
      EXPECT_TRUE(rec.boxes.empty()) << all_captions(rec);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(shown(rec, c.caption)) << all_captions(rec);
  }
  // A file name with an unclosed parenthesis, a number as a file name.
  // An empty name, on which phase 1 stops ("NO FILE NAME GIVEN WITH SCO").
  for (const std::string save : {">SAVE PARm = (, ISTat = 'x.ist';", ">SAVE SCOre = 999999;",
                                 ">SAVE SCOre = '';"}) {
    SCOPED_TRACE(save);
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines = two_groups();
    lines.insert(lines.begin() + 1, save);
    EXPECT_FALSE(d.Parse(job(lines)));
    EXPECT_TRUE(shown(rec, "Invalid File Name")) << all_captions(rec);
    ASSERT_TRUE(d.BuildSyntax("job"));
    EXPECT_EQ(d.strSyntax.find("(,"), std::string::npos) << d.strSyntax;
    EXPECT_EQ(d.strSyntax.find("999999"), std::string::npos) << d.strSyntax;
  }
}

// A file name the programs keep for themselves (a lock, a listing of any
// job, one of ./run's files, a plot file): phase 1 (and phase 3 for the
// domain file) stops on it, naming its role; the model says the same in
// every command that names a file, and keeps the name as written.
TEST(ModelReads, NamesTheProgramsKeepAreRefusedAndKept) {
  struct Case {
    std::size_t line;  // replaced in two_groups(); past its end: >SAVE put after >GLOBAL
    std::string command, name, role;
  };
  const std::vector<Case> cases = {
      {0, ">GLOBAL NPArm = 2, MFName = 'kqxrun.lock';", "kqxrun.lock",
       "the lock file of the folder's runs"},
      {0, ">GLOBAL NPArm = 2, IFName = 'other.PH2';", "other.PH2", "the listing of a phase"},
      {0, ">GLOBAL NPArm = 2, PRName = 'job.T99';", "job.T99", "the interface file of a job"},
      {99, ">SAVE SCOre = 'job.LCK', PARm = 'job.PAR';", "job.LCK", "the lock file of a job"},
      {99, ">SAVE PARm = 'sub/job.PH3.kvq-keep';", "sub/job.PH3.kvq-keep",
       "the copy of a listing or plot file kept over a run"},
      {2, ">INPUT NTOtal = 3, NIDchar = 2, NGRoup = 2, KFName = 'other.console3';",
       "other.console3", "the console of a phase run by ./run"},
      {11, ">SCORE DOMain = 3, FILe = 'kqxscore_file';", "kqxscore_file", "a plot file of the folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines = two_groups();
    if (c.line < lines.size()) {
      lines[c.line] = c.command;
    } else {
      lines[0] = ">GLOBAL NPArm = 2, SAVe;";
      lines.insert(lines.begin() + 1, c.command);
    }
    EXPECT_FALSE(d.Parse(job(lines)));
    ASSERT_TRUE(shown(rec, "Invalid File Name")) << all_captions(rec);
    bool named = false;
    for (const MessageBoxCall& b : rec.boxes)
      named = named || (b.text.find(c.name) != std::string::npos &&
                        b.text.find("is " + c.role + ", a name the Kavro-QX programs keep") !=
                            std::string::npos);
    EXPECT_TRUE(named) << rec.boxes.front().text;
    ASSERT_TRUE(d.BuildSyntax("job"));
    EXPECT_NE(d.strSyntax.find("'" + c.name + "'"), std::string::npos) << d.strSyntax;
  }
}

class ModelOwnedLinks : public TempDirTest {};

// A file name that is a symbolic link, in the command file's folder, to a
// name the programs keep (there or not yet): phase 1 follows the link and
// stops on it; the model, reading from that folder, says so too, naming
// where the link leads. A link to a file of the user's is a name as any.
TEST_F(ModelOwnedLinks, ALinkToANameTheProgramsKeepIsRefused) {
  std::filesystem::create_symlink("job.LCK", dir / "mine.SCO");
  std::filesystem::create_symlink("other.PH2", dir / "key.txt");
  std::filesystem::create_symlink("job.dat", dir / "data.txt");
  put("other.PH2", "ANOTHER JOB'S LISTING\n");
  struct Case {
    std::string command, name, end, role;  // role empty: taken
  } cases[] = {
      {">SAVE SCOre = 'mine.SCO';", "mine.SCO", "job.LCK", "the lock file of a job"},
      {">GLOBAL NPArm = 2, DFName = 'key.txt';", "key.txt", "other.PH2", "the listing of a phase"},
      {">GLOBAL NPArm = 2, DFName = 'data.txt';", "data.txt", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ScopedMessageRecorder rec;
    CKVQDef d;
    d.SetFolder(dir.string());
    std::vector<std::string> lines = two_groups();
    if (c.command.rfind(">SAVE", 0) == 0) {
      lines[0] = ">GLOBAL NPArm = 2, SAVe;";
      lines.insert(lines.begin() + 1, c.command);
    } else {
      lines[0] = c.command;
    }
    d.Parse(job(lines));
    if (c.role.empty()) {
      EXPECT_FALSE(shown(rec, "Invalid File Name")) << all_captions(rec);
      continue;
    }
    ASSERT_TRUE(shown(rec, "Invalid File Name")) << all_captions(rec);
    bool named = false;
    for (const MessageBoxCall& b : rec.boxes)
      named = named || b.text.find(c.name + "\nleads to " + (dir / c.end).string() + ", which is " +
                                   c.role + ", a name the Kavro-QX programs keep") !=
                           std::string::npos;
    EXPECT_TRUE(named) << rec.boxes.front().text;
  }
}

// The phases read a command or format line up to column 80; so does the
// model, and it says what it leaves out.
TEST(ModelReads, LinesAreCutAtColumnEighty) {
  {
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines = two_groups();
    std::string input = ">INPUT NTOtal = 3, NIDchar = 2, NGRoup = 2,";
    input += std::string(80 - input.size(), ' ') + "NALt = 4,";
    lines[2] = input;
    lines.insert(lines.begin() + 3, "       NFMt = 1;");
    EXPECT_FALSE(d.Parse(job(lines)));
    EXPECT_TRUE(shown(rec, "Line Past Column 80")) << all_captions(rec);
    EXPECT_EQ(d.cmdInput.iNAlt, 1000);  // the phases never see NALt = 4
    EXPECT_EQ(d.cmdInput.iNGroup, 2);
  }
  {
    // A quoted name open at column 80 stops the phases there; the model reads
    // it whole, says so, and writes it where it fits.
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines = two_groups();
    const std::string name = std::string(70, 'd') + "/data.dat";
    lines[0] = ">GLOBAL NPArm = 2, DFName = './" + name + "';";
    EXPECT_FALSE(d.Parse(job(lines)));
    EXPECT_TRUE(shown(rec, "Line Past Column 80")) << all_captions(rec);
    EXPECT_EQ(d.cmdGlobal.strDFName, "./" + name);
  }
  {
    // A format statement of 213 columns.
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines = two_groups();
    lines[7] = "(2A1,I1,1X,3A1" + std::string(198, ' ') + ")";
    EXPECT_FALSE(d.Parse(job(lines)));
    EXPECT_TRUE(shown(rec, "Line Past Column 80")) << all_captions(rec);
    EXPECT_FALSE(d.bRawDataRead);
  }
}

class ModelRawData : public TempDirTest {
 protected:
  std::string read(const std::string& name) {
    std::ifstream f(dir / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

// Inline data with a command given twice: the second is no raw data; it is
// reported and not written back among the data.
TEST_F(ModelRawData, ACommandGivenTwiceIsNoRawData) {
  // After the data, and among them (where phase 1 reads it as an examinee).
  for (const auto& [at, line] : {std::pair{12, std::string(">CALIB NQPt = 21;")},
                                 std::pair{9, std::string(">GLOBAL NPArm = 3;")}}) {
    SCOPED_TRACE(line);
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines = two_groups();
    lines.insert(lines.begin() + at, line);
    EXPECT_FALSE(d.Parse(job(lines)));
    EXPECT_TRUE(shown(rec, "Command Parsing Warning")) << all_captions(rec);
    EXPECT_EQ(d.listRawData, (StringList{"011 101", "022 111"}));
    EXPECT_EQ(d.cmdGlobal.iNParm, 2);
    ASSERT_TRUE(d.BuildSyntax("job"));
    EXPECT_EQ(d.strSyntax.find(line), std::string::npos) << d.strSyntax;
    EXPECT_NE(d.strSyntax.find("022 111\r\n\r\n>CALIB"), std::string::npos) << d.strSyntax;
  }
}

// Inline data not ended by an empty line: phase 1 reads the commands after
// them as examinees; the model says so and moves them to no data file.
TEST_F(ModelRawData, DataNotEndedByAnEmptyLineAreReported) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.SetFolder(dir.string());
  std::vector<std::string> lines = two_groups();
  lines.erase(lines.begin() + 10);  // the empty line after the data
  EXPECT_FALSE(d.Parse(job(lines)));
  EXPECT_TRUE(shown(rec, "Raw Data Not Ended")) << all_captions(rec);
  EXPECT_EQ(d.listRawData, (StringList{"011 101", "022 111"}));
  d.cmdGlobal.strDFName = "data.dat";
  EXPECT_EQ(d.RawDataFileToWrite(), "");
  EXPECT_FALSE(d.BuildSyntax("job"));
  EXPECT_FALSE(std::filesystem::exists(dir / "data.dat"));

  // Data going on after an empty line are not read by phase 1 either.
  rec.clear();
  lines = two_groups();
  lines.insert(lines.begin() + 11, "033 000");
  EXPECT_FALSE(d.Parse(job(lines)));
  EXPECT_TRUE(shown(rec, "Raw Data Not Read")) << all_captions(rec);
}

// A consistency message the model mends itself (a missing >QUAD) does not
// keep the raw data from the data file the user names.
TEST_F(ModelRawData, ACountMessageDoesNotStopMovingRawData) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.SetFolder(dir.string());
  EXPECT_FALSE(d.Parse(job(two_groups(">CALIB IDIst = 2;"))));
  EXPECT_TRUE(shown(rec, "Missing \">QUAD\" Command")) << all_captions(rec);
  rec.clear();
  d.cmdGlobal.strDFName = "data.dat";
  EXPECT_EQ(d.RawDataFileToWrite(), (dir / "data.dat").string());
  EXPECT_TRUE(d.BuildSyntax("job"));
  EXPECT_TRUE(rec.boxes.empty()) << all_captions(rec);
  EXPECT_EQ(read("data.dat"), "011 101\n022 111\n");
  EXPECT_EQ(d.strSyntax.find("011 101"), std::string::npos);
}

// Switching 3PL to 2PL keeps a NALt the file gave; one at the default moves.
TEST(ModelSetters, ANAltFromTheFileStaysWithTheModel) {
  for (bool given : {true, false}) {
    SCOPED_TRACE(given);
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines = two_groups();
    lines[0] = ">GLOBAL NPArm = 3, OMIts;";
    if (given) lines[2] = ">INPUT NTOtal = 3, NIDchar = 2, NGRoup = 2, NALt = 5;";
    ASSERT_TRUE(d.Parse(job(lines))) << all_captions(rec);
    EXPECT_EQ(d.cmdInput.iNAlt, 5);
    d.SetNParm(2);
    EXPECT_EQ(d.cmdInput.iNAlt, given ? 5 : 1000);
    ASSERT_TRUE(d.BuildSyntax("job"));
    EXPECT_EQ(d.strSyntax.find("NALt = 5") != std::string::npos, given) << d.strSyntax;
  }
}

// Points given without weights stay when the number of points changes.
TEST(ModelSetters, GivenPointsStayWhenTheNumberOfPointsChanges) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  std::vector<std::string> lines = two_groups(">CALIB IDIst = 2, NQPt = 3;");
  lines.insert(lines.begin() + 12, {">QUAD POInts = (-3, 0, 3);", ">QUAD POInts = (-3, 0, 3);"});
  lines.back() = ">SCORE METhod = 2, IDIst = 2, NQPt = (3);";
  lines.push_back(">QUAD POInts = (-2, 0, 2);");
  d.Parse(job(lines));
  d.SetCalibNQPt(5);
  for (const auto& q : d.arrQuad)
    EXPECT_EQ(q.arrPoints, (std::vector<float>{-3.0f, 0.0f, 3.0f, 0.0f, 0.0f}));
  d.SetScoreNQPt(0, 4);
  ASSERT_EQ(d.arrQuads.size(), 1u);
  EXPECT_EQ(d.arrQuads[0].arrPoints, (std::vector<float>{-2.0f, 0.0f, 2.0f, 0.0f}));
  // A record that held the normal start starts anew.
  CKVQDef e;
  e.Parse(job(two_groups(">CALIB IDIst = 2, NQPt = 3;")));
  e.SetCalibNQPt(3);
  e.SetCalibNQPt(5);
  EXPECT_FLOAT_EQ(e.arrQuad.at(0).arrPoints.front(), -e.arrQuad.at(0).arrPoints.back());
  EXPECT_GT(e.arrQuad.at(0).arrWeights.at(2), 0.0f);
}

// A format that reads fewer responses than the job has items is caught when
// it is read; one left from before a change of the number of items is named
// when the job is built.
TEST(ModelReads, AFormatThatDoesNotFollowTheItemsIsNamed) {
  {
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines = two_groups();
    lines[7] = "(2A1,I1,1X,2A1)";
    EXPECT_FALSE(d.Parse(job(lines)));
    EXPECT_TRUE(shown(rec, "Too Few Response Fields")) << all_captions(rec);
  }
  for (int items : {5, 2}) {
    SCOPED_TRACE(items);
    ScopedMessageRecorder rec;
    CKVQDef d;
    ASSERT_TRUE(d.Parse(job(two_groups()))) << all_captions(rec);
    d.SetNTotal(items);
    d.SetTestLength(0, items, 0);
    for (int g = 0; g < 2; ++g) d.SetGroupLength(g, items);
    ASSERT_TRUE(d.BuildSyntax("job"));
    EXPECT_TRUE(shown(rec, "Data Format and Number of Items")) << all_captions(rec);
  }
  ScopedMessageRecorder rec;
  CKVQDef d;
  ASSERT_TRUE(d.Parse(job(two_groups())));
  ASSERT_TRUE(d.BuildSyntax("job"));
  EXPECT_TRUE(rec.boxes.empty()) << all_captions(rec);
}


// A job of one test of three items with one group: `commands` replaces the
// command lines from >GLOBAL to >TEST (the format, the data, >CALIB and
// >SCORE follow).
std::vector<std::string> one_test(const std::vector<std::string>& commands,
                                  const std::string& score = ">SCORE ;") {
  std::vector<std::string> lines = commands;
  for (const char* l : {"(2A1,1X,3A1)", "01 101", "02 111", "", ">CALIB ;"}) lines.push_back(l);
  lines.push_back(score);
  return lines;
}

const std::vector<std::string> kOneTest = {
    ">GLOBAL NPArm = 2;", ">LENGTH NITems = (3);", ">INPUT NTOtal = 3, NIDchar = 2;",
    ">ITEMS INAmes = (A1(1)A3);", ">TEST1 TNAme = 'T', INUmber = (1(1)3);"};

// A test or a group whose statement gives no name keeps phase 1's (MAINTEST,
// VARIANT, a group's blank name), and Build Syntax leaves the name out, so
// that phase 1 names it as before (the name used to be written as
// 'TEST0001' and renamed the test in the item, score and plot files). A
// bare number is no name to phase 1: it keeps its own, and so does the model.
TEST(ModelReads, TheNamesPhaseOneGivesAreKept) {
  struct Case {
    std::string test;
    std::string name;     // the model's name of the test
    std::string written;  // what Build Syntax writes of it, "" when nothing
    bool refused;
  };
  const std::vector<Case> cases = {
      {">TEST1 INUmber = (1(1)3);", "MAINTEST", "", false},
      {">TEST1 TNAme = 123, INUmber = (1(1)3);", "MAINTEST", "", true},
      {">TEST1 TNAme = '123', INUmber = (1(1)3);", "123", "TNAme = '123'", false},
      {">TEST1 TNAme = MAINTEST, INUmber = (1(1)3);", "MAINTEST", "TNAme = 'MAINTEST'", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.test);
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> commands = kOneTest;
    commands[4] = c.test;
    EXPECT_EQ(d.Parse(job(one_test(commands))), !c.refused) << all_captions(rec);
    if (c.refused) {
      EXPECT_TRUE(shown(rec, "Name Not Read")) << all_captions(rec);
      EXPECT_NE(rec.boxes.at(0).text.find("keeps the name \"MAINTEST\""), std::string::npos);
    }
    EXPECT_EQ(d.GetTestName(0), c.name);
    ASSERT_TRUE(d.BuildSyntax("job"));
    if (c.written.empty()) {
      EXPECT_EQ(d.strSyntax.find("TNAme"), std::string::npos) << d.strSyntax;
    } else {
      EXPECT_NE(d.strSyntax.find(c.written), std::string::npos) << d.strSyntax;
    }
  }
  // A variant part's name is VARIANT; a name changed on a page is written.
  {
    ScopedMessageRecorder rec;
    CKVQDef d;
    ASSERT_TRUE(d.Parse(job(one_test({">GLOBAL NPArm = 2, NVTest = 1;",
                                      ">LENGTH NITems = (3), NVAriant = (1);",
                                      ">INPUT NTOtal = 3, NIDchar = 2;", ">ITEMS ;",
                                      ">TEST1 INUmber = (1, 2);", ">TEST2 INUmber = (3);"}))))
        << all_captions(rec);
    EXPECT_EQ(d.GetTestName(0), "MAINTEST");
    EXPECT_EQ(d.GetVariantTestName(0), "VARIANT");
    d.SetTestName(0, "ALGEBRA");
    ASSERT_TRUE(d.BuildSyntax("job"));
    EXPECT_NE(d.strSyntax.find(">TEST1 TNAme = 'ALGEBRA'"), std::string::npos) << d.strSyntax;
    EXPECT_EQ(d.strSyntax.find("VARIANT"), std::string::npos) << d.strSyntax;
  }
  // A group without GNAme: not written back.
  {
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines = two_groups();
    lines[5] = ">GROUP1 LENgth = 3, INUmbers = (1(1)3);";
    ASSERT_TRUE(d.Parse(job(lines))) << all_captions(rec);
    ASSERT_TRUE(d.BuildSyntax("job"));
    EXPECT_NE(d.strSyntax.find(">GROUP1 LENgth = 3"), std::string::npos) << d.strSyntax;
    EXPECT_NE(d.strSyntax.find(">GROUP2 GNAme = 'B'"), std::string::npos) << d.strSyntax;
  }
}

// The model reads every command with the phases' scanner as well: what the
// scanner refuses there, the model refuses, quoting it (besides what the
// record itself says); a command phase 1
// reads in another place stops it, and the model says so with the words of
// phase 1's reader.
TEST(ModelReads, RefusesWithThePhasesWords) {
  struct Case {
    std::vector<std::string> commands;
    std::string score;
    std::string caption, words;  // caption empty: read without a word
  };
  auto with = [](std::size_t at, const std::string& line) {
    std::vector<std::string> c = kOneTest;
    c[at] = line;
    return c;
  };
  std::vector<std::string> split = kOneTest;
  split[0] = ">GLOBAL NPA";
  split.insert(split.begin() + 1, "rm = 2;");
  std::vector<std::string> order = kOneTest;
  std::swap(order[1], order[2]);
  std::vector<std::string> save_unasked = kOneTest;
  save_unasked.insert(save_unasked.begin() + 1, ">SAVE PARm = 'x.par';");
  std::vector<std::string> save_missing = kOneTest;
  save_missing[0] = ">GLOBAL NPArm = 2, SAVe;";
  const std::vector<Case> cases = {
      {kOneTest, ">SCORE ;", "", ""},
      {split, ">SCORE ;", "Command Not Read", "SCAN ERROR: KEYWORD  RM        NOT ON LIST"},
      {with(3, ">ITEMS INAmes = A1(1)A3);"), ">SCORE ;", "Command Not Read",
       "SCAN ERROR: ILLEGAL CHARACTER ) IN COL  24"},
      {with(4, ">TEST1 TNAme = 'T', INAmes = A1, A2, A3);"), ">SCORE ;", "Command Not Read",
       "NUMBER OF CONSTANTS EXCEEDS MAX"},
      {with(3, ">ITEMS INAmes = (A1(1)A3;"), ">SCORE ;", "Command Read With a Warning",
       "SCAN WARNING: ; FOUND BEFORE ) IN VECTOR"},
      {order, ">SCORE ;", "Command Out of Order", ">LENGTH COMMAND LINE NOT FOUND"},
      {save_unasked, ">SCORE ;", "Command Out of Order", ">LENGTH COMMAND LINE NOT FOUND"},
      {save_missing, ">SCORE ;", "Command Out of Order", "SAVE COMMAND EXPECTED BUT NOT FOUND"},
      {kOneTest, ">SCORE RSCtype = 1, SCAle = (-1);", "Value Out of Range",
       " ****  SCALE VALUE OF TEST   1 NOT ABOVE 0: PHASE 3 ABORTED."},
      {kOneTest, ">SCORE RSCtype = 1, SCAle = (0);", "Value Out of Range",
       " ****  SCALE VALUE OF TEST   1 NOT ABOVE 0: PHASE 3 ABORTED."},
      {kOneTest, ">SCORE RSCtype = 3, SCAle = (-1);", "Value Out of Range",
       " ****  SCALE VALUE OF TEST   1 NOT ABOVE 0: PHASE 3 ABORTED."},
      {kOneTest, ">SCORE RSCtype = 1, SCAle = (2), LOCation = (50);", "", ""},
      {kOneTest, ">SCORE SCAle = (-1);", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands.front() + " | " + c.score + " | " + c.words);
    ScopedMessageRecorder rec;
    CKVQDef d;
    const bool ok = d.Parse(job(one_test(c.commands, c.score)));
    if (c.caption.empty()) {
      EXPECT_TRUE(ok);
      EXPECT_TRUE(rec.boxes.empty()) << all_captions(rec);
      continue;
    }
    EXPECT_FALSE(ok);
    ASSERT_TRUE(shown(rec, c.caption)) << all_captions(rec);
    bool said = false;
    for (const auto& b : rec.boxes) said = said || b.text.find(c.words) != std::string::npos;
    EXPECT_TRUE(said) << rec.boxes.front().text;
  }
}

// A ";" inside an open parenthesis ends the list and the statement, as the
// phases read it; Build Syntax closes the list.
TEST(ModelReads, ASemicolonEndsAnOpenList) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  std::vector<std::string> commands = kOneTest;
  commands[4] = ">TEST1 TNAme = 'T', INAmes = (A1, A3;";
  EXPECT_FALSE(d.Parse(job(one_test(commands))));
  EXPECT_EQ(d.arrTest.at(0).arrINumber, (std::vector<int>{1, 3, 3}));
  ASSERT_TRUE(d.BuildSyntax("job"));
  EXPECT_NE(d.strSyntax.find("INUmber = (1, 3, 3);"), std::string::npos) << d.strSyntax;
  EXPECT_EQ(d.strSyntax.find(";;"), std::string::npos) << d.strSyntax;
}

// Items no command names get phase 1's names, ITEM0001 to ITEM9999 and then
// ITEM0000 on (phase 1 writes four digits): Build Syntax writes them so
// (it wrote ITEM10000 on, names of nine characters that phase 1 refuses).
TEST(ModelWrites, DefaultItemNamesPastItem9999AreThoseOfPhaseOne) {
  EXPECT_EQ(FormatDefaultItemName(0), "ITEM0001");
  EXPECT_EQ(FormatDefaultItemName(9998), "ITEM9999");
  EXPECT_EQ(FormatDefaultItemName(9999), "ITEM0000");
  EXPECT_EQ(FormatDefaultItemName(10000), "ITEM0001");
  CCmdItems items;
  items.Init(12000);
  items.arrINames[0] = "FIRST";
  std::string out;
  ASSERT_TRUE(items.Build(out, false));
  std::size_t longest = 0;
  for (std::size_t at = 0, e; at < out.size(); at = e + 1) {
    e = out.find_first_of(" ,()\r\n;", at);
    if (e == std::string::npos) e = out.size();
    longest = std::max(longest, e - at);
  }
  EXPECT_LE(longest, 8u) << out.substr(0, 300);
  EXPECT_NE(out.find("ITEM0002(1)ITEM9999, ITEM0000(1)ITEM2000"), std::string::npos) << out.substr(0, 300);
}

}  // namespace
}  // namespace kvq::model
